// The settings file: any text gives a store whose values read back as their own type or as absent.
#include "fuzz_support.h"
#include "platform/core/user_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kiv::UserDefaults defaults(kiv::fuzz::scratchFile("defaults.json", kiv::fuzz::bytesOf(data, size)));
    for (const QString& key : {QString("a"), QString("b"), QString("data"), QString()}) {
        if (!defaults.contains(key)) continue;
        (void)defaults.boolValue(key);
        (void)defaults.number(key);
        (void)defaults.string(key);
        (void)defaults.array(key);
        (void)defaults.data(key);
    }
    return 0;
}
