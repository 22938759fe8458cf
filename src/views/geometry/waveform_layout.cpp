/*
 * Lays out the waveform strip for one clip and answers the views' questions about it. Setters
 * store an input and emit inputsChanged, which runs relayout; that rebuilds the axis, beat grid,
 * kept band, playing chord and time labels, then emits layoutChanged. The text, handle, tick and
 * playhead functions read those cached results, so they hold only for the latest layout. Positions
 * are fractions of the clip until the axis turns them into points.
 */
#include "views/geometry/waveform_layout.h"

#include "app/clip_values.h"
#include "library/time_text.h"

#include <QGuiApplication>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

// Keeps a number and its unit on the same line.
const QString noBreakSpace{QChar(0x00A0)};

}  // namespace

// No setter has run yet, so the first layout is made by a direct call; from then on the connection
// does it.
WaveformLayout::WaveformLayout(QObject* parent) : QObject(parent) {
    connect(this, &WaveformLayout::inputsChanged, this, &WaveformLayout::relayout);
    recording_ = ClipValues::from(clip_).recording();
    relayout();
}

// Anything but a list of exactly two bounds, an empty value included, means no zoom.
std::optional<WaveAxis::Range> WaveformLayout::zoomWindowFrom(const QVariant& window) {
    const QVariantList bounds = window.toList();
    if (bounds.size() != 2) return std::nullopt;
    return WaveAxis::Range{bounds[0].toDouble(), bounds[1].toDouble()};
}

QVariant WaveformLayout::zoomWindowValue(const std::optional<WaveAxis::Range>& window) {
    if (!window) return {};
    return QVariantList{window->first, window->second};
}

void WaveformLayout::setClip(const QVariant& clip) {
    clip_ = clip;
    // Read once here: a resize lays the strip out again many times over the same clip.
    recording_ = ClipValues::from(clip_).recording();
    // Emitted without comparing, unlike the other setters, so setting an equal clip lays the strip
    // out again.
    Q_EMIT inputsChanged();
}

void WaveformLayout::setAutoTrim(bool on) {
    if (autoTrim_ == on) return;
    autoTrim_ = on;
    Q_EMIT inputsChanged();
}

QVariant WaveformLayout::zoomWindow() const {
    return WaveformLayout::zoomWindowValue(zoomWindow_);
}

void WaveformLayout::setZoomWindow(const QVariant& window) {
    const std::optional<WaveAxis::Range> next = WaveformLayout::zoomWindowFrom(window);
    if (next == zoomWindow_) return;
    zoomWindow_ = next;
    Q_EMIT inputsChanged();
}

void WaveformLayout::setCount(int count) {
    if (geometry_.count == count) return;
    geometry_.count = count;
    Q_EMIT inputsChanged();
}

void WaveformLayout::setStripHeight(qreal height) {
    if (geometry_.height == height) return;
    geometry_.height = height;
    Q_EMIT inputsChanged();
}

void WaveformLayout::setSelectingSpan(bool on) {
    if (selectingSpan_ == on) return;
    selectingSpan_ = on;
    Q_EMIT inputsChanged();
}

QVariant WaveformLayout::playingChordIndex() const {
    return playingChordIndex_ ? QVariant(*playingChordIndex_) : QVariant();
}

void WaveformLayout::setPlayingChordIndex(const QVariant& index) {
    std::optional<int> next;
    // An empty value means no chord is playing; it must not become index 0, which is a real chord.
    if (index.isValid() && !index.isNull()) next = index.toInt();
    if (next == playingChordIndex_) return;
    playingChordIndex_ = next;
    Q_EMIT inputsChanged();
}

void WaveformLayout::setPlaybackActive(bool on) {
    if (playbackActive_ == on) return;
    playbackActive_ = on;
    Q_EMIT inputsChanged();
}

