/*
 * Turns the application model's state into values the player pane can bind to, and turns pinch and
 * wheel input into zoom and pan calls on the model's edits. Most readings are computed when asked
 * for, so the signals wired in setModel and setWaveLayout are what make the views read again. The
 * timer texts and bar levels are cached instead, and their update methods must run whenever an
 * input changes; they notify only when the result differs. Selected-clip readings go through
 * clip(), which is null without a model or a selection.
 */
#include "views/models/player_pane_model.h"

#include "app/app_model.h"
#include "audio/capture_access_probe.h"
#include "views/geometry/chord_areas.h"
#include "views/geometry/pane_gestures.h"
#include "views/geometry/waveform_layout.h"
#include "views/texts/player_texts.h"

namespace kiv {
namespace {

// These words are the "kind" values in the stats maps, so the views that compare them depend on
// their spelling.
QString kindWord(PlayerTexts::StatPart::Kind kind) {
    switch (kind) {
    case PlayerTexts::StatPart::Kind::listening: return QStringLiteral("listening");
    case PlayerTexts::StatPart::Kind::key: return QStringLiteral("key");
    case PlayerTexts::StatPart::Kind::tempo: return QStringLiteral("tempo");
    }
    return {};
}

}  // namespace

// Fills the timer texts for zero seconds, so they are set before a model arrives.
PlayerPaneModel::PlayerPaneModel(QObject* parent) : QObject(parent) { updateTimer(); }

QObject* PlayerPaneModel::model() const { return model_.data(); }

void PlayerPaneModel::setModel(QObject* object) {
    // An object of another type casts to null and so acts like clearing the model.
    auto* model = qobject_cast<AppModel*>(object);
    if (model == model_) return;
    // Only the stored connections are cut. Every connection made to the model or its parts below
    // must be added to this list, or a replaced model would go on notifying this pane.
    for (const auto& connection : modelConnections_) disconnect(connection);
    modelConnections_.clear();
    model_ = model;
    if (model) {
        auto on = [&](auto signal, auto slot) { modelConnections_.append(connect(model, signal, this, slot)); };
        // A new or altered clip affects nearly every reading, so all the clip-dependent signals go
        // out and both caches are refreshed.
        auto clipMoved = [this] {
            Q_EMIT clipChanged();
            Q_EMIT chordAreasChanged();
            Q_EMIT stateChanged();
            updateTimer();
            updateLevels();
        };
        on(&AppModel::selectedRecordingChanged, clipMoved);
        // The stats and the silent note share clipChanged, so a take starting or ending and a
        // change of audio access make the views read both again.
        modelConnections_.append(connect(&model->take(), &TakeSession::currentChanged, this, [this] { Q_EMIT clipChanged(); }));
        modelConnections_.append(
            connect(&model->inputs(), &Inputs::audioAccessOffChanged, this, [this] { Q_EMIT clipChanged(); }));
        // Normalizing and newly ready peaks alter only the bar heights, so the other readings are
        // left alone.
        on(&AppModel::normalizeOnChanged, [this] { updateLevels(); });
        on(&AppModel::peaksReady, [this] { updateLevels(); });
        // The timer depends on whether playback is active as well as on the position, so it is
        // refreshed here too and not only when the playhead moves.
        modelConnections_.append(connect(&model->playback(), &Playback::stateChanged, this, [this] {
            updateTimer();
            Q_EMIT stateChanged();
            Q_EMIT playingChordAloneChanged();
        }));
        // Position reports can come often; updateTimer drops those that leave the displayed text
        // the same.
        modelConnections_.append(connect(model->playhead(), &Playhead::positionChanged, this, [this] { updateTimer(); }));
        // loopOn looks up the selected clip's id in the looped set, so a change of either can flip
        // it.
        for (auto signal : {&AppModel::loopedClipsChanged, &AppModel::selectedIDChanged})
            on(signal, [this] { Q_EMIT stateChanged(); });
        for (auto signal : {&ClipEdits::trimDragChanged, &ClipEdits::debugDraggingHandleChanged,
                            &ClipEdits::stepFlashChanged, &ClipEdits::movingFreelyChanged})
            modelConnections_.append(connect(&model->edits(), signal, this, [this] { Q_EMIT stateChanged(); }));
        for (auto signal : {&ClipExport::exportWaitChanged, &ClipExport::copyFlashChanged, &ClipExport::saveFlashChanged})
            modelConnections_.append(connect(&model->clipExport(), signal, this, [this] { Q_EMIT stateChanged(); }));
    }
    // Sent for a null model as well, so the bindings fall back to their empty values instead of
    // keeping the old model's.
    Q_EMIT modelChanged();
    Q_EMIT clipChanged();
    Q_EMIT chordAreasChanged();
    Q_EMIT stateChanged();
    Q_EMIT playingChordAloneChanged();
    updateTimer();
    updateLevels();
}

void PlayerPaneModel::setMainLayout(const MainLayout& layout) {
    if (layout == mainLayout_) return;
    mainLayout_ = layout;
    // Recomputed before the signal, which announces both the layout and the geometry derived from
    // it.
    geometry_ = PlayerGeometry::make(layout);
    Q_EMIT geometryChanged();
}

void PlayerPaneModel::setWaveLayout(WaveformLayout* layout) {
    if (layout == waveLayout_) return;
    // On the first call this is a default-constructed connection, for which disconnect does
    // nothing.
    disconnect(layoutConnection_);
    waveLayout_ = layout;
    if (layout) {
        // Levels and chord bands are measured along the layout's axis, and the free-move text asks
        // it for a grid, so a layout change touches all three.
        layoutConnection_ = connect(layout, &WaveformLayout::layoutChanged, this, [this] {
            updateLevels();
            Q_EMIT chordAreasChanged();
            Q_EMIT stateChanged();
        });
    }
    Q_EMIT waveLayoutChanged();
    Q_EMIT chordAreasChanged();
    Q_EMIT stateChanged();
    updateLevels();
}

QVariant PlayerPaneModel::hoveredChord() const { return hoveredChord_ ? QVariant(*hoveredChord_) : QVariant(); }

void PlayerPaneModel::setHoveredChord(const QVariant& index) {
    bool ok = false;
    const int value = index.toInt(&ok);
    // Undefined, null and values that don't convert to an integer all mean no hovered chord. The
    // ok flag keeps a failed conversion, which yields 0, from being taken for chord 0.
    const std::optional<int> chord = index.isValid() && !index.isNull() && ok ? std::optional(value) : std::nullopt;
    if (chord == hoveredChord_) return;
    hoveredChord_ = chord;
    Q_EMIT hoverChanged();
    Q_EMIT chordAreasChanged();
}

QVariant PlayerPaneModel::hoveredChordName() const {
    return hoveredChordName_ ? QVariant(*hoveredChordName_) : QVariant();
}

void PlayerPaneModel::setHoveredChordName(const QVariant& name) {
    // An empty string still counts as a name; only undefined or null clears it.
    const std::optional<QString> value =
        name.isValid() && !name.isNull() ? std::optional(name.toString()) : std::nullopt;
    if (value == hoveredChordName_) return;
    hoveredChordName_ = value;
    Q_EMIT hoverChanged();
    Q_EMIT chordAreasChanged();
}

void PlayerPaneModel::setTagShown(bool shown) {
    if (shown == tagShown_) return;
    tagShown_ = shown;
    Q_EMIT hoverChanged();
    Q_EMIT chordAreasChanged();
}

int PlayerPaneModel::zoomBarCount() { return PaneGestures::zoomBarCount; }

// A non-null result implies a live model, which is why callers use model_ without a further check
// once they have a clip. The pointer belongs to the model, so it is fetched afresh each time and
// not stored.
const Recording* PlayerPaneModel::clip() const { return model_ ? model_->selectedRecordingPointer() : nullptr; }

void PlayerPaneModel::updateTimer() {
    const Recording* shown = clip();
    const double seconds = shown ? PlayerTexts::timerSeconds(*shown, model_->playback().isActive(),
                                                             model_->playhead()->position())
                                 : 0.0;
    auto [main, fraction] = PlayerTexts::timerParts(seconds);
    // Both parts are compared, so a change in the fraction alone still notifies.
    if (main == timerMain_ && fraction == timerFraction_) return;
    timerMain_ = main;
    timerFraction_ = fraction;
    Q_EMIT timerChanged();
}

void PlayerPaneModel::updateLevels() {
    QVariantList levels;
    // Without a clip or a layout the list stays empty, which clears bars left from an earlier
    // clip.
    if (const Recording* shown = clip(); shown && waveLayout_) {
        const auto bars = model_->waveformBars(*shown, waveLayout_->axis());
        levels.reserve(static_cast<qsizetype>(bars.size()));
        for (const double level : bars) levels.append(level);
    }
    // Several signals lead here for a single change, and this comparison keeps the repeats from
    // redrawing the bars.
    if (levels == levels_) return;
    levels_ = levels;
    Q_EMIT levelsChanged();
}

QVariantList PlayerPaneModel::stats() const {
    QVariantList list;
    const Recording* shown = clip();
    if (!shown) return list;
    for (const auto& part : PlayerTexts::stats(*shown))
        list.append(QVariantMap{{QStringLiteral("kind"), kindWord(part.kind)},
                                {QStringLiteral("value"), part.value},
                                {QStringLiteral("secondary"), part.secondary},
                                {QStringLiteral("secondaryHelp"), part.secondaryHelp},
                                {QStringLiteral("spoken"), part.spoken}});
    return list;
}

namespace {
// The four silent-note readings each work the note out again through this, so they agree with one
// another without a cached copy to keep current.
std::optional<PlayerTexts::SilentNoteTexts> noteOf(AppModel* model, const Recording* clip) {
    if (!model || !clip) return std::nullopt;
    const auto note = model->inputs().silentTakeNote(*clip);
    if (!note) return std::nullopt;
    return PlayerTexts::silentNote(*note);
}
}  // namespace

bool PlayerPaneModel::hasSilentNote() const { return noteOf(model_, clip()).has_value(); }
QString PlayerPaneModel::silentTitle() const {
    const auto note = noteOf(model_, clip());
    return note ? note->title : QString();
}
QString PlayerPaneModel::silentAdvice() const {
    const auto note = noteOf(model_, clip());
    return note ? note->advice : QString();
}
bool PlayerPaneModel::silentOpensSettings() const {
    const auto note = noteOf(model_, clip());
    return note && note->opensSettings;
}
QString PlayerPaneModel::settingsButtonHelp() { return PlayerTexts::settingsButtonHelp(); }

QVariantList PlayerPaneModel::chordAreas() const {
    QVariantList list;
    const Recording* shown = clip();
    if (!shown || !waveLayout_) return list;
    // Each band becomes a two-element list of its start and end x, in the order the bands are
    // returned.
    for (const auto& [x0, x1] :
         ChordAreas::bands(*shown, waveLayout_->axis(), hoveredChord_, hoveredChordName_, tagShown_))
        list.append(QVariant(QVariantList{x0, x1}));
    return list;
}

HandleKind::Handle PlayerPaneModel::draggingHandle() const {
    return model_ ? model_->edits().draggingHandle() : HandleKind::Handle::None;
}

bool PlayerPaneModel::loopOn() const {
    const Recording* shown = clip();
    return shown && model_->loopedClips().contains(shown->id);
}

QVariant PlayerPaneModel::playingChordAlone() const {
    // An empty QVariant reaches QML as undefined, which tells "no chord" apart from any chord
    // value.
    if (!model_ || !model_->playback().state().chord) return {};
    return *model_->playback().state().chord;
}

QString PlayerPaneModel::freeMoveText() const {
    if (!model_ || !waveLayout_) return {};
    const ClipEdits& edits = model_->edits();
    return PlayerTexts::freeMoveText(waveLayout_->hasGrid(), edits.trimDrag().has_value(), edits.stepFlash(),
                                     edits.movingFreely())
        .value_or(QString());
}

QVariant PlayerPaneModel::exportWait() const {
    const Recording* shown = clip();
    // The model's wait belongs to one clip. It is given only while that clip is selected, so
    // choosing another clip hides it here.
    if (!shown || !model_->clipExport().exportWait() || model_->clipExport().exportWait()->id != shown->id) return {};
    return model_->clipExport().exportWaitForViews();
}

namespace {
// Unlike exportWait, this does not compare the wait's clip with the selection, so the button words
// follow the model's wait whichever clip is shown.
PlayerTexts::WaitWords wordsOf(AppModel* model) {
    return model ? PlayerTexts::waitWords(model->clipExport().exportWait()) : PlayerTexts::WaitWords{};
}
}  // namespace

QString PlayerPaneModel::shareTitle() const { return PlayerTexts::shareTitle(wordsOf(model_)); }
QString PlayerPaneModel::sharePercent() const {
    const auto words = wordsOf(model_);
    // The percentage goes to the button whose word the wait supplies; exportPercent makes the
    // matching test with exportWord.
    return words.shareWord ? words.percent : QString();
}
QString PlayerPaneModel::shareValue() const {
    const auto words = wordsOf(model_);
    return PlayerTexts::waitValue(words.shareWord, words.percent);
}
QString PlayerPaneModel::exportTitle() const {
    return PlayerTexts::exportTitle(wordsOf(model_), model_ && model_->clipExport().copyFlash(), model_ && model_->clipExport().saveFlash());
}
QString PlayerPaneModel::exportPercent() const {
    const auto words = wordsOf(model_);
    return words.exportWord ? words.percent : QString();
}
QString PlayerPaneModel::exportValue() const {
    const auto words = wordsOf(model_);
    return PlayerTexts::waitValue(words.exportWord, words.percent);
}
QString PlayerPaneModel::exportShortcut() { return PlayerTexts::exportShortcut(); }
QString PlayerPaneModel::deleteTip() { return PlayerTexts::deleteTip(); }
QString PlayerPaneModel::exportTip() { return PlayerTexts::exportTip(); }

double PlayerPaneModel::framePosition() const {
    // Asks for the position at the present clock time, so successive frames can differ without a
    // signal; the caller has to poll it.
    return model_ ? model_->playback().displayedPosition(model_->clock().now()) : 0.0;
}

double PlayerPaneModel::pinch(double magnification, double last, double startX) {
    // Written as negated comparisons so that NaN is refused along with zero and negatives.
    // Returning the old value leaves the caller's reference for the next change intact.
    if (!model_ || !waveLayout_ || !(magnification > 0) || !(last > 0)) return last;
    const auto step = PaneGestures::pinchStep(waveLayout_->axis(), magnification, last, startX);
    model_->edits().zoomAround(step.anchor, PaneGestures::zoomBarCount, step.factor);
    // The caller must pass this back as `last`; otherwise the next change would be measured from
    // the wrong magnification.
    return step.pinch;
}

bool PlayerPaneModel::wheel(QPointF pixelDelta, QPointF angleDelta, bool control, bool waveHovered, double x) {
    if (!model_ || !waveLayout_) return false;
    // The last field says whether pixel deltas are present. A pixel delta of (0, 0) with an angle
    // delta of (0, 120) gives false, so the angle deltas are the ones that count.
    const PaneGestures::Scroll scroll{pixelDelta.x(), pixelDelta.y(), angleDelta.x(), angleDelta.y(),
                                      !pixelDelta.isNull()};
    // Ctrl settles the event here: it either zooms or is reported unused, and never falls through
    // to panning.
    if (control) {
        const auto factor = PaneGestures::wheelZoomFactor(scroll);
        if (!waveHovered || !factor) return false;
        model_->edits().zoomAround(waveLayout_->axis().fractionAt(x), PaneGestures::zoomBarCount, *factor);
        return true;
    }
    // Whether a zoom window exists is passed on because panning needs one to move; the pane's
    // width gives the scroll distance its scale.
    const bool zoomed = model_->edits().zoomWindow().has_value();
    const auto pan = PaneGestures::scrollPan(scroll, waveHovered, zoomed, geometry_.paneWidth);
    if (!pan) return false;
    model_->edits().panZoomWindow(*pan);
    return true;
}

QVariant PlayerPaneModel::chordAt(const QVariantList& cells, bool inPlace, double x) const {
    // An invalid result here means no chord from this lookup, not chord 0.
    if (inPlace || cells.isEmpty()) return {};
    std::vector<ChordAreas::Cell> list;
    list.reserve(static_cast<std::size_t>(cells.size()));
    for (const QVariant& cell : cells) {
        // A missing key reads as 0, so the cells must carry exactly these names: a cell without
        // "x1" would end at 0.
        const QVariantMap map = cell.toMap();
        list.push_back({map.value(QStringLiteral("index")).toInt(), map.value(QStringLiteral("x")).toDouble(),
                        map.value(QStringLiteral("x1")).toDouble()});
    }
    const auto index = ChordAreas::chordAt(list, x);
    return index ? QVariant(*index) : QVariant();
}

// The kiv:: qualifier is needed: the plain name would find this method first and call itself
// without end.
void PlayerPaneModel::openAudioCaptureSettings() const { kiv::openAudioCaptureSettings(); }

}  // namespace kiv
