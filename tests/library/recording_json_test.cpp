/*
 * Checks how recordings are written to JSON and read back through LibraryJson. Small helpers send
 * one clip through encode and decode, or decode one record from its members as text, and many
 * tests change a valid record in one place. A bad member of the record itself fails the whole
 * decode with JsonError, while a bad chord is only left out of the spans. Chords keep the text
 * they were read from until they are edited, so some tests compare bytes as well as values.
 */
#include "library/json/json_error.h"
#include "library/library_json.h"
#include "library_test_clips.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kiv {
namespace {

using test::fullClip;
using test::plainClip;

// EXPECT is used because the fatal ASSERT macros work only in functions returning void. The code
// goes on after a wrong count, so an empty result must not reach front().
Recording roundTrip(const Recording& clip) {
    const std::vector<Recording> clips = LibraryJson::decode(LibraryJson::encode({clip}));
    EXPECT_EQ(clips.size(), 1u);
    return clips.empty() ? Recording{} : clips.front();
}

// Reads one record given as the members of a JSON object.
Recording decodeOne(const QByteArray& members) { return LibraryJson::decode("[{" + members + "}]").at(0); }

// These members are enough to decode a record. The outer braces are left out so that tests can
// append members or break one with replace, which changes every match, so the text it looks for
// must occur just once.
const QByteArray required =
    R"("id": "6f1c4a52-0a8e-4b57-9b1d-2c3d4e5f6a7b", "title": "Clip 1", "createdAt": "2024-05-01T14:03:07Z",
       "duration": 10, "micUsed": false, "silenceStart": 0, "silenceEnd": 0, "inF": 0, "outF": 1,
       "masterFile": "A.caf")";

TEST(RecordingJson, RoundTripOverEveryOptionalMember) {
    // Each optional member alone, then all together, then none.
    std::vector<std::pair<const char*, Recording>> cases;
    const Recording base = plainClip();
    const Recording full = fullClip();
    // Every case starts from a fresh copy of base, so members set for one do not reach the next.
    auto with = [&](const char* name, auto setter) {
        Recording clip = base;
        setter(clip);
        cases.emplace_back(name, clip);
    };
    with("none", [](Recording&) {});
    with("sourceBundleID", [&](Recording& c) { c.sourceBundleID = full.sourceBundleID; });
    with("micName", [&](Recording& c) { c.micName = full.micName; });
    with("key", [&](Recording& c) { c.key = full.key; });
    with("keyAlt", [&](Recording& c) { c.keyAlt = full.keyAlt; });
    with("bpm", [&](Recording& c) { c.bpm = full.bpm; });
    with("tempo", [&](Recording& c) { c.tempo = full.tempo; });
    with("firstBeat", [&](Recording& c) { c.firstBeat = -0.02; });
    // Zero is a value here and must not come back as absent.
    with("barPhase", [&](Recording& c) { c.barPhase = 0; });
    with("bpmAlt", [&](Recording& c) { c.bpmAlt = full.bpmAlt; });
    with("tempoAlt", [&](Recording& c) { c.tempoAlt = full.tempoAlt; });
    with("firstBeatAlt", [&](Recording& c) { c.firstBeatAlt = full.firstBeatAlt; });
    with("barPhaseAlt", [&](Recording& c) { c.barPhaseAlt = full.barPhaseAlt; });
    with("chords", [&](Recording& c) { c.chords = full.chords; });
    with("cropEnd and fullTake", [&](Recording& c) { c.cropStart = 2, c.cropEnd = 5, c.fullTake = full.fullTake; });
    // A full take with only default values must still be written, or it would come back as none.
    with("bare fullTake", [&](Recording& c) { c.cropEnd = 5, c.fullTake = FullTake{}; });
    with("peaksFile", [&](Recording& c) { c.peaksFile = full.peaksFile; });
    with("masterPeak", [&](Recording& c) { c.masterPeak = 0.1f; });
    with("labelKey", [&](Recording& c) { c.labelKey = full.labelKey; });
    with("labelBPM", [&](Recording& c) { c.labelBPM = full.labelBPM; });
    with("labelBPMGuess", [&](Recording& c) { c.labelBPMGuess = full.labelBPMGuess; });
    with("analysed", [&](Recording& c) { c.analyzed = true, c.analysisVersion = 26; });
    // The version has to be written even for a clip that is not analysed, since reading would
    // otherwise fall back to 0.
    with("unanalysed with a version", [&](Recording& c) { c.analysisVersion = 7; });
    // The largest double and the lowest 64-bit integer must survive, and a duration of 1e-300 must
    // not become 0.
    with("extreme numbers", [&](Recording& c) {
        c.duration = 1e-300, c.tempo = 1.7976931348623157e308, c.labelBPM = std::numeric_limits<std::int64_t>::min();
    });
    cases.emplace_back("everything", full);
    for (const auto& [name, clip] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(roundTrip(clip), clip);
    }
}

