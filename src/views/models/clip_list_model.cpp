/*
 * Turns each change of the application model's filtered clips into row signals for the view. A
 * change arrives at syncToModel, and sync either fills an empty list outright or narrows the
 * difference to one span between the matching top and bottom. That span is replaced whole or
 * edited run by run, after which rows_ holds the wanted ids in the wanted order and
 * tellChangedRows can compare texts position by position. Rows enter, leave and move between the
 * matching begin and end calls, which keeps the view's indexes in step. The matching relies on a
 * clip id occurring once in a list.
 */
#include "views/models/clip_list_model.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"
#include "app/app_model.h"
#include "library/time_text.h"

#include <QSet>

namespace kiv {
namespace {

// QUuid::fromString reads this form back, so rowOf and beginRename can take the text that data()
// hands out.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// inF and outF are fractions of the duration: 0.25 to 0.75 of an 8 s clip keeps 4 s.
double keptSeconds(const Recording& clip) { return (clip.outF - clip.inF) * clip.duration; }

// Rows copy their texts from the clips, so an unchanged text still shares the clip's characters:
// comparing where they lie spares reading the text itself, for every row of a large list.
bool sameText(const QString& shown, const QString& text) {
    return shown.size() == text.size() && (shown.constData() == text.constData() || shown == text);
}

// Two absent texts match, while an absent and an empty one differ. Once has_value agrees, testing
// `shown` alone guards both dereferences.
bool sameText(const std::optional<QString>& shown, const std::optional<QString>& text) {
    return shown.has_value() == text.has_value() && (!shown || sameText(*shown, *text));
}

}  // namespace

ClipListModel::Row::Row(const Recording& clip)
    : id(clip.id),
      title(clip.title),
      key(clip.key),
      keyAlt(clip.keyAlt),
      analyzed(clip.analyzed),
      createdAt(clip.createdAt),
      keptSeconds(kiv::keptSeconds(clip)) {}

void ClipListModel::Row::show(const Recording& clip) { *this = Row(clip); }

// Has to cover every field the constructor copies: a field left out here could change in the clip
// without the view being told. The seconds can be compared exactly because both sides come from
// the same calculation on the same inputs.
bool ClipListModel::Row::shows(const Recording& clip) const {
    return id == clip.id && sameText(title, clip.title) && sameText(key, clip.key) && sameText(keyAlt, clip.keyAlt)
           && analyzed == clip.analyzed && createdAt == clip.createdAt && keptSeconds == kiv::keptSeconds(clip);
}

ClipListModel::ClipListModel(QObject* parent) : QAbstractListModel(parent) {}

void ClipListModel::setModel(AppModel* model) {
    if (model_ == model) return;
    // Without this the previous model's signals would go on triggering syncs here. On the first
    // call both connections are empty, and disconnect just returns false.
    disconnect(connection_);
    disconnect(libraryConnection_);
    model_ = model;
    if (model_) {
        connection_ = connect(model_, &AppModel::filteredRecordingsChanged, this, &ClipListModel::syncToModel);
        libraryConnection_ = connect(model_, &AppModel::recordingsChanged, this, &ClipListModel::updateLibraryCount);
    }
    // The connections report later changes only, so the present state is read once here. A null
    // model empties the list and zeroes the count. modelChanged comes last, so its handlers
    // already find the new rows.
    syncToModel();
    updateLibraryCount();
    Q_EMIT modelChanged();
}

void ClipListModel::updateLibraryCount() {
    const int count = model_ ? int(model_->recordings().size()) : 0;
    if (count == libraryCount_) return;
    libraryCount_ = count;
    Q_EMIT libraryCountChanged();
}

// A flat list: Qt asks for children by passing a valid parent, and a row has none.
int ClipListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    switch (role) {
    case ClipIDRole: return idText(row.id);
    case TitleRole: return row.title;
    case KeyTextRole: return row.keyText();
    case AnalyzedRole: return row.analyzed;
    case LengthTextRole: return minutesSeconds(row.keptSeconds);
    case AccessibleTextRole:
        // The day label depends on the present moment, so this text is composed on reading instead
        // of being kept in the row.
        return row.accessibleText(model_ ? model_->clock().wallNow() : QDateTime::currentDateTimeUtc());
    default: return {};
    }
}

