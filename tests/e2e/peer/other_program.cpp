// Another program on the test's display, as a person's file manager or audio workstation is:
//   other_program clipboard   prints the clipboard's text/uri-list, one URL a line, and ends;
//   other_program copy TEXT   puts TEXT on the clipboard, prints "copied" and holds it until ended;
//   other_program drop X Y    shows a window titled "Drop Target" at (X, Y), 400 × 300, whose DropArea
//                             takes dropped files; prints "entered" when a drag comes over it and
//                             "dropped URL..." for each drop, the URLs apart by tabs.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

int printClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QTextStream out(stdout);
    if (!data) return 1;
    out << "formats " << data->formats().join(' ') << '\n';
    for (const QString& line : QString::fromUtf8(data->data("text/uri-list")).split("\r\n", Qt::SkipEmptyParts))
        out << "url " << line << '\n';
    return 0;
}

const char* dropWindow = R"(
import QtQuick
import QtQuick.Window
Window {
    title: "Drop Target"
    width: 400
    height: 300
    color: "#2060a0"
    visible: true
    DropArea {
        anchors.fill: parent
        onEntered: drag => { drag.accept(Qt.CopyAction); console.info("entered") }
        onDropped: drop => { console.info("dropped " + drop.urls.join("\t")); drop.accept(Qt.CopyAction) }
    }
}
)";

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "clipboard") return printClipboard();
    if (mode == "copy" && argc > 2) {
        QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(argv[2]));
        QTextStream(stdout) << "copied" << Qt::endl;
        return application.exec();
    }
    if (mode != "drop" || argc < 4) return 2;
    qSetMessagePattern("%{message}");
    setvbuf(stderr, nullptr, _IONBF, 0);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(dropWindow, QUrl());
    const std::unique_ptr<QObject> window(component.create());
    if (!window) return 3;
    window->setProperty("x", QString::fromLocal8Bit(argv[2]).toInt());
    window->setProperty("y", QString::fromLocal8Bit(argv[3]).toInt());
    return application.exec();
}
