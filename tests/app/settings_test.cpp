/*
 * Checks how settings travel between the stored defaults, AppSettings::read and the model. Some
 * tests store raw values and look at what is read from them; others call the model's setters and
 * look at the keys they write. A second model, or a second UserDefaults on the same file, plays
 * the part of a relaunch. Normalizing and export quality also have process-wide copies, which the
 * model sets when it is made and again when the setting changes.
 */
#include "support/model_fixture.h"

#include "app/app_settings.h"
#include "library/export/export_cache.h"
#include "library/export/export_settings.h"
#include "library/normalize_enabled.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kiv::test {
namespace {

class Settings : public ModelTest {};

TEST_F(Settings, DefaultsWhenNothingIsStored) {
    auto model = makeModel({});
    EXPECT_EQ(model->exportFormat(), ExportFormat::wav);
    // Several switches default to on, so a missing key must not be read as false.
    EXPECT_TRUE(model->autoTrim());
    EXPECT_FALSE(model->inputs().micOn());
    EXPECT_FALSE(model->listHidden());
    EXPECT_TRUE(model->showsInMenuBar());
    EXPECT_FALSE(model->normalizeOn());
    EXPECT_EQ(model->exportQuality(), ExportQuality::standard);
    EXPECT_EQ(model->inputs().micDeviceID(), std::nullopt);
    EXPECT_TRUE(model->inputs().macSoundOn());
    EXPECT_TRUE(model->inputs().pickedPairs().empty());
    EXPECT_EQ(model->inputs().source(), SourceChoice::allMacAudio());
    EXPECT_EQ(model->selectedID(), std::nullopt);
}

// Stored values of the wrong type or unknown words read as the default.
TEST_F(Settings, ReadsStoredValues) {
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> store;
        std::function<bool(const AppSettings&)> check;
    };
    // Values are not converted: the text "no" and the number 0 both leave their switch on. Words
    // must match exactly, so "Studio" falls back to standard while "studio" is accepted. The two
    // sources are read together: with the Mac sound and the microphone both stored as off, the Mac
    // sound comes back on, and it stays off only when the microphone is on.
    const Case cases[] = {
        {"autoTrim false", [](auto& d) { d.setBool("autoTrim", false); }, [](auto& s) { return !s.autoTrim; }},
        {"autoTrim of another type", [](auto& d) { d.setString("autoTrim", "no"); }, [](auto& s) { return s.autoTrim; }},
        {"showsInMenuBar false", [](auto& d) { d.setBool("showsInMenuBar", false); },
         [](auto& s) { return !s.showsInMenuBar; }},
        {"showsInMenuBar a number", [](auto& d) { d.setNumber("showsInMenuBar", 0); },
         [](auto& s) { return s.showsInMenuBar; }},
        {"exportQuality Studio", [](auto& d) { d.setString("exportQuality", "Studio"); },
         [](auto& s) { return s.exportQuality == ExportQuality::standard; }},
        {"exportQuality studio", [](auto& d) { d.setString("exportQuality", "studio"); },
         [](auto& s) { return s.exportQuality == ExportQuality::studio; }},
        {"exportFormat flac", [](auto& d) { d.setString("exportFormat", "flac"); },
         [](auto& s) { return s.exportFormat == ExportFormat::wav; }},
        {"exportFormat m4a", [](auto& d) { d.setString("exportFormat", "m4a"); },
         [](auto& s) { return s.exportFormat == ExportFormat::m4a; }},
        {"macSoundOn false, micOn false", [](auto& d) { d.setBool("macSoundOn", false); d.setBool("micOn", false); },
         [](auto& s) { return s.macSoundOn; }},
        {"macSoundOn false, micOn true", [](auto& d) { d.setBool("macSoundOn", false); d.setBool("micOn", true); },
         [](auto& s) { return !s.macSoundOn && s.micOn; }},
        {"micDevice", [](auto& d) { d.setString("micDevice", "usb-mic"); },
         [](auto& s) { return s.micDeviceID == QStringLiteral("usb-mic"); }},
        {"normalizeVolume", [](auto& d) { d.setBool("normalizeVolume", true); }, [](auto& s) { return s.normalizeOn; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the file name, so names must differ for each case to start with an
        // empty store.
        UserDefaults store(scratch.file(QString::fromLatin1(c.name) + ".json"));
        c.store(store);
        EXPECT_TRUE(c.check(AppSettings::read(store)));
    }
}

TEST_F(Settings, DecodesInputPairs) {
    // An entry holds the first channel, counted from zero, and 1 for mono or 0 for stereo. A
    // negative channel is raised to 0, so [-2, 0] becomes {0, false}, and an entry with one number
    // is dropped without harming the others.
    const QJsonObject stored{{"A", QJsonArray{3, 1}}, {"B", QJsonArray{-2, 0}}, {"C", QJsonArray{1}}};
    const auto pairs = decodeInputPairs(stored);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.at("A"), (InputPair{3, true}));
    EXPECT_EQ(pairs.at("B"), (InputPair{0, false}));

    // Unlike a short entry, a value that is not a whole number or not an array rejects the entire
    // object: the valid "A" is lost along with the bad "B".
    EXPECT_TRUE(decodeInputPairs(QJsonObject{{"A", QJsonArray{3, 1}}, {"B", QJsonArray{"x", 0}}}).empty());
    EXPECT_TRUE(decodeInputPairs(QJsonObject{{"A", QJsonArray{3, 1}}, {"B", 4}}).empty());
    EXPECT_TRUE(decodeInputPairs(QJsonObject{{"A", QJsonArray{1.5, 0}}}).empty());
}

// Each setting written by the model comes back in a model made afterwards (a relaunch).
TEST_F(Settings, RoundTripThroughARelaunch) {
    {
        // The block destroys this model before its settings are read back.
        auto model = makeModel({});
        model->setExportFormat(ExportFormat::aiff);
        model->setAutoTrim(false);
        // The microphone goes on before the Mac sound goes off, so the two are at no point both
        // off. That combination would read back with the Mac sound on.
        model->inputs().setMicOn(true);
        model->inputs().setMacSoundOn(false);
        model->setListHidden(true);
        model->setShowsInMenuBar(false);
        model->setNormalizeOn(true);
        model->setExportQuality(ExportQuality::studio);
        model->inputs().setMicDeviceID(QStringLiteral("usb"));
        model->inputs().setPickedPairs({{"usb", InputPair{2, true}}, {"desk", InputPair{0, false}}});
        model->inputs().setSource(SourceChoice::app("org.radio", "Radio"));
    }
    // The mono flag is stored as a number, so {2, true} becomes [2, 1].
    EXPECT_EQ(defaults->dictionary("inputPairs"),
              (QJsonObject{{"usb", QJsonArray{2, 1}}, {"desk", QJsonArray{0, 0}}}));
    EXPECT_EQ(defaults->string("exportQuality"), QStringLiteral("studio"));

    // A second store opened on the same file shows that the values reached the disk and not just
    // the memory of the first.
    UserDefaults reread(defaults->filePath());
    const AppSettings settings = AppSettings::read(reread);
    // Each field set below differs from its default, so a setting that failed to come back makes
    // the comparison fail.
    AppSettings expected;
    expected.exportFormat = ExportFormat::aiff;
    expected.autoTrim = false;
    expected.micOn = true;
    expected.macSoundOn = false;
    expected.listHidden = true;
    expected.showsInMenuBar = false;
    expected.normalizeOn = true;
    expected.exportQuality = ExportQuality::studio;
    expected.micDeviceID = QStringLiteral("usb");
    expected.pickedPairs = {{"usb", InputPair{2, true}}, {"desk", InputPair{0, false}}};
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(SourceChoice::load(reread), SourceChoice::app("org.radio", "Radio"));

    auto model = makeModel({});
    // Choosing no microphone removes the key instead of storing an empty value.
    model->inputs().setMicDeviceID(std::nullopt);
    EXPECT_FALSE(defaults->contains("micDevice"));
}

TEST_F(Settings, ProcessWideCopiesFollowTheModel) {
    // The values must be stored before the model is made, because that is when they are copied to
    // the process-wide ones.
    defaults->setBool("normalizeVolume", true);
    defaults->setString("exportQuality", "studio");
    defaults->setBool("loop", true);
    auto model = makeModel({});
    // Playback and export read the one flag: a quiet clip's export is raised as its playback is.
    Recording quiet;
    // A peak of 0.1 leaves room to raise the clip, so normalizing gives a gain above 1.
    quiet.masterPeak = 0.1f;
    EXPECT_TRUE(normalizeEnabled());
    EXPECT_GT(ExportCache::Key::make(quiet, ExportFormat::wav).gain, 1.0f);
    EXPECT_EQ(sharedExportQuality.load(), ExportQuality::studio);
    // Making the model removes a stored "loop" key.
    EXPECT_FALSE(defaults->contains("loop"));

    // The key's gain is worked out from the flag at the time of the call. The same clip therefore
    // gives exactly 1 once normalizing is off, and so a different cache key.
    model->edits().applyNormalize(false);
    EXPECT_FALSE(normalizeEnabled());
    EXPECT_EQ(ExportCache::Key::make(quiet, ExportFormat::wav).gain, 1.0f);
    EXPECT_EQ(defaults->boolValue("normalizeVolume"), false);
    model->setExportQuality(ExportQuality::standard);
    EXPECT_EQ(sharedExportQuality.load(), ExportQuality::standard);
}

TEST_F(Settings, EqualAssignmentWritesTheKeyWithoutNotifying) {
    auto model = makeModel({});
    SignalCount shown(model.get(), &AppModel::showsInMenuBarChanged);
    EXPECT_FALSE(defaults->contains("showsInMenuBar"));
    // A missing key already reads as true, so this assignment changes no value and sends no
    // signal. The key is still written, which makes the choice explicit in the store.
    model->setShowsInMenuBar(true);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(defaults->boolValue("showsInMenuBar"), true);
}

}  // namespace
}  // namespace kiv::test
