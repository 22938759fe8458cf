#pragma once

#include <QObject>

namespace kiv {

// The popups, in this order. The model holds an optional one; None is how the views read "no popup"
// (AppModel.popup === PopupKind.None), as QML has no optional enums.
namespace PopupKind {
Q_NAMESPACE
enum class Popup { None = -1, Source, Share, Export, Clip, Row };
Q_ENUM_NS(Popup)
}  // namespace PopupKind

using Popup = PopupKind::Popup;

}  // namespace kiv
