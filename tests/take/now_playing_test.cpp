/*
 * Checks how a track title is read from an MPRIS music player, with a fake player in the same
 * process on a private session bus. The fixture reads over a second connection and compares the
 * text for several mixes of status, artist and title; the last test records a tone that poses as
 * the player and expects the clip to carry the track's name. The fake player answers from this
 * thread's event loop, so the test has to keep it turning while a read is under way.
 */
#include "platform/now_playing.h"

#include "support/private_session_bus.h"
#include "support/wait_until.h"
#include "take_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <QtConcurrent>

#include <gtest/gtest.h>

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
    QVariantMap metadata() const { return fields; }

    // Read afresh on each request, so a change shows at the next read; no change signal goes out.
    QString status = QStringLiteral("Playing");
    QVariantMap fields;
};

namespace {

using namespace std::chrono_literals;

class NowPlayingTitle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty());
        // Two connections make the reader a separate client, as it is with a real player.
        playerBus.emplace(QDBusConnection::connectToBus(bus.address(), "kiv-test-player"));
        readerBus.emplace(QDBusConnection::connectToBus(bus.address(), "kiv-test-reader"));
        ASSERT_TRUE(playerBus->isConnected() && readerBus->isConnected());
        // The object goes up before the name, so a client that sees the name finds the object too.
        ASSERT_TRUE(playerBus->registerObject("/org/mpris/MediaPlayer2", &player, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(playerBus->registerService(NowPlaying::playerService));
    }
    void TearDown() override {
        // GoogleTest calls this even when an assertion stopped SetUp, perhaps before the
        // connection was made.
        if (playerBus) {
            playerBus->unregisterService(NowPlaying::playerService);
            playerBus->unregisterObject("/org/mpris/MediaPlayer2");
        }
        playerBus.reset();
        readerBus.reset();
        // connectToBus returns an existing connection of the same name, so one left behind would
        // tie the next test to this test's bus. The copies above are dropped first, as they keep
        // the connection alive.
        QDBusConnection::disconnectFromBus("kiv-test-player");
        QDBusConnection::disconnectFromBus("kiv-test-reader");
    }
    // Reads as the model does, off the main thread, while this thread answers as the player.
    std::optional<QString> read() {
        const QDBusConnection reader = *readerBus;
        // On this thread the read would block the very loop that has to answer it. The lambda
        // holds its own copy of the connection.
        auto future = QtConcurrent::run([reader] { return NowPlaying::readTitle(reader, NowPlaying::playerService); });
        // An ASSERT can't stand in a function that returns a value; after a timeout, result() goes
        // on waiting for the read.
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 10s));
        return future.result();
    }
    void play(const QStringList& artists, const QString& title, const QString& status = "Playing") {
        player.status = status;
        player.fields = {{"xesam:artist", artists}, {"xesam:title", title}};
    }

    // Declared first and so destroyed last, after the connections that use it.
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
    // No value means that no title is expected, which differs from an empty one.
    std::optional<QString> text;
};

TEST_F(NowPlayingTitle, ReadsThePlayersTrack) {
    // The expected texts set the rules: only the first artist counts, an empty one drops the dash,
    // and a track not playing has no title. In the padded case the outer space goes while the
    // inner stays, which leaves two spaces on either side of the dash.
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
        // The cases share one player, so the name tells which of them failed.
        SCOPED_TRACE(c.name);
        play(c.artists, c.title, c.status);
        EXPECT_EQ(read(), c.text);
    }
}

TEST_F(NowPlayingTitle, NoPlayerNoTitle) {
    play({"Ivo Marlen"}, "Salt and Glass");
    // Only the name is given up; the object stays registered with a playing track, so the missing
    // name alone must yield no title.
    ASSERT_TRUE(playerBus->unregisterService(NowPlaying::playerService));
    EXPECT_FALSE(NowPlaying::isRunning(*readerBus, NowPlaying::playerService));
    EXPECT_EQ(read(), std::nullopt);
}

// A take of the music player is titled after its track: the model asks the session bus.
class MusicPlayerTakes : public TakeTest {};

TEST_F(MusicPlayerTakes, AreTitledAfterTheTrack) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Set before the model is made, so that a session bus connection opened from here on reaches
    // the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection playerBus = QDBusConnection::connectToBus(bus.address(), "kiv-music-player");
    TestPlayer player;
    player.fields = {{"xesam:artist", QStringList{"Ivo Marlen"}}, {"xesam:title", "Salt and Glass"}};
    ASSERT_TRUE(playerBus.registerObject("/org/mpris/MediaPlayer2", &player, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(playerBus.registerService(NowPlaying::playerService));
    // The name and id are those given to the model as its source below.
    ApartTone tone("Spotify", "com.spotify.client", 440);
    ASSERT_TRUE(tone.started());

    auto model = makeModel({});
    model->setSource(SourceChoice::app("com.spotify.client", "Spotify"));
    model->startRecording(false, UsageHow::window);
    ASSERT_TRUE(model->captureTarget().isApp());
    // The wait also runs the loop through which the fake player answers the model.
    ASSERT_TRUE(waitUntil([&] { return model->take()->songTitle.has_value(); }, 20s));
    EXPECT_EQ(model->take()->songTitle, "Ivo Marlen - Salt and Glass");
    player.fields["xesam:title"] = "Another Track";  // the first title read stays
    advance(std::chrono::seconds(4));
    ASSERT_TRUE(recordFor(*model, 1));
    ASSERT_TRUE(stopAndWaitForClip(*model));
    // The finished clip keeps the title of the take, though the player now reports another track.
    EXPECT_EQ(model->recordings().front().title, "Ivo Marlen - Salt and Glass");
    playerBus.unregisterService(NowPlaying::playerService);
    QDBusConnection::disconnectFromBus("kiv-music-player");
}

}  // namespace
}  // namespace kiv::test

#include "now_playing_test.moc"
