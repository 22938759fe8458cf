// stats.json of the usage counts: what reads is written and read back to the same state.
#include "diagnostics/usage/usage_state.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto state = kiv::UsageState::decode(kiv::fuzz::bytesOf(data, size));
    if (state && kiv::UsageState::decode(state->encode()) != state) std::abort();
    return 0;
}
