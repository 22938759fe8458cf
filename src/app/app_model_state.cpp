#include "app/app_model.h"

namespace kiv {

void AppModel::closePopup() {
    setPopup(std::nullopt);
    setPopupHighlight(std::nullopt);
    cancelTask(sourceRefresh);
}

}  // namespace kiv
