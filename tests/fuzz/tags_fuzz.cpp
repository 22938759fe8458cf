// Tempo and key tags read with TagLib. The first byte picks the kind of file the rest is taken for.
#include "fuzz_support.h"
#include "library/import/file_labels.h"
#include "platform/files/metadata_tags.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    if (size < 1) return 0;
    static const char* const kinds[] = {"mp3", "wav", "aiff", "m4a", "flac", "ogg"};
    const QString path = fuzz::scratchFile(QString("input.") + kinds[data[0] % std::size(kinds)],
                                           fuzz::bytesOf(data + 1, size - 1));
    (void)readTempoAndKeyItems(path);
    const FileLabels labels = FileLabels::fromTags(path);
    if (labels.bpm && (*labels.bpm < 40 || *labels.bpm > 300)) std::abort();
    return 0;
}
