/*
 * Checks how the model lists inputs, listens to them and picks the channels to record. The first
 * group uses a sound server with test microphones: lists, channel counts and levels arrive later,
 * so tests wait for them with waitUntil and move the model's time with advance(). The second group
 * sets devices and channel counts by hand and needs no server. In both, a picked pair decides the
 * active channels, then the first heard pair; a pick is stored under the input's id, and the next
 * take uses it.
 */
#include "take_fixture.h"

#include "audio/input_probe.h"
#include "support/take_samples.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The model's inputs: the microphone switch, the chosen input, its probe and meter, channel pairs.
class Inputs : public TakeTest {
protected:
    // A model that has listed the server's inputs.
    std::unique_ptr<AppModel> modelWithInputs(const QString& expected = QStringLiteral("kivmic")) {
        // The refresh delivers its list later, so the model is handed over once the expected input
        // is in it. If the wait runs out, the test is marked as failed but still goes on with the
        // model.
        auto model = makeModel({});
        model->inputs().refreshMicDevices();
        EXPECT_TRUE(waitUntil([&] { return listed(*model, expected); }));
        return model;
    }
    static bool listed(const AppModel& model, const QString& id) {
        const auto& devices = model.inputs().micDevices();
        return std::any_of(devices.begin(), devices.end(), [&](const MicDevice& device) { return device.id == id; });
    }
    // Waits for the probe of the active input, then for its level to show the input's sound.
    static bool probeHears(AppModel& model) {
        // The second wait begins only after levels exist, yet it tests the optional again on each
        // poll, since the probe may have ended in between. One channel above 0.4 is enough; the
        // meter reads about 0.5 for the test microphone.
        return waitUntil([&] { return model.inputs().probeLevels().has_value(); }) && waitUntil([&] {
                   const auto levels = model.inputs().probeLevels();
                   return levels && std::any_of(levels->now.begin(), levels->now.end(),
                                                [](float level) { return level > 0.4f; });
               });
    }
    // Six channels: a tone on the second alone and two tones on the fifth and sixth.
    void addSixChannelInput() { ASSERT_GE(suiteSound().addMicrophone("in6", 48000, {0, 300, 0, 0, 500, 700}, "Six"), 0); }
};

TEST_F(Inputs, ChoosingAMicrophoneListensToItForFiveSeconds) {
    auto model = modelWithInputs();
    ASSERT_FALSE(model->inputs().micOn());
    // One call turns the microphone on, stores the choice and starts the probe, with no popup
    // open. These effects are checked without waiting because they are complete when the call
    // returns.
    model->inputs().chooseMic("kivmic");
    EXPECT_TRUE(model->inputs().micOn());
    EXPECT_EQ(model->inputs().micDeviceID(), "kivmic");
    EXPECT_EQ(defaults->string("micDevice"), "kivmic");
    ASSERT_EQ(model->inputs().activeMic()->id, "kivmic");
    EXPECT_EQ(model->inputs().probedUID(), "kivmic");

    ASSERT_TRUE(probeHears(*model));
    // The meter follows the model's time, so a step has to pass before it shows the level that the
    // probe heard.
    advance(100ms);
    ASSERT_TRUE(model->inputs().inputLevel());
    EXPECT_NEAR(*model->inputs().inputLevel(), 0.5, 0.05);
    EXPECT_TRUE(model->inputs().inputSoundShown());
    EXPECT_FALSE(model->inputs().inputSilent());
    // A one-channel input has no pairs to choose from.
    EXPECT_EQ(model->inputs().inputChannels().at("kivmic"), 1);
    EXPECT_FALSE(model->inputs().inputPairLabel());

    // The window closes 5 s after the choice: the probe stops and the meter empties.
    advance(4900ms);
    // The two steps so far add up to 100 + 4900 = 5000 ms, at which the probe is still there. The
    // next 100 ms go past the limit and end it.
    EXPECT_TRUE(model->inputs().probeLevels());
    advance(100ms);
    EXPECT_FALSE(model->inputs().probeLevels());
    EXPECT_FALSE(model->inputs().probedUID());
    EXPECT_FALSE(model->inputs().inputLevel());
    EXPECT_FALSE(model->inputs().inputSoundShown());
}

