#include "analysis/note_activity.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kiv {
namespace {

std::vector<float> threeWindows() {
    std::vector<float> samples = test::signalFixture("bass_melody");
    const std::vector<float> triad = test::signalFixture("triad");
    samples.insert(samples.end(), triad.begin(), triad.end());
    return samples;
}

// The chord analysis starts the notes in the background and joins them when it needs them, taking
// windows itself meanwhile: the activity is the one compute() gives, whoever ran which windows.
TEST(NoteActivity, TheBackgroundActivityIsTheComputedOne) {
    const std::vector<float> samples = threeWindows();
    const auto expected = NoteActivity::compute(samples, {1});
    ASSERT_TRUE(expected);
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        NoteActivity::BackgroundActivity background(samples, NoteActivity::noteModel(), {threads});
        const auto activity = background.take();
        ASSERT_TRUE(activity);
        EXPECT_EQ(*activity, *expected);
    }
}

// Another pass holding the model keeps this one waiting, and the caller waiting in take() with it;
// once the model is free the pass runs and the caller joins it.
TEST(NoteActivity, TheBackgroundActivityWaitsForTheModel) {
    const std::vector<float> samples = threeWindows();
    const auto expected = NoteActivity::compute(samples, {1});
    ASSERT_TRUE(expected);
    std::unique_lock other(NoteActivity::noteModel().predictLock());
    NoteActivity::BackgroundActivity background(samples, NoteActivity::noteModel(), {1});
    auto taken = std::async(std::launch::async, [&background] { return background.take(); });
    // Three windows take far less than this; an activity that ran past the lock would be done.
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    other.unlock();
    const auto activity = taken.get();
    ASSERT_TRUE(activity);
    EXPECT_EQ(*activity, *expected);
}

// Threads lent to it take windows beside its own, before or after it starts; lent after it is gone,
// a thread returns at once.
TEST(NoteActivity, ThreadsLentToTheBackgroundActivityChangeNothing) {
    const std::vector<float> samples = threeWindows();
    const auto expected = NoteActivity::compute(samples, {1});
    ASSERT_TRUE(expected);
    std::function<void()> late;
    {
        std::unique_lock other(NoteActivity::noteModel().predictLock());
        NoteActivity::BackgroundActivity background(samples, NoteActivity::noteModel(), {1});
        late = background.helping();
        std::vector<std::future<void>> lent;
        for (int t = 0; t < 3; ++t) lent.push_back(std::async(std::launch::async, background.helping()));
        other.unlock();
        const auto activity = background.take();
        for (auto& thread : lent) thread.get();
        ASSERT_TRUE(activity);
        EXPECT_EQ(*activity, *expected);
    }
    late();

    // Lent to an activity dropped while it may still be waiting for the model: the thread is let go.
    std::unique_lock other(NoteActivity::noteModel().predictLock());
    auto dropped = std::make_unique<NoteActivity::BackgroundActivity>(samples, NoteActivity::noteModel(), NoteActivity::ComputeOptions{2});
    auto waiting = std::async(std::launch::async, dropped->helping());
    other.unlock();
    dropped.reset();
    waiting.get();
}

TEST(NoteActivity, TheBackgroundActivityGivesNoneWhenStoppedOrWithoutAModel) {
    const std::vector<float> samples = threeWindows();
    std::stop_source stopped;
    stopped.request_stop();
    NoteActivity::BackgroundActivity stopping(samples, NoteActivity::noteModel(), {2, stopped.get_token()});
    EXPECT_FALSE(stopping.take());

    ml::BundledModel missing("BasicPitch", [] { return std::optional<QString>(); });
    NoteActivity::BackgroundActivity withoutModel(samples, missing, {2});
    EXPECT_FALSE(withoutModel.take());

    // Dropped unused, it stops after the windows under way and leaves the model free.
    { NoteActivity::BackgroundActivity dropped(samples, NoteActivity::noteModel(), {2}); }
    EXPECT_TRUE(NoteActivity::noteModel().predictLock().try_lock());
    NoteActivity::noteModel().predictLock().unlock();
}

}  // namespace
}  // namespace kiv
