#pragma once

#include "app/app_model_types.h"
#include "app/popup_items.h"
#include "app/source_popup_layout.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>
#include <vector>

namespace kiv {

class AppModel;

// The popups and menus (AppModel.popups): which one is open, the row the keyboard or the pointer
// highlights in it, where the clip and row menus were asked for, and what a row runs. One popup is
// open at a time; none opens during a take.
class Popups final : public QObject {
    Q_OBJECT
    Q_PROPERTY(kiv::PopupKind::Popup popup READ popupForViews NOTIFY popupChanged)
    Q_PROPERTY(QVariant popupHighlight READ popupHighlightForViews NOTIFY popupHighlightChanged)
    Q_PROPERTY(QPointF clipMenuPoint READ clipMenuPoint NOTIFY clipMenuPointChanged)

public:
    explicit Popups(AppModel& model);

    std::optional<Popup> popup() const { return popup_; }
    void setPopup(std::optional<Popup> popup);
    std::optional<int> popupHighlight() const { return popupHighlight_; }
    void setPopupHighlight(std::optional<int> row);
    QPointF clipMenuPoint() const { return clipMenuPoint_; }

    Q_INVOKABLE void togglePopup(kiv::PopupKind::Popup popup);
    Q_INVOKABLE void closePopup();
    Q_INVOKABLE void openClipMenu(QPointF point);
    std::vector<ClipMenuItem> clipMenuItems() const;
    bool exportItemEnabled(ExportPopup::Item item) const;
    Q_INVOKABLE bool exportItemEnabled(int item) const;
    // The keyboard-reachable items of the open popup.
    Q_INVOKABLE int popupItemCount() const;
    Q_INVOKABLE void moveHighlight(int step);
    Q_INVOKABLE void activateHighlighted();
    void runShareItem(SharePopup::Item item);
    Q_INVOKABLE void runShareItem(int item);
    // Keeps the source popup's highlight on the same row when its lists change under it.
    void keepSourceHighlight();
    SourcePopupLayout sourcePopupLayout() const;

    Q_INVOKABLE void openRowMenu(const QUuid& id, QPointF point);
    void performRowMenuItem(RowMenuItem item, const QUuid& id);
    Q_INVOKABLE void performRowMenuItem(int item, const QUuid& id);

    QString popupWord() const;  // "source", "share", "export", "clip", "row" or ""
    Popup popupForViews() const { return popup_.value_or(Popup::None); }
    QVariant popupHighlightForViews() const;

Q_SIGNALS:
    void popupChanged();
    void popupHighlightChanged();
    void clipMenuPointChanged();

private:
    void setClipMenuPoint(QPointF point);
    // Opens a menu at `point` with no row highlighted.
    void openMenu(Popup menu, QPointF point);
    // What the source popup's highlight stands on: "mac", "all", "app:" + bundle id, "mic", "device:" + id.
    QString sourceRowKey(SourcePopupLayout::Row row) const;
    void activateSourceRow(SourcePopupLayout::Row row);
    bool hasClip(const QUuid& id) const;

    AppModel& model_;
    std::optional<Popup> popup_;
    std::optional<int> popupHighlight_;
    std::optional<QString> highlightedSourceRow_;
    QPointF clipMenuPoint_;
};

}  // namespace kiv
