/*
 * Gathers the colours, timings and text styles in one object whose values are settled at
 * construction, so QML can bind to them without change signals. The palette colours start out
 * invalid and are filled in by the constructor, while the animations get their values right here,
 * as compile-time constants copied into members that QML can read. A new palette colour therefore
 * has to be added to the JSON, the palette's list of names, the properties, the members and the
 * constructor. Text styles are not stored but built on demand from their four values.
 */
#pragma once

#include "views/theme/text_style.h"
#include "views/theme/theme_animation.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// The look of the application, settled once: the named palette (from the palette resource), one
// derived colour, the named animations and text styles. QML reads it as the singleton `Theme`; painted
// items and other C++ read Theme::shared().
class Theme final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor paper MEMBER paper CONSTANT)
    Q_PROPERTY(QColor card MEMBER card CONSTANT)
    Q_PROPERTY(QColor raised MEMBER raised CONSTANT)
    Q_PROPERTY(QColor raisedHover MEMBER raisedHover CONSTANT)
    Q_PROPERTY(QColor ink MEMBER ink CONSTANT)
    Q_PROPERTY(QColor grey MEMBER grey CONSTANT)
    Q_PROPERTY(QColor playHint MEMBER playHint CONSTANT)
    Q_PROPERTY(QColor faint MEMBER faint CONSTANT)
    Q_PROPERTY(QColor quiet MEMBER quiet CONSTANT)
    Q_PROPERTY(QColor field MEMBER field CONSTANT)
    Q_PROPERTY(QColor line MEMBER line CONSTANT)
    Q_PROPERTY(QColor lineSoft MEMBER lineSoft CONSTANT)
    Q_PROPERTY(QColor popup MEMBER popup CONSTANT)
    Q_PROPERTY(QColor waveKept MEMBER waveKept CONSTANT)
    Q_PROPERTY(QColor waveAhead MEMBER waveAhead CONSTANT)
    Q_PROPERTY(QColor waveOutside MEMBER waveOutside CONSTANT)
    Q_PROPERTY(QColor handle MEMBER handle CONSTANT)
    Q_PROPERTY(QColor chordArea MEMBER chordArea CONSTANT)
    Q_PROPERTY(QColor scrim MEMBER scrim CONSTANT)
    Q_PROPERTY(QColor inkHover MEMBER inkHover CONSTANT)
    Q_PROPERTY(QColor red MEMBER red CONSTANT)
    Q_PROPERTY(QColor redHover MEMBER redHover CONSTANT)
    Q_PROPERTY(QColor onRed MEMBER onRed CONSTANT)
    Q_PROPERTY(QColor stone MEMBER stone CONSTANT)
    Q_PROPERTY(QColor stoneButton MEMBER stoneButton CONSTANT)
    Q_PROPERTY(QColor stoneHover MEMBER stoneHover CONSTANT)
    Q_PROPERTY(QColor onStone MEMBER onStone CONSTANT)
    Q_PROPERTY(QColor onRedSoft MEMBER onRedSoft CONSTANT)
    Q_PROPERTY(QColor closeHotGrey MEMBER closeHotGrey CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation controlEase MEMBER controlEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation stepEase MEMBER stepEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation heroEase MEMBER heroEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation dropHoldEase MEMBER dropHoldEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation hoverEase MEMBER hoverEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation hintEase MEMBER hintEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation linkEase MEMBER linkEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation chordEase MEMBER chordEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation chordFlashEase MEMBER chordFlashEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation popupEase MEMBER popupEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation popupLayerEase MEMBER popupLayerEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation toastFadeEase MEMBER toastFadeEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation fadeEase MEMBER fadeEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation pressEase MEMBER pressEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation releaseEase MEMBER releaseEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation rowAppearEase MEMBER rowAppearEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation landingEase MEMBER landingEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation toastEase MEMBER toastEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation closeEase MEMBER closeEase CONSTANT)
    Q_PROPERTY(kiv::ThemeAnimation latchEase MEMBER latchEase CONSTANT)

