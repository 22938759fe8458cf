#include "app/app_model.h"

#include "app/app_settings.h"
#include "app/observed_value.h"
#include "platform/core/user_defaults.h"

namespace kiv {

// Whole-value setters with a store effect: the effect runs on every assignment, also of an equal
// value, which still notifies nobody.

void AppModel::setRecordings(QList<Recording> recordings) {
    const bool changed = storeChanged(recordings_, std::move(recordings));
    if (store_) scheduleLibrarySave();
    if (changed) notifyRecordingsChanged();
}

void AppModel::setQuery(const QString& query) {
    if (!storeChanged(query_, query)) return;
    closePopup();
    Q_EMIT queryChanged();
    Q_EMIT filteredRecordingsChanged();
}

void AppModel::writeBoolSetting(const QString& key, bool value) { defaults_->setBool(key, value); }

void AppModel::setExportFormat(ExportFormat format) {
    const bool changed = storeChanged(exportFormat_, format);
    defaults_->setString(SettingKeys::exportFormat, rawValue(format));
    if (changed) Q_EMIT exportFormatChanged();
}

void AppModel::setAutoTrim(bool on) {
    const bool changed = storeChanged(autoTrim_, on);
    writeBoolSetting(SettingKeys::autoTrim, on);
    if (changed) Q_EMIT autoTrimChanged();
}

void AppModel::setListHidden(bool hidden) {
    const bool changed = storeChanged(listHidden_, hidden);
    writeBoolSetting(SettingKeys::listHidden, hidden);
    if (changed) Q_EMIT listHiddenChanged();
}

void AppModel::setShowsInMenuBar(bool shows) {
    const bool changed = storeChanged(showsInMenuBar_, shows);
    writeBoolSetting(SettingKeys::showsInMenuBar, shows);
    if (changed) Q_EMIT showsInMenuBarChanged();
}

void AppModel::setMicOn(bool on) {
    const bool changed = storeChanged(micOn_, on);
    writeBoolSetting(SettingKeys::micOn, on);
    if (changed) Q_EMIT micOnChanged();
}

void AppModel::setMacSoundOn(bool on) {
    const bool changed = storeChanged(macSoundOn_, on);
    writeBoolSetting(SettingKeys::macSoundOn, on);
    if (changed) Q_EMIT macSoundOnChanged();
}

void AppModel::setNormalizeOn(bool on) {
    const bool changed = storeChanged(normalizeOn_, on);
    publishNormalize(on);
    writeBoolSetting(SettingKeys::normalizeVolume, on);
    if (changed) Q_EMIT normalizeOnChanged();
}

void AppModel::setExportQuality(ExportQuality quality) {
    const bool changed = storeChanged(exportQuality_, quality);
    publishExportQuality(quality);
    defaults_->setString(SettingKeys::exportQuality, rawValue(quality));
    if (changed) Q_EMIT exportQualityChanged();
}

void AppModel::setMicDeviceID(std::optional<QString> id) {
    const bool changed = storeChanged(micDeviceID_, id);
    if (id) defaults_->setString(SettingKeys::micDevice, *id);
    else defaults_->remove(SettingKeys::micDevice);
    if (changed) Q_EMIT micDeviceIDChanged();
}

void AppModel::setPickedPairs(std::map<QString, InputPair> pairs) {
    const bool changed = storeChanged(pickedPairs_, std::move(pairs));
    defaults_->setDictionary(SettingKeys::inputPairs, encodeInputPairs(pickedPairs_).toObject());
    if (changed) Q_EMIT pickedPairsChanged();
}

void AppModel::setSource(const SourceChoice& source) {
    const bool changed = storeChanged(source_, source);
    source_.save(*defaults_);
    if (changed) Q_EMIT sourceChanged();
}

}  // namespace kiv
