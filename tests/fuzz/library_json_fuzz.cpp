// library.json as a launch reads it: the records, the title migration and the chord spellings. Any text
// reads or throws JsonError; what reads is written and read back to the same records.
#include "fuzz_support.h"
#include "library/chord_respelling.h"
#include "library/json/json_error.h"
#include "library/library_json.h"
#include "library/library_store.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    std::vector<Recording> clips;
    try {
        clips = LibraryJson::decode(fuzz::bytesOf(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    LibraryStore::migrateDefaultTitles(clips);
    ChordRespeller respeller;
    for (Recording& clip : clips) respeller.respell(clip.chords.edit(), clip.key);
    if (LibraryJson::decode(LibraryJson::encode(clips)) != clips) std::abort();
    return 0;
}
