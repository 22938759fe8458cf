/*
 * Runs whole update sessions with the real updater and driver: feed check, download, signature
 * check, unpacking, install and relaunch. A test first puts a feed and perhaps an archive on the
 * local server, then makes an updater, starts a check and acts as the user through driver.model().
 * Work goes on asynchronously, so tests wait for a stage or for canCheckForUpdates, which turns
 * true once a session is over. What happened is read from the recorded steps, the window host's
 * calls, the relauncher's commands and the files on disk.
 */
#include "maintenance/updater.h"

#include "maintenance/update_driver.h"
#include "platform/network/ed25519_signature.h"
#include "recording_window_host.h"
#include "support/temp_home.h"
#include "support/test_feed_server.h"
#include "test_archive.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::ArchiveMember;
using Kind = UpdateWindowModel::Kind;
using Type = ArchiveMember::Type;

// Keeps the commands instead of running them, as the installed "program" in these tests is a plain
// text file. An entry holds the program first, then its arguments.
class RecordingRelauncher final : public Relauncher {
public:
    void relaunch(const QString& program, const QStringList& arguments) override {
        commands.push_back(QStringList{program} + arguments);
    }
    std::vector<QStringList> commands;
};

// One step the window went through: the stage and, while downloading or extracting, its fraction.
struct Step {
    Kind kind;
    std::optional<double> fraction;
};

