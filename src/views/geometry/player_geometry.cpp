#include "views/geometry/player_geometry.h"

#include <algorithm>
#include <cmath>

namespace kiv {

PlayerGeometry PlayerGeometry::make(const MainLayout& layout) {
    const qreal w = layout.size.width();
    const qreal h = layout.size.height();
    PlayerGeometry g;
    g.listWidth = layout.listAllowance();
    const qreal l = g.listWidth;
    g.paneX = l + 40;
    g.paneWidth = w - l - 80;
    // The most bars whose strip (5n − 3 points) fits the pane; never none.
    g.barCount = std::max(1, static_cast<int>(std::floor((w - l - 77) / 5)));
    const qreal below = h - 760;  // what a taller window adds, measured from the bottom edge
    g.waveHeight = below + 272;
    g.timer = {g.paneX - 3, 114};
    g.stats = {g.paneX, 138};
    g.hint = {g.paneX, 252};
    g.chordBar = {g.paneX, 260};
    g.wave = {g.paneX, 300};
    g.silentNote = {g.paneX, below * 0.5 + 427 - 100};
    g.timeLabels = {g.paneX, below + 580};
    g.zoomRow = {g.paneX, below + 580 - 8};
    g.navigator = {l + 96, h - 138};
    g.navigatorWidth = (w - l - 32) - 160;
    g.transport = {l + 32, below + 670};
    g.transportWidth = w - l - 64;
    g.transportWide = g.transportWidth >= 620;
    g.transportSpacing = g.transportWide ? 8 : 6;
    return g;
}

}  // namespace kiv
