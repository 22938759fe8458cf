/*
 * Turns model state into strings and variants for the views, and their text back into model
 * values. Ids travel as upper-case text without braces, and a missing id is empty text. Format and
 * quality words that aren't recognized leave the setting as it was.
 */
#include "app/app_model.h"

#include "app/clip_values.h"

#include <QVariantMap>

namespace kiv {
namespace {

QString idText(const std::optional<QUuid>& id) { return id ? id->toString(QUuid::WithoutBraces).toUpper() : QString(); }

std::optional<QUuid> idFromText(const QString& text) {
    const QUuid id = QUuid::fromString(text);
    // QUuid gives a null id for text it can't parse, which counts as no id here.
    return id.isNull() ? std::nullopt : std::optional(id);
}

template <typename T>
QVariant optionalValue(const std::optional<T>& value) {
    // No value becomes an invalid QVariant, which keeps it apart from a real zero.
    return value ? QVariant::fromValue(*value) : QVariant();
}

QVariantList clipsForViews(const QList<Recording>& clips) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(clips.size()));
    for (const Recording& clip : clips) list.append(QVariant::fromValue(ClipValues(clip)));
    return list;
}

}  // namespace

QVariantList AppModel::recordingsForViews() const { return clipsForViews(recordings_); }
QVariantList AppModel::filteredRecordingsForViews() const { return clipsForViews(filteredRecordings()); }

QVariant AppModel::selectedRecordingForViews() const {
    const Recording* clip = selectedRecordingPointer();
    return clip ? QVariant::fromValue(ClipValues(*clip)) : QVariant();
}

QString AppModel::selectedIDText() const { return idText(selectedID_); }

void AppModel::selectIDText(const QString& id) {
    // Text without a valid id leaves the selection alone, so this can't be used to clear it.
    if (const auto clip = idFromText(id)) select(*clip);
}

QString AppModel::exportFormatWord() const { return rawValue(exportFormat_); }

void AppModel::setExportFormatWord(const QString& word) {
    if (const auto format = exportFormatFromRawValue(word)) setExportFormat(*format);
}

QString AppModel::exportQualityWord() const { return rawValue(exportQuality_); }

void AppModel::setExportQualityWord(const QString& word) {
    if (const auto quality = exportQualityFromRawValue(word)) setExportQuality(*quality);
}



QString AppModel::editingRowText() const {
    // Only a row rename has a clip id, so a title rename gives empty text too.
    return editing_.kind == Editing::Kind::row ? idText(editing_.row) : QString();
}

QVariant AppModel::fileDropHoldForViews() const {
    // An invalid result means that no files are held. A map with an invalid count means that files
    // are held but their number is unknown.
    if (!fileDropHold_) return {};
    return QVariantMap{{QStringLiteral("count"), optionalValue(fileDropHold_->count)}};
}

QString AppModel::fileBeingAnalyzedText() const { return idText(fileBeingAnalyzed_); }

QString AppModel::scrollTargetText() const { return idText(scrollTarget_); }
// Unlike the selection, the scroll target is cleared by empty or unreadable text.
void AppModel::setScrollTargetText(const QString& id) { setScrollTarget(idFromText(id)); }

}  // namespace kiv
