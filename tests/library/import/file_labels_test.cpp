/*
 * Checks how a musical key and a tempo are gathered from a file's name, its tags, a CAF info
 * dictionary and the acid chunk of a WAV. The binary files are assembled byte by byte with small
 * helpers, and the tagged ones are made with ffmpeg and then edited through TagLib. Each source is
 * tested alone where it has its own function, and read is tested for the order among them: values
 * found inside the file replace those from its name, while a tempo guess from the name is kept
 * beside them.
 */
#include "library/import/file_labels.h"

#include "audio_fixtures.h"
#include "support/temp_home.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <cstring>

namespace kiv {

// Prints the fields when an expectation fails, with "-" for a missing value. It must stay outside
// the unnamed namespace: gtest finds it through the namespace of its argument, and that lookup
// does not see into an unnamed one.
void PrintTo(const FileLabels& l, std::ostream* out) {
    *out << "{key " << l.key.value_or("-").toStdString() << ", bpm " << (l.bpm ? std::to_string(*l.bpm) : "-")
         << ", either " << l.keyEitherMode << ", guess " << (l.bpmGuess ? std::to_string(*l.bpmGuess) : "-") << "}";
}

namespace {

using test::ScratchDir;

// The order is key, marked tempo, either mode, guess. A number written with "bpm" is a tempo,
// while a bare number is only a guess.
FileLabels labels(std::optional<QString> key, std::optional<std::int64_t> bpm, bool either,
                  std::optional<std::int64_t> guess) {
    return {std::move(key), bpm, either, guess};
}

TEST(FileLabels, FromName) {
    struct Case {
        QString name;
        FileLabels expected;
    };
    // A bare note counts as a key in the cases where a number stands before it; it is then given
    // as major with the either flag set, as in "Beat 95 - F". Without a number, "drums_F" yields
    // nothing. Numbers out of range are dropped (45, 400), as are those run into other text, such
    // as "1.120bpm" and "120bpms".
    const Case cases[] = {
        {"Loop_Cmin_90", labels("C minor", std::nullopt, false, 90)},
        {"Beat 95 - F", labels("F major", std::nullopt, true, 95)},
        {"drums_F", labels(std::nullopt, std::nullopt, false, std::nullopt)},
        {"Song 128 BPM Eb minor", labels("E♭ minor", 128, false, std::nullopt)},
        {"Song 400bpm", labels(std::nullopt, std::nullopt, false, std::nullopt)},
        {"Song_45", labels(std::nullopt, std::nullopt, false, std::nullopt)},
        {"loop_Am_120bpm", labels("A minor", 120, false, std::nullopt)},
        {"Loop Am 120", labels(std::nullopt, std::nullopt, false, 120)},  // a blank does not end a bare "m" key
        {"Loop_Am_120", labels("A minor", std::nullopt, false, 120)},
        {"pad F#maj 100", labels("F♯ major", std::nullopt, false, 100)},
        {"pad_100_Gb", labels("F♯ major", std::nullopt, true, 100)},
        {"pad 100 Cb", labels("B major", std::nullopt, true, 100)},
        {"pad-100-B#", labels("C major", std::nullopt, true, 100)},
        {"vox-B♭m-140BPM", labels("B♭ minor", 140, false, std::nullopt)},
        {"1.120bpm", labels(std::nullopt, std::nullopt, false, std::nullopt)},
        {"120bpms", labels(std::nullopt, std::nullopt, false, std::nullopt)},
        {"Amazing 100", labels(std::nullopt, std::nullopt, false, 100)},
        {"xAminor 90", labels(std::nullopt, std::nullopt, false, 90)},
        {"take (90) E", labels("E major", std::nullopt, true, 90)},
        {"", labels(std::nullopt, std::nullopt, false, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Spellings are unified on the way: Gb becomes F♯, Cb becomes B and B# becomes C, while E♭
        // and B♭ stay flats.
        EXPECT_EQ(FileLabels::fromName(c.name), c.expected);
    }
}

TEST(FileLabels, KeyFromTag) {
    struct Case {
        QString tag;
        std::optional<QString> key;
    };
    // Letter case carries meaning in short forms: "AM" is major and "Am" minor, and a small second
    // b is a flat while a capital one is not. Written-out modes match in any case. The whole tag
    // must be a key apart from blanks around it, so "Am7" gives nothing.
    const Case cases[] = {
        {"  f#m ", "F♯ minor"}, {"AM", "A major"},      {"Am", "A minor"},      {"8A", std::nullopt},
        {"Bb", "B♭ major"},     {"bb", "B♭ major"},     {"BB", "B major"},      {"C MINOR", "C minor"},
        {"D_min", "D minor"},   {"G maj", "G major"},   {"E♭ minor", "E♭ minor"}, {"H", std::nullopt},
        {"Am7", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        EXPECT_EQ(FileLabels::keyFromTag(c.tag), c.key);
    }
}

TEST(FileLabels, FirstMatchGroupsLeavesOutUnmatchedGroups) {
    // The pattern may match anywhere in the text. The optional middle group takes no part and is
    // left out, so "b" comes second although it is group 3: positions in the list are not group
    // numbers.
    EXPECT_EQ(firstMatchGroups("(a)(x)?(b)", "zab"), (QStringList{"a", "b"}));
    // An invalid pattern gives the same empty result as one that does not match.
    EXPECT_EQ(firstMatchGroups("(a", "a"), std::nullopt);
    EXPECT_EQ(firstMatchGroups("q", "a"), std::nullopt);
}

// Builds one RIFF chunk: a four-byte id, a little-endian size and the payload. An odd payload gets
// a padding byte that the size does not count, so 3 bytes are stored as size 3 but occupy 12 bytes
// with the header. The id "odd" works because its terminating zero is the fourth byte.
QByteArray chunk(const char* id, const QByteArray& payload) {
    QByteArray bytes(id, 4);
    char size[4];
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), size);
    bytes.append(size, 4).append(payload);
    if (payload.size() % 2) bytes.append('\0');
    return bytes;
}

// The tempo is a 32-bit float in little-endian order at offset 20, so it needs a payload of at
// least 24 bytes. A shorter one stays all zero, which serves the case of a chunk too small to hold
// a tempo.
QByteArray acidPayload(float tempo, int size = 24) {
    QByteArray payload(size, '\0');
    if (size >= 24) {
        quint32 bits = 0;
        std::memcpy(&bits, &tempo, 4);
        qToLittleEndian<quint32>(bits, payload.data() + 20);
    }
    return payload;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(FileLabels, AcidTempo) {
    ScratchDir dir;
    struct Case {
        const char* name;
        QByteArray chunks;
        std::optional<std::int64_t> tempo;
    };
    const QByteArray fmt = chunk("fmt ", QByteArray(16, '\1'));
    // Tempos are rounded to the nearest whole number, so 127.5 gives 128 and 127.49 gives 127. In
    // "c.WAVE" the reader must step over the padding byte to reach the acid chunk, and in "d.wav"
    // it passes a chunk that is too short and uses the next. "g.aiff" has sound content but the
    // wrong extension. "h.wav" keeps 8 header and 12 payload bytes, so it ends before the tempo.
    const Case cases[] = {
        {"a.wav", fmt + chunk("acid", acidPayload(127.5f)), 128},
        {"b.wav", fmt + chunk("acid", acidPayload(127.49f)), 127},
        {"c.WAVE", chunk("odd", QByteArray(3, 'x')) + chunk("acid", acidPayload(90)), 90},
        {"d.wav", chunk("acid", acidPayload(0, 20)) + chunk("acid", acidPayload(99)), 99},
        {"e.wav", chunk("acid", acidPayload(301)), std::nullopt},
        {"f.wav", chunk("acid", acidPayload(std::numeric_limits<float>::infinity())), std::nullopt},
        {"g.aiff", chunk("acid", acidPayload(120)), std::nullopt},
        {"h.wav", chunk("acid", acidPayload(120)).left(20), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size in the RIFF header is far larger than the file, and the chunks must be found
        // all the same.
        writeBytes(dir.file(c.name), "RIFF\xff\xff\xff\xffWAVE" + c.chunks);
        EXPECT_EQ(FileLabels::acidTempo(dir.file(c.name)), c.tempo);
    }
    writeBytes(dir.file("not-riff.wav"), "RIFX");
    EXPECT_EQ(FileLabels::acidTempo(dir.file("not-riff.wav")), std::nullopt);
    EXPECT_EQ(FileLabels::acidTempo(dir.file("missing.wav")), std::nullopt);
    // 64 headers at most: an acid chunk after 64 others is not found.
    QByteArray many;
    for (int i = 0; i < 64; ++i) many += chunk("junk", "ab");
    writeBytes(dir.file("far.wav"), "RIFF\0\0\0\0WAVE" + many + chunk("acid", acidPayload(120)));
    EXPECT_EQ(FileLabels::acidTempo(dir.file("far.wav")), std::nullopt);
}

// CAF numbers are big-endian. After the 8-byte file header comes the "info" chunk with a 64-bit
// size, and its payload is a 32-bit entry count followed by keys and values that each end in a
// zero byte.
QByteArray cafWithInfo(const QList<std::pair<QByteArray, QByteArray>>& entries) {
    QByteArray payload(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(entries.size()), payload.data());
    for (const auto& [key, value] : entries) payload += key + '\0' + value + '\0';
    QByteArray file("caff\0\1\0\0", 8);
    char size[8];
    qToBigEndian<qint64>(payload.size(), size);
    return file + "info" + QByteArray(size, 8) + payload;
}

TEST(FileLabels, InfoDictionary) {
    ScratchDir dir;
    writeBytes(dir.file("loop_C_90bpm.caf"), cafWithInfo({{"key signature", "Am"}, {"tempo", "121.6"}}));
    // Both values from the dictionary win over the name: Am replaces C, and 121.6, rounded to 122,
    // replaces 90.
    EXPECT_EQ(FileLabels::read(dir.file("loop_C_90bpm.caf")), labels("A minor", 122, false, std::nullopt));
    // The tempo text must be a number and nothing else: a leading blank is enough to reject it,
    // and so is the trailing unit in the next file.
    writeBytes(dir.file("b.caf"), cafWithInfo({{"tempo", " 120"}}));
    EXPECT_EQ(FileLabels::fromInfoDictionary(dir.file("b.caf")), FileLabels{});
    writeBytes(dir.file("c.caf"), cafWithInfo({{"tempo", "120 bpm"}, {"key signature", "x"}}));
    EXPECT_EQ(FileLabels::fromInfoDictionary(dir.file("c.caf")), FileLabels{});
    QByteArray truncated = cafWithInfo({{"key signature", "Am"}});
    // The last three bytes are the value "Am" and its zero byte, so the chunk claims more than the
    // file holds.
    writeBytes(dir.file("d.caf"), truncated.left(truncated.size() - 3));
    EXPECT_EQ(FileLabels::fromInfoDictionary(dir.file("d.caf")), FileLabels{});
}

void sineWav(const QString& path, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    test::writeAudio(path, format, 44100, 2, 4410, [](long i, int) { return 0.3f * std::sin(i * 0.05f); });
}

TEST(FileLabels, TagsOfMp3Flac4AndM4a) {
    ScratchDir dir;
    sineWav(dir.file("src.wav"));
    // MP3 with ID3v2: TBPM as text "120.0", TKEY with blanks.
    test::runTool("ffmpeg", {"-v", "error", "-y", "-i", dir.file("src.wav"), dir.file("Song_Dm_90.mp3")});
    {
        TagLib::MPEG::File file(QFile::encodeName(dir.file("Song_Dm_90.mp3")).constData());
        auto* tag = file.ID3v2Tag(true);
        for (const auto& [id, text] : {std::pair{"TBPM", "120.0"}, std::pair{"TKEY", " f#m "}}) {
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
            frame->setText(text);
            // The tag owns the frame from here on, so it must not be deleted by the test.
            tag->addFrame(frame);
        }
        // The enclosing block ends right after the save, which closes the TagLib file before the
        // labels are read.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    EXPECT_EQ(FileLabels::read(dir.file("Song_Dm_90.mp3")), labels("F♯ minor", 120, false, 90));

    // FLAC with Xiph comments: a tempo out of range is passed over, the next one counts.
    test::runTool("ffmpeg", {"-v", "error", "-y", "-i", dir.file("src.wav"), dir.file("b.flac")});
    {
        TagLib::FLAC::File file(QFile::encodeName(dir.file("b.flac")).constData());
        auto* comment = file.xiphComment(true);
        comment->addField("BPM", "999");
        // Passing false keeps the 999 beside the new value. By default addField replaces the
        // earlier field, and the out-of-range tempo would no longer be there to pass over.
        comment->addField("BPM", "99.9", false);
        comment->addField("INITIALKEY", "Ebm");
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(FileLabels::fromTags(dir.file("b.flac")), labels("E♭ minor", 100, false, std::nullopt));

    // M4A: a number tempo counts by its integer value.
    test::runTool("ffmpeg", {"-v", "error", "-y", "-i", dir.file("src.wav"), "-c:a", "aac", dir.file("c.m4a")});
    {
        TagLib::MP4::File file(QFile::encodeName(dir.file("c.m4a")).constData());
        file.tag()->setItem("tmpo", TagLib::MP4::Item(99));
        file.tag()->setItem("----:com.apple.iTunes:initialkey", TagLib::MP4::Item(TagLib::StringList("G")));
        ASSERT_TRUE(file.save());
    }
    // A lone "G" in a tag means G major without the either flag, unlike a bare note in a file
    // name.
    EXPECT_EQ(FileLabels::fromTags(dir.file("c.m4a")), labels("G major", 99, false, std::nullopt));
}

TEST(FileLabels, HugeTagIsPassedOver) {
    ScratchDir dir;
    sineWav(dir.file("src.wav"));
    test::runTool("ffmpeg", {"-v", "error", "-y", "-i", dir.file("src.wav"), dir.file("big.mp3")});
    {
        TagLib::MPEG::File file(QFile::encodeName(dir.file("big.mp3")).constData());
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TKEY", TagLib::String::UTF8);
        // One million and some characters (1 << 20) of key text. The name "big" offers neither key
        // nor tempo, so the labels must come back empty.
        frame->setText(TagLib::String(std::string(1 << 20, 'A')));
        file.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    EXPECT_EQ(FileLabels::read(dir.file("big.mp3")), FileLabels{});
}

TEST(FileLabels, WavSourcesInOrder) {
    ScratchDir dir;
    // No tags: the acid chunk's tempo wins over the name's; the name's key and guess stay.
    sineWav(dir.file("plain.wav"));
    QFile file(dir.file("plain.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The chunk is appended after the audio without updating the size in the RIFF header, so the
    // reader has to look past the declared end.
    QByteArray bytes = file.readAll() + chunk("acid", acidPayload(87));
    file.close();
    writeBytes(dir.file("Loop_Am_120bpm.wav"), bytes);
    EXPECT_EQ(FileLabels::read(dir.file("Loop_Am_120bpm.wav")), labels("A minor", 87, false, std::nullopt));
    writeBytes(dir.file("Beat 95 - F.wav"), bytes);
    // The bare 95 was only a guess and stays one, next to the 87 from the chunk. In the name
    // before, 120 was marked as bpm, so it was replaced and left no guess.
    EXPECT_EQ(FileLabels::read(dir.file("Beat 95 - F.wav")), labels("F major", 87, true, 95));
}

}  // namespace
}  // namespace kiv
