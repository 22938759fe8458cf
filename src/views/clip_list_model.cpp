/*
 * Keeps a list of row snapshots in step with the application model's filtered clips, telling views
 * about the smallest changes that are practical. Each change of the filter result goes through
 * sync, which first brings the row ids into the wanted order, by small edits or by replacing one
 * span, and then refreshes the rows whose contents differ. Rows are matched by id, so the ids in a
 * filtered list must be unique. Every insertion, removal and move of rows_ has to stay between its
 * begin and end calls, since views read the rows through them.
 */
#include "views/clip_list_model.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"
#include "app/app_model.h"
#include "library/time_text.h"

#include <QSet>

namespace kiv {
namespace {

// QUuid::fromString ignores case and accepts text without braces, so rowOf and beginRename can
// read this form back.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The trim points act as fractions of the duration: 0.25 to 0.75 of 120 seconds keeps 60.
double keptSeconds(const Recording& clip) { return (clip.outF - clip.inF) * clip.duration; }

}  // namespace

ClipListModel::Row ClipListModel::Row::of(const Recording& clip) {
    return {clip.id, clip.title, clip.key, clip.keyAlt, clip.analyzed, clip.createdAt, kiv::keptSeconds(clip)};
}

// Must compare every field that Row::of copies; one left out would let a row go stale, because
// sync refreshes only rows that fail this test.
bool ClipListModel::Row::shows(const Recording& clip) const {
    return id == clip.id && title == clip.title && key == clip.key && keyAlt == clip.keyAlt
           && analyzed == clip.analyzed && createdAt == clip.createdAt && keptSeconds == kiv::keptSeconds(clip);
}

ClipListModel::ClipListModel(QObject* parent) : QAbstractListModel(parent) {}

void ClipListModel::setModel(AppModel* model) {
    if (model_ == model) return;
    // The old model's signals are cut before the switch, and modelChanged comes last so that its
    // listeners find the rows and the count already updated.
    disconnect(connection_);
    disconnect(libraryConnection_);
    model_ = model;
    if (model_) {
        connection_ = connect(model_, &AppModel::filteredRecordingsChanged, this, &ClipListModel::syncToModel);
        libraryConnection_ = connect(model_, &AppModel::recordingsChanged, this, &ClipListModel::updateLibraryCount);
    }
    syncToModel();
    updateLibraryCount();
    Q_EMIT modelChanged();
}

void ClipListModel::updateLibraryCount() {
    // Counts the whole library, not the filtered rows, so a search that hides clips leaves it
    // unchanged.
    const int count = model_ ? int(model_->recordings().size()) : 0;
    if (count == libraryCount_) return;
    libraryCount_ = count;
    Q_EMIT libraryCountChanged();
}

// A flat list: a valid parent is itself a row, and rows have no children.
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
        return row.accessibleText(model_ ? model_->clock().wallNow() : QDateTime::currentDateTimeUtc());
    default: return {};
    }
}

QHash<int, QByteArray> ClipListModel::roleNames() const {
    return {{ClipIDRole, "clipID"},         {TitleRole, "title"},           {KeyTextRole, "keyText"},
            {AnalyzedRole, "analyzed"},     {LengthTextRole, "lengthText"}, {AccessibleTextRole, "accessibleText"}};
}

int ClipListModel::rowOf(const QString& clipID) const {
    const QUuid id = QUuid::fromString(clipID);
    for (int row = 0; row < rows_.size(); ++row)
        if (rows_[row].id == id) return row;
    return -1;
}

void ClipListModel::beginRename(const QString& clipID) {
    const QUuid id = QUuid::fromString(clipID);
    // Text that does not parse gives a null id, which is ignored.
    if (model_ && !id.isNull()) model_->beginRename(id);
}

void ClipListModel::cancelRename() {
    if (model_) model_->setEditing(Editing::none());
}

QString ClipListModel::keyText(const Recording& clip) { return Row::of(clip).keyText(); }

QString ClipListModel::lengthText(const Recording& clip) { return minutesSeconds(Row::of(clip).keptSeconds); }

