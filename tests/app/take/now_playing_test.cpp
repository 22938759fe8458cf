/*
 * Checks reading the current track's title over D-Bus, first by itself and then as the title of a
 * recorded take. A player object owned by the test is exported on a private session bus, and the
 * object is registered before the service name so that whoever finds the name also finds the
 * object. The direct reads go out on a second connection from a worker thread. The take test
 * points the session bus address at its private bus, plays tones from real programs, and uses the
 * player's read counter to tell whether it was asked.
 */
#include "audio/source_catalog.h"
#include "platform/desktop/now_playing.h"

#include "support/private_session_bus.h"
#include "support/wait_until.h"
#include "take_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QStringList>
#include <QVariantMap>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace kiv::test {

// A music player on the bus: what the reader asks for, set by the test.
class TestPlayer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)

public:
    QString playbackStatus() const { return status; }
    QVariantMap metadata() const {
        // Counting here lets a test prove that nobody asked for the track, which an unchanged
        // title alone would not show.
        ++reads;
        return fields;
    }

    // Neither property announces changes, so a new value is seen at the next read.
    QString status = QStringLiteral("Playing");
    QVariantMap fields;
    // Mutable because the getter that counts is const.
    mutable int reads = 0;
};

namespace {

using namespace std::chrono_literals;

class NowPlayingTitle : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which is why TearDown
        // checks that playerBus was set.
        ASSERT_FALSE(bus.address().isEmpty());
        // Two connection names give two separate connections, so the player and the reader are
        // distinct peers on the bus.
        playerBus.emplace(QDBusConnection::connectToBus(bus.address(), "kiv-test-player"));
        readerBus.emplace(QDBusConnection::connectToBus(bus.address(), "kiv-test-reader"));
        ASSERT_TRUE(playerBus->isConnected() && readerBus->isConnected());
        // ExportAllProperties makes the two Q_PROPERTY values readable through the standard D-Bus
        // properties interface.
        ASSERT_TRUE(playerBus->registerObject("/org/mpris/MediaPlayer2", &player, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(playerBus->registerService(NowPlaying::playerService));
    }
    void TearDown() override {
        if (playerBus) {
            playerBus->unregisterService(NowPlaying::playerService);
            playerBus->unregisterObject("/org/mpris/MediaPlayer2");
        }
        // QDBusConnection is a shared handle: both copies are released before the names are
        // dropped, because a connection stays open while a handle to it remains.
        playerBus.reset();
        readerBus.reset();
        QDBusConnection::disconnectFromBus("kiv-test-player");
        QDBusConnection::disconnectFromBus("kiv-test-reader");
    }
    // Reads as the model does, off the main thread, while this thread answers as the player.
    std::optional<QString> read() {
        // The worker gets its own copy of the handle, so it doesn't touch the fixture's optional
        // from another thread.
        const QDBusConnection reader = *readerBus;
        auto future = QtConcurrent::run([reader] { return NowPlaying::readTitle(reader, NowPlaying::playerService); });
        // EXPECT rather than ASSERT, because a fatal check needs a function that returns void. If
        // the wait times out, result() below still blocks until the read ends.
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 10s));
        return future.result();
    }
    void play(const QStringList& artists, const QString& title, const QString& status = "Playing") {
        player.status = status;
        // The whole map is replaced, so no field of an earlier case is left behind.
        player.fields = {{"xesam:artist", artists}, {"xesam:title", title}};
    }

    PrivateSessionBus bus;
    TestPlayer player;
    std::optional<QDBusConnection> playerBus;
    std::optional<QDBusConnection> readerBus;
};

struct TitleCase {
    const char* name;
    QStringList artists;
    QString title;
    QString status;
    std::optional<QString> text;
};

// Only the status "Playing" gives a title, and only the first artist is used. An empty or absent
// artist leaves the track name alone, without a dash. Trimming applies to the joined text, not to
// its parts: "  Ivo Marlen " and " Salt and Glass\n" lose their outer blanks but keep two spaces
// on each side of the dash. If nothing is left after trimming, there is no title.
TEST_F(NowPlayingTitle, ReadsThePlayersTrack) {
    const TitleCase cases[] = {
        {"playing", {"Ivo Marlen", "Guest"}, "Salt and Glass", "Playing", QString("Ivo Marlen - Salt and Glass")},
        {"paused", {"Ivo Marlen"}, "Salt and Glass", "Paused", std::nullopt},
        {"stopped", {"Ivo Marlen"}, "Salt and Glass", "Stopped", std::nullopt},
        {"empty artist", {""}, "Salt and Glass", "Playing", QString("Salt and Glass")},
        {"no artist", {}, "Salt and Glass", "Playing", QString("Salt and Glass")},
        {"padded", {"  Ivo Marlen "}, " Salt and Glass\n", "Playing", QString("Ivo Marlen  -  Salt and Glass")},
        {"nothing", {""}, "  ", "Playing", std::nullopt},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        play(c.artists, c.title, c.status);
        EXPECT_EQ(read(), c.text);
    }
}

