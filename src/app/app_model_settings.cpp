/*
 * Assigns the clip list, the search query and the user settings. A setting goes into its field,
 * then into the user defaults, and its signal is emitted last and only on a real change, so a slot
 * that reads either place finds the new value.
 */
#include "app/app_model.h"

#include "app/app_settings.h"
#include "app/observed_value.h"
#include "platform/core/user_defaults.h"

namespace kiv {

// Whole-value setters with a store effect: the effect runs on every assignment, also of an equal
// value, which still notifies nobody.

void AppModel::setRecordings(QList<Recording> recordings) {
    // Worked out first, because the assignment moves the argument away.
    const bool changed = recordings_.all() != recordings;
    if (changed) recordings_.assign(std::move(recordings));
    if (store_) scheduleLibrarySave();
    if (changed) notifyRecordingsChanged();
}

// Unlike the other setters, this one does nothing for an equal value. search_ is told before the
// signals go out, since their slots may ask for the filtered list, which search_ produces.
void AppModel::setQuery(const QString& query) {
    if (!storeChanged(query_, query)) return;
    search_.queryChanged();
    popups_->closePopup();
    Q_EMIT queryChanged();
    Q_EMIT filteredRecordingsChanged();
}

// `changed` points to the signal to emit on this object.
void AppModel::assignBoolSetting(bool& field, bool value, const QString& key, void (AppModel::*changed)()) {
    const bool differs = storeChanged(field, value);
    defaults_->setBool(key, value);
    if (differs) Q_EMIT(this->*changed)();
}

void AppModel::setExportFormat(ExportFormat format) {
    const bool changed = storeChanged(exportFormat_, format);
    defaults_->setString(SettingKeys::exportFormat, rawValue(format));
    if (changed) Q_EMIT exportFormatChanged();
}

void AppModel::setAutoTrim(bool on) {
    assignBoolSetting(autoTrim_, on, SettingKeys::autoTrim, &AppModel::autoTrimChanged);
}

void AppModel::setListHidden(bool hidden) {
    assignBoolSetting(listHidden_, hidden, SettingKeys::listHidden, &AppModel::listHiddenChanged);
}

void AppModel::setShowsInMenuBar(bool shows) {
    assignBoolSetting(showsInMenuBar_, shows, SettingKeys::showsInMenuBar, &AppModel::showsInMenuBarChanged);
}

void AppModel::setNormalizeOn(bool on) {
    const bool changed = storeChanged(normalizeOn_, on);
    // Published before the signal, and also for an equal value.
    publishNormalize(on);
    defaults_->setBool(SettingKeys::normalizeVolume, on);
    if (changed) Q_EMIT normalizeOnChanged();
}

void AppModel::setExportQuality(ExportQuality quality) {
    const bool changed = storeChanged(exportQuality_, quality);
    publishExportQuality(quality);
    defaults_->setString(SettingKeys::exportQuality, rawValue(quality));
    if (changed) Q_EMIT exportQualityChanged();
}

}  // namespace kiv
