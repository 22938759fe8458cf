#pragma once

#include "app/app_model.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <memory>

namespace kiv::test {

// As the shell does: each engine's "AppModel" is the model it carries. Called before any engine
// imports the module, which takes no new types once loaded.
void registerModelSingleton();

// The main window made from its QML file over a real model, offscreen, at a given size: finds its
// pieces, grabs it (keeping the grab in the build folder under the given name), and sends it mouse,
// key and drag events as a person would.
class WindowHarness {
public:
    explicit WindowHarness(AppModel& model, QSize size = {1200, 760});
    ~WindowHarness();

    QQuickWindow& window() const { return *window_; }
    // The item of that name anywhere in the window's item tree (delegates and loaded items included).
    QQuickItem* find(const char* objectName) const { return findIn(window_->contentItem(), objectName); }
    template <typename T>
    T* findObject(const char* objectName) const { return window_->findChild<T*>(objectName); }
    static QQuickItem* findIn(QQuickItem* root, const char* objectName);
    // The item's rectangle in window coordinates.
    QRectF rectOf(const QQuickItem* item) const;
    QRectF rectOf(const char* objectName) const { return rectOf(find(objectName)); }

    void resize(QSize size);
    QImage grab(const QString& name);
    void settle();

    void click(QPointF point, Qt::MouseButton button = Qt::LeftButton);
    void doubleClick(QPointF point);
    void hover(QPointF point);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString& text);
    // A drag entering the window at a point with that data; returns whether it was accepted.
    bool dragEnter(QPointF point, const QMimeData& data);
    void dragLeave();
    bool drop(QPointF point, const QMimeData& data);
    // What the window's QML warned of so far: binding loops, type errors. A test fails with any.
    const QStringList& warnings() const { return warnings_; }

private:
    void leavePointerOutside();
    QStringList warnings_;  // before the engine, which may warn while it goes
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

}  // namespace kiv::test