TEST(RecordingJson, DatesLoseFractionsOfASecond) {
    Recording clip = plainClip();
    clip.createdAt = QDateTime::fromMSecsSinceEpoch(1714572187999, Qt::UTC);
    EXPECT_EQ(roundTrip(clip).createdAt, QDateTime::fromSecsSinceEpoch(1714572187, Qt::UTC));
}

TEST(RecordingJson, WritesSortedMembersAndLeavesOutAbsentOnes) {
    const QByteArray json = LibraryJson::encode({plainClip(), fullClip()});
    EXPECT_TRUE(json.contains("\"createdAt\": \"2024-05-01T14:03:07Z\""));
    EXPECT_FALSE(json.contains("null"));
    // Every object's members, read in file order, are sorted by name.
    JsonReader reader(json);
    // A std::function can call itself by name, which the recursion into fullTake and chords needs.
    // Each pass must use up the member's value, by walking or skipping it, before nextMember can
    // read the next name.
    std::function<void()> walk = [&] {
        std::string_view name;
        reader.beginObject();
        std::vector<std::string> names;
        while (reader.nextMember(name)) {
            names.emplace_back(name);
            if (names.back() == "fullTake") walk();
            else if (names.back() == "chords") {
                reader.beginArray();
                while (reader.nextElement()) walk();
            } else reader.skipValue();
        }
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names.front();
    };
    // JsonReader gives the members in file order; QJsonObject sorts its keys, so it could not show
    // a wrong order.
    reader.beginArray();
    while (reader.nextElement()) walk();
    const QJsonArray plain = QJsonDocument::fromJson(json).array();
    const QJsonObject first = plain.at(0).toObject();
    for (const char* absent : {"keyAlt", "fullTake", "peaksFile", "cropEnd", "bpm", "sourceBundleID"})
        EXPECT_FALSE(first.contains(absent)) << absent;
    EXPECT_EQ(first.value("chords").toArray().size(), 0);
    EXPECT_EQ(first.value("id").toString(), first.value("id").toString().toUpper());
}