TEST_F(NowPlayingTitle, NoPlayerNoTitle) {
    play({"Ivo Marlen"}, "Salt and Glass");
    // Only the name is given up. The object stays registered on its connection, so the empty
    // result comes from the missing service.
    ASSERT_TRUE(playerBus->unregisterService(NowPlaying::playerService));
    EXPECT_FALSE(NowPlaying::isRunning(*readerBus, NowPlaying::playerService));
    EXPECT_EQ(read(), std::nullopt);
}

// A take of the music player is titled after its track: the model knows the player by what its Linux
// client's streams carry (the process binary "spotify", the application name "spotify" or "Spotify", no
// application id) and asks the session bus for the title.
class MusicPlayerTakes : public TakeTest {};

TEST_F(MusicPlayerTakes, AreTitledAfterTheTrackAndOtherTakesNeverAsk) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Has to happen before the session bus is first opened in this process, since an open
    // connection keeps the address it was made with.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection playerBus = QDBusConnection::connectToBus(bus.address(), "kiv-music-player");
    TestPlayer player;
    ASSERT_TRUE(playerBus.registerObject("/org/mpris/MediaPlayer2", &player, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(playerBus.registerService(NowPlaying::playerService));
    const QTemporaryDir programs;
    const QString spotify = programs.filePath("spotify");
    // The file name of the copy becomes the binary name that the program's stream reports.
    ASSERT_TRUE(QFile::copy(TonePlayer::program(), spotify));
    // The copy has to be executable by its owner to be started as a program.
    ASSERT_TRUE(QFile::setPermissions(spotify, QFile::ReadOwner | QFile::ExeOwner));

    struct Case {
        const char* name;
        QString program;  // empty: the tone player under its own name
        QString applicationName;
        QString bundleID;  // as the source list offers it
        bool titled;
    };
    const Case cases[] = {
        {"the player, lower-case name", spotify, "spotify", "spotify", true},
        {"the player, capitalised name", spotify, "Spotify", "spotify", true},
        {"another program", {}, "Rhythmbox", QFileInfo(TonePlayer::program()).fileName(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so that the zero expected for the other program isn't spoiled by
        // reads from the cases before it.
        player.reads = 0;
        player.fields = {{"xesam:artist", QStringList{"Ivo Marlen"}}, {"xesam:title", "Salt and Glass"}};
        // The tone has to be playing before the take starts: for an application that isn't running
        // the take would fall back to all audio, and the isApp check below would fail.
        ApartTone tone(c.applicationName, "", 440, 0.25, c.program);
        ASSERT_TRUE(tone.started());
        std::optional<SourceCatalog::App> offered;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Matching on the tone's own sink input rather than a name matters because two
                // cases share the bundle ID "spotify": a stream lingering from the first must not
                // be taken for the second.
                for (const auto& app : SourceCatalog::apps()) {
                    if (std::find(app.processes.begin(), app.processes.end(), tone.sinkInput()) != app.processes.end())
                        offered = app;
                }
                return offered.has_value();
            },
            10s));
        // The tone carries no application id, so the binary's file name serves instead: a program
        // calling itself "Spotify" is still offered as "spotify".
        EXPECT_EQ(offered->bundleID, c.bundleID);
        EXPECT_EQ(offered->name, c.applicationName);

        auto model = makeModel({});
        model->inputs().setSource(SourceChoice::app(offered->bundleID, offered->name));
        model->take().startRecording(false, UsageHow::window);
        ASSERT_TRUE(model->take().captureTarget().isApp());
        if (c.titled) {
            // The title arrives in the background after the take has begun, so it is awaited
            // before the player's track is changed.
            ASSERT_TRUE(waitUntil([&] { return model->take().current()->songTitle.has_value(); }, 20s));
            EXPECT_EQ(model->take().current()->songTitle, "Ivo Marlen - Salt and Glass");
            player.fields["xesam:title"] = "Another Track";  // the first title read stays
            // Moves the model's clock on to give a repeated read the chance to come due while the
            // take is still running.
            advance(std::chrono::seconds(4));
        }
        ASSERT_TRUE(recordFor(*model, 1));
        ASSERT_TRUE(stopAndWaitForClip(*model));
        if (c.titled) {
            EXPECT_EQ(model->recordings().front().title, "Ivo Marlen - Salt and Glass");
        } else {
            // The untitled take falls back to the numbered name, which is "Clip 1" as the model
            // began with no clips.
            EXPECT_EQ(player.reads, 0);
            EXPECT_EQ(model->recordings().front().title, "Clip 1");
        }
    }
    playerBus.unregisterService(NowPlaying::playerService);
    QDBusConnection::disconnectFromBus("kiv-music-player");
}

}  // namespace
}  // namespace kiv::test

#include "now_playing_test.moc"