void WaveformLayout::relayout() {
    // Order matters: the grid is built from the new axis, and the band edges and labels from both.
    axis_ = WaveAxis::make(recording_, autoTrim_, zoomWindow_, geometry_);
    // The same inputs without the zoom window, so this is the axis of the unzoomed strip.
    base_ = WaveAxis::make(recording_, autoTrim_, std::nullopt, geometry_);
    grid_ = beatGrid(recording_, axis_);
    bandStart_ = regionStartX(axis_, grid_, recording_.inF);
    bandEnd_ = regionEndX(axis_, grid_, recording_.outF);
    band_ = regionSpanX(axis_, grid_, recording_.inF, recording_.outF);
    playingChord_.reset();
    const auto chords = static_cast<int>(recording_.chords.size());
    // The index is set apart from the clip and may not fit the present one, so it is checked here
    // at every layout. The duration must be positive because it divides below.
    if (playbackActive_ && playingChordIndex_ && *playingChordIndex_ >= 0 && *playingChordIndex_ < chords &&
        recording_.duration > 0) {
        const ChordSpan& chord = recording_.chords[static_cast<std::size_t>(*playingChordIndex_)];
        // Stored as fractions of the clip: a chord from 3 to 6 s in a 12 s clip becomes 0.25 to
        // 0.5.
        playingChord_ = std::pair{chord.start / recording_.duration, chord.end / recording_.duration};
    }
    placeTimeLabels();
    // Raised before the signal, so whoever reacts to it already reads the new number.
    ++revision_;
    Q_EMIT layoutChanged();
}

std::optional<std::int64_t> WaveformLayout::keptBeats() const {
    if (!grid_) return std::nullopt;
    const BeatGrid& g = *grid_;
    const std::int64_t last = g.last();
    // Left as doubles until the end, so that NaN or a huge value fails the range test instead of
    // being cast to an integer.
    const double gi = std::round((recording_.inF - g.first) / g.step);
    const double ji = std::round((recording_.outF - g.first) / g.step);
    const auto onGrid = [&](double k) { return k >= 0 && k <= static_cast<double>(last); };
    if (!onGrid(gi) || !onGrid(ji) || !(ji > gi)) return std::nullopt;
    const double d = recording_.duration;
    if (!(std::fabs(recording_.inF - (g.first + gi * g.step)) * d <= 0.03)) return std::nullopt;
    if (!(std::fabs(recording_.outF - (g.first + ji * g.step)) * d <= 0.03)) return std::nullopt;
    return static_cast<std::int64_t>(ji - gi) * g.beatsPerStep;
}

bool WaveformLayout::startHandleShown() const {
    if (!axis_.zoom) return true;
    const double x = axis_.xOf(recording_.inF);
    // One point of slack at either end, so a handle exactly on the window's edge does not vanish
    // through rounding.
    return x >= -1 && x <= axis_.width() + 1;
}

bool WaveformLayout::endHandleShown() const {
    if (!axis_.zoom) return true;
    const double x = axis_.xOf(recording_.outF);
    return x >= -1 && x <= axis_.width() + 1;
}

QString WaveformLayout::tagTime(double t) const {
    // Counted from silenceStart, not from the clip's beginning, so an earlier point gives a
    // negative time.
    return signedMinutesSeconds((t - recording_.silenceStart) * recording_.duration);
}

QString WaveformLayout::startTime() const { return tagTime(recording_.inF); }
QString WaveformLayout::endTime() const { return tagTime(recording_.outF); }

QString WaveformLayout::keptText() const {
    return QString::asprintf("%.1f", (recording_.outF - recording_.inF) * recording_.duration) + noBreakSpace +
           u's';
}

QString WaveformLayout::endTagTime() const {
    // While a span is being selected the tag tells its length, with the beats in front if both
    // edges are on the grid, in place of the end time.
    if (!selectingSpan_) return endTime();
    if (const auto beats = keptBeats()) return beatLengthText(*beats) + QStringLiteral(" · ") + keptText();
    return keptText();
}

QString WaveformLayout::startTagBeats() const {
    const auto beats = keptBeats();
    return beats ? beatLengthText(*beats) : QString();
}

// Empty during a span selection because endTagTime already contains the beats then.
QString WaveformLayout::endTagBeats() const { return selectingSpan_ ? QString() : startTagBeats(); }

QString WaveformLayout::accessibleValue() const {
    return QStringLiteral("Kept ") + minutesSecondsTenths((recording_.outF - recording_.inF) * recording_.duration) +
           QStringLiteral(" of ") + minutesSecondsTenths(recording_.duration);
}

QString WaveformLayout::overviewValue() const {
    return QStringLiteral("Showing ") + minutesSecondsTenths(shownLower() * recording_.duration) +
           QStringLiteral(" to ") + minutesSecondsTenths(shownUpper() * recording_.duration);
}