TEST_F(Inputs, TheSourcePopupProbesWhileOpenAndWhileTheApplicationIsActive) {
    auto model = modelWithInputs();
    // Unlike chooseMic, setMicOn opens no five-second window. The popup alone keeps the probe
    // running here, which is why closing it ends the probe at once.
    model->inputs().setMicOn(true);
    model->popups().togglePopup(AppModel::Popup::Source);
    ASSERT_TRUE(probeHears(*model));

    model->inputs().setAppActive(false);
    EXPECT_FALSE(model->inputs().probedUID());
    EXPECT_FALSE(model->inputs().probeLevels());
    // Coming back starts the probe afresh: its levels were dropped on leaving, so they have to be
    // waited for again.
    model->inputs().setAppActive(true);
    ASSERT_TRUE(probeHears(*model));

    model->popups().togglePopup(AppModel::Popup::Source);  // closes it
    EXPECT_FALSE(model->popups().popup());
    EXPECT_FALSE(model->inputs().probedUID());

    // With the microphone off nothing is probed, popup or not.
    model->inputs().setMicOn(false);
    model->popups().togglePopup(AppModel::Popup::Source);
    EXPECT_FALSE(model->inputs().probedUID());
}

TEST_F(Inputs, ReturnOnAnInputRowChoosesIt) {
    auto model = modelWithInputs();
    model->popups().togglePopup(AppModel::Popup::Source);
    const auto& devices = model->inputs().micDevices();
    const auto row = std::find_if(devices.begin(), devices.end(), [](const MicDevice& d) { return d.id == "kivmic"; });
    // Rows are counted through three fixed ones, then the applications, then the inputs. With two
    // applications, the second input is row 3 + 2 + 1 = 6. The position is taken before the row is
    // activated, while the iterator into the model's list is still valid.
    model->popups().setPopupHighlight(3 + static_cast<int>(model->inputs().sourceApps().size() + (row - devices.begin())));
    model->popups().activateHighlighted();
    EXPECT_EQ(model->inputs().micDeviceID(), "kivmic");
    EXPECT_TRUE(model->inputs().micOn());
    EXPECT_EQ(model->popups().popup(), AppModel::Popup::Source);  // the popup stays open to show the meter
    EXPECT_TRUE(probeHears(*model));
}

TEST_F(Inputs, ChoosingTheChosenInputAgainKeepsItsHeardPairs) {
    auto model = modelWithInputs();
    model->inputs().setMicDeviceID("kivmic");
    model->inputs().setHeardPairs({{0, false}});
    model->inputs().chooseMic("kivmic");
    EXPECT_EQ(model->inputs().heardPairs(), (std::vector<InputPair>{{0, false}}));
    // Heard pairs describe the channels of one input, so they are dropped when the id changes.
    // Choosing the same id above kept them.
    model->inputs().chooseMic("other");
    EXPECT_TRUE(model->inputs().heardPairs().empty());
}

TEST_F(Inputs, NothingChangesWhileATakeRecords) {
    auto model = modelWithInputs();
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(model->take().isRecording());
    // The take holds its inputs fixed, so these three calls leave everything as it was: microphone
    // off, Mac sound on, nothing chosen and nothing probed.
    model->inputs().chooseMic("kivmic");
    model->inputs().toggleMic();
    model->inputs().toggleMacSound();
    EXPECT_FALSE(model->inputs().micOn());
    EXPECT_TRUE(model->inputs().macSoundOn());
    EXPECT_FALSE(model->inputs().micDeviceID());
    EXPECT_FALSE(model->inputs().probedUID());
    model->take().discardTake(false);
}

