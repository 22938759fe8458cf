#pragma once

#include "views/geometry/main_layout.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace kiv {

// The values a window hands down to every view in it. Windows write them (the main window its layout,
// `covered` and `windowVisible`; every window root the reduce-motion switch); views only read them.
class WindowEnvironment final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(bool windowVisible READ windowVisible WRITE setWindowVisible NOTIFY windowVisibleChanged)
    Q_PROPERTY(kiv::MainLayout mainLayout READ mainLayout WRITE setMainLayout NOTIFY mainLayoutChanged)

public:
    // The window's own environment, made on first use.
    static WindowEnvironment* of(QQuickWindow* window);

    bool reduceMotion() const { return reduceMotion_; }
    bool covered() const { return covered_; }
    bool windowVisible() const { return windowVisible_; }
    MainLayout mainLayout() const { return mainLayout_; }
    void setReduceMotion(bool value);
    void setCovered(bool value);
    void setWindowVisible(bool value);
    void setMainLayout(const MainLayout& value);

Q_SIGNALS:
    void reduceMotionChanged();
    void coveredChanged();
    void windowVisibleChanged();
    void mainLayoutChanged();

private:
    explicit WindowEnvironment(QQuickWindow* window);

    bool reduceMotion_ = false;
    bool covered_ = false;
    bool windowVisible_ = true;
    MainLayout mainLayout_;
};

// `Environment.reduceMotion` (and `covered`, `windowVisible`, `mainLayout`) on any item or window: the
// values of the window the item is in, following it when the item moves to another window, and the
// defaults (false, false, true, a 1200 × 760 layout with the list docked) while it is in none. Windows
// write them on the Window itself (`Environment.reduceMotion: ReduceMotionReader.system`); a write
// from an item that is in no window yet goes nowhere.
class Environment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Environment is read through its attached properties")
    QML_ATTACHED(Environment)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(bool windowVisible READ windowVisible WRITE setWindowVisible NOTIFY windowVisibleChanged)
    Q_PROPERTY(kiv::MainLayout mainLayout READ mainLayout WRITE setMainLayout NOTIFY mainLayoutChanged)

public:
    explicit Environment(QObject* attachee);
    static Environment* qmlAttachedProperties(QObject* object) { return new Environment(object); }

    bool reduceMotion() const { return source_ ? source_->reduceMotion() : false; }
    bool covered() const { return source_ ? source_->covered() : false; }
    bool windowVisible() const { return source_ ? source_->windowVisible() : true; }
    MainLayout mainLayout() const { return source_ ? source_->mainLayout() : MainLayout{}; }
    void setReduceMotion(bool value);
    void setCovered(bool value);
    void setWindowVisible(bool value);
    void setMainLayout(const MainLayout& value);

Q_SIGNALS:
    void reduceMotionChanged();
    void coveredChanged();
    void windowVisibleChanged();
    void mainLayoutChanged();

private:
    void follow(QQuickWindow* window);

    QPointer<WindowEnvironment> source_;
    QMetaObject::Connection connections_[4];
};

}  // namespace kiv
