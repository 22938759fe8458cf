/*
 * Binds the MP3 encoder library at run time, so the program starts without it. Loading opens the
 * library and fills a table of function pointers by symbol name; the table is handed out only when
 * every lookup has succeeded. The shared instance keeps the result of its first attempt, a failure
 * included, for the rest of the process.
 */
#include "platform/files/lame_library.h"

#include <dlfcn.h>

namespace kiv {

namespace {

// The cast trusts the member's declared type: a signature that differs from the library's compiles
// and goes wrong only when called.
template <typename Function>
bool lookUp(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

// Tries the UTF-8 switch first and falls back to the older one in the same pointer; the flag
// records which was found.
bool lookUpId3Version(void* handle, LameLibrary& lame) {
    lame.writesUtf8Id3v24 = lookUp(handle, "id3tag_v2_4_UTF8_only", lame.id3V24Only);
    return lame.writesUtf8Id3v24 || lookUp(handle, "id3tag_v2_only", lame.id3V24Only);
}

}  // namespace

std::optional<LameLibrary> LameLibrary::load(const char* fileName) {
    // RTLD_LOCAL keeps the library's symbols from serving other libraries' lookups.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    LameLibrary lame;
    const bool complete = lookUp(handle, "lame_init", lame.initialize) &&
        lookUp(handle, "lame_set_in_samplerate", lame.setInSampleRate) &&
        lookUp(handle, "lame_set_out_samplerate", lame.setOutSampleRate) &&
        lookUp(handle, "lame_set_num_channels", lame.setChannels) &&
        lookUp(handle, "lame_set_brate", lame.setBitRate) && lookUp(handle, "lame_set_mode", lame.setMode) &&
        lookUp(handle, "lame_set_quality", lame.setQuality) && lookUp(handle, "lame_set_VBR", lame.setVBR) &&
        lookUp(handle, "lame_set_bWriteVbrTag", lame.setVBRTag) &&
        lookUp(handle, "lame_set_write_id3tag_automatic", lame.setAutomaticID3) &&
        lookUp(handle, "lame_init_params", lame.initParams) && lookUp(handle, "lame_close", lame.close) &&
        lookUp(handle, "id3tag_init", lame.id3Init) && lookUpId3Version(handle, lame) &&
        lookUp(handle, "id3tag_set_title", lame.id3Title) &&
        lookUp(handle, "id3tag_set_fieldvalue", lame.id3Field) &&
        lookUp(handle, "lame_encode_buffer_ieee_float", lame.encode) &&
        lookUp(handle, "lame_encode_flush", lame.flush) && lookUp(handle, "lame_get_id3v2_tag", lame.id3v2Tag) &&
        lookUp(handle, "lame_get_lametag_frame", lame.lameTag);
    // A library that lacks an entry point stays loaded but unused; unloading it could run its
    // destructors under a caller that already holds one of its pointers.
    if (!complete) return std::nullopt;
    return lame;
}

const LameLibrary* LameLibrary::shared() {
    static const std::optional<LameLibrary> library = load("libmp3lame.so.0");
    return library ? &*library : nullptr;
}

}  // namespace kiv
