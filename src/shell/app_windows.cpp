#include "shell/app_windows.h"

#include "app/first_run_model.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <memory>

namespace kiv {

namespace {

QUrl fileOf(const QString& id) {
    return QUrl(id == AppWindows::main ? QStringLiteral("qrc:/Kiv/Views/qml/MainWindow.qml")
                                       : QStringLiteral("qrc:/Kiv/Views/qml/FirstRunWindow.qml"));
}

}  // namespace

AppWindows::AppWindows(QQmlEngine& engine, FirstRunModel& firstRunModel, Hooks hooks, QObject* parent)
    : QObject(parent), engine_(engine), firstRun_(firstRunModel), hooks_(std::move(hooks)) {
    // The first run starting again, or ending, while the main window is made.
    connect(&firstRun_, &FirstRunModel::isActiveChanged, this, [this] {
        QQuickWindow* window = mainWindow();
        if (!window) return;
        window->setProperty("hidden", firstRun_.isActive());
        if (firstRun_.isActive()) {
            window->hide();
            open(firstRun);
        } else {
            open(main);
            dismiss(firstRun);
        }
    });
}

std::unique_ptr<QQmlComponent> AppWindows::readAhead(QQmlEngine& engine, const QString& id) {
    return std::make_unique<QQmlComponent>(&engine, fileOf(id));
}

void AppWindows::open(const QString& id) {
    QMetaObject::invokeMethod(this, [this, id] { openNow(id); }, Qt::QueuedConnection);
}

void AppWindows::dismiss(const QString& id) {
    QMetaObject::invokeMethod(this, [this, id] { dismissNow(id); }, Qt::QueuedConnection);
}

QQuickWindow* AppWindows::window(const QString& id) const { return windows_.value(id).data(); }

bool AppWindows::keyWindowIsMain() const {
    const QWindow* active = QGuiApplication::focusWindow();
    return !active || active == mainWindow();
}

void AppWindows::openNow(const QString& id) {
    QQuickWindow* window = this->window(id);
    if (!window) window = make(id);
    if (!window) return;
    if (id == main && firstRun_.isActive()) {
        holdBack(*window);
        return;
    }
    window->show();
    window->raise();
    window->requestActivate();
}

void AppWindows::dismissNow(const QString& id) {
    QQuickWindow* window = this->window(id);
    if (!window) return;
    forget(id);
    window->close();
    window->deleteLater();
}

QQuickWindow* AppWindows::make(const QString& id) {
    QQmlComponent component(&engine_, fileOf(id));
    const QVariantMap properties = hooks_.properties ? hooks_.properties(id) : QVariantMap{};
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
        qCritical("[kiv] the %s window could not be made: %s", qPrintable(id), qPrintable(component.errorString()));
        return nullptr;
    }
    object.release()->QObject::setParent(this);
    windows_.insert(id, window);
    connect(window, &QWindow::visibleChanged, this, [this, id, window](bool visible) {
        if (!visible) {
            // A window the person closed is made anew when it is opened again; the main window going
            // off screen for the first run is held back, not closed.
            if (this->window(id) != window || (id == main && firstRun_.isActive())) return;
            forget(id);
            window->deleteLater();
            if (!anyOnScreen()) Q_EMIT lastWindowClosed();
            return;
        }
        appear(id);
    });
    Q_EMIT windowMade(id, window);
    return window;
}

void AppWindows::forget(const QString& id) {
    if (!windows_.remove(id)) return;
    Q_EMIT windowGone(id);
}

bool AppWindows::anyOnScreen() const {
    return std::any_of(windows_.cbegin(), windows_.cend(), [](const QPointer<QQuickWindow>& window) {
        return window && window->isVisible();
    });
}

// While the first run is under way the main window is kept off screen rather than transparent: a
// mapped transparent window still takes the clicks meant for what lies behind it, and is drawn where
// no compositor honours its opacity. Its content is built, so it is ready when the handover shows it;
// what its coming on screen would start (the first-run window) starts now.
void AppWindows::holdBack(QQuickWindow& window) {
    window.hide();
    appear(main);
}

void AppWindows::appear(const QString& id) {
    if (hooks_.appeared) hooks_.appeared(id);
    if (id == main)
        mainAppeared();
    else
        firstRunAppeared();
}

void AppWindows::mainAppeared() {
    if (firstRun_.isActive())
        open(firstRun);
    else
        dismiss(firstRun);
}

void AppWindows::firstRunAppeared() {
    firstRun_.setOnFinish([this] { open(main); });
    if (firstRun_.step() == FirstRunModel::Step::denied) firstRun_.recheckAccess();
    if (firstRun_.isActive()) {
        dismiss(main);
        return;
    }
    if (mainWindow())
        dismiss(firstRun);
    else
        open(main);
}

}  // namespace kiv
