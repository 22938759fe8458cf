/*
 * Checks which note, if any, a clip without sound gets. The answer depends on the clip's stored
 * peaks, on its flags and source name, and on the model's audio access state. The first test runs
 * these combinations from a table, and the second covers silence that gives no note because there
 * is no peaks file or a take is in progress.
 */
#include "support/model_fixture.h"

#include "library/peaks_file.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::test {
namespace {

struct NoteCase {
    const char* name;
    float peak;
    bool fromFile;
    bool inputOnly;
    bool accessOff;
    // Empty when the clip must get no note.
    std::optional<SilentTakeNote> note;
};

class SilentTakeNotes : public ModelTest {};

// The clip's kind outranks the access state: a silent file and a silent input keep their own notes
// although access is off in both rows. Only an ordinary silent take changes between noAccess and
// silent. A single peak of 0.001 already counts as sound.
TEST_F(SilentTakeNotes, FollowThePeaksAndTheClipsKind) {
    using Kind = SilentTakeNote::Kind;
    const NoteCase cases[] = {
        {"silent take, access off", 0, false, false, true, SilentTakeNote{Kind::noAccess, {}}},
        {"silent take, access on", 0, false, false, false, SilentTakeNote{Kind::silent, {}}},
        {"silent file", 0, true, false, true, SilentTakeNote{Kind::silentFile, {}}},
        {"silent input", 0, false, true, true, SilentTakeNote{Kind::silentInput, "USB Mic"}},
        {"sound", 0.001f, false, false, true, std::nullopt},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip = clipWithFiles("Clip 1", false);
        clip.fromFile = c.fromFile;
        clip.inputOnly = c.inputOnly;
        // The silentInput note carries this name, which is where the expected "USB Mic" comes
        // from.
        clip.sourceName = c.inputOnly ? "USB Mic" : "Mac audio";
        clip.peaksFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + ".peaks";
        // As many peaks as the clip lasts, 200 a second: fewer would be taken for a file cut short.
        std::vector<float> peaks(std::max<std::size_t>(400, static_cast<std::size_t>(clip.duration * 200) + 1), 0.0f);
        // Index 200 is one second in, and the list has at least 400 entries, so it is always in
        // range. With the rest at zero, the note hangs on this one value.
        peaks[200] = c.peak;
        writePeaks(peaksPath(clip), peaks);
        auto model = makeModel({clip});
        model->inputs().setAudioAccessOff(c.accessOff);
        EXPECT_EQ(model->inputs().silentTakeNote(clip), c.note);
    }
}

TEST_F(SilentTakeNotes, NoneWithoutPeaksOrWhileRecording) {
    const Recording withoutPeaks = clipWithFiles("Clip 1", false);
    auto model = makeModel({withoutPeaks});
    EXPECT_EQ(model->inputs().silentTakeNote(withoutPeaks), std::nullopt);

    Recording silent = clipWithFiles("Clip 2", false);
    silent.peaksFile = silent.id.toString(QUuid::WithoutBraces).toUpper() + ".peaks";
    writePeaks(peaksPath(silent), std::vector<float>(static_cast<std::size_t>(silent.duration * 200) + 10, 0.0f));
    // Even a default Take with no id suppresses the note. Clearing it brings the note back for the
    // same clip, which shows that the take was the reason.
    model->take().setCurrent(AppModel::Take{});
    EXPECT_EQ(model->inputs().silentTakeNote(silent), std::nullopt);
    model->take().setCurrent(std::nullopt);
    EXPECT_TRUE(model->inputs().silentTakeNote(silent));
}

}  // namespace
}  // namespace kiv::test
