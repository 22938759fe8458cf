#pragma once

#include "app/app_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kiv {

// What the window's DropArea asks about files held over it and dropped on it: whether a drop would be
// taken, the hold the overlay shows while they are held, and the hand-over of the dropped file URLs
// (in their order, other URLs left out) to the model's import.
class FileDropTarget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model MEMBER model_ NOTIFY modelChanged)

public:
    // What held items amount to: none when nothing is acceptable, else a count or (inner none) a
    // count that is not known.
    using Hold = std::optional<std::optional<int>>;
    using HoldRule = std::function<Hold(const QList<QUrl>&)>;
    using Accept = std::function<void(AppModel&, const QList<QUrl>&)>;

    explicit FileDropTarget(QObject* parent = nullptr);

    // The model's rule for held items and its import unless replaced (tests).
    void setHoldRule(HoldRule rule) { holdRule_ = std::move(rule); }
    void setAccept(Accept accept) { accept_ = std::move(accept); }

    // The file URLs among the dragged ones, in order.
    static QList<QUrl> fileURLs(const QList<QUrl>& urls);

    Q_INVOKABLE bool validate(const QList<QUrl>& urls) const;
    Q_INVOKABLE void enter(const QList<QUrl>& urls);
    Q_INVOKABLE void exit();
    Q_INVOKABLE bool perform(const QList<QUrl>& urls);

Q_SIGNALS:
    void modelChanged();

private:
    QPointer<AppModel> model_;
    HoldRule holdRule_;
    Accept accept_;
};

}  // namespace kiv
