#include "audio/source_catalog.h"
#include "capture_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace kiv {
namespace SourceCatalog {

void PrintTo(const App& app, std::ostream* out) {
    *out << '{' << app.bundleID.toStdString() << ", \"" << app.name.toStdString() << "\", [";
    for (const auto process : app.processes) *out << ' ' << process;
    *out << " ], " << (app.isPlaying ? "playing" : "not playing") << '}';
}

}  // namespace SourceCatalog

namespace {

using SourceCatalog::App;
using SourceCatalog::AudioProcess;

TEST(SourceCatalog, ListsThePlayingProgramsByName) {
    test::SoundServer server;
    test::TonePlayer a(server, "Tone A", "org.kiv.test.tonea", 440);
    test::TonePlayer b(server, "Tone B", "org.kiv.test.toneb", 660);
    b.send("cork");
    const std::vector<App> expected = {
        {"org.kiv.test.tonea", "Tone A", {a.sinkInput()}, true},
        {"org.kiv.test.toneb", "Tone B", {b.sinkInput()}, false},
    };
    // PipeWire's pulse server confirms a cork before its graph has paused the stream, and tells of
    // the stream's state as the graph has it: a reading just after may still say "playing".
    std::vector<App> apps;
    test::waitUntil([&] {
        apps = SourceCatalog::apps(server.connection());
        std::sort(apps.begin(), apps.end(), [](const App& x, const App& y) { return x.bundleID < y.bundleID; });
        return apps == expected;
    }, std::chrono::seconds(2));
    EXPECT_EQ(apps, expected);
    EXPECT_FALSE(SourceCatalog::app(server.connection(), "org.kiv.test.none").has_value());
}

TEST(SourceCatalog, ParentOfThisProcess) {
    EXPECT_EQ(SourceCatalog::parentPID(::getpid()), ::getppid());
    EXPECT_FALSE(SourceCatalog::parentPID(0).has_value());
}

// Processes 100 (a browser), 101 (its helper, launched by it), 200 (a player whose audio helper 201
// has an id of its own under the player's), 300 (a program whose id merely starts like the player's),
// 400 (this program) and 500 (without any id).
TEST(SourceCatalog, GroupsHelpersUnderTheirApplication) {
    const std::map<pid_t, pid_t> parents = {{100, 1}, {101, 100}, {200, 1}, {201, 1}, {300, 1}, {400, 1}, {500, 1}};
    const auto parentOf = [&](pid_t pid) -> std::optional<pid_t> {
        const auto found = parents.find(pid);
        return found == parents.end() ? std::nullopt : std::optional<pid_t>(found->second);
    };
    const std::vector<AudioProcess> processes = {
        {1, 101, QString("org.example.helper"), true, "Browser helper"},
        {2, 100, QString("org.example.browser"), false, "Browser"},
        {3, 200, QString("org.example.player"), false, "Player"},
        {4, 201, QString("org.example.player.audio"), true, "Player audio"},
        {5, 300, QString("org.example.playerx"), true, "PlayerX"},
        {6, 400, QString("org.kiv.AudioRecorder"), true, "KIV Audio Recorder"},
        {7, 401, QString("org.kiv.AudioRecorder"), true, "KIV Audio Recorder"},
        {8, 500, std::nullopt, true, "Nameless"},
    };
    auto apps = SourceCatalog::group(processes, 400, "org.kiv.AudioRecorder", parentOf);
    std::sort(apps.begin(), apps.end(), [](const App& x, const App& y) { return x.bundleID < y.bundleID; });
    const std::vector<App> expected = {
        {"org.example.browser", "Browser", {1, 2}, true},
        {"org.example.player", "Player", {3, 4}, true},
        {"org.example.playerx", "PlayerX", {5}, true},
    };
    EXPECT_EQ(apps, expected);
}

}  // namespace
}  // namespace kiv