QHash<int, QByteArray> ClipListModel::roleNames() const {
    return {{ClipIDRole, "clipID"},         {TitleRole, "title"},           {KeyTextRole, "keyText"},
            {AnalyzedRole, "analyzed"},     {LengthTextRole, "lengthText"}, {AccessibleTextRole, "accessibleText"}};
}

int ClipListModel::rowOf(const QString& clipID) const {
    // Comparing parsed ids makes the letter case of the text irrelevant. Malformed text parses to
    // the null id.
    const QUuid id = QUuid::fromString(clipID);
    for (int row = 0; row < rows_.size(); ++row)
        if (rows_[row].id == id) return row;
    return -1;
}

void ClipListModel::beginRename(const QString& clipID) {
    const QUuid id = QUuid::fromString(clipID);
    if (model_ && !id.isNull()) model_->beginRename(id);
}

void ClipListModel::cancelRename() {
    if (model_) model_->setEditing(Editing::none());
}

QString ClipListModel::keyText(const Recording& clip) { return Row(clip).keyText(); }

QString ClipListModel::lengthText(const Recording& clip) { return minutesSeconds(Row(clip).keptSeconds); }

QString ClipListModel::accessibleText(const Recording& clip, const QDateTime& now) {
    return Row(clip).accessibleText(now);
}

QString ClipListModel::Row::keyText() const {
    // An empty text means not analyzed yet; the dash means analyzed but without a key.
    if (!analyzed) return {};
    return key ? shortKeyName(*key) : QStringLiteral("—");
}

QString ClipListModel::Row::accessibleText(const QDateTime& now) const {
    QStringList parts{title};
    // Without a key this part is left out, giving title, day and length. The alternative is spoken
    // only after a main key.
    if (key) {
        QString text = sharpSpelling(*key);
        if (keyAlt) text += QStringLiteral(" or ") + sharpSpelling(*keyAlt);
        parts.append(text);
    }
    parts.append(dayLabel(createdAt, now));
    parts.append(minutesSeconds(keptSeconds));
    return parts.join(QStringLiteral(", "));
}

void ClipListModel::syncToModel() {
    if (model_) return sync(model_->filteredClips());
    const QList<Recording> none;
    const std::vector<qsizetype> nothing;
    // Against no clips, changedSpan gives all rows on one side and none on the other, so they
    // leave in a single removal.
    sync(FilteredClips(none, nothing));
}

void ClipListModel::sync(const FilteredClips& clips) {
    const int before = int(rows_.size());
    if (rows_.isEmpty()) return fill(clips);
    // Most changes touch one place (a clip added, removed or edited): only the rows between the
    // unchanged top and bottom are looked at, so an insert over thousands of rows compares ids only.
    const Span span = changedSpan(clips);
    // An empty range: unless replaceSpan runs, tellChangedRows compares every row.
    std::pair<qsizetype, qsizetype> fresh{0, 0};
    // One side is empty, so this is a plain insertion or removal needing no id sets. Rows A B C
    // becoming A X B C give top 1, rowsEnd 1 and clipsEnd 2: one insertion at row 1.
    if (span.rowsEnd == span.top || span.clipsEnd == span.top) {
        fresh = replaceSpan(clips, span);
    } else {
        QSet<QUuid> wanted;
        wanted.reserve(span.clipsEnd - span.top);
        for (qsizetype row = span.top; row < span.clipsEnd; ++row) wanted.insert(clips[row].id);
        QSet<QUuid> present;
        present.reserve(span.rowsEnd - span.top);
        for (qsizetype row = span.top; row < span.rowsEnd; ++row) present.insert(rows_[row].id);
        // Every structural change moves the index of every row below it, and the view updates each of
        // those rows' bindings: past a few dozen changes (a search letter over thousands of clips) one
        // replacement of the span costs far less.
        if (structuralChanges(clips, span, wanted, present) > maxStructuralChanges) {
            fresh = replaceSpan(clips, span);
        } else {
            // Removal goes first, so that every old row left in the span is wanted and
            // insertAndMove only has to place it.
            removeMissing(span, wanted);
            insertAndMove(clips, span, present);
        }
    }
    tellChangedRows(clips, fresh);
    if (before != rows_.size()) Q_EMIT countChanged();
}