public:
    // Builds the theme on the first call and returns that same object from then on. The first call
    // also loads the palette, so the application's resources must be in place by then; a missing
    // resource or colour throws from here.
    static Theme& shared();
    // The factory through which the QML engine gets its singleton. It returns the object of
    // shared() instead of making another, so painted items and QML read the same values. Neither
    // argument is used.
    static Theme* create(QQmlEngine*, QJSEngine*);

    // A style of the type scale, written where it is used: Theme.textStyle(16, 0, false, 20).
    Q_INVOKABLE static kiv::TextStyle textStyle(qreal size, qreal tracking, bool tabular, qreal lineHeight) {
        // The values are matched by position, so the parameters must keep the order of TextStyle's
        // members. A size of 16 with a tracking of 0.02 later gives a letter spacing of 0.32.
        return {size, tracking, tabular, lineHeight};
    }

    // These members are public and writable, but their properties are declared CONSTANT: a write
    // after construction would send no signal, and QML bindings would keep the old colour. Treat
    // them as read-only.
    QColor paper;
    QColor card;
    QColor raised;
    QColor raisedHover;
    QColor ink;
    QColor grey;
    QColor playHint;
    QColor faint;
    QColor quiet;
    QColor field;
    QColor line;
    QColor lineSoft;
    QColor popup;
    QColor waveKept;
    QColor waveAhead;
    QColor waveOutside;
    QColor handle;
    QColor chordArea;
    QColor scrim;
    QColor inkHover;
    QColor red;
    QColor redHover;
    QColor onRed;
    QColor stone;
    QColor stoneButton;
    QColor stoneHover;
    QColor onStone;
    // The text colour on red at 62 %: the hint of a red button.
    QColor onRedSoft;
    // The close button's lit circle on raised ground: a fixed grey, not a palette colour.
    QColor closeHotGrey = QColor(54, 54, 54);

    // Each of these constants pairs a curve with a length in seconds and can be used from C++
    // without an instance. QML sees the length in milliseconds, so 0.2 here becomes a duration of
    // 200. This one spells out its control points; the ones below use the shared curves.
    static constexpr ThemeAnimation controlEaseValue{{0.075, 0.82, 0.165, 1.0}, 0.2};
    static constexpr ThemeAnimation stepEaseValue{easeInOutCurve, 0.3};
    static constexpr ThemeAnimation heroEaseValue{settleCurve, 0.4};
    static constexpr ThemeAnimation dropHoldEaseValue{easeOutCurve, 0.15};
    static constexpr ThemeAnimation hoverEaseValue{easeInOutCurve, 0.12};
    static constexpr ThemeAnimation hintEaseValue{easeInOutCurve, 0.16};
    // Equal in curve and length to the chord, fade and close values, yet a constant of its own, so
    // one can be changed without touching the others.
    static constexpr ThemeAnimation linkEaseValue{easeInOutCurve, 0.15};
    static constexpr ThemeAnimation chordEaseValue{easeInOutCurve, 0.15};
    static constexpr ThemeAnimation chordFlashEaseValue{easeInOutCurve, 0.08};
    static constexpr ThemeAnimation popupEaseValue{settleCurve, 0.2};
    static constexpr ThemeAnimation popupLayerEaseValue{easeInOutCurve, 0.16};
    static constexpr ThemeAnimation toastFadeEaseValue{easeInOutCurve, 0.16};
    static constexpr ThemeAnimation fadeEaseValue{easeInOutCurve, 0.15};
    // The shortest of the set: 30 ms is about two frames at 60 Hz, so little of the curve's shape
    // can be seen.
    static constexpr ThemeAnimation pressEaseValue{linearCurve, 0.03};
    static constexpr ThemeAnimation releaseEaseValue{settleCurve, 0.18};
    static constexpr ThemeAnimation rowAppearEaseValue{settleCurve, 0.24};
    static constexpr ThemeAnimation landingEaseValue{settleCurve, 0.24};
    static constexpr ThemeAnimation toastEaseValue{settleCurve, 0.28};
    // The close button's lit circle, and a latching key settling with a small bounce.
    static constexpr ThemeAnimation closeEaseValue{easeInOutCurve, 0.15};
    // The first control point lies at 1.25, above the end value, so the curve climbs to about 1.02
    // before it comes back to 1. Whatever is animated with it must tolerate passing its target by
    // some 2 % of the distance.
    static constexpr ThemeAnimation latchEaseValue{overshootCurve, 0.24};

    // A property with MEMBER needs a non-static data member, so each constant is copied into one
    // here. Change a timing in the constant above and the copy follows.
    ThemeAnimation controlEase = controlEaseValue;
    ThemeAnimation stepEase = stepEaseValue;
    ThemeAnimation heroEase = heroEaseValue;
    ThemeAnimation dropHoldEase = dropHoldEaseValue;
    ThemeAnimation hoverEase = hoverEaseValue;
    ThemeAnimation hintEase = hintEaseValue;
    ThemeAnimation linkEase = linkEaseValue;
    ThemeAnimation chordEase = chordEaseValue;
    ThemeAnimation chordFlashEase = chordFlashEaseValue;
    ThemeAnimation popupEase = popupEaseValue;
    ThemeAnimation popupLayerEase = popupLayerEaseValue;
    ThemeAnimation toastFadeEase = toastFadeEaseValue;
    ThemeAnimation fadeEase = fadeEaseValue;
    ThemeAnimation pressEase = pressEaseValue;
    ThemeAnimation releaseEase = releaseEaseValue;
    ThemeAnimation rowAppearEase = rowAppearEaseValue;
    ThemeAnimation landingEase = landingEaseValue;
    ThemeAnimation toastEase = toastEaseValue;
    ThemeAnimation closeEase = closeEaseValue;
    ThemeAnimation latchEase = latchEaseValue;

private:
    // Private, so that shared() stays the way to the one instance and QML has to go through
    // create().
    Theme();
};

}  // namespace kiv
