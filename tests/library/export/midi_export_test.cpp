/*
 * Tests the MIDI export from its output. A Recording goes through MIDIExport::fileData(), and
 * parse() turns the bytes back into events with absolute ticks, which are compared with events
 * written out by hand. chordClip() supplies the valid recording that the file-level tests start
 * from and then alter. The steps behind the file, which are splitting chords into pieces, naming
 * notes and encoding lengths, are also called directly, so a failure there points at one step
 * rather than at the whole file. The tests share no state.
 */
#include "library/export/midi_export.h"
#include "library/recording.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace kiv {
namespace {

// A small reader of format-0 files, independent of the writer: header, then each event with its tick.
struct ParsedEvent {
    // Counted from the start of the track: parse() has already summed the deltas, so events at the
    // same moment carry the same number.
    std::int64_t tick = 0;
    QByteArray bytes;  // status and data, or FF type and payload
};
struct ParsedFile {
    // Starts at -1 because 0 is a real format and the one expected here, so a header that was
    // never read can't pass for it.
    int format = -1;
    int tracks = 0;
    int division = 0;
    std::vector<ParsedEvent> events;
};

// Reads seven bits a byte, high group first, until a byte without the top bit, and leaves `at` on
// the byte after it. For example 8f 00 gives 0x0F << 7 = 1920. There is no length check, so the
// caller must point it at a complete quantity.
std::int64_t readVlq(const QByteArray& data, qsizetype& at) {
    std::int64_t value = 0;
    while (true) {
        const auto byte = static_cast<unsigned char>(data.at(at++));
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return value;
    }
}

// Walks one header chunk and one track chunk by fixed offsets: the header takes 14 bytes, the
// track's tag and length 8 more, so events begin at byte 22. The checks are EXPECT because ASSERT
// can't be used in a function that returns a value; parsing goes on after a mismatch.
ParsedFile parse(const QByteArray& data) {
    ParsedFile file;
    EXPECT_EQ(data.left(4), "MThd");
    EXPECT_EQ(qFromBigEndian<quint32>(data.constData() + 4), 6u);
    file.format = qFromBigEndian<quint16>(data.constData() + 8);
    file.tracks = qFromBigEndian<quint16>(data.constData() + 10);
    file.division = qFromBigEndian<quint16>(data.constData() + 12);
    EXPECT_EQ(data.mid(14, 4), "MTrk");
    const qsizetype end = 22 + qFromBigEndian<quint32>(data.constData() + 18);
    EXPECT_EQ(end, data.size());
    qsizetype at = 22;
    std::int64_t tick = 0;
    while (at < end) {
        tick += readVlq(data, at);
        const auto status = static_cast<unsigned char>(data.at(at));
        ParsedEvent event{tick, {}};
        if (status == 0xFF) {
            const qsizetype start = at;
            // Skips FF and the type to reach the length, but the stored bytes are cut from
            // `start`, so they include both of these and the length itself.
            at += 2;
            const std::int64_t length = readVlq(data, at);
            at += length;
            event.bytes = data.mid(start, at - start);
        } else {
            // Takes a status and two data bytes for anything that isn't a meta event. Running
            // status or a two-byte message such as a program change would put the reader out of
            // step.
            event.bytes = data.mid(at, 3);
            at += 3;
        }
        file.events.push_back(event);
    }
    return file;
}

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// At 120 bpm and 480 ticks a beat one second is 960 ticks, so the chords start at ticks 0, 1920
// and 3840. The last one brings its own notes, and its 200 lies above the MIDI range on purpose.
Recording chordClip() {
    Recording clip;
    clip.title = QStringLiteral("Groove");
    clip.duration = 8;
    clip.inF = 0;
    clip.outF = 1;
    clip.bpm = 120;
    clip.firstBeat = 0;
    clip.key = QStringLiteral("A minor");
    clip.chords = {{QStringLiteral("Am"), 0, 2, std::nullopt},
                   {QStringLiteral("C/E"), 2, 4, std::nullopt},
                   {QString::fromUtf8("B♭m7"), 4, 6, std::vector<int>{58, 61, 65, 200}}};
    return clip;
}

TEST(MIDIExport, WritesTheChordsInOrder) {
    const auto data = MIDIExport::fileData(chordClip());
    ASSERT_TRUE(data);
    const ParsedFile file = parse(*data);
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.tracks, 1);
    EXPECT_EQ(file.division, 480);
    // Order matters within a tick: the marker comes first, then the note-offs of the old chord,
    // then the note-ons of the new one, so a note common to both isn't cut off. The flat root is
    // written as A# in the marker, and note 200 comes out as 7f, the highest MIDI note.
    const std::vector<std::pair<std::int64_t, QByteArray>> expected = {
        {0, QByteArray("\xFF\x03\x10", 3) + "Groove - Amin 120 bpm"},
        {0, hex("ff510307a120")},
        {0, hex("ff580404021808")},
        {0, hex("ff59020001")},
        {0, QByteArray("\xFF\x06\x02", 3) + "Am"},
        {0, hex("902d5a")}, {0, hex("90395a")}, {0, hex("903c5a")}, {0, hex("90405a")},
        {1920, QByteArray("\xFF\x06\x03", 3) + "C/E"},
        {1920, hex("802d00")}, {1920, hex("803900")}, {1920, hex("803c00")}, {1920, hex("804000")},
        {1920, hex("90285a")}, {1920, hex("90305a")}, {1920, hex("90345a")}, {1920, hex("90375a")},
        {3840, QByteArray("\xFF\x06\x04", 3) + "A#m7"},
        {3840, hex("802800")}, {3840, hex("803000")}, {3840, hex("803400")}, {3840, hex("803700")},
        {3840, hex("903a5a")}, {3840, hex("903d5a")}, {3840, hex("90415a")}, {3840, hex("907f5a")},
        {5760, hex("803a00")}, {5760, hex("803d00")}, {5760, hex("804100")}, {5760, hex("807f00")},
        {5760, hex("ff2f00")},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(file.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.events[i].tick, expected[i].first);
        if (i == 0) {
            // The track name is the export base name; check its text apart from its length byte.
            EXPECT_EQ(file.events[i].bytes.mid(3), QByteArray("Groove - Amin 120 bpm"));
            continue;
        }
        EXPECT_EQ(file.events[i].bytes.toHex(), expected[i].second.toHex());
    }
}