TEST(RecordingJson, ReadingDefaults) {
    const Recording clip = decodeOne(required);
    EXPECT_EQ(clip.sourceName, "Mac audio");
    EXPECT_FALSE(clip.analyzed);
    EXPECT_EQ(clip.analysisVersion, 0);
    EXPECT_TRUE(clip.chords.empty());
    EXPECT_EQ(clip.cropStart, 0);
    EXPECT_FALSE(clip.fromFile || clip.labelKeyEitherMode || clip.inputOnly || clip.keyPicked || clip.bpmPicked);
    // Without a version in the text, an analysed record counts as version 1 and any other as 0.
    EXPECT_EQ(decodeOne(required + R"(, "analyzed": true)").analysisVersion, 1);
    EXPECT_EQ(decodeOne(required + R"(, "analyzed": true, "analysisVersion": 25)").analysisVersion, 25);
    EXPECT_EQ(decodeOne(required + R"(, "bpm": null)").bpm, std::nullopt);
    EXPECT_TRUE(decodeOne(required + R"(, "chords": null)").chords.empty());
    EXPECT_EQ(decodeOne(required + R"(, "sourceName": null)").sourceName, "Mac audio");
    EXPECT_EQ(decodeOne(required + R"(, "bpm": 120.0)").bpm, 120);
    EXPECT_EQ(decodeOne(required + R"(, "unknown": {"deep": [1, {"x": null}]}, "another": "x")").title, "Clip 1");
    EXPECT_EQ(decodeOne(required).id.toString(QUuid::WithoutBraces), "6f1c4a52-0a8e-4b57-9b1d-2c3d4e5f6a7b");
    // Dates with a numeric offset are the same instant in UTC.
    QByteArray offset = required;
    offset.replace("2024-05-01T14:03:07Z", "2024-05-01T16:03:07+02:00");
    EXPECT_EQ(decodeOne(offset).createdAt, QDateTime::fromSecsSinceEpoch(1714572187, Qt::UTC));
    // A chord span without voicing equals one written and read again; voicing null is none.
    const Recording chords = decodeOne(required + R"(, "chords": [{"name": "C", "start": 0, "end": 1, "voicing": null, "x": 1}])");
    ASSERT_EQ(chords.chords.size(), 1u);
    EXPECT_EQ(chords.chords[0], (ChordSpan{"C", 0, 1, std::nullopt}));
    EXPECT_EQ(roundTrip(chords), chords);
}