TEST_F(Inputs, AMultiChannelInputIsProbedForItsPairsUntilOneIsPicked) {
    addSixChannelInput();
    auto model = modelWithInputs("in6");
    model->inputs().setMicDeviceID("in6");
    model->inputs().setMicOn(true);
    model->inputs().refreshInputs();
    // Its channel count comes first; a multi-channel input without a picked pair is then probed.
    ASSERT_TRUE(waitUntil([&] { return model->inputs().inputChannels().contains("in6"); }));
    EXPECT_EQ(model->inputs().inputChannels().at("in6"), 6);
    EXPECT_EQ(model->inputs().multiChannelCount(), 6);
    // With several channels but no pair heard or picked yet, the label says that the model is
    // listening.
    EXPECT_EQ(model->inputs().inputPairLabel(), "Listening…");
    ASSERT_TRUE(probeHears(*model));
    // Pairs are recognized as the model's time passes, so each poll also moves it on by 100 ms.
    // The two may not turn up together, hence the wait for both.
    ASSERT_TRUE(waitUntil([&] {
        advance(100ms);
        return model->inputs().heardPairs().size() == 2;
    }));
    // A copy, so the expectations below keep comparing with the same two pairs. Their order
    // depends on which was heard first, so the pairs are looked up by value and later used by
    // position.
    const auto heard = model->inputs().heardPairs();
    EXPECT_TRUE(std::find(heard.begin(), heard.end(), InputPair{1, true}) != heard.end());
    EXPECT_TRUE(std::find(heard.begin(), heard.end(), InputPair{4, false}) != heard.end());
    EXPECT_EQ(model->inputs().activeInputPair(), heard[0]);
    EXPECT_EQ(model->inputs().inputPairLabel(), heard[0].label());

    // Cycling alternates between the two heard pairs, and picking one ends the probe's reason to run.
    model->inputs().cycleInputPair();
    // The first heard pair was active without being picked, so one step gives the second and
    // stores it as the pick. The next step wraps round to the first.
    EXPECT_EQ(model->inputs().activeInputPair(), heard[1]);
    EXPECT_EQ(model->inputs().pickedPairs().at("in6"), heard[1]);
    model->inputs().cycleInputPair();
    EXPECT_EQ(model->inputs().activeInputPair(), heard[0]);
    model->inputs().refreshInputs();
    EXPECT_FALSE(model->inputs().probedUID());
}

TEST_F(Inputs, ThePickedPairIsStoredAndFeedsTheNextTake) {
    addSixChannelInput();
    {
        auto model = modelWithInputs("in6");
        model->inputs().chooseMic("in6");
        // Cycling needs the channel count, which arrives some time after the input is chosen.
        ASSERT_TRUE(waitUntil([&] { return model->inputs().multiChannelCount().has_value(); }));
        // The probe would hear the pairs in its own order: the order is fixed here instead.
        model->inputs().setAppActive(false);
        model->inputs().setHeardPairs({{1, true}, {4, false}});
        // With nothing picked, the first heard pair {1, true} is active, so one step picks {4,
        // false}.
        model->inputs().cycleInputPair();
        ASSERT_EQ(model->inputs().pickedPairs().at("in6"), (InputPair{4, false}));
    }
    // A later run reads the pick back and records from it.
    auto model = modelWithInputs("in6");
    EXPECT_EQ(model->inputs().pickedPairs().at("in6"), (InputPair{4, false}));
    EXPECT_EQ(model->inputs().micDeviceID(), "in6");
    ASSERT_TRUE(model->inputs().micOn());
    // With the Mac sound off, the take holds the input alone, which the clip's inputOnly flag
    // confirms later.
    model->inputs().setMacSoundOn(false);
    model->inputs().refreshInputs();
    ASSERT_TRUE(waitUntil([&] { return model->inputs().multiChannelCount().has_value(); }));
    // Labels count channels from one, so {4, false} reads as inputs 5 and 6. The text uses a
    // no-break space and an en dash, and a plain space or hyphen would not match.
    EXPECT_EQ(model->inputs().inputPairLabel(), "Inputs\u00A05\u20136");

    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(model->take().isRecording());
    EXPECT_FALSE(model->inputs().probedUID());
    ASSERT_EQ(model->take().current()->inputPair, (InputPair{4, false}));
    EXPECT_TRUE(model->inputs().sourceLabel().endsWith(" · Inputs\u00A05\u20136"));
    ASSERT_TRUE(recordFor(*model, 3));
    ASSERT_TRUE(stopAndWaitForClip(*model));

    const Recording clip = model->recordings().front();
    EXPECT_TRUE(clip.inputOnly);
    double rate = 0;
    const auto frames = readTake(masterPath(clip), &rate);
    // The picked channels become the take's left and right: 500 Hz in the first and 700 Hz in the
    // second. A tone of amplitude 0.5 measures 20 · log10(0.5) = -6.02 dB.
    EXPECT_NEAR(loudestWindow(frames, 0, 500, rate), -6.02, 1.5);
    EXPECT_NEAR(loudestWindow(frames, 1, 700, rate), -6.02, 1.5);
    // The 300 Hz tone plays on a channel outside the pair, so hearing it on either side would mean
    // that the wrong channels were recorded.
    EXPECT_LT(loudestWindow(frames, 0, 300, rate), -40);
    EXPECT_LT(loudestWindow(frames, 1, 300, rate), -40);
}

