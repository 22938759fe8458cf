#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The main window's geometry as every view of it computes it: the clamped content size and whether
// the list column is docked. Views place their pieces at absolute points derived from it.
struct MainLayout {
    Q_GADGET
    QML_VALUE_TYPE(mainLayout)
    Q_PROPERTY(QSizeF size MEMBER size)
    Q_PROPERTY(bool listHidden MEMBER listHidden)
    Q_PROPERTY(bool listAutoHidden MEMBER listAutoHidden)
    Q_PROPERTY(qreal listWidth READ listWidth)
    Q_PROPERTY(qreal listAllowance READ listAllowance)
    Q_PROPERTY(qreal contentLeft READ contentLeft)
    Q_PROPERTY(qreal contentRight READ contentRight)
    Q_PROPERTY(QRectF bottomStrip READ bottomStrip)

public:
    QSizeF size{1200, 760};
    bool listHidden = false;
    bool listAutoHidden = false;

    // The docked list column's width for a window width: 38.2 % of what the margins leave, at least 325.
    static qreal listWidthFor(qreal width);

    qreal listWidth() const { return listWidthFor(size.width()); }
    // What the docked list takes from the content area's left, margin included.
    qreal listAllowance() const { return listHidden ? 0 : listWidth() + 16; }
    qreal contentLeft() const { return listAllowance() + 16; }
    qreal contentRight() const { return size.width() - 16; }
    // The content area's bottom strip: the ticket's bottom card and the player's transport.
    QRectF bottomStrip() const;

    bool operator==(const MainLayout&) const = default;
};

}  // namespace kiv