ClipListModel::Span ClipListModel::changedSpan(const FilteredClips& clips) const {
    const qsizetype common = std::min(rows_.size(), clips.size());
    qsizetype top = 0;
    while (top < common && rows_[top].id == clips[top].id) ++top;
    qsizetype bottom = 0;
    // The limit `common - top` keeps a row from being counted in both top and bottom; otherwise an
    // unchanged list would match twice and the ends would fall below top. Rows A B C against clips
    // A C give top 1 and bottom 1, hence the row span [1, 2) and the empty clip span [1, 1).
    while (bottom < common - top && rows_[rows_.size() - 1 - bottom].id == clips[clips.size() - 1 - bottom].id)
        ++bottom;
    return {top, rows_.size() - bottom, clips.size() - bottom};
}

qsizetype ClipListModel::structuralChanges(const FilteredClips& clips, const Span& span, const QSet<QUuid>& wanted,
                                           const QSet<QUuid>& present) const {
    // Counted only until past the most worth telling one by one: a search letter over thousands of
    // clips gets there within a few dozen rows.
    qsizetype changes = 0;
    // Runs of rows that leave, runs of clips that arrive, and kept rows out of their old order.
    bool inRun = false;
    for (qsizetype row = span.top; row < span.rowsEnd && changes <= maxStructuralChanges; ++row) {
        const bool leaves = !wanted.contains(rows_[row].id);
        // Only the start of a run counts, as a contiguous run is told in one signal: leave, leave,
        // stay, leave adds 2.
        changes += leaves && !inRun;
        inRun = leaves;
    }
    inRun = false;
    for (qsizetype row = span.top; row < span.clipsEnd && changes <= maxStructuralChanges; ++row) {
        const bool arrives = !present.contains(clips[row].id);
        changes += arrives && !inRun;
        inRun = arrives;
    }
    // Kept rows are compared rank by rank with the kept clips, which estimates the moves. A B C
    // becoming C A B counts 3 here, although insertAndMove settles it with one move.
    qsizetype kept = span.top;
    for (qsizetype row = span.top; row < span.rowsEnd && changes <= maxStructuralChanges; ++row) {
        const QUuid& id = rows_[row].id;
        if (!wanted.contains(id)) continue;
        while (kept < span.clipsEnd && !present.contains(clips[kept].id)) ++kept;
        changes += kept < span.clipsEnd && clips[kept].id != id;
        ++kept;
    }
    return changes;
}

void ClipListModel::fill(const FilteredClips& clips) {
    // An empty insertion would ask beginInsertRows for the range 0 to -1, which is not valid.
    if (clips.empty()) return;
    beginInsertRows({}, 0, int(clips.size() - 1));
    rows_.reserve(clips.size());
    for (qsizetype row = 0; row < clips.size(); ++row) rows_.emplace_back(clips[row]);
    endInsertRows();
    Q_EMIT countChanged();
}

