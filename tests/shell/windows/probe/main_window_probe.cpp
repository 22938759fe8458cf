// The main window over a model of its own, on the X display in $DISPLAY, for the real-window tests.
// It prints a line for what the test watches and takes "restore" on its standard input, as the
// tray's Show does:
//   minimize X Y   the minimise button's centre, in window coordinates (once, when first shown)
//   visible 1|0    each visibility the window reports (once per change)
//   at X Y         each new position of the window on the screen
#include "app/app_model.h"
#include "platform/core/clock.h"
#include "support/main_window_engine.h"
#include "support/model_home.h"
#include "views/windows/window_chrome.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("KIV_UNDER_TEST", "1");
    QGuiApplication application(argc, argv);
    using namespace kiv;
    bench::ModelHome home(Clock::system());
    AppModel model({}, std::nullopt, home.services());
    bench::registerAppModelSingleton();
    bench::MainWindowEngine shown(model);
    std::unique_ptr<QQuickWindow>& window = shown.window;
    if (!window) return 1;
    auto* chrome = window->findChild<WindowChrome*>("windowChrome");
    if (!chrome) return 1;
    QObject::connect(chrome, &WindowChrome::visibilityReported,
                     [](bool visible) { say(QStringLiteral("visible %1").arg(visible ? 1 : 0)); });
    const auto position = [&] { say(QStringLiteral("at %1 %2").arg(window->x()).arg(window->y())); };
    QObject::connect(window.get(), &QWindow::xChanged, position);
    QObject::connect(window.get(), &QWindow::yChanged, position);
    bool placed = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] {
        QQuickItem* button = findItem(window->contentItem(), QStringLiteral("windowButton_minimize"));
        if (placed || !button) return;
        placed = true;
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        position();
        say(QStringLiteral("minimize %1 %2").arg(centre.x()).arg(centre.y()));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            input.setEnabled(false);
            QGuiApplication::quit();
            return;
        }
        if (QByteArray(line).trimmed() == "restore") {
            window->showNormal();
            window->raise();
            window->requestActivate();
        }
    });
    window->show();
    return QGuiApplication::exec();
}
