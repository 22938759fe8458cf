// library.json large enough to be read in pieces on several threads: the input, padded, is every
// element of a 3 MB array. The pieces must read exactly what the input alone reads, and fail where it
// fails.
#include "fuzz_support.h"
#include "library/json/json_error.h"
#include "library/library_json.h"

#include <cstdlib>
#include <optional>

namespace {

constexpr qsizetype elementBytes = 8192;
constexpr int copies = 384;

std::optional<std::vector<kiv::Recording>> decoded(const QByteArray& text) {
    try {
        return kiv::LibraryJson::decode(text);
    } catch (const kiv::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(elementBytes)) return 0;
    const QByteArray element = kiv::fuzz::bytesOf(data, size).leftJustified(elementBytes, ' ');
    const auto alone = decoded("[\n  " + element + "\n]");
    if (alone && alone->empty()) return 0;  // nothing, repeated, is no array
    QByteArray text = "[\n  " + element;
    for (int i = 1; i < copies; ++i) text += ",\n  " + element;
    text += "\n]";
    const auto all = decoded(text);
    if (alone.has_value() != all.has_value()) std::abort();
    if (!alone) return 0;
    if (all->size() != alone->size() * copies) std::abort();
    for (std::size_t i = 0; i < all->size(); ++i)
        if ((*all)[i] != (*alone)[i % alone->size()]) std::abort();
    return 0;
}
