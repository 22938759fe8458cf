/*
 * Gives each export or import test its own usage counter and an AppModel whose surroundings the
 * test controls. exportServices takes the base fixture's services and points panels, mouse button
 * and free space at fields of the fixture. The model therefore sees a field changed after it was
 * built, and must not outlive the fixture. The free functions make clips and files for the tests,
 * and chordClip builds on sineClip.
 */
#include "export_fixture.h"

#include "library/library_folders.h"

#include <QDir>
#include <QFile>

namespace kiv::test {

ExportModelTest::ExportModelTest() {
    // A fresh recorder for each test, so that events of earlier tests never count.
    delete UsageCounts::shared();
    UsageCounts::makeShared(nullptr, nullptr).setSharing(true);
}

ExportModelTest::~ExportModelTest() { delete UsageCounts::shared(); }

bool ExportModelTest::settleUntil(const std::function<bool()>& done) {
    // The base's wait is repeated up to twelve times, so a condition that never holds costs twelve
    // of its time limits before false comes back.
    for (int round = 0; round < 12; ++round) {
        if (ModelTest::settleUntil(done)) return true;
    }
    return false;
}

AppServices ExportModelTest::exportServices() {
    AppServices given = services();
    given.panels = &panels;
    given.primaryButtonDown = [this] { return buttonDown; };
    // The field is read at the time of the call. A test that sets no function gets nullopt, as
    // calling an empty std::function would throw.
    given.freeSpace = [this]() -> std::optional<std::int64_t> {
        return freeSpace ? freeSpace() : std::nullopt;
    };
    return given;
}

std::unique_ptr<AppModel> ExportModelTest::makeExportModel(QList<Recording> clips) {
    return std::make_unique<AppModel>(std::move(clips), LibraryStore(libraryFileURL()), exportServices());
}

Recording sineClip(const QString& title, double seconds, int sampleRate) {
    const QUuid id = QUuid::createUuid();
    // The id is made first because the master's file name is built from it, in upper case and
    // without braces.
    Recording clip = makeSineClip(id.toString(QUuid::WithoutBraces).toUpper() + ".caf", seconds, sampleRate);
    clip.id = id;
    clip.title = title;
    clip.bpm = 120;
    clip.tempo = 120.0;
    clip.key = QStringLiteral("A minor");
    clip.masterPeak = 0.5f;
    return clip;
}

std::vector<UsageEvent> ExportModelTest::usageEvents(const QString& name) {
    std::vector<UsageEvent> events;
    for (const UsageEvent& event : UsageCounts::shared()->state().queue) {
        if (event.e == name) events.push_back(event);
    }
    return events;
}

std::vector<AlertContent> ExportModelTest::alertsTitled(const QString& title) const {
    std::vector<AlertContent> shown;
    for (const AlertContent& alert : alerts.shown) {
        if (alert.title == title) shown.push_back(alert);
    }
    return shown;
}

Recording chordClip(const QString& title, double seconds) {
    Recording clip = sineClip(title, seconds);
    clip.firstBeat = 0;
    // The chords meet at the middle without a gap: a clip of 2 s has Am from 0 to 1 and F from 1
    // to 2.
    clip.chords = {ChordSpan{QStringLiteral("Am"), 0, seconds / 2, std::nullopt},
                   ChordSpan{QStringLiteral("F"), seconds / 2, seconds, std::nullopt}};
    return clip;
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace kiv::test