// A new input shows up in the list, and an unplugged one leaves it, without anyone asking.
TEST_F(Inputs, TheListFollowsInputsComingAndGoing) {
    auto model = makeModel({});
    // The one request of this test: from here on the list has to follow the server without a
    // refresh.
    model->inputs().observeInputDevices();
    ASSERT_TRUE(waitUntil([&] { return listed(*model, "kivmic"); }));
    // The module number is kept because unloading that module is what unplugs the input; a
    // negative one means that it could not be added.
    const int module = suiteSound().addMicrophone("late", 48000, {660}, "Late");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(waitUntil([&] { return listed(*model, "late"); }));
    ASSERT_TRUE(suiteSound().pactl({"unload-module", QString::number(module)}));
    EXPECT_TRUE(waitUntil([&] { return !listed(*model, "late"); }));
}

// Inputs that the model only knows by name: no server is asked.
class InputPairs : public ModelTest {
protected:
    // No input is chosen by id here, and the model takes "in" as the active one. "other" has no
    // channel count until a test gives it one. The microphone is on because labels are empty while
    // it is off.
    std::unique_ptr<AppModel> modelWithInput(int channels) {
        defaults->remove("inputPairs");  // each model of a test starts with no pick of an earlier one
        auto model = makeModel({});
        model->inputs().setMicDevices({{"in", "Interface", true, false}, {"other", "Other", false, false}});
        model->inputs().setInputChannels({{"in", channels}});
        model->inputs().setMicOn(true);
        return model;
    }
};

TEST_F(InputPairs, Labels) {
    auto twoChannels = modelWithInput(2);
    // Two channels leave no pair to choose, so there is no label. The text version gives an empty
    // string in its place.
    EXPECT_FALSE(twoChannels->inputs().inputPairLabel());
    EXPECT_EQ(twoChannels->inputs().inputPairLabelText(), "");

    auto eight = modelWithInput(8);
    EXPECT_EQ(eight->inputs().inputPairLabel(), "Listening…");
    // Views get an invalid QVariant while no pair is active, and a map of first, mono and label
    // once there is one.
    EXPECT_FALSE(eight->inputs().activeInputPairForViews().isValid());
    eight->inputs().setHeardPairs({{6, false}});
    EXPECT_EQ(eight->inputs().inputPairLabel(), "Inputs\u00A07\u20138");
    // A pick wins over what was heard: the label moves from the heard channels 7 and 8 to channel
    // 3 alone.
    eight->inputs().setPickedPairs({{"in", {2, true}}});
    EXPECT_EQ(eight->inputs().inputPairLabel(), "Input\u00A03");
    const QVariantMap pair = eight->inputs().activeInputPairForViews().toMap();
    EXPECT_EQ(pair["first"].toInt(), 2);
    EXPECT_TRUE(pair["mono"].toBool());
    EXPECT_EQ(pair["label"].toString(), "Input\u00A03");
    eight->inputs().setMicOn(false);
    EXPECT_FALSE(eight->inputs().inputPairLabel());
}

