#include "app/app_model.h"

#include "platform/core/log_category.h"

namespace kiv {

// Leftover takes stay where they are until their adoption is built; nothing of them is lost.
void AppModel::adoptOrphanTakes(const QStringList& files) {
    consoleLine(QStringLiteral("%1 take file(s) of an earlier run are waiting in Recordings").arg(files.size()));
}

}  // namespace kiv
