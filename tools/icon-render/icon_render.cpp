// Renders the application's SVG icon into the PNG sizes of the desktop's icon theme:
//   kiv-icon-render ICON.svg OUTPUT_FOLDER SIZE...
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/<ICON>.png for each size.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed;
    // "minimal" needs no display.
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The program name counts, so 4 means an icon, a folder and at least one size.
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: kiv-icon-render ICON.svg OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "kiv-icon-render: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    // Only the last suffix is dropped: "a.b.svg" becomes "a.b.png".
    const QString name = QFileInfo(arguments[1]).completeBaseName() + ".png";
    for (const QString& sizeText : arguments.mid(3)) {
        // Text that is not a number gives 0 and is refused like a negative size; sizes already
        // rendered stay.
        const int size = sizeText.toInt();
        if (size <= 0) return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which would show through wherever the icon paints
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // %2 is used twice: size 48 gives "48x48/apps".
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[2]).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + "/" + name)) {
            std::fprintf(stderr, "kiv-icon-render: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