TEST_F(InputPairs, CyclingGoesThroughTheHeardPairsOrTheDefaultOnes) {
    struct Case {
        const char* name;
        int channels;
        std::vector<InputPair> heard;
        std::vector<InputPair> expected;  // the active pair after each cycle
    };
    // A step goes to the pair after the active one and wraps at the end. In the first case the
    // heard pair {4, false} is active and also last of the six-channel defaults, so the step gives
    // {0, false}. With two heard pairs, the first is active and the step gives the second. With
    // five channels and nothing heard, the first step gives {0, false}, and channel 4 has no
    // partner, so it forms a mono pair.
    const Case cases[] = {
        {"one heard pair: the default pairs", 6, {{4, false}}, {{0, false}, {2, false}, {4, false}, {0, false}}},
        {"two heard pairs alternate", 6, {{0, false}, {4, false}}, {{4, false}, {0, false}, {4, false}}},
        {"an odd last channel is mono", 5, {}, {{0, false}, {2, false}, {4, true}, {0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = modelWithInput(c.channels);
        model->inputs().setHeardPairs(c.heard);
        for (const InputPair& expected : c.expected) {
            model->inputs().cycleInputPair();
            EXPECT_EQ(model->inputs().activeInputPair(), expected);
        }
    }
    // Nothing to cycle on a stereo input.
    auto stereo = modelWithInput(2);
    stereo->inputs().cycleInputPair();
    EXPECT_TRUE(stereo->inputs().pickedPairs().empty());
}

TEST_F(InputPairs, SignalsFollowTheValuesTheyDependOn) {
    auto model = modelWithInput(8);
    // The class needs its namespace because the fixture above is also called Inputs. The counters
    // start after the model is set up, so its preparation is not counted.
    SignalCount activeMic(&model->inputs(), &kiv::Inputs::activeMicChanged);
    SignalCount pair(&model->inputs(), &kiv::Inputs::inputPairChanged);
    model->inputs().setMicDeviceID("other");
    model->inputs().setHeardPairs({{2, false}});
    model->inputs().cycleInputPair();  // "other" has no known channel count: nothing to cycle
    model->inputs().setInputChannels({{"in", 8}, {"other", 4}});
    // The active microphone changes with the chosen id alone, while the pair also depends on what
    // was heard and on the channel counts.
    EXPECT_EQ(activeMic.count(), 1);
    EXPECT_EQ(pair.count(), 3);
    EXPECT_EQ(model->inputs().activeMicForViews().toMap()["name"].toString(), "Other");
    EXPECT_EQ(model->inputs().micDevicesForViews().size(), 2);
    // Once "other" is known to have four channels, the pair heard earlier counts, and {2, false}
    // reads as inputs 3 and 4.
    EXPECT_EQ(model->inputs().inputPairLabelText(), "Inputs\u00A03\u20134");
}

TEST_F(InputPairs, ATakeWithoutAKnownPairRecordsTheFirstTwoChannels) {
    auto model = modelWithInput(8);
    // Asking for a take's pair also stores the answer: with nothing picked or heard, the first two
    // channels become the pick. A stereo input gives no pair and stores nothing.
    EXPECT_EQ(model->inputs().takeInputPair(), (InputPair{0, false}));
    EXPECT_EQ(model->inputs().pickedPairs().at("in"), (InputPair{0, false}));
    auto stereo = modelWithInput(2);
    EXPECT_FALSE(stereo->inputs().takeInputPair());
    EXPECT_TRUE(stereo->inputs().pickedPairs().empty());
}

TEST_F(InputPairs, SoundAndSilenceFlags) {
    using Point = Clock::TimePoint;
    struct Step {
        // Time since the start of the test, not since the step before.
        int ms;
        float level;
        bool shown;
        bool silent;
    };
    // A level of 0.003 counts as sound and 0.0029 does not. The sound at 1600 ms is shown for 600
    // ms, so it is still shown at 2199 and gone at 2200. Both flags are off then, because the end
    // of a sound does not at once count as silence.
    const Step steps[] = {
        {0, 0.0029f, false, false},  // just under: silence begins
        {1400, 0.0f, false, false},
        {1500, 0.0f, false, true},   // 1.5 s of silence
        {1600, 0.003f, true, false}, // sound
        {2100, 0.0f, true, false},
        {2199, 0.0f, true, false},
        {2200, 0.0f, false, false},  // 0.6 s after the last sound
        {3700, 0.0f, false, true},
    };
    // One model takes all the steps, since each result depends on the levels noted before it; the
    // steps must stay in order of time.
    auto model = modelWithInput(2);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        model->inputs().noteInputLevel(Point(std::chrono::milliseconds(step.ms)), step.level);
        EXPECT_EQ(model->inputs().inputLevel(), step.level);
        EXPECT_EQ(model->inputs().inputSoundShown(), step.shown);
        EXPECT_EQ(model->inputs().inputSilent(), step.silent);
    }
}

}  // namespace
}  // namespace kiv::test
