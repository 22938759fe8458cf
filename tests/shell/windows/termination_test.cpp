#include "support/running_program.h"
#include "support/sound_server.h"
#include "support/wait_until.h"
#include "support/x_server.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Key codes that type these keys on the X server's default (US) layout.
constexpr std::uint8_t keyR = 27;
constexpr std::uint8_t keyDown = 116;
constexpr std::uint8_t keyBackspace = 22;

using test::ProgramHome;
using test::RunningProgram;
using test::TonePlayer;

// The desktop's logout ends the program with SIGTERM: it quits the normal way and leaves no unfinished session.
TEST(Termination, SigtermQuitsNormally) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    const ProgramHome home;
    RunningProgram program(home);
    ASSERT_TRUE(program.waitForStart()) << program.log().toStdString();

    EXPECT_TRUE(program.terminate());
    EXPECT_TRUE(program.markers().isEmpty());
    EXPECT_TRUE(program.quitNormally()) << program.log().toStdString();
}

// A logout in the middle of a take keeps the take, and one right after an edit keeps the edit.
TEST(Termination, SigtermKeepsTheTakeAndTheLatestEdit) {
    test::SoundServer sound({.keepSinksAwake = true});
    test::PrivateXServer x;
    if (!x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
    test::OtherXClient keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    const RunningProgram::Desktop desktop{x.display(), sound.address()};
    ProgramHome home;
    home.skipFirstRun();
    TonePlayer tone(sound, "Tone", "org.example.Tone", 440);
    ASSERT_TRUE(tone.started());

    {
        RunningProgram program(home, desktop);
        ASSERT_TRUE(program.waitForStart()) << program.log().toStdString();
        // The record shortcut works from any program once the window has taken it: press until it has.
        const bool asked = test::waitUntil([&] {
            keyboard.type(keyR, {test::OtherXClient::controlL, test::OtherXClient::altL});
            return test::waitUntil([&] { return program.log().contains("[recorder] start requested"); }, 3000ms);
        }, 60000ms);
        ASSERT_TRUE(asked) << program.log().toStdString();
        ASSERT_TRUE(test::waitUntil([&] {
            const QFileInfoList takes = QDir(home.data() + "/Recordings").entryInfoList({"*.caf"}, QDir::Files);
            return takes.size() == 1 && takes[0].size() > 200'000;
        }, 30000ms)) << program.log().toStdString();

        EXPECT_TRUE(program.terminate());
        EXPECT_TRUE(program.quitNormally()) << program.log().toStdString();
        EXPECT_TRUE(program.markers().isEmpty());
    }
    const std::vector<Recording> kept = home.library();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_GT(kept[0].duration, 0.5);
    const QString master = home.data() + "/Recordings/" + kept[0].masterFile;
    ASSERT_TRUE(QFileInfo::exists(master));

    {
        RunningProgram program(home, desktop);
        ASSERT_TRUE(program.waitForStart()) << program.log().toStdString();
        // Select the clip and delete it; the logout comes as soon as its files have moved, before the
        // library's save would otherwise have been written.
        const bool deleted = test::waitUntil([&] {
            keyboard.type(keyDown, {});
            keyboard.type(keyBackspace, {});
            return test::waitUntil([&] { return !QFileInfo::exists(master); }, 2000ms);
        }, 60000ms);
        ASSERT_TRUE(deleted) << program.log().toStdString();
        EXPECT_TRUE(program.terminate());
        EXPECT_TRUE(program.quitNormally()) << program.log().toStdString();
    }
    EXPECT_TRUE(home.library().empty());
}

}  // namespace
}  // namespace kiv
