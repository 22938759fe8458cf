#pragma once

#include <QObject>

class QDBusVariant;

namespace kiv {

// Whether the desktop asks for less motion: its "enable-animations" setting, read over the settings
// portal when the application starts and followed while it runs. Off until (and unless) a portal
// answers; KIV_REDUCE_MOTION=1 forces it on.
class DesktopAnimations final : public QObject {
    Q_OBJECT

public:
    explicit DesktopAnimations(QObject* parent = nullptr);

    bool reduceMotion() const { return forced_ || !enabled_; }

Q_SIGNALS:
    void reduceMotionChanged();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setEnabled(bool enabled);

    bool forced_ = false;
    bool enabled_ = true;
};

}  // namespace kiv
