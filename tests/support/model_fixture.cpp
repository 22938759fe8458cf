/*
 * Gives each test an AppModel over real library files and replaceable services. The data folder is
 * emptied before and after a test, so nothing carries over between them. Tests create clips with
 * files, pass them to a model and then let background work settle before they look at the result.
 */
#include "support/model_fixture.h"

#include "library/library_folders.h"
#include "library/library_store.h"
#include "library/peaks_file.h"
#include "platform/core/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace kiv::test {

ModelTest::ModelTest() : defaults(std::make_unique<UserDefaults>(scratch.file("defaults.json"))) {
    QDir(AppPaths::dataFolder()).removeRecursively();
    createLibraryFolders();
}

// The order matters: pool work may still queue store work, so the pool is waited for first, then
// the store's queue, and only then is the folder removed. Otherwise a late write could bring files
// back for the next test.
ModelTest::~ModelTest() {
    QThreadPool::globalInstance()->waitForDone();
    LibraryStore::queue().sync([] {});
    QDir(AppPaths::dataFolder()).removeRecursively();
}

// These are pointers into the fixture, so a model must be destroyed before it.
AppServices ModelTest::services() {
    AppServices given;
    given.clock = &clock;
    given.defaults = defaults.get();
    given.alerts = &alerts;
    given.pasteboard = &pasteboard;
    return given;
}

std::unique_ptr<AppModel> ModelTest::makeModel(QList<Recording> clips, bool withStore) {
    std::optional<LibraryStore> store;
    if (withStore) store.emplace(libraryFileURL());
    return std::make_unique<AppModel>(std::move(clips), std::move(store), services());
}

Recording ModelTest::clipWithFiles(const QString& title, bool withPeaks) {
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = title;
    clip.createdAt = clock.wallNow();
    clip.duration = 10;
    clip.inF = 0;
    clip.outF = 1;
    clip.analysisVersion = currentAnalysisVersion;
    clip.masterPeak = 0.5f;
    const QString name = clip.id.toString(QUuid::WithoutBraces).toUpper();
    clip.masterFile = name + QStringLiteral(".caf");
    QFile master(masterPath(clip));
    EXPECT_TRUE(master.open(QIODevice::WriteOnly));
    // The master holds a line of text, not audio that can be decoded.
    master.write("master audio of " + title.toUtf8());
    if (withPeaks) {
        clip.peaksFile = name + QStringLiteral(".peaks");
        writePeaks(peaksPath(clip), std::vector<float>(2000, 0.25f));
    }
    return clip;
}

bool ModelTest::settleUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // Each pass goes from the pool to the store's queue to the event loop, the way results travel
    // back to the model. `done` is first asked after one full pass, so calls already queued get
    // their turn.
    do {
        QThreadPool::globalInstance()->waitForDone(10);
        LibraryStore::queue().sync([] {});
        QCoreApplication::processEvents();
        if (timer.elapsed() > 5000) return false;
    } while (!done());
    return true;
}

QString masterPath(const Recording& clip) { return recordingsFolder() + u'/' + clip.masterFile; }
QString peaksPath(const Recording& clip) { return peaksFolder() + u'/' + clip.peaksFile.value_or(QString()); }
QString deletedPath(const QString& name) { return deletedFolder() + u'/' + name; }
bool exists(const QString& path) { return QFileInfo::exists(path); }

}  // namespace kiv::test
