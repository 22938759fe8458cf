/*
 * Fills the theme from the shipped palette and hands the one instance to C++ and to the QML engine
 * alike. Colours are looked up by string, and a name the palette lacks gives an invalid colour
 * without an error, so the strings must match the palette's list.
 */
#include "views/theme/theme.h"

#include "views/theme/palette.h"

#include <QJSEngine>

namespace kiv {

Theme::Theme() {
    const Palette& palette = Palette::shipped();
    paper = palette.color("paper");
    card = palette.color("card");
    raised = palette.color("raised");
    raisedHover = palette.color("raisedHover");
    ink = palette.color("ink");
    grey = palette.color("grey");
    playHint = palette.color("playHint");
    faint = palette.color("faint");
    quiet = palette.color("quiet");
    field = palette.color("field");
    line = palette.color("line");
    lineSoft = palette.color("lineSoft");
    popup = palette.color("popup");
    waveKept = palette.color("waveKept");
    waveAhead = palette.color("waveAhead");
    waveOutside = palette.color("waveOutside");
    handle = palette.color("handle");
    chordArea = palette.color("chordArea");
    scrim = palette.color("scrim");
    inkHover = palette.color("inkHover");
    red = palette.color("red");
    redHover = palette.color("redHover");
    onRed = palette.color("onRed");
    stone = palette.color("stone");
    stoneButton = palette.color("stoneButton");
    stoneHover = palette.color("stoneHover");
    onStone = palette.color("onStone");
    onRedSoft = onRed;
    // Scales the alpha that onRed already has, so an onRed at 0.5 would give 0.31. It has to
    // follow the assignment of onRed.
    onRedSoft.setAlphaF(onRed.alphaF() * 0.62f);
}

Theme& Theme::shared() {
    static Theme theme;
    return theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    Theme* theme = &shared();
    // The object is a function-local static, so the engine must not delete it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

}  // namespace kiv