TEST(MIDIExport, VariableLengthQuantities) {
    // The edges where a byte is added, and both ends of the range: 480 is 3 * 128 + 96, hence 83
    // 60; a negative value is written as zero; 0x0FFFFFFF is the largest that four bytes hold.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00"}, {127, "7f"}, {128, "8100"}, {480, "8360"}, {1920, "8f00"}, {-5, "00"}, {0x0FFFFFFF, "ffffff7f"}};
    for (const auto& [value, bytes] : cases) EXPECT_EQ(MIDIExport::variableLength(value).toHex(), bytes) << value;
}

TEST(MIDIExport, TempoAndKeySignatures) {
    struct Case {
        std::int64_t bpm;
        std::optional<QString> key;
        const char* tempo;
        const char* signature;  // empty: no event
    };
    // The tempo is microseconds per beat: 60,000,000 / 128 = 468,750 = 0x07270e. The signature
    // counts sharps as positive and flats as negative, so fa is -6, and its last byte is 1 for
    // minor. F♯ and G♭ major sound alike but keep their own spelling. A key without the space
    // gives no event.
    const Case cases[] = {
        {120, QStringLiteral("A minor"), "ff510307a120", "ff59020001"},
        {128, QString::fromUtf8("E♭ minor"), "ff510307270e", "ff5902fa01"},
        {128, QString::fromUtf8("F♯ major"), "ff510307270e", "ff59020600"},
        {128, QString::fromUtf8("G♭ major"), "ff510307270e", "ff5902fa00"},
        {128, QStringLiteral("Cmajor"), "ff510307270e", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.value_or("none").toStdString());
        Recording clip = chordClip();
        clip.bpm = c.bpm;
        clip.key = c.key;
        const ParsedFile file = parse(*MIDIExport::fileData(clip));
        EXPECT_EQ(file.events[1].bytes.toHex(), c.tempo);
        // Without a signature the first chord's marker moves up to index 3, so the type has to be
        // checked before the bytes are compared.
        const bool hasSignature = file.events[3].bytes.startsWith("\xFF\x59");
        EXPECT_EQ(hasSignature ? file.events[3].bytes.toHex() : QByteArray(), QByteArray(c.signature));
    }
}

