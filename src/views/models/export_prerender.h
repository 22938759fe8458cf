#pragma once

#include "library/export/export_cache.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kiv {

class AppModel;

// Renders the shown clip's export ahead of time, so that a drag, a copy or a save finds it ready. Its
// identity is the clip's export key: every change of the key (a trim, a new title, a swapped reading,
// another format, quality or loudness setting, another clip) starts the wait again, and the render
// begins 0.15 s after the last change, so a handle drag causes one render, not one per move. The wait
// runs on the model's clock and ends with this object.
class ExportPrerender : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // Renders asked of the model since this object was made.
    Q_PROPERTY(int starts READ starts NOTIFY startsChanged)

public:
    static constexpr Clock::Duration delay = std::chrono::milliseconds(150);

    explicit ExportPrerender(QObject* parent = nullptr);
    ~ExportPrerender() override;

    QObject* model() const;
    void setModel(QObject* model);
    int starts() const { return starts_; }

Q_SIGNALS:
    void modelChanged();
    void startsChanged();

private:
    void keyMayHaveChanged();
    void cancelWait();
    void render();

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
    std::optional<ExportCache::Key> key_;
    std::optional<Clock::TimerId> timer_;
    int starts_ = 0;
};

}  // namespace kiv