// Each case breaks one thing in an otherwise valid record, and that is enough to make decode
// throw. Types are strict: 120.5 is no whole bpm and 0 is no bool. Range depends on the target
// type: 1e300 fits a double but not the float masterPeak, and 1e400 fits neither.
TEST(RecordingJson, RecordsThatFailToDecode) {
    struct Case { const char* name; QByteArray members; };
    const Case cases[] = {
        {"bpm with a fraction", required + R"(, "bpm": 120.5)"},
        {"bpm as text", required + R"(, "bpm": "120")"},
        {"title null", QByteArray(required).replace(R"("Clip 1")", "null")},
        {"micUsed as a number", QByteArray(required).replace("false", "0")},
        {"fractional seconds", QByteArray(required).replace("07Z", "07.5Z")},
        {"date without zone", QByteArray(required).replace("07Z", "07")},
        {"date only", QByteArray(required).replace("2024-05-01T14:03:07Z", "2024-05-01")},
        {"impossible date", QByteArray(required).replace("05-01", "02-30")},
        {"id no uuid", QByteArray(required).replace("6f1c4a52-", "6f1c4a52")},
        {"id in braces", QByteArray(required).replace(R"("6f1c4a52-0a8e-4b57-9b1d-2c3d4e5f6a7b")",
                                                      R"("{6f1c4a52-0a8e-4b57-9b1d-2c3d4e5f6a7b}")")},
        {"missing masterFile", QByteArray(required).replace(R"("masterFile")", R"("masterFil")")},
        {"full take without chords", required + R"(, "fullTake": {"duration": 1, "silenceStart": 0, "silenceEnd": 0})"},
        {"masterPeak beyond float", required + R"(, "masterPeak": 1e300)"},
        {"number beyond double", required + R"(, "tempo": 1e400)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decodeOne(c.members), JsonError);
    }
}

TEST(RecordingJson, ChordsAreWrittenBackAsReadUntilChanged) {
    const QByteArray ours = LibraryJson::encode({fullClip(), plainClip()});
    std::vector<Recording> clips = LibraryJson::decode(ours);
    ASSERT_EQ(clips.size(), 2u);
    // unread() points to the chord text as it came from the file, so a non-null result shows that
    // encode can write it back unchanged.
    EXPECT_NE(clips[0].chords.unread(), nullptr);
    EXPECT_NE(clips[0].fullTake->chords.unread(), nullptr);
    EXPECT_EQ(LibraryJson::encode(clips), ours);
    // Read, as a view reads them: the clip's spans, and still the same bytes.
    EXPECT_EQ(clips[0].chords, fullClip().chords);
    EXPECT_EQ(clips[0].fullTake->chords, fullClip().fullTake->chords);
    // Reading the spans does not drop the text; only edit() below does.
    EXPECT_EQ(LibraryJson::encode(clips), ours);
    // Changed: written from the spans.
    clips[0].chords.edit()[0].name = QStringLiteral("G");
    // edit() must drop the text, or the next save would write the old chords over the change.
    EXPECT_EQ(clips[0].chords.unread(), nullptr);
    EXPECT_NE(LibraryJson::encode(clips), ours);
    EXPECT_EQ(LibraryJson::decode(LibraryJson::encode(clips))[0].chords[0].name, QStringLiteral("G"));
    // Another writer's text, with members this reader does not know, is kept whole too.
    const QByteArray foreign = R"([{"end":1,"name":"C","start":0,"x":[1,{"y":null}]}])";
    // A span has no place for x, so writing from the spans would lose it.
    const Recording other = decodeOne(required + R"(, "chords": )" + foreign);
    EXPECT_EQ(other.chords, (ChordList{{"C", 0, 1, std::nullopt}}));
    EXPECT_TRUE(LibraryJson::encode({other}).contains("\"chords\": " + foreign));
}

// The bad chord stands between two good ones, in the clip and in its full take, with a second
// record after it. This shows that reading picks up again at G and that later records are
// unharmed. A number beyond double, which fails the decode elsewhere, costs just its chord here.
TEST(RecordingJson, AChordThatCannotBeReadCostsOnlyItself) {
    struct Case { const char* name; QByteArray chord; };
    const Case cases[] = {
        {"chord without end", R"({"name": "Cm", "start": 0})"},
        {"chord with text time", R"({"name": "Cm", "start": "0", "end": 1})"},
        {"voicing with fractions", R"({"name": "Cm", "start": 0, "end": 1, "voicing": [60.5]})"},
        {"number beyond double", R"({"name": "Cm", "start": 1e400, "end": 1})"},
        {"no object", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray chords = R"([{"name": "C", "start": 0, "end": 1}, )" + c.chord + R"(, {"name": "G", "start": 2, "end": 3}])";
        const QByteArray text = "[{" + required + R"(, "chords": )" + chords + R"(, "fullTake": {"duration": 1,
            "silenceStart": 0, "silenceEnd": 0, "chords": )" + chords + "}}, {" + required + "}]";
        const std::vector<Recording> clips = LibraryJson::decode(text);
        ASSERT_EQ(clips.size(), 2u);  // the rest of the library is read
        const ChordList readable{{"C", 0, 1, std::nullopt}, {"G", 2, 3, std::nullopt}};
        EXPECT_EQ(clips[0].chords, readable);
        EXPECT_EQ(clips[0].fullTake->chords, readable);
        // Nothing is lost at the next save.
        const QByteArray saved = LibraryJson::encode(clips);
        EXPECT_EQ(saved.count("\"chords\": " + chords), 2);
        EXPECT_EQ(LibraryJson::encode(LibraryJson::decode(saved)), saved);
    }
    // A value that is no array, even a valid chord on its own, reads as an empty list.
    EXPECT_TRUE(decodeOne(required + R"(, "chords": {"name": "C", "start": 0, "end": 1})").chords.empty());
}

// Each text must end in JsonError, not in a crash or a partial library. Besides broken syntax
// there are bad UTF-8 bytes, a raw tab and lists that hold something other than records. Nesting
// this deep could use up the stack of a parser that calls itself for each level.
TEST(RecordingJson, MalformedText) {
    const QByteArray big(1 << 20, ' ');
    const QByteArray texts[] = {
        "", "   ", "{}", "[", "[{]", "[1]", "[] x", "[],", "nul", "[\"\xff\"]", "[{\"a\xc3\x28\": 1}]",
        QByteArray(100000, '[') + QByteArray(100000, ']'),  // deep nesting: an array of arrays is no record
        "[{" + required + R"(, "x": )" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}",  // unclosed
        "[{" + required + R"(, "title": "a\ud800"})",  // lone surrogate
        "[{" + required + R"(, "title": "tab	inside"})",  // a raw control character
        "[{" + required + R"(, "chords": [{"name": "C",]}])",  // chords are left unread, never unchecked
        big + "[" + big,
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_THROW(LibraryJson::decode(text), JsonError);
    }
    // Deeply nested unknown members are skipped without recursion.
    const QByteArray deep = "[{" + required + R"(, "x": )" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}]";
    // This is the unclosed text from above with its final bracket added, so the failure there
    // comes from the missing bracket and not from the depth.
    EXPECT_EQ(LibraryJson::decode(deep).size(), 1u);
    EXPECT_TRUE(LibraryJson::decode("[]").empty());
}

