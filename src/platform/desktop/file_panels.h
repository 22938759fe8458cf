#pragma once

#include <QString>

#include <optional>

namespace kiv {

// What a save panel asks: the suggested file name, the folder it opens in and the one suffix the
// chosen file must carry (added when the user leaves it out).
struct SavePanelRequest {
    QString name;
    QString startFolder;
    QString suffix;      // without the dot: "wav", "mid"
    QString filterName;  // "WAV audio"
    bool operator==(const SavePanelRequest&) const = default;
};

// What a folder panel asks.
struct FolderPanelRequest {
    QString startFolder;
    QString message;
    QString button;
    bool operator==(const FolderPanelRequest&) const = default;
};

// The modal save and folder panels. Tests hand in panels that answer for the user.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    // The chosen file's absolute path; none when the user cancelled.
    virtual std::optional<QString> save(const SavePanelRequest& request) = 0;
    // The chosen folder; none when the user cancelled.
    virtual std::optional<QString> chooseFolder(const FolderPanelRequest& request) = 0;
};

// QFileDialog (through the desktop's portal where there is one); needs a QApplication.
class FileDialogPanels final : public FilePanels {
public:
    std::optional<QString> save(const SavePanelRequest& request) override;
    std::optional<QString> chooseFolder(const FolderPanelRequest& request) override;
};

// The folder a panel opens in: `wanted` when it exists, else its nearest existing parent (the home
// folder instead of the root); never the working directory, where a panel given a missing folder opens.
QString panelStartFolder(const QString& wanted);

// The path with the suffix, added when the name lacks it.
QString withForcedSuffix(const QString& path, const QString& suffix);

}  // namespace kiv
