#pragma once

#include "diagnostics/usage/usage_counts.h"
#include "platform/desktop/file_panels.h"
#include "support/independent_readers.h"
#include "support/model_fixture.h"
#include "support/test_masters.h"

#include <QString>

#include <optional>
#include <vector>

namespace kiv::test {

// Save and folder panels that answer for the user and keep what they were asked.
class AnsweringPanels final : public FilePanels {
public:
    std::optional<QString> save(const SavePanelRequest& request) override {
        saves.push_back(request);
        return saveAnswer;
    }
    std::optional<QString> chooseFolder(const FolderPanelRequest& request) override {
        folders.push_back(request);
        return folderAnswer;
    }
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    std::vector<SavePanelRequest> saves;
    std::vector<FolderPanelRequest> folders;
};

// The model tests of exports and imports: real masters, the panels above, fresh usage counts.
class ExportModelTest : public ModelTest {
protected:
    ExportModelTest();
    ~ExportModelTest() override;

    // As the base's, with room for real renders on a busy machine (up to a minute).
    static bool settleUntil(const std::function<bool()>& done);

    AppServices exportServices();
    std::unique_ptr<AppModel> makeExportModel(QList<Recording> clips);
    // The usage events of this test with that name.
    static std::vector<UsageEvent> usageEvents(const QString& name);
    // The alerts shown with that title.
    std::vector<AlertContent> alertsTitled(const QString& title) const;

    AnsweringPanels panels;
    bool buttonDown = false;
    FileImport::FreeSpace freeSpace;
};

// A clip over a real sine master of that many seconds, with a tempo and a key for the tags.
Recording sineClip(const QString& title, double seconds, int sampleRate = 48'000);

// A sine clip of that many seconds with a beat grid and two chords (Am, then F), so that it has a MIDI file.
Recording chordClip(const QString& title, double seconds);

// Files in a folder (names only), hidden ones included.
QStringList filesIn(const QString& folder);
// Writes the bytes as the whole file at that path.
void writeBytes(const QString& path, const QByteArray& bytes);

}  // namespace kiv::test
