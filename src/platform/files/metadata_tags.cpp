/*
 * Collects tempo and key entries from an audio file's tags into one flat list. TagLib picks the
 * file class, and that class decides which tag readers run; each appends to the same list under
 * identifiers that don't depend on the field's spelling. Values are passed on as found, without
 * parsing the texts or merging duplicates.
 */
#include "platform/files/metadata_tags.h"

#include <QFile>

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace kiv {
namespace {

// Values longer than this are not tempo or key texts; they are passed over unread.
constexpr unsigned maxTextLength = 256;

QString qText(const TagLib::String& text) {
    return QString::fromStdWString(text.toWString());
}

// A tag may hold several frames with one id, and each becomes its own item, tempo before key.
void addId3(const TagLib::ID3v2::Tag* tag, std::vector<MetadataItem>& items) {
    if (!tag) return;
    for (const char* id : {"TBPM", "TKEY"}) {
        const auto& frames = tag->frameListMap()[id];
        for (const TagLib::ID3v2::Frame* frame : frames) {
            const TagLib::String text = frame->toString();
            if (text.size() <= maxTextLength) items.push_back({QString("id3/") + id, std::nullopt, qText(text)});
        }
    }
}

// Two spellings share each identifier, so a file with both BPM and TEMPO yields two tempo items,
// BPM's first. The names are in upper case because TagLib stores the field names that way.
void addXiph(const TagLib::Ogg::XiphComment* comment, std::vector<MetadataItem>& items) {
    if (!comment) return;
    const auto& fields = comment->fieldListMap();
    const struct {
        const char* field;
        const char* identifier;
    } names[] = {{"BPM", "xiph/beatsPerMin"}, {"TEMPO", "xiph/beatsPerMin"}, {"INITIALKEY", "xiph/initialkey"},
                 {"KEY", "xiph/initialkey"}};
    for (const auto& name : names) {
        const auto found = fields.find(name.field);
        if (found == fields.end()) continue;
        for (const TagLib::String& value : found->second)
            if (value.size() <= maxTextLength) items.push_back({name.identifier, std::nullopt, qText(value)});
    }
}

// The tempo atom is an integer and becomes a number item, 128 giving 128.0, while the key is
// free-form text and can hold several values.
void addMp4(const TagLib::MP4::Tag* tag, std::vector<MetadataItem>& items) {
    if (!tag) return;
    const auto& map = tag->itemMap();
    if (const auto tempo = map.find("tmpo"); tempo != map.end() && tempo->second.isValid())
        items.push_back({"itsk/tmpo", static_cast<double>(tempo->second.toInt()), std::nullopt});
    for (const char* name : {"----:com.apple.iTunes:initialkey", "----:com.apple.iTunes:KEY"}) {
        const auto key = map.find(name);
        if (key == map.end() || !key->second.isValid()) continue;
        for (const TagLib::String& value : key->second.toStringList())
            if (value.size() <= maxTextLength) items.push_back({"iTunes/initialkey", std::nullopt, qText(value)});
    }
}

}  // namespace

std::vector<MetadataItem> readTempoAndKeyItems(const QString& path) {
    std::vector<MetadataItem> items;
    const QByteArray name = QFile::encodeName(path);
    // The false skips reading the audio properties, which aren't needed for tags.
    TagLib::FileRef reference(name.constData(), false);
    TagLib::File* file = reference.file();
    // An unreadable file gives the same empty list as one without tags, so callers can't tell the
    // two apart.
    if (!file || !file->isValid()) return items;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        addId3(mpeg->ID3v2Tag(), items);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        addId3(wav->ID3v2Tag(), items);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        addId3(aiff->tag(), items);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        addMp4(mp4->tag(), items);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        // FLAC files can carry both kinds of tag; the Xiph items come first. Either pointer may be
        // null, which the readers accept.
        addXiph(flac->xiphComment(), items);
        addId3(flac->ID3v2Tag(), items);
    } else if (auto* ogg = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        addXiph(ogg->tag(), items);
    }
    return items;
}

}  // namespace kiv
