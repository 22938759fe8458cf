#pragma once

#include "views/geometry/main_layout.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// Where the main window puts its pieces, as plain arithmetic on its size and the layout, so views
// only read the numbers and tests check them. QML reads it as the singleton `MainWindowGeometry`.
class MainWindowGeometry final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr QSizeF minimumSize{720, 640};
    static constexpr QSizeF maximumSize{1200, 760};
    static constexpr qreal topRowHeight = 72;
    static constexpr qreal lightsInset = 22;
    static constexpr qreal lightsSpacing = 18;
    static constexpr qreal lightSize = 12;
    static constexpr qreal rowMenuHeight = 233;

    static MainWindowGeometry* create(QQmlEngine*, QJSEngine*) { return new MainWindowGeometry; }

    // The layout for a window of that size: clamped, the list hidden when narrow or when the user hid it.
    Q_INVOKABLE static kiv::MainLayout layoutFor(qreal width, qreal height, bool userHidden);
    // A size brought inside the window's limits, each side on its own.
    Q_INVOKABLE static QSizeF clampedSize(QSizeF size);
    // The left edge of window button i (close 0, minimise 1, zoom 2) and their common top edge.
    Q_INVOKABLE static qreal lightX(int i) { return lightsInset + i * lightsSpacing; }
    Q_INVOKABLE static qreal lightY();
    // The top-left corners of the row menu and the clip menu opened at a point of the window.
    Q_INVOKABLE static QPointF rowMenuOrigin(QPointF point, const kiv::MainLayout& layout);
    Q_INVOKABLE static QPointF clipMenuOrigin(QPointF point, const kiv::MainLayout& layout, qreal menuHeight);
    // The toast's place and width (its height is its own).
    Q_INVOKABLE static QRectF toastRect(const kiv::MainLayout& layout);
    // Whether the content area leaves room for shortcut hints such as the undo pill's.
    Q_INVOKABLE static bool contentShowsHints(const kiv::MainLayout& layout);
    // Whether the pointer at a point keeps the floating list open.
    Q_INVOKABLE static bool keepsPeeking(QPointF point, const kiv::MainLayout& layout);
    // The list column's card in the window.
    Q_INVOKABLE static QRectF listRect(const kiv::MainLayout& layout);
    // The bar count of the empty waveform and the empty state's left edge.
    Q_INVOKABLE static int emptyBarCount(const kiv::MainLayout& layout);
    Q_INVOKABLE static qreal emptyLeft(const kiv::MainLayout& layout);

private:
    MainWindowGeometry() = default;
};

}  // namespace kiv