// An updater against a feed served on 127.0.0.1, signed with a key pair made here, installing into a
// temporary install folder that holds the program "kiv" and its resources.
class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() : keys(Ed25519Signature::makeKeyPair()) {
        QDir(scratch.path()).mkpath("KIV/resources");
        writeFile(programPath(), "old program", true);
        writeFile(installFolder() + "/resources/model.json", "old model");
        driver.setWindowHost(&host);
        // Progress arrives as repeated stage changes, so one download adds many steps that differ
        // in their fraction.
        QObject::connect(&driver.model(), &UpdateWindowModel::stageChanged, [this] { steps.push_back(currentStep()); });
    }

    // ASSERT_TRUE leaves this helper alone, not the calling test. The content reaches the disk at
    // the latest when the QFile is destroyed at the end.
    static void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    // A file that cannot be opened reads as empty. Callers compare with content that is not empty,
    // so a missing file fails their check.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString installFolder() const { return scratch.file("KIV"); }
    QString programPath() const { return installFolder() + "/kiv"; }
    // Lists hidden entries too, so a leftover folder with a leading dot would be noticed. The
    // install folder itself is in the list, which makes {"KIV"} the expected result.
    QStringList besideInstall() const {
        return QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    Step currentStep() const {
        const auto& stage = driver.model().stage();
        if (const auto* d = std::get_if<UpdateStage::Downloading>(&stage)) return {Kind::downloading, d->fraction};
        if (const auto* e = std::get_if<UpdateStage::Extracting>(&stage)) return {Kind::extracting, e->fraction};
        return {driver.model().stageKind(), std::nullopt};
    }
    // Looks at all steps since the fixture was made or steps was last cleared.
    bool went(Kind kind) const {
        return std::any_of(steps.begin(), steps.end(), [kind](const Step& step) { return step.kind == kind; });
    }

    // Makes and starts an updater that runs as version 11, so a feed with 11 is up to date and one
    // with 12 is newer. Passing false leaves settings.install unset, which stands for an install
    // the program cannot replace. largestDownload must be set before this call. The caller owns
    // the updater and lets it go before the fixture's driver and relauncher, which it was given by
    // reference.
    std::unique_ptr<Updater> makeUpdater(bool tarballInstall = true) {
        UpdaterSettings settings;
        settings.feedURL = server.url("/appcast.xml");
        settings.publicKey = keys.publicKey;
        settings.currentVersion = "11";
        if (tarballInstall) settings.install = TarballInstall::of(programPath());
        settings.relaunchArguments = {"--updated"};
        if (largestDownload) settings.largestDownload = *largestDownload;
        auto updater = std::make_unique<Updater>(settings, driver, relauncher);
        // start() returns a value when it refuses the settings. This has to be an EXPECT, since
        // ASSERT cannot be used in a function that returns something.
        EXPECT_EQ(updater->start(), std::nullopt);
        return updater;
    }

    // The feed with one item of the given version; `extra` goes into the item.
    void serveFeed(const QString& version, const QString& extra) {
        // Both uses of %1 take the version, so "12" is shown to the user as 1.12. The two-argument
        // arg() fills the markers in one pass, so percent signs within extra are not mistaken for
        // markers. The channel has a link of its own, to which items without one fall back.
        const QString xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<title>KIV</title><link>https://kiv.example/</link>
<item><title>KIV</title><pubDate>Wed, 05 Mar 2025 10:30:00 +0000</pubDate>
<sparkle:version>%1</sparkle:version><sparkle:shortVersionString>1.%1</sparkle:shortVersionString>%2</item>
</channel></rss>)";
        server.put("/appcast.xml", {xml.arg(version, extra).toUtf8(), "application/rss+xml"});
    }
    QString enclosure(const QByteArray& archive, const QByteArray& signature) const {
        // The length is the archive's real size; tests that need a mismatch change what the server
        // sends and keep this value.
        return QString(R"(<enclosure url="%1" length="%2" type="application/octet-stream" sparkle:edSignature="%3"/>)")
            .arg(server.url("/kiv-1.12.tar.gz").toString())
            .arg(archive.size())
            .arg(QString::fromLatin1(signature.toBase64()));
    }
    // Serves the archive and offers it, signed with the test's key unless told otherwise.
    void offerArchive(const QByteArray& archive, std::optional<QByteArray> signature = std::nullopt) {
        // Serving the same path again replaces this entry, which tests use to change the delivery
        // after the offer was signed.
        server.put("/kiv-1.12.tar.gz", {archive});
        serveFeed("12", enclosure(archive, signature.value_or(Ed25519Signature::sign(archive, keys.secretKey))));
    }
    // Mirrors the install folder below one top folder, whose name does not appear in the installed
    // paths. The mode 0755 on kiv is what lets the installed program be executable.
    static QByteArray release(const QByteArray& model = "new model") {
        return test::makeTarGz({{"kiv-1.12/", Type::folder, {}, {}, 0755},
                                {"kiv-1.12/kiv", Type::file, "new program", {}, 0755},
                                {"kiv-1.12/resources/", Type::folder, {}, {}, 0755},
                                {"kiv-1.12/resources/model.json", Type::file, model}});
    }

    void checkAndWaitFor(Updater& updater, Kind kind) {
        updater.checkForUpdates();
        // On a timeout only this helper is left; the caller goes on with its own expectations.
        ASSERT_TRUE(test::waitUntil([&] { return driver.model().stageKind() == kind; }));
    }
    // Installs what the window offers and waits until the session is over.
    void installAndWait(Updater& updater) {
        driver.model().install();
        // Success ends the session by itself, but a failure keeps it open until the window is
        // closed. Waiting for canCheckForUpdates alone would therefore time out after a failed
        // install.
        ASSERT_TRUE(test::waitUntil([&] { return updater.canCheckForUpdates() || driver.model().stageKind() == Kind::failed; }));
    }
    // Covers the old files, the surroundings of the install folder and the relaunch: a failed or
    // cancelled install must not restart the program either.
    void expectInstallUnchanged() const {
        EXPECT_EQ(readFile(programPath()), "old program");
        EXPECT_EQ(readFile(installFolder() + "/resources/model.json"), "old model");
        EXPECT_EQ(besideInstall(), QStringList{"KIV"});  // no staging folder left beside it
        EXPECT_TRUE(relauncher.commands.empty());
    }
    // Offers what is served, installs it, and expects the install to fail with nothing changed.
    void installFailing() {
        auto updater = makeUpdater();
        checkAndWaitFor(*updater, Kind::found);
        installAndWait(*updater);
        // The user reads the same message whatever the cause, so the causes are told apart by how
        // the test prepared the server.
        EXPECT_EQ(failureMessage(), installFailed());
        expectInstallUnchanged();
        // Closing the message ends the session, which also lets a test call this again for its
        // next case.
        driver.model().close();
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
    static QString installFailed() { return QStringLiteral("The update couldn\u2019t be installed. Try again\u00A0later."); }
    // std::get throws when the stage is not Failed, so this is for use after a failure was
    // reached.
    QString failureMessage() const { return std::get<UpdateStage::Failed>(driver.model().stage()).message; }

    test::ScratchDir scratch;
    test::TestFeedServer server;
    Ed25519Signature::KeyPair keys;
    UpdateDriver driver;
    test::RecordingWindowHost host;
    RecordingRelauncher relauncher;
    std::vector<Step> steps;
    std::optional<quint64> largestDownload;  // the program's own limit when none
};

