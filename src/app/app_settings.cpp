/*
 * Reads the stored settings into one AppSettings value, converts the input pairs of each device
 * from and to JSON, and hands two settings on to process-wide copies. Reading publishes nothing:
 * the copies follow only when the publish functions are called.
 */
#include "app/app_settings.h"

#include "library/export/export_settings.h"
#include "library/normalize_enabled.h"
#include "platform/core/user_defaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace kiv {
namespace {

// JSON numbers arrive as doubles, so 2.0 counts as an integer and 2.5 does not.
bool isInteger(const QJsonValue& value) {
    return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() == std::trunc(value.toDouble());
}

}  // namespace

AppSettings AppSettings::read(const UserDefaults& defaults) {
    AppSettings settings;
    if (const auto word = defaults.string(SettingKeys::exportFormat))
        settings.exportFormat = exportFormatFromRawValue(*word).value_or(ExportFormat::wav);
    settings.autoTrim = defaults.boolValue(SettingKeys::autoTrim).value_or(true);
    settings.micOn = defaults.boolValue(SettingKeys::micOn).value_or(false);
    settings.listHidden = defaults.boolValue(SettingKeys::listHidden).value_or(false);
    settings.showsInMenuBar = defaults.boolValue(SettingKeys::showsInMenuBar).value_or(true);
    settings.normalizeOn = defaults.boolValue(SettingKeys::normalizeVolume).value_or(false);
    // A missing word and any word but "studio" both give standard.
    settings.exportQuality = defaults.string(SettingKeys::exportQuality) == QStringLiteral("studio")
                                 ? ExportQuality::studio
                                 : ExportQuality::standard;
    settings.micDeviceID = defaults.string(SettingKeys::micDevice);
    // Mac sound and the input are never both off: a stored false only holds while the input is on.
    if (defaults.boolValue(SettingKeys::macSoundOn) == false)
        settings.macSoundOn = !defaults.boolValue(SettingKeys::micOn).value_or(false);
    if (const auto stored = defaults.dictionary(SettingKeys::inputPairs))
        settings.pickedPairs = decodeInputPairs(*stored);
    return settings;
}

std::map<QString, InputPair> decodeInputPairs(const QJsonValue& stored) {
    if (!stored.isObject()) return {};
    const QJsonObject object = stored.toObject();
    // Every entry is checked before the first is decoded, so one bad value late in the object
    // can't leave a half-filled map.
    for (const QJsonValue value : object) {
        if (!value.isArray()) return {};
        for (const QJsonValue number : value.toArray())
            if (!isInteger(number)) return {};
    }
    std::map<QString, InputPair> pairs;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonArray numbers = it.value().toArray();
        if (numbers.size() != 2) continue;
        // [2, 1] is first channel 2 in mono. [-3, 0] becomes channel 0 in stereo, and a second
        // number other than 1 also means stereo.
        pairs[it.key()] = InputPair{std::max(0, numbers[0].toInt()), numbers[1].toInt() == 1};
    }
    return pairs;
}

QJsonValue encodeInputPairs(const std::map<QString, InputPair>& pairs) {
    QJsonObject object;
    // Writes the two-number form that decodeInputPairs accepts; a negative first channel would
    // come back as 0.
    for (const auto& [device, pair] : pairs) object.insert(device, QJsonArray{pair.first, pair.mono ? 1 : 0});
    return object;
}

// Both copies change in one call, so that playback and the export cache key don't go by different
// settings.
void publishNormalize(bool on) {
    // The clip player and the export cache key each read a copy of their own.
    setNormalizeEnabled(on);
    sharedNormalizeOn = on;
}

void publishExportQuality(ExportQuality quality) { sharedExportQuality = quality; }

}  // namespace kiv
