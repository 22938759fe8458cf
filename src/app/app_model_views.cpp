#include "app/app_model.h"

#include "app/clip_values.h"

#include <QVariantMap>

namespace kiv {
namespace {

QString idText(const std::optional<QUuid>& id) { return id ? id->toString(QUuid::WithoutBraces).toUpper() : QString(); }

std::optional<QUuid> idFromText(const QString& text) {
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional(id);
}

template <typename T>
QVariant optionalValue(const std::optional<T>& value) {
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

QString AppModel::justAddedIDText() const { return idText(justAddedID_); }
QString AppModel::landedIDText() const { return idText(landedID_); }

QString AppModel::editingRowText() const {
    return editing_.kind == Editing::Kind::row ? idText(editing_.row) : QString();
}

QString AppModel::popupWord() const {
    if (!popup_) return {};
    switch (*popup_) {
    case Popup::None: return {};
    case Popup::Source: return QStringLiteral("source");
    case Popup::Share: return QStringLiteral("share");
    case Popup::Export: return QStringLiteral("export");
    case Popup::Clip: return QStringLiteral("clip");
    case Popup::Row: return QStringLiteral("row");
    }
    return {};
}

QVariant AppModel::popupHighlightForViews() const { return optionalValue(popupHighlight_); }

QVariant AppModel::fileDropHoldForViews() const {
    if (!fileDropHold_) return {};
    return QVariantMap{{QStringLiteral("count"), optionalValue(fileDropHold_->count)}};
}

QString AppModel::fileBeingAnalyzedText() const { return idText(fileBeingAnalyzed_); }

QVariant AppModel::exportWaitForViews() const {
    if (!exportWait_) return {};
    static const char* const kinds[] = {"copying", "saving", "preparing", "drag"};
    return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(exportWait_->kind)])},
                       {QStringLiteral("id"), idText(exportWait_->id)},
                       {QStringLiteral("title"), exportWait_->title},
                       {QStringLiteral("fraction"), exportWait_->fraction},
                       {QStringLiteral("percentText"), exportWait_->percentText()},
                       {QStringLiteral("finished"), exportWait_->finishedAt.has_value()}};
}

QString AppModel::draggingFileNameText() const { return draggingFileName_.value_or(QString()); }
QString AppModel::scrollTargetText() const { return idText(scrollTarget_); }
void AppModel::setScrollTargetText(const QString& id) { setScrollTarget(idFromText(id)); }
QVariant AppModel::highlightedBeatForViews() const { return optionalValue(highlightedBeat_); }

QVariant AppModel::zoomWindowForViews() const {
    if (!zoomWindow_) return {};
    return QVariantList{zoomWindow_->first, zoomWindow_->second};
}

}  // namespace kiv