std::pair<qsizetype, qsizetype> ClipListModel::replaceSpan(const FilteredClips& clips, const Span& span) {
    const qsizetype leaving = span.rowsEnd - span.top;
    const qsizetype arriving = span.clipsEnd - span.top;
    if (leaving > 0) {
        // Qt takes the last row inclusively, hence the -1: the span [2, 5) is announced as rows 2
        // to 4.
        beginRemoveRows({}, int(span.top), int(span.rowsEnd - 1));
        rows_.remove(span.top, leaving);
        endRemoveRows();
    }
    if (arriving > 0) {
        beginInsertRows({}, int(span.top), int(span.clipsEnd - 1));
        // Blank rows go in together, so the tail shifts once. They are filled before
        // endInsertRows, when the view may start reading them.
        rows_.insert(span.top, arriving, Row{});
        for (qsizetype row = span.top; row < span.clipsEnd; ++row) rows_[row].show(clips[row]);
        endInsertRows();
    }
    // Given in the new positions, so it ends at clipsEnd and not at rowsEnd.
    return {span.top, span.clipsEnd};
}

void ClipListModel::removeMissing(const Span& span, const QSet<QUuid>& wanted) {
    // From the end, in contiguous runs, so the rows still to look at keep their positions.
    qsizetype row = span.rowsEnd - 1;
    while (row >= span.top) {
        if (wanted.contains(rows_[row].id)) {
            --row;
            continue;
        }
        // If rows 3 and 4 leave and row 2 stays, last is 4 and the scan stops at 2, so rows 3 to 4
        // are removed together.
        const qsizetype last = row;
        while (row >= span.top && !wanted.contains(rows_[row].id)) --row;
        beginRemoveRows({}, int(row + 1), int(last));
        rows_.remove(row + 1, last - row);
        endRemoveRows();
    }
}

void ClipListModel::insertAndMove(const FilteredClips& clips, const Span& span, const QSet<QUuid>& present) {
    // All rows above `row` already match the clips; each branch below keeps that true before it
    // advances.
    qsizetype row = span.top;
    while (row < span.clipsEnd) {
        const QUuid& id = clips[row].id;
        if (row < rows_.size() && rows_[row].id == id) {
            ++row;
            continue;
        }
        if (!present.contains(id)) {
            // A run of new clips goes in at once.
            qsizetype end = row;
            while (end < span.clipsEnd && !present.contains(clips[end].id)) ++end;
            beginInsertRows({}, int(row), int(end - 1));
            rows_.insert(row, end - row, Row{});
            for (qsizetype i = row; i < end; ++i) rows_[i].show(clips[i]);
            endInsertRows();
            row = end;
            continue;
        }
        // The search needs no end check: the id was among the old rows, removeMissing kept it, and
        // the rows above are settled, so it must lie further down.
        qsizetype from = row + 1;
        while (rows_[from].id != id) ++from;
        // For an upward move the destination is simply the final position: row 5 moved to 2 pushes
        // rows 2 to 4 down by one.
        beginMoveRows({}, int(from), int(from), {}, int(row));
        rows_.move(from, row);
        endMoveRows();
        ++row;
    }
}

void ClipListModel::tellChangedRows(const FilteredClips& clips, std::pair<qsizetype, qsizetype> fresh) {
    // Rows now stand in the wanted order; tell the view which rows' texts changed, in contiguous runs.
    // The rows made from the clips just now need no comparing.
    qsizetype runStart = -1;
    // Runs one step past the last row, so that a run reaching the end is still reported. If rows 4
    // and 5 changed, the signal goes out at step 6.
    for (qsizetype row = 0; row <= rows_.size(); ++row) {
        const bool isFresh = row >= fresh.first && row < fresh.second;
        const bool changed = row < rows_.size() && !isFresh && !rows_[row].shows(clips[row]);
        if (changed) {
            // The row takes its new texts before dataChanged, because the view reads them back in
            // response.
            rows_[row].show(clips[row]);
            if (runStart < 0) runStart = row;
        } else if (runStart >= 0) {
            Q_EMIT dataChanged(index(int(runStart)), index(int(row - 1)));
            runStart = -1;
        }
    }
}

}  // namespace kiv