QString ClipListModel::accessibleText(const Recording& clip, const QDateTime& now) {
    return Row::of(clip).accessibleText(now);
}

QString ClipListModel::Row::keyText() const {
    // Empty text means not analyzed yet; the dash below means analyzed without a key being found.
    if (!analyzed) return {};
    return key ? shortKeyName(*key) : QStringLiteral("—");
}

QString ClipListModel::Row::accessibleText(const QDateTime& now) const {
    QStringList parts{title};
    if (key) {
        QString text = sharpSpelling(*key);
        // The alternative key is spoken only together with a main key; without one both are left
        // out.
        if (keyAlt) text += QStringLiteral(" or ") + sharpSpelling(*keyAlt);
        parts.append(text);
    }
    parts.append(dayLabel(createdAt, now));
    parts.append(minutesSeconds(keptSeconds));
    return parts.join(QStringLiteral(", "));
}

void ClipListModel::syncToModel() {
    // Without a model the rows are synced against an empty list, so they leave through the same
    // notifications as any other removal.
    if (model_) return sync(model_->filteredClips());
    const QList<Recording> none;
    const std::vector<qsizetype> nothing;
    sync(FilteredClips(none, nothing));
}

void ClipListModel::sync(const FilteredClips& clips) {
    const int before = int(rows_.size());
    // fill emits countChanged itself, so returning here avoids a second signal.
    if (rows_.isEmpty()) return fill(clips);
    QSet<QUuid> wanted;
    wanted.reserve(clips.size());
    for (qsizetype row = 0; row < clips.size(); ++row) wanted.insert(clips[row].id);
    QSet<QUuid> present;
    present.reserve(rows_.size());
    for (const Row& shown : rows_) present.insert(shown.id);
    // Every structural change moves the index of every row below it, and the view updates each of
    // those rows' bindings: past a few dozen changes (a search letter over thousands of clips) one
    // replacement of the span between the unchanged top and bottom costs far less.
    // The rows made from the clips just now need no comparing.
    std::pair<qsizetype, qsizetype> fresh{0, 0};
    if (structuralChanges(clips, wanted, present) > maxStructuralChanges) {
        fresh = replaceChangedSpan(clips);
    } else {
        removeMissing(wanted);
        insertAndMove(clips, present);
    }
    // Rows now stand in the wanted order; tell the view which rows' texts changed, in contiguous runs.
    int runStart = -1;
    // Runs one step past the last row so that a run reaching the end is still reported: with rows
    // 3 and 4 of five changed, the step at 5 emits 3 to 4.
    for (int row = 0; row <= rows_.size(); ++row) {
        const bool isFresh = row >= fresh.first && row < fresh.second;
        const bool changed = row < rows_.size() && !isFresh && !rows_[row].shows(clips[row]);
        if (changed) {
            rows_[row] = Row::of(clips[row]);
            if (runStart < 0) runStart = row;
        } else if (runStart >= 0) {
            Q_EMIT dataChanged(index(runStart), index(row - 1));
            runStart = -1;
        }
    }
    if (before != rows_.size()) Q_EMIT countChanged();
}

// Estimates the edits needed, counting a run as one. Going from A B C D to A C X Y gives 3: B
// leaves, D leaves, and X Y arrive together.
qsizetype ClipListModel::structuralChanges(const FilteredClips& clips, const QSet<QUuid>& wanted,
                                           const QSet<QUuid>& present) const {
    qsizetype changes = 0;
    // Runs of rows that leave, runs of clips that arrive, and kept rows out of their old order.
    bool inRun = false;
    for (const Row& shown : rows_) {
        const bool leaves = !wanted.contains(shown.id);
        changes += leaves && !inRun;
        inRun = leaves;
    }
    inRun = false;
    for (qsizetype row = 0; row < clips.size(); ++row) {
        const bool arrives = !present.contains(clips[row].id);
        changes += arrives && !inRun;
        inRun = arrives;
    }
    qsizetype kept = 0;
    for (const Row& shown : rows_) {
        if (!wanted.contains(shown.id)) continue;
        while (kept < clips.size() && !present.contains(clips[kept].id)) ++kept;
        // Kept rows are compared place by place, which can overstate the work: A B C to C A B
        // counts 3, though one move is enough.
        changes += kept < clips.size() && clips[kept].id != shown.id;
        ++kept;
    }
    return changes;
}

