#pragma once

#include "audio/input_pair.h"
#include "library/export/export_format.h"
#include "library/export/export_quality.h"

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>

namespace kiv {

class UserDefaults;

// The model's settings as the user defaults keep them: one key each, read once when the model is made.
// A missing key, a value of another type or an unknown word gives the default.
struct AppSettings {
    ExportFormat exportFormat = ExportFormat::wav;
    bool autoTrim = true;
    bool micOn = false;
    bool listHidden = false;
    bool showsInMenuBar = true;
    bool normalizeOn = false;
    ExportQuality exportQuality = ExportQuality::standard;
    std::optional<QString> micDeviceID;
    bool macSoundOn = true;
    std::map<QString, InputPair> pickedPairs;
    bool operator==(const AppSettings&) const = default;

    static AppSettings read(const UserDefaults& defaults);
};

namespace SettingKeys {
inline const QString exportFormat = QStringLiteral("exportFormat");
inline const QString autoTrim = QStringLiteral("autoTrim");
inline const QString micOn = QStringLiteral("micOn");
inline const QString micDevice = QStringLiteral("micDevice");
inline const QString macSoundOn = QStringLiteral("macSoundOn");
inline const QString inputPairs = QStringLiteral("inputPairs");
inline const QString listHidden = QStringLiteral("listHidden");
inline const QString showsInMenuBar = QStringLiteral("showsInMenuBar");
inline const QString normalizeVolume = QStringLiteral("normalizeVolume");
inline const QString exportQuality = QStringLiteral("exportQuality");
inline const QString saveFolder = QStringLiteral("saveFolder");
inline const QString midiExportFolder = QStringLiteral("midiExportFolder");
inline const QString retiredLoop = QStringLiteral("loop");  // no longer used; removed at launch
}  // namespace SettingKeys

// "inputPairs": device id to [first channel, 1 for mono or 0 for stereo]. Any value that is not a list
// of integers makes the whole setting unreadable (empty); entries without exactly two numbers are skipped.
std::map<QString, InputPair> decodeInputPairs(const QJsonValue& stored);
QJsonValue encodeInputPairs(const std::map<QString, InputPair>& pairs);

// The process-wide copies that the clip player, the waveform bars and the export cache key read.
void publishNormalize(bool on);
void publishExportQuality(ExportQuality quality);

}  // namespace kiv
