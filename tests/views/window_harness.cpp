/*
 * Drives a real main window for the view tests. The constructor builds it from QML in an engine
 * that carries the test's model, and the other methods send it input through Qt and read back item
 * geometry and images. The model travels as a property on the engine, where the singleton callback
 * picks it up when QML asks for AppModel. The public input methods end in settle(), so a test can
 * check the outcome as soon as a call returns.
 */
#include "window_harness.h"

#include "support/build_paths.h"
#include "views/windows/views_engine.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlIncubationController>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv::test {

namespace {

const char* modelProperty = "kivAppModel";

}  // namespace

// The function-local static registers the type once per process, however many harnesses are made.
void registerModelSingleton() {
    static const bool registered = [] {
        qmlRegisterSingletonType<AppModel>("Kiv.Views", 1, 0, "AppModel", [](QQmlEngine* engine, QJSEngine*) {
            auto* model = engine->property(modelProperty).value<QObject*>();
            // An engine deletes the singletons its callbacks return unless told otherwise, and
            // this model belongs to the test.
            QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
            return model;
        });
        return true;
    }();
    Q_UNUSED(registered);
}

WindowHarness::WindowHarness(AppModel& model, QSize size) {
    registerModelSingleton();
    ViewsEngine::prepare(engine_);
    // Connected before the component loads, so that warnings from loading are kept too.
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) warnings_.append(error.toString());
    });
    // Must be set before the window is created, and stored as QObject*, the type the singleton
    // callback reads back.
    engine_.setProperty(modelProperty, QVariant::fromValue<QObject*>(&model));
    QQmlComponent component(&engine_, ViewsEngine::qmlUrl("MainWindow"));
    if (!component.isReady()) {
        // ASSERT macros cannot be used in a constructor, so this records the failure and returns
        // with window_ still null.
        ADD_FAILURE() << component.errorString().toStdString();
        return;
    }
    QObject* made = component.createWithInitialProperties({{"width", size.width()}, {"height", size.height()}});
    EXPECT_NE(made, nullptr) << component.errorString().toStdString();
    window_.reset(qobject_cast<QQuickWindow*>(made));
    if (!window_) return;
    window_->show();
    window_->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    leavePointerOutside();
    settle();
}

// A binding loop or a type error in a view is a fault even when what it shows looks right.
WindowHarness::~WindowHarness() { EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString(); }

// Qt drops a move to where the pointer already is, and an earlier test in this process may have left
// it just where this one hovers: it starts outside the window.
void WindowHarness::leavePointerOutside() { QTest::mouseMove(window_.get(), QPoint(-50, -50)); }

// Depth first, and the first match wins; root itself is not tested.
QQuickItem* WindowHarness::findIn(QQuickItem* root, const char* objectName) {
    if (!root) return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == QLatin1String(objectName)) return child;
        if (QQuickItem* found = findIn(child, objectName)) return found;
    }
    return nullptr;
}

// Transforms count, so an item moved 8 points down by an animation reports a y 8 greater. A null
// item gives an empty rectangle at 0, 0.
QRectF WindowHarness::rectOf(const QQuickItem* item) const {
    if (!item) return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

void WindowHarness::resize(QSize size) {
    window_->resize(size);
    // A real display server answers later; offscreen the size is there at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->size() == size; }, 2000));
    settle();
}

QImage WindowHarness::grab(const QString& name) {
    settle();
    QImage image = window_->grabWindow();
    QDir().mkpath(kiv::test::buildPath(KIV_GRAB_DIR));
    image.save(QDir(kiv::test::buildPath(KIV_GRAB_DIR)).filePath(name + ".png"));
    return image;
}

void WindowHarness::settle() {
    // Handling events can start new background work, and finished work can post new events, hence
    // several rounds. Each round makes at most 100 slices of 50 ms, about 5 s, so endless
    // incubation cannot hang a test.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // What the window makes in the background is finished, as its time between frames would.
        QQmlIncubationController* making = engine_.incubationController();
        for (int slice = 0; making && making->incubatingObjectCount() > 0 && slice < 100; ++slice)
            making->incubateFor(50);
    }
}

// Takes window coordinates, as rectOf() returns them, rounded to whole points: 20.5 becomes 21.
void WindowHarness::click(QPointF point, Qt::MouseButton button) {
    QTest::mouseClick(window_.get(), button, Qt::NoModifier, point.toPoint());
    settle();
}

void WindowHarness::doubleClick(QPointF point) {
    QTest::mouseDClick(window_.get(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    settle();
}

void WindowHarness::hover(QPointF point) {
    QTest::mouseMove(window_.get(), point.toPoint());
    settle();
}

void WindowHarness::key(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window_.get(), Qt::Key(key), modifiers);
    settle();
}

void WindowHarness::type(const QString& text) {
    // Characters must be within Latin-1, as toLatin1() gives 0 for others.
    for (const QChar c : text) QTest::keyClick(window_.get(), c.toLatin1());
    settle();
}

bool WindowHarness::dragEnter(QPointF point, const QMimeData& data) {
    QDragEnterEvent event(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns and leaves the event with the caller, so its accepted
    // flag can be read afterwards.
    QCoreApplication::sendEvent(window_.get(), &event);
    settle();
    return event.isAccepted();
}

void WindowHarness::dragLeave() {
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(window_.get(), &event);
    settle();
}

bool WindowHarness::drop(QPointF point, const QMimeData& data) {
    QDropEvent event(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &event);
    settle();
    return event.isAccepted();
}

}  // namespace kiv::test
