#pragma once

#include <cstddef>
#include <optional>

namespace kiv {

// The LAME entry points the MP3 encoder calls, loaded at run time and looked up by name. The encoder
// context is opaque to us; every function takes it first.
struct LameLibrary {
    using Context = void*;

    Context (*initialize)() = nullptr;
    int (*setInSampleRate)(Context, int) = nullptr;
    int (*setOutSampleRate)(Context, int) = nullptr;
    int (*setChannels)(Context, int) = nullptr;
    int (*setBitRate)(Context, int) = nullptr;
    int (*setMode)(Context, int) = nullptr;
    int (*setQuality)(Context, int) = nullptr;
    int (*setVBR)(Context, int) = nullptr;
    int (*setVBRTag)(Context, int) = nullptr;
    int (*setAutomaticID3)(Context, int) = nullptr;
    int (*initParams)(Context) = nullptr;
    int (*close)(Context) = nullptr;
    void (*id3Init)(Context) = nullptr;
    void (*id3V24Only)(Context) = nullptr;
    void (*id3Title)(Context, const char*) = nullptr;
    int (*id3Field)(Context, const char*) = nullptr;
    int (*encode)(Context, const float*, const float*, int, unsigned char*, int) = nullptr;
    int (*flush)(Context, unsigned char*, int) = nullptr;
    std::size_t (*id3v2Tag)(Context, unsigned char*, std::size_t) = nullptr;
    std::size_t (*lameTag)(Context, unsigned char*, std::size_t) = nullptr;

    // Whether id3V24Only is LAME's own UTF-8 ID3v2.4 switch. Debian's LAME only has id3tag_v2_only,
    // whose tag is ID3v2.3 in Latin-1; the encoder then writes the ID3v2.4 tag itself.
    bool writesUtf8Id3v24 = false;

    // Opens the library file (a name the dynamic loader searches for, or a path) and looks up every
    // entry point; nothing when the file or any entry point is missing. The handle is never closed.
    static std::optional<LameLibrary> load(const char* fileName);

    // libmp3lame.so.0, loaded once per process on first use; null when it could not be loaded.
    static const LameLibrary* shared();
};

}  // namespace kiv
