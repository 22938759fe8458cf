/*
 * Loads a QML window the first time it is shown, reuses it for later shows and ties it to the
 * update model through a state object. Closing, whether asked for inside the window or by the
 * window manager, is reported to that state. The height follows the content: each change queues a
 * fit, which clamps the height and moves the window up if it would reach below the screen.
 */
#include "views/update_window.h"

#include "diagnostics/app_info.h"
#include "maintenance/update_window_model.h"
#include "views/reduce_motion_reader.h"
#include "views/update_window_state.h"
#include "views/views_engine.h"
#include "views/window_environment.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

#include <algorithm>

namespace kiv {

namespace {

QScreen* keyScreen() {
    // No window has the focus while another application is active; the primary screen serves then.
    // That one can be null too, so callers check the result.
    if (QWindow* key = QGuiApplication::focusWindow()) return key->screen();
    return QGuiApplication::primaryScreen();
}

// The limits fit() applies: a content height of 120 gives a window of 200, one of 1000 gives 884.
constexpr int minimumHeight = 200;
constexpr int maximumHeight = 884;

}  // namespace

UpdateWindow::UpdateWindow(QQmlEngine& engine, UpdateWindowModel& model, QObject* parent)
    : QObject(parent), engine_(engine) {
    // "Learn more": the model lets only https pages through to the browser.
    model.setLinkOpener([](const QUrl& page) { QDesktopServices::openUrl(page); });
    state_ = new UpdateWindowState(model, AppInfo::current().version,
                                   []() -> std::optional<double> {
                                       // Looked up at each call, since the focus can move to
                                       // another screen while the state lives.
                                       QScreen* screen = keyScreen();
                                       if (!screen) return std::nullopt;
                                       return screen->availableGeometry().height();
                                   },
                                   this);
}

// Qt's software renderer frees the textures of items that go only as it draws its next frame (or as
// its last window goes, but before that window's items do): the items go first, then one more frame.
UpdateWindow::~UpdateWindow() {
    if (!window_) return;
    // childItems() returns a list of its own, so items that leave their parent as they are deleted
    // do not disturb the loop.
    qDeleteAll(window_->contentItem()->childItems());
    if (window_->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) window_->grabWindow();
    delete window_.data();
}

void UpdateWindow::make() {
    QQmlComponent component(&engine_, ViewsEngine::qmlUrl("UpdateWindow"));
    // Passed as an initial property so that the state is there before the window's bindings are
    // first evaluated.
    QObject* made = component.createWithInitialProperties({{"updateState", QVariant::fromValue<QObject*>(state_)}});
    window_ = qobject_cast<QQuickWindow*>(made);
    if (!window_) {
        qWarning("KIV: the update window did not load: %s", qPrintable(component.errorString()));
        // The root may have been created without being a window and would leak here; after a
        // failed load it is null and the delete does nothing. window_ stays null, so the next
        // show() tries again.
        delete made;
        return;
    }
    // The destructor deletes the window, so the QML engine must not.
    QQmlEngine::setObjectOwnership(window_, QQmlEngine::CppOwnership);
    ReduceMotionReader* reader = ReduceMotionReader::create(nullptr, nullptr);
    WindowEnvironment* environment = WindowEnvironment::of(window_);
    // The signal connected below reports later changes only, so the present setting is copied
    // first.
    environment->setReduceMotion(reader->system());
    connect(reader, &ReduceMotionReader::systemChanged, environment,
            [environment, reader] { environment->setReduceMotion(reader->system()); });
    // These signals are matched by name at run time, because contentHeight and closeRequested
    // belong to the QML type. Renaming one there still compiles here and only logs a warning when
    // the connection fails.
    connect(window_, SIGNAL(closeRequested()), this, SLOT(closeRequested()));
    connect(window_, SIGNAL(contentHeightChanged()), this, SLOT(fit()));
    // Closed by the window manager: the window goes by itself once the model knows.
    connect(window_, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(closedByWindowManager()));
    connect(window_, &QWindow::screenChanged, state_, &UpdateWindowState::screenChanged);
    connect(window_, &QWindow::visibleChanged, environment, [environment](bool visible) { environment->setWindowVisible(visible); });
    // The content may have got its height before the connections above existed, so the first fit
    // is asked for directly.
    fit();
}

void UpdateWindow::show(bool activateApplication) {
    if (!window_) make();
    if (!window_) return;
    // Centred only when it comes up from hidden; a window already on screen stays where the user
    // put it.
    if (!window_->isVisible()) {
        if (QScreen* screen = keyScreen()) {
            QRect frame(QPoint(), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->setPosition(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    if (activateApplication) window_->requestActivate();
}

void UpdateWindow::bringToFront() {
    if (window_) {
        window_->raise();
        window_->requestActivate();
    }
}

void UpdateWindow::orderOut() {
    if (window_) window_->hide();
}

QRect UpdateWindow::keptOnScreen(QRect frame, QRect visible) {
    // With a visible area from 0 to 799, a frame from 500 to 899 moves up to 400 to 799. Its size
    // is kept, and without a valid area the frame is returned as it is.
    if (!visible.isValid() || frame.bottom() <= visible.bottom()) return frame;
    frame.moveBottom(visible.bottom());
    return frame;
}

void UpdateWindow::fit() {
    // On a later turn of the event loop, never inside the content's own layout pass.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The window may have gone between the request and this turn of the event loop.
            if (!window_) return;
            const int height = qRound(window_->property("contentHeight").toReal());
            // Content without a height yet leaves the window alone; clamping would shrink it to
            // the minimum.
            if (height <= 0) return;
            const QRect wanted(window_->position(), QSize(window_->width(), std::clamp(height, minimumHeight, maximumHeight)));
            QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
            const QRect frame = keptOnScreen(wanted, screen ? screen->availableGeometry() : QRect());
            if (frame != window_->geometry()) window_->setGeometry(frame);
        },
        Qt::QueuedConnection);
}

// Only the state is told, since the window is already closing; closeRequested() has to hide it as
// well.
void UpdateWindow::closedByWindowManager() { state_->close(); }

void UpdateWindow::closeRequested() {
    state_->close();
    if (window_) window_->hide();
}

}  // namespace kiv
