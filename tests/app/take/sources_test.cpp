/*
 * Checks the source picker: an application list that follows running programs while its popup is
 * open, a highlight that stays with its row as the list changes, and a label built from the source
 * and the microphone. The first test starts tone programs on the sound server and moves the
 * model's clock to trigger new reads. The other two set the lists and inputs directly, so their
 * rows and texts are exact.
 */
#include "take_fixture.h"

#include "support/wait_until.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

class Sources : public TakeTest {
protected:
    // Searches the list as the model last stored it, so time has to be advanced first for a change
    // in programs to show.
    static bool lists(const AppModel& model, const QString& bundleID) {
        for (const SourceApp& app : model.inputs().sourceApps())
            if (app.bundleID == bundleID) return true;
        return false;
    }
};

TEST_F(Sources, TheListFollowsProgramsWhileTheSourcePopupIsOpen) {
    auto model = makeModel({});
    model->popups().setPopup(Popup::Source);
    // Fills the list once before any of the test's players exist, so that the next check tests a
    // real read rather than a list not yet loaded.
    model->inputs().refreshSourceApps();
    EXPECT_FALSE(lists(*model, "org.kiv.first"));
    auto first = std::make_unique<ApartTone>("First Player", "org.kiv.first", 440);
    ASSERT_TRUE(first->started());
    advance(1s);
    EXPECT_TRUE(lists(*model, "org.kiv.first"));
    ApartTone second("Second Player", "org.kiv.second", 660);
    advance(1s);
    EXPECT_TRUE(lists(*model, "org.kiv.second"));
    // Destroying the tone object ends its program.
    first.reset();
    // The server may take a moment to drop the ended program's stream.
    for (int i = 0; i < 50 && lists(*model, "org.kiv.first"); ++i) advance(1s);
    EXPECT_FALSE(lists(*model, "org.kiv.first"));
    EXPECT_TRUE(lists(*model, "org.kiv.second"));

    // Closed popup: no more reads.
    model->popups().closePopup();
    ApartTone third("Third Player", "org.kiv.third", 880);
    // Twice the time that was enough for the first two programs to appear, so their absence of
    // delay makes this a meaningful wait.
    advance(2s);
    EXPECT_FALSE(lists(*model, "org.kiv.third"));
}

// The highlight is kept by what it points at, not by its number. C moves from row 3 to row 2 when
// it becomes the first application. Row 4, just after two applications, becomes row 5 after three.
// If the highlighted application quits, the highlight is cleared, while rows 0 and 1 come before
// the applications and never shift.
TEST_F(Sources, TheHighlightStaysOnItsRow) {
    auto model = makeModel({});
    model->popups().setPopup(Popup::Source);
    model->inputs().applySourceApps({{"b", "B", false}, {"c", "C", false}});
    // Rows 0 and 1 are the computer's sound and all audio; the applications start at row 2.
    model->popups().setPopupHighlight(3);  // C
    model->inputs().applySourceApps({{"c", "C", true}, {"b", "B", false}});
    EXPECT_EQ(model->popups().popupHighlight(), 2);
    model->popups().setPopupHighlight(4);  // the first row after the applications
    model->inputs().applySourceApps({{"a", "A", true}, {"c", "C", true}, {"b", "B", false}});
    EXPECT_EQ(model->popups().popupHighlight(), 5);
    model->popups().setPopupHighlight(3);  // C, which quits
    model->inputs().applySourceApps({{"a", "A", true}, {"b", "B", false}});
    EXPECT_EQ(model->popups().popupHighlight(), std::nullopt);
    model->popups().setPopupHighlight(1);
    model->inputs().applySourceApps({{"b", "B", false}});
    EXPECT_EQ(model->popups().popupHighlight(), 1);
    model->popups().setPopupHighlight(0);
    model->inputs().applySourceApps({});
    EXPECT_EQ(model->popups().popupHighlight(), 0);
}

struct LabelCase {
    const char* name;
    bool micOn;
    bool macSoundOn;
    SourceChoice source;
    std::vector<MicDevice> devices;
    QString label;
};

// The source name comes first, then " + " and the microphone's name, or plain "Mic" when no device
// is listed. With Mac audio off the source is left out, and with the microphone off its device is,
// even if one is present.
TEST_F(Sources, Label) {
    const MicDevice usb{"usb-in", "USB Mic", true, false};
    const LabelCase cases[] = {
        {"all audio", false, true, SourceChoice::allMacAudio(), {}, "Mac audio"},
        {"an application", false, true, SourceChoice::app("org.x", "Player X"), {usb}, "Player X"},
        {"with an unnamed mic", true, true, SourceChoice::allMacAudio(), {}, "Mac audio + Mic"},
        {"application and mic", true, true, SourceChoice::app("org.x", "Player X"), {usb}, "Player X + USB Mic"},
        {"the mic alone", true, false, SourceChoice::allMacAudio(), {usb}, "USB Mic"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel({});
        model->inputs().setMicOn(c.micOn);
        model->inputs().setMacSoundOn(c.macSoundOn);
        model->inputs().setSource(c.source);
        model->inputs().setMicDevices(c.devices);
        EXPECT_EQ(model->inputs().sourceLabel(), c.label);
        // The views read it as a property: each part of it must say when it changed.
        QSignalSpy changes(&model->inputs(), &Inputs::sourceLabelChanged);
        // The spy was made after the setup calls, so just these two changes are counted, one
        // signal for each.
        model->inputs().setMicOn(!c.micOn);
        model->inputs().setSource(SourceChoice::app("org.y", "Player Y"));
        EXPECT_EQ(changes.size(), 2);
        // Reading by property name goes through Qt's meta-object system, as a view's binding does,
        // and must agree with the direct getter.
        EXPECT_EQ(model->inputs().property("sourceLabel").toString(), model->inputs().sourceLabel());
    }
}

}  // namespace
}  // namespace kiv::test