TEST_F(UpdaterTest, UpToDate) {
    serveFeed("11", {});
    auto updater = makeUpdater();
    updater->checkForUpdatesInBackground();
    // With nothing new, a background check ends without a close. The user's check further down
    // stays open with its result until the window is closed.
    ASSERT_TRUE(test::waitUntil([&] { return updater->canCheckForUpdates(); }));
    EXPECT_FALSE(went(Kind::upToDate));
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "show"), 0);  // nothing shown for a background check

    checkAndWaitFor(*updater, Kind::upToDate);
    EXPECT_EQ(host.calls.back(), "show active");
    EXPECT_FALSE(updater->canCheckForUpdates());
    driver.model().close();
    EXPECT_TRUE(updater->canCheckForUpdates());
    // One request for each check; closing the result fetches nothing.
    EXPECT_EQ(server.requestsFor("/appcast.xml"), 2);
}

TEST_F(UpdaterTest, NewerVersionWithNotesInTheFeed) {
    serveFeed("12", R"(<description><![CDATA[<p class="lead">Caf&eacute; &amp; caf)" "\u00e9" R"(</p>]]></description>)" +
                        enclosure("x", QByteArray(64, 'x')));
    auto updater = makeUpdater();
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(test::waitUntil([&] { return driver.model().stageKind() == Kind::found; }));
    EXPECT_EQ(host.calls.back(), "show");  // a background find does not take the focus
    const auto& found = *driver.model().found();
    EXPECT_EQ(found.version, "1.12");
    EXPECT_EQ(found.date, QDateTime(QDate(2025, 3, 5), QTime(10, 30), Qt::UTC));
    // An item with an archive, in an install that can be replaced, is offered for installing and
    // not as a page.
    EXPECT_EQ(found.informationURL, std::nullopt);
    // CDATA hands both entities on unchanged, so they are decoded when the notes are read: &amp;
    // becomes "&", while &eacute; stays as written.
    EXPECT_EQ(driver.model().notes()->lead, "Caf&eacute; & caf\u00e9");
}

TEST_F(UpdaterTest, NotesFromALinkInTheirDeclaredEncoding) {
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
    };
    // The same letter is C3 A9 in UTF-8 and E9 in Latin-1. The second row also has its charset
    // quoted and in capitals, and the third shows that UTF-8 is assumed when none is declared.
    const Case cases[] = {
        {"UTF-8", "text/html; charset=utf-8", "<p class=\"lead\">Caf\xc3\xa9</p>"},
        {"Latin-1", "text/html; charset=\"ISO-8859-1\"", "<p class=\"lead\">Caf\xe9</p>"},
        {"no charset", "text/html", "<p class=\"lead\">Caf\xc3\xa9</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/notes.html", {c.body, c.contentType});
        serveFeed("12", "<sparkle:releaseNotesLink>" + server.url("/notes.html").toString() +
                            "</sparkle:releaseNotesLink>" + enclosure("x", QByteArray(64, 'x')));
        auto updater = makeUpdater();
        checkAndWaitFor(*updater, Kind::found);
        // Linked notes come from a request of their own, so the found stage can be reached before
        // they are there.
        ASSERT_TRUE(test::waitUntil([&] { return driver.model().notes().has_value(); }));
        EXPECT_EQ(driver.model().notes()->lead, "Caf\u00e9");
        driver.model().close();
        // Closing clears the notes. Otherwise the next round's wait would be met at once by the
        // notes of this one.
        EXPECT_EQ(driver.model().notes(), std::nullopt);
    }
}

TEST_F(UpdaterTest, InformationOnlyItems) {
    // An item without an archive is a page to read.
    serveFeed("12", "<link>https://kiv.example/releases/1.12</link>");
    auto updater = makeUpdater();
    checkAndWaitFor(*updater, Kind::found);
    EXPECT_EQ(driver.model().found()->informationURL, QUrl("https://kiv.example/releases/1.12"));
    std::vector<QUrl> opened;
    driver.model().setLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    driver.model().learnMore();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://kiv.example/releases/1.12")});
    // Learning more dismisses the offer, and the session is over as soon as the call returns.
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_EQ(driver.model().found(), std::nullopt);

    // An install this program cannot replace gets the page too: the item's, else the feed's.
    offerArchive(release());
    auto systemUpdater = makeUpdater(false);
    checkAndWaitFor(*systemUpdater, Kind::found);
    // The item made by offerArchive has no link, so the address is the one of the channel in
    // serveFeed.
    EXPECT_EQ(driver.model().found()->informationURL, QUrl("https://kiv.example/"));
    driver.model().install();  // not offered; and nothing would come of it
    EXPECT_TRUE(systemUpdater->canCheckForUpdates());
    expectInstallUnchanged();
    // The archive is offered in the feed, yet it is not even requested for an install that cannot
    // be replaced.
    EXPECT_EQ(server.requestsFor("/kiv-1.12.tar.gz"), 0);
}

