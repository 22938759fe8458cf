#include "views/clip_list_model.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"
#include "app/app_model.h"
#include "library/time_text.h"

#include <QSet>

namespace kiv {
namespace {

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

double keptSeconds(const Recording& clip) { return (clip.outF - clip.inF) * clip.duration; }

}  // namespace

ClipListModel::ClipListModel(QObject* parent) : QAbstractListModel(parent) {}

void ClipListModel::setModel(AppModel* model) {
    if (model_ == model) return;
    disconnect(connection_);
    disconnect(libraryConnection_);
    model_ = model;
    if (model_) {
        connection_ = connect(model_, &AppModel::filteredRecordingsChanged, this,
                              [this] { sync(model_->filteredRecordings()); });
        libraryConnection_ = connect(model_, &AppModel::recordingsChanged, this, &ClipListModel::updateLibraryCount);
    }
    sync(model_ ? model_->filteredRecordings() : QList<Recording>{});
    updateLibraryCount();
    Q_EMIT modelChanged();
}

void ClipListModel::updateLibraryCount() {
    const int count = model_ ? int(model_->recordings().size()) : 0;
    if (count == libraryCount_) return;
    libraryCount_ = count;
    Q_EMIT libraryCountChanged();
}

int ClipListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Recording& clip = rows_[index.row()];
    switch (role) {
    case ClipIDRole: return idText(clip.id);
    case TitleRole: return clip.title;
    case KeyTextRole: return keyText(clip);
    case AnalyzedRole: return clip.analyzed;
    case LengthTextRole: return lengthText(clip);
    case AccessibleTextRole:
        return accessibleText(clip, model_ ? model_->clock().wallNow() : QDateTime::currentDateTimeUtc());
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
    if (model_ && !id.isNull()) model_->beginRename(id);
}

void ClipListModel::cancelRename() {
    if (model_) model_->setEditing(Editing::none());
}

QString ClipListModel::keyText(const Recording& clip) {
    if (!clip.analyzed) return {};
    return clip.key ? shortKeyName(*clip.key) : QStringLiteral("—");
}

QString ClipListModel::lengthText(const Recording& clip) { return minutesSeconds(keptSeconds(clip)); }

QString ClipListModel::accessibleText(const Recording& clip, const QDateTime& now) {
    QStringList parts{clip.title};
    if (clip.key) {
        QString key = sharpSpelling(*clip.key);
        if (clip.keyAlt) key += QStringLiteral(" or ") + sharpSpelling(*clip.keyAlt);
        parts.append(key);
    }
    parts.append(dayLabel(clip.createdAt, now));
    parts.append(minutesSeconds(keptSeconds(clip)));
    return parts.join(QStringLiteral(", "));
}

void ClipListModel::sync(const QList<Recording>& clips) {
    const int before = int(rows_.size());
    QSet<QUuid> wanted;
    wanted.reserve(clips.size());
    for (const Recording& clip : clips) wanted.insert(clip.id);
    removeMissing(wanted);
    insertAndMove(clips);
    // Rows now stand in the wanted order; tell the view which clips changed, in contiguous runs.
    int runStart = -1;
    for (int row = 0; row <= rows_.size(); ++row) {
        const bool changed = row < rows_.size() && !(rows_[row] == clips[row]);
        if (changed) {
            rows_[row] = clips[row];
            if (runStart < 0) runStart = row;
        } else if (runStart >= 0) {
            Q_EMIT dataChanged(index(runStart), index(row - 1));
            runStart = -1;
        }
    }
    if (before != rows_.size()) Q_EMIT countChanged();
}

void ClipListModel::removeMissing(const QSet<QUuid>& wanted) {
    // From the end, in contiguous runs, so the rows still to look at keep their positions.
    int row = int(rows_.size()) - 1;
    while (row >= 0) {
        if (wanted.contains(rows_[row].id)) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && !wanted.contains(rows_[row].id)) --row;
        beginRemoveRows({}, row + 1, last);
        rows_.remove(row + 1, last - row);
        endRemoveRows();
    }
}

void ClipListModel::insertAndMove(const QList<Recording>& clips) {
    QSet<QUuid> present;
    present.reserve(rows_.size());
    for (const Recording& clip : rows_) present.insert(clip.id);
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
            for (int i = row; i < end; ++i) rows_.insert(i, clips[i]);
            endInsertRows();
            row = end;
            continue;
        }
        int from = row + 1;
        while (rows_[from].id != id) ++from;
        beginMoveRows({}, from, from, {}, row);
        rows_.move(from, row);
        endMoveRows();
        ++row;
    }
}

}  // namespace kiv