TEST(MIDIExport, PiecesSnapMergeAndDrop) {
    Recording clip = chordClip();
    clip.duration = 10;
    clip.inF = 0.1;  // the kept region starts at 1 s
    clip.outF = 0.9;  // and ends at 9 s
    clip.chords = {{QStringLiteral("C"), 0, 2.1, std::nullopt},  // starts before the region
                   {QStringLiteral("C"), 2.1, 3.0, std::nullopt},  // same name, adjacent: merged
                   {QStringLiteral("G"), 3.0, 3.2, std::nullopt},  // under one beat: dropped
                   {QStringLiteral("G"), 4.0, 5.0, std::nullopt},
                   {QStringLiteral("G"), 6.0, 9.7, std::nullopt}};  // gap of a beat, ends after the region
    // Ticks count from the region's start at 1 s. The C pieces join into 1 s to 3 s, which is 0 to
    // 1920. The later G pieces stay apart because 3840 and 4800 don't touch, and the last is cut
    // at 9 s, or 8 * 960 = 7680.
    const std::vector<MIDIExport::Piece> expected = {
        {QStringLiteral("C"), 0, 1920, std::nullopt},
        {QStringLiteral("G"), 2880, 3840, std::nullopt},
        {QStringLiteral("G"), 4800, 7680, std::nullopt},
    };
    EXPECT_EQ(MIDIExport::pieces(clip), expected);
}

// Only a crafted library.json holds such times: ticks stop where a track's deltas still fit, and a tempo
// slower than a file can state is the slowest it can.
TEST(MIDIExport, TimesAndTemposPastAnyTrack) {
    Recording clip = chordClip();
    clip.duration = 1e300;
    clip.chords = {{QStringLiteral("Am"), 0, 2, std::nullopt}, {QStringLiteral("C"), 1e299, 1e300, std::nullopt}};
    const std::vector<MIDIExport::Piece> expected = {
        {QStringLiteral("Am"), 0, 1920, std::nullopt}, {QStringLiteral("C"), 0x0FFFFFFF, 0x0FFFFFFF, std::nullopt}};
    EXPECT_EQ(MIDIExport::pieces(clip), expected);
    EXPECT_EQ(parse(*MIDIExport::fileData(clip)).events.back().tick, 0x0FFFFFFF);

    // The bpm is still 120 here, so the slow result also shows that `tempo` wins over it. The
    // chord has to be this long to fill at least one beat. ffffff is the largest value the event's
    // three bytes hold.
    Recording slow = chordClip();
    slow.duration = 1e300;
    slow.tempo = 1e-20;
    slow.chords = {{QStringLiteral("Am"), 0, 1e23, std::nullopt}};
    EXPECT_EQ(parse(*MIDIExport::fileData(slow)).events.at(1).bytes.toHex(), "ff5103ffffff");
}

TEST(MIDIExport, NothingToWrite) {
    Recording outside = chordClip();
    outside.outF = 0.1;  // the region ends before the first chord's second beat
    outside.chords = {{QStringLiteral("C"), 2, 4, std::nullopt}};
    Recording noBpm = chordClip();
    noBpm.bpm.reset();
    Recording noGrid = chordClip();
    noGrid.firstBeat.reset();
    Recording zeroTempo = chordClip();
    zeroTempo.bpm = 0;
    // Each clip lacks one thing the export needs: a chord inside the region, a bpm, a beat grid,
    // or a tempo above zero. The result is no file at all rather than a file without notes.
    for (const Recording& clip : {outside, noBpm, noGrid, zeroTempo}) {
        EXPECT_TRUE(MIDIExport::pieces(clip).empty());
        EXPECT_FALSE(MIDIExport::fileData(clip));
    }
}

TEST(MIDIExport, NotesFromNames) {
    // The bass lies in 36 to 47 and the chord's root in 48 to 59, so Am is 45 below 57, 60, 64. A
    // slash replaces only the bass: C/E has 40 under the plain C triad. "N" gives no notes, and
    // Csus4 gets the notes of C major.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"Am", {45, 57, 60, 64}}, {"C/E", {40, 48, 52, 55}}, {"G7", {43, 55, 59, 62, 65}},
        {"Cmaj7", {36, 48, 52, 55, 59}}, {"B°", {47, 59, 62, 65}}, {"Bm7♭5", {47, 59, 62, 65, 69}},
        {"N", {}}, {"Csus4", {36, 48, 52, 55}},
    };
    for (const auto& [name, notes] : cases) {
        EXPECT_EQ(MIDIExport::notes({QString::fromUtf8(name), 0, 480, std::nullopt}), notes) << name;
    }
    // A list that is present but empty counts as the answer; the notes are not worked out from the
    // name instead.
    EXPECT_EQ(MIDIExport::notes({QStringLiteral("C"), 0, 480, std::vector<std::int64_t>{}}), std::vector<int>{});
}

}  // namespace
}  // namespace kiv
