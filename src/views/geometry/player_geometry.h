#pragma once

#include "views/geometry/main_layout.h"

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// Where the player pane puts its rows, from the window's content size and whether the list is docked.
// The upper rows hang from the content's top edge, the lower rows from its bottom edge, so a taller
// window gives the extra height to the waveform.
struct PlayerGeometry {
    Q_GADGET
    QML_VALUE_TYPE(playerGeometry)
    Q_PROPERTY(qreal listWidth MEMBER listWidth)
    Q_PROPERTY(qreal paneX MEMBER paneX)
    Q_PROPERTY(qreal paneWidth MEMBER paneWidth)
    Q_PROPERTY(int barCount MEMBER barCount)
    Q_PROPERTY(qreal waveHeight MEMBER waveHeight)
    Q_PROPERTY(QPointF timer MEMBER timer)
    Q_PROPERTY(QPointF stats MEMBER stats)
    Q_PROPERTY(QPointF hint MEMBER hint)
    Q_PROPERTY(QPointF chordBar MEMBER chordBar)
    Q_PROPERTY(QPointF wave MEMBER wave)
    Q_PROPERTY(QPointF silentNote MEMBER silentNote)
    Q_PROPERTY(QPointF timeLabels MEMBER timeLabels)
    Q_PROPERTY(QPointF zoomRow MEMBER zoomRow)
    Q_PROPERTY(QPointF navigator MEMBER navigator)
    Q_PROPERTY(qreal navigatorWidth MEMBER navigatorWidth)
    Q_PROPERTY(QPointF transport MEMBER transport)
    Q_PROPERTY(qreal transportWidth MEMBER transportWidth)
    Q_PROPERTY(bool transportWide MEMBER transportWide)
    Q_PROPERTY(qreal transportSpacing MEMBER transportSpacing)

public:
    qreal listWidth = 0;  // L: the docked list and its margin, 0 when hidden
    qreal paneX = 0;
    qreal paneWidth = 0;
    int barCount = 1;
    qreal waveHeight = 0;
    QPointF timer;
    QPointF stats;
    QPointF hint;
    QPointF chordBar;
    QPointF wave;
    QPointF silentNote;  // the top of its 200-point frame
    QPointF timeLabels;
    QPointF zoomRow;
    QPointF navigator;
    qreal navigatorWidth = 0;
    QPointF transport;
    qreal transportWidth = 0;
    bool transportWide = false;  // room for the keyboard hints
    qreal transportSpacing = 6;

    static PlayerGeometry make(const MainLayout& layout);
    bool operator==(const PlayerGeometry&) const = default;
};

}  // namespace kiv