void ClipListModel::fill(const FilteredClips& clips) {
    // An empty range would give beginInsertRows a last row before its first, which Qt does not
    // allow.
    if (clips.empty()) return;
    beginInsertRows({}, 0, int(clips.size() - 1));
    rows_.reserve(clips.size());
    for (qsizetype row = 0; row < clips.size(); ++row) rows_.push_back(Row::of(clips[row]));
    endInsertRows();
    Q_EMIT countChanged();
}

// Compares ids only, and returns the half-open span of rows made here. From A B C D E to A X D E,
// top is 1 and bottom is 2, so B C leave, X arrives and the result is 1 to 2.
std::pair<qsizetype, qsizetype> ClipListModel::replaceChangedSpan(const FilteredClips& clips) {
    const qsizetype common = std::min(rows_.size(), clips.size());
    qsizetype top = 0;
    while (top < common && rows_[top].id == clips[top].id) ++top;
    qsizetype bottom = 0;
    // Limiting bottom to what top left over keeps the two ends from overlapping; otherwise
    // identical lists would be counted twice and leaving would turn negative.
    while (bottom < common - top && rows_[rows_.size() - 1 - bottom].id == clips[clips.size() - 1 - bottom].id)
        ++bottom;
    const qsizetype leaving = rows_.size() - top - bottom;
    const qsizetype arriving = clips.size() - top - bottom;
    if (leaving > 0) {
        beginRemoveRows({}, int(top), int(top + leaving - 1));
        rows_.remove(top, leaving);
        endRemoveRows();
    }
    if (arriving > 0) {
        beginInsertRows({}, int(top), int(top + arriving - 1));
        rows_.insert(top, arriving, Row{});
        for (qsizetype row = top; row < top + arriving; ++row) rows_[row] = Row::of(clips[row]);
        endInsertRows();
    }
    return {top, top + std::max<qsizetype>(arriving, 0)};
}

void ClipListModel::removeMissing(const QSet<QUuid>& wanted) {
    // From the end, in contiguous runs, so the rows still to look at keep their positions.
    int row = int(rows_.size()) - 1;
    while (row >= 0) {
        if (wanted.contains(rows_[row].id)) {
            --row;
            continue;
        }
        // With A B C D and only A and D wanted, last is 2 and row stops at 0, so rows 1 to 2 go in
        // one removal.
        const int last = row;
        while (row >= 0 && !wanted.contains(rows_[row].id)) --row;
        beginRemoveRows({}, row + 1, last);
        rows_.remove(row + 1, last - row);
        endRemoveRows();
    }
}

// Rows above the current position already match clips. Needs removeMissing to have run first, so
// that each remaining row has a place in clips and none are left over at the end.
void ClipListModel::insertAndMove(const FilteredClips& clips, const QSet<QUuid>& present) {
    int row = 0;
    while (row < clips.size()) {
        const QUuid& id = clips[row].id;
        if (row < rows_.size() && rows_[row].id == id) {
            ++row;
            continue;
        }
        if (!present.contains(id)) {
            // A run of new clips goes in at once.
            int end = row;
            while (end < clips.size() && !present.contains(clips[end].id)) ++end;
            beginInsertRows({}, row, end - 1);
            rows_.insert(row, end - row, Row{});
            for (int i = row; i < end; ++i) rows_[i] = Row::of(clips[i]);
            endInsertRows();
            row = end;
            continue;
        }
        // The row must lie further down: its id was present before, removeMissing kept it, and
        // everything above is settled. The search has no other bound.
        int from = row + 1;
        while (rows_[from].id != id) ++from;
        // Moves only go upwards, so the destination is simply the target row; Qt counts it
        // differently for a move down within the same parent.
        beginMoveRows({}, from, from, {}, row);
        rows_.move(from, row);
        endMoveRows();
        ++row;
    }
}

}  // namespace kiv