QVariantMap WaveformLayout::axisForModel() const {
    return {{QStringLiteral("count"), static_cast<qlonglong>(axis_.geometry.count)},
            {QStringLiteral("scale"), axis_.scale},
            {QStringLiteral("origin"), axis_.origin}};
}

void WaveformLayout::placeTimeLabels() {
    // Indexed by the label's alignment value, so this order must match that enum's.
    static const char* const alignments[] = {"leading", "center", "trailing"};
    timeLabels_.clear();
    timeLabelTexts_.clear();
    for (const TimeLabels::Label& label : timeLabels(recording_, axis_, grid_)) {
        timeLabels_.append(QVariantMap{{QStringLiteral("text"), label.text},
                                       {QStringLiteral("x"), label.x},
                                       {QStringLiteral("alignment"),
                                        QString::fromLatin1(alignments[static_cast<int>(label.alignment)])}});
        timeLabelTexts_.append(label.text);
    }
}

QVariant WaveformLayout::timeLabelAt(int position) const {
    if (position >= 0 && position < timeLabels_.size()) return timeLabels_[position];
    // A position past the end still gets a map with all three keys, so a view holding an old index
    // after the labels shrink reads an empty text.
    return QVariantMap{{QStringLiteral("text"), QString()}, {QStringLiteral("x"), 0.0},
                       {QStringLiteral("alignment"), QStringLiteral("leading")}};
}

qreal WaveformLayout::playheadX(qreal position) const {
    // The position counts seconds from the kept start: inF 0.25 and 2 s into an 8 s clip give 0.5.
    double f = recording_.duration > 0 ? recording_.inF + position / recording_.duration : recording_.inF;
    // NaN is replaced first, since clamp would let it through.
    f = std::clamp(std::isnan(f) ? recording_.inF : f, 0.0, 1.0);
    const double x = axis_.pointsPerClip() * (f - axis_.origin);
    if (!holdsPlayhead()) return x;
    // While held, the line stays between the two bounds; if they cross, the upper one wins.
    return std::min(heldUpper(), std::max(x, heldLower()));
}

// Tells how long until the playhead line moves by a device pixel, in milliseconds. Infinity means
// there is no step to wait for: no duration, no usable scale or no position.
qreal WaveformLayout::msToNextPixel(qreal position, qreal devicePixelRatio) const {
    const double pixelsPerSecond = recording_.duration > 0 && devicePixelRatio > 0
                                       ? axis_.pointsPerClip() / recording_.duration * devicePixelRatio
                                       : 0.0;
    if (!(pixelsPerSecond > 0) || !std::isfinite(pixelsPerSecond) || std::isnan(position))
        return std::numeric_limits<qreal>::infinity();
    // Unheld: while the line is held it does not step, and a wrap shows through the position itself.
    const double f = recording_.inF + position / recording_.duration;
    const double x = axis_.pointsPerClip() * (f - axis_.origin) * devicePixelRatio;
    // The line's pixel changes where x rounds to the next whole number.
    const double edge = std::floor(x + 0.5) + 0.5;
    // At 100 pixels a second, x = 10.2 has its edge at 10.5 and gives 3 ms. Exactly on an edge the
    // next one counts, so the wait is never zero.
    return 1000 * (edge - x) / pixelsPerSecond;
}

int WaveformLayout::aheadFrom(qreal x) const {
    const auto count = static_cast<int>(geometry_.count);
    // Negated so that NaN also gives 0.
    if (!(x >= 0)) return 0;
    // The first i with 5·i > x.
    const double first = std::floor(x / 5) + 1;
    // Compared as a double before the cast, because a far-off x would not fit an int. With x = 10
    // the result is 3, as bar 2 starts at 10 and is not beyond it.
    return first >= count ? count : static_cast<int>(first);
}

qreal WaveformLayout::tickX(int index) const {
    if (!grid_) return 0;
    return roundedX(axis_.xOf(grid_->fraction(index)));
}

qreal WaveformLayout::tickHeight(int index) const {
    // Ticks that start a bar are taller; without a grid the short height is returned.
    return grid_ && grid_->startsBar(index) ? 14 : 8;
}

bool WaveformLayout::controlHeld() {
    // Asks for the keyboard's state at this moment, not the one left by the last event delivered.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

}  // namespace kiv