TEST_F(UpdaterTest, DownloadsWithProgressAndInstalls) {
    // Random bytes hardly compress, so the archive stays near 200 kB and a third of it is a clear
    // share. The fixed seed gives the same bytes in every run; 200,000 bytes are 50,000 values of
    // four bytes.
    QByteArray noise(200'000, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray archive = release(noise);
    offerArchive(archive);
    // Replaces the plain delivery: the last value makes the server hold after a third of the
    // archive until resume() is called, which gives the checks below a steady state to look at.
    server.put("/kiv-1.12.tar.gz", {archive, "application/octet-stream", 200, -1, archive.size() / 3});
    auto updater = makeUpdater();
    checkAndWaitFor(*updater, Kind::found);
    driver.model().install();
    ASSERT_TRUE(test::waitUntil([&] { return driver.receivedBytes() >= static_cast<quint64>(archive.size() / 3); }));
    EXPECT_EQ(driver.expectedBytes(), static_cast<quint64>(archive.size()));
    EXPECT_NEAR(*currentStep().fraction, 1.0 / 3, 0.01);
    server.resume();
    ASSERT_TRUE(test::waitUntil([&] { return updater->canCheckForUpdates(); }));

    ASSERT_EQ(relauncher.commands.size(), 1u);
    // The new program is started from the old path, with the arguments from the settings.
    EXPECT_EQ(relauncher.commands[0], (QStringList{programPath(), "--updated"}));
    EXPECT_EQ(readFile(programPath()), "new program");
    EXPECT_EQ(readFile(installFolder() + "/resources/model.json"), noise);
    EXPECT_TRUE(QFileInfo(programPath()).isExecutable());
    // Neither the unpacked release nor the replaced files may stay behind beside the install
    // folder.
    EXPECT_EQ(besideInstall(), QStringList{"KIV"});

    std::vector<double> downloaded;
    for (const Step& step : steps) {
        // The first downloading step comes from the click on Install and has no fraction yet, so
        // steps without one are passed over.
        if (step.kind == Kind::downloading && step.fraction) downloaded.push_back(*step.fraction);
    }
    // Two values at least, since a shorter list would count as sorted whatever it held and back()
    // needs one that is not empty.
    ASSERT_GE(downloaded.size(), 2u);
    EXPECT_TRUE(std::is_sorted(downloaded.begin(), downloaded.end()));
    EXPECT_DOUBLE_EQ(downloaded.back(), 1.0);
    EXPECT_EQ(driver.receivedBytes(), static_cast<quint64>(archive.size()));
    EXPECT_TRUE(went(Kind::extracting));
    EXPECT_TRUE(went(Kind::installing));
    EXPECT_EQ(driver.model().stageKind(), Kind::idle);  // the session ended
}

// The archive must be whole, ours and signed before a byte of it is unpacked.
TEST_F(UpdaterTest, DownloadsThatAreNotOursAreNeverUnpacked) {
    const QByteArray archive = release();
    struct Case {
        const char* name;
        std::function<void()> serve;
    };
    // The first two rows carry well-formed signatures made by the same function, one over other
    // bytes and one with another key. The refusal must therefore come from the verification and
    // not from a malformed value.
    const Case cases[] = {
        {"signature of other bytes",
         [&] { offerArchive(archive, Ed25519Signature::sign(release("other model"), keys.secretKey)); }},
        {"signature of another key",
         [&] { offerArchive(archive, Ed25519Signature::sign(archive, Ed25519Signature::makeKeyPair().secretKey)); }},
        {"cut off",
         [&] {
             offerArchive(archive);
             // Half of the bytes are sent under the full length, so the connection ends before the
             // announced size is reached.
             server.put("/kiv-1.12.tar.gz", {archive.left(archive.size() / 2), "application/octet-stream", 200, archive.size()});
         }},
        {"larger than announced",
         [&] {
             // The feed announces the real size and the server then sends 100,000 bytes more. The
             // download has to stop at the announced size, as the limit on receivedBytes at the
             // end checks.
             offerArchive(archive);
             server.put("/kiv-1.12.tar.gz", {archive + QByteArray(100'000, 'x')});
         }},
        {"no length announced, larger than any release",
         [&] {
             // Takes the place of the program's own limit, so a small archive is enough to reach
             // it. It stays set from here on, which is why this row comes last. makeUpdater reads
             // it when installFailing runs.
             largestDownload = archive.size();
             QString item = enclosure(archive, Ed25519Signature::sign(archive, keys.secretKey));
             // Without the length in the feed, the limit above is what bounds the download.
             item.replace(QRegularExpression(" length=\"[0-9]+\""), QString());
             serveFeed("12", item);
             server.put("/kiv-1.12.tar.gz", {archive + QByteArray(100'000, 'x')});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        // The steps of the earlier rows would otherwise count for this one.
        steps.clear();
        installFailing();
        EXPECT_FALSE(went(Kind::extracting));
        EXPECT_LE(driver.receivedBytes(), static_cast<quint64>(archive.size()));
    }
}

TEST_F(UpdaterTest, ArchiveEscapingTheFolderIsRefused) {
    // The archive is signed with the right key, so it passes the signature check and the refusal
    // has to come from the unpacking.
    offerArchive(test::makeTarGz({{"kiv-1.12/kiv", Type::file, "new program", {}, 0755},
                                  {"kiv-1.12/../../escaped", Type::file, "gotcha"}}));
    installFailing();
    // The entry climbs one level above the folder it is unpacked into. That is the scratch folder
    // if the unpacking happens in a folder beside the install, or the scratch folder's parent if
    // it happens in the scratch folder itself, so both places are checked.
    EXPECT_FALSE(QFile::exists(scratch.file("escaped")));
    EXPECT_FALSE(QFile::exists(QFileInfo(scratch.path()).path() + "/escaped"));
}

TEST_F(UpdaterTest, ReleaseWithoutTheProgramIsNotInstalled) {
    // Signed and readable, but without kiv at its place; this must be found out before the old
    // files are touched.
    offerArchive(test::makeTarGz({{"kiv-1.12/readme", Type::file, "no program here"}}));
    installFailing();
}

// Launching without a network must not open a window; only a check the user asked for says it failed.
TEST_F(UpdaterTest, BackgroundCheckFailureIsOnlyLogged) {
    server.put("/appcast.xml", {"<html>Gateway</html>", "text/html", 502});
    auto updater = makeUpdater();
    updater->checkForUpdatesInBackground();
    // Waiting for the request as well keeps a check that never ran from passing as one that failed
    // quietly.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/appcast.xml") == 1 && updater->canCheckForUpdates(); }));
    EXPECT_EQ(driver.model().stageKind(), Kind::idle);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "show"), 0);

    // The same broken answer, now for a check the user started, has to be shown.
    checkAndWaitFor(*updater, Kind::failed);
    EXPECT_EQ(failureMessage(), QStringLiteral("The update couldn\u2019t be checked. Try again\u00A0later."));
}

TEST_F(UpdaterTest, ClosingDuringTheDownloadCancelsIt) {
    const QByteArray archive = release();
    offerArchive(archive);
    // The server holds after 100 bytes and is never resumed, so the download cannot finish before
    // the close.
    server.put("/kiv-1.12.tar.gz", {archive, "application/octet-stream", 200, -1, 100});
    auto updater = makeUpdater();
    checkAndWaitFor(*updater, Kind::found);
    driver.model().install();
    ASSERT_TRUE(test::waitUntil([&] { return driver.receivedBytes() >= 100; }));
    driver.model().close();
    // No wait here: the session must be over by the time close() returns.
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_EQ(driver.model().stageKind(), Kind::idle);
    EXPECT_EQ(host.calls.back(), "out");
    expectInstallUnchanged();
}

TEST_F(UpdaterTest, AUserCheckDuringASessionBringsItToTheFront) {
    serveFeed("12", "<link>https://kiv.example/</link>");
    auto updater = makeUpdater();
    checkAndWaitFor(*updater, Kind::found);
    updater->checkForUpdates();
    EXPECT_EQ(host.calls.back(), "front");
    // The second check joined the running session and did not fetch the feed again.
    EXPECT_EQ(server.requestsFor("/appcast.xml"), 1);
}

TEST_F(UpdaterTest, RefusesFeedsAndKeysItCannotTrust) {
    UpdaterSettings settings;
    settings.publicKey = keys.publicKey;
    // Plain http, another scheme and an address with no scheme at all.
    for (const char* address : {"http://kiv.example/appcast.xml", "ftp://kiv.example/appcast.xml", "appcast.xml"}) {
        settings.feedURL = QUrl(address);
        EXPECT_NE(Updater(settings, driver, relauncher).start(), std::nullopt) << address;
    }
    settings.feedURL = QUrl("https://kiv.example/appcast.xml");
    // The address is acceptable now, so the key alone is the reason to refuse: it has 5 bytes
    // where an Ed25519 public key has 32.
    settings.publicKey = "short";
    EXPECT_NE(Updater(settings, driver, relauncher).start(), std::nullopt);
}

}  // namespace
}  // namespace kiv