// JSON cannot write NaN or infinity. Numbers that must be present are saved as 0, and optional
// ones are left out. The clip cannot be compared with its round trip as a whole, because NaN is
// not equal even to itself, so single fields are checked.
TEST(RecordingJson, NumbersThatAreNotFiniteNeverBlockASave) {
    Recording clip = fullClip();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    clip.duration = nan;
    clip.tempo = inf;
    clip.masterPeak = std::numeric_limits<float>::quiet_NaN();
    clip.chords.edit()[0].end = -inf;
    clip.fullTake->firstBeat = nan;
    const Recording read = roundTrip(clip);
    EXPECT_EQ(read.duration, 0);
    EXPECT_EQ(read.tempo, std::nullopt);
    EXPECT_EQ(read.masterPeak, std::nullopt);
    EXPECT_EQ(read.chords[0].end, 0);
    EXPECT_EQ(read.fullTake->firstBeat, std::nullopt);
    EXPECT_EQ(read.title, clip.title);

    // withFiniteNumbers makes the same replacements in memory and names the members it changed. A
    // number inside a chord is reported as chords, and one in the full take with its path.
    const auto [finite, changed] = clip.withFiniteNumbers();
    EXPECT_EQ(roundTrip(finite), read);
    EXPECT_EQ(changed, QStringList({"duration", "tempo", "chords", "masterPeak", "fullTake.firstBeat"}));
    EXPECT_TRUE(fullClip().withFiniteNumbers().second.isEmpty());
}

TEST(RecordingJson, ChordRespelling) {
    Recording clip = plainClip();
    // In E♭ major the roots D♯ and A♯ become E♭ and B♭, while the bass D stays. N, Hm, C/ and C/H
    // cannot be read as a root with an optional bass, so they pass through as they are.
    clip.chords = {{QString::fromUtf16(u"D♯m7"), 0, 1, std::nullopt}, {QString::fromUtf16(u"A♯/D"), 1, 2, std::nullopt},
                   {"N", 2, 3, std::nullopt}, {"Hm", 3, 4, std::nullopt}, {"C/", 4, 5, std::nullopt},
                   {"C/H", 5, 6, std::vector<int>{60}}};
    clip.fullTake = FullTake{};
    clip.fullTake->chords = {{QString::fromUtf16(u"G♯"), 0, 1, std::nullopt}};
    const Recording flat = clip.respellingChords(QString::fromUtf16(u"E♭ major"));
    QStringList names;
    for (const ChordSpan& chord : flat.chords) names << chord.name;
    EXPECT_EQ(names, QStringList({QString::fromUtf16(u"E♭m7"), QString::fromUtf16(u"B♭/D"), "N", "Hm", "C/", "C/H"}));
    EXPECT_EQ(flat.fullTake->chords[0].name, QString::fromUtf16(u"A♭"));
    EXPECT_EQ(flat.chords[5].voicing, clip.chords[5].voicing);
    // Without a key roots take the default names.
    EXPECT_EQ(flat.respellingChords(std::nullopt).chords[0].name, QString::fromUtf16(u"E♭m7"));
    EXPECT_EQ(clip.respellingChords(std::nullopt).fullTake->chords[0].name, QString::fromUtf16(u"A♭"));
}

}  // namespace
}  // namespace kiv
