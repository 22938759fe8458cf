// What an imported file states about itself in its own chunks: a CAF file's info dictionary and a WAV
// file's acid chunk, read from the input as either file.
#include "fuzz_support.h"
#include "library/import/caf_info_dictionary.h"
#include "library/import/file_labels.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    (void)readCafInfoDictionary(fuzz::scratchFile("input.caf", bytes));
    const FileLabels info = FileLabels::fromInfoDictionary(fuzz::scratchFile("input.caf", bytes));
    if (info.bpm && (*info.bpm < 40 || *info.bpm > 300)) std::abort();
    const auto tempo = FileLabels::acidTempo(fuzz::scratchFile("input.wav", bytes));
    if (tempo && (*tempo < 40 || *tempo > 300)) std::abort();
    return 0;
}
