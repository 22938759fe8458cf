#include "platform/desktop/sharing_service.h"

#include "platform/desktop/xdg_email.h"

#include <QApplication>

namespace kiv {

std::optional<SharingService> SharingService::named(Kind kind) {
    if (kind != Kind::mail) return std::nullopt;
    if (!XdgEmail::isAvailable()) return std::nullopt;
    return SharingService();
}

void SharingService::perform(const QString& file, QObject* context, std::function<void(bool)> done) const {
    XdgEmail::Message message;
    message.attachment = file;
    XdgEmail::compose(message, context, std::move(done));
}

void systemBeep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

}  // namespace kiv
