/*
 * These tests pin down how a CaptureError turns into text, and how an exception is sorted into a
 * category and an optional code. Each works through a table and traces the row's text or category,
 * so a failed expectation says which row broke. The category hangs on the exact step string, so
 * rewording a step where it is thrown moves its failures elsewhere.
 */
#include "diagnostics/capture_error.h"
#include "diagnostics/failure_step.h"
#include "diagnostics/platform_error.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Puts the first character in the highest byte: 'fmt?' is 0x666D743F, which is 1718449215. Each
// char passes through uint8_t first, so a negative one cannot sign-extend over the bytes above it.
constexpr std::int32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::int32_t>((std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
                                     (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d)));
}

TEST(CaptureError, Description) {
    struct Case {
        CaptureError error;
        QString text;
    };
    // The four letters are quoted only when all four bytes are printable: spaces count, but a
    // single 0x1f or 0x7f drops them. A status of 0 is still shown, since only an absent one is
    // left out, and an empty detail still brings its colon.
    const Case cases[] = {
        {{"AudioDeviceStart"}, "AudioDeviceStart failed"},
        {{"AudioDeviceStart", -50}, "AudioDeviceStart failed (OSStatus -50)"},
        {{"AudioDeviceStart", 0}, "AudioDeviceStart failed (OSStatus 0)"},
        {{"tap format", fourCC('f', 'm', 't', '?')}, "tap format failed (OSStatus 1718449215 'fmt?')"},
        {{"x", fourCC(' ', 'a', 'b', ' ')}, "x failed (OSStatus 543253024 ' ab ')"},
        {{"x", fourCC('a', 'b', 'c', '\x1f')}, "x failed (OSStatus 1633837855)"},
        {{"x", fourCC('a', 'b', 'c', '\x7f')}, "x failed (OSStatus 1633837951)"},
        {{"crop buffer", -50, "3 frames"}, "crop buffer failed (OSStatus -50): 3 frames"},
        {{"AVAudioPCMBuffer", std::nullopt, ""}, "AVAudioPCMBuffer failed: "},
        {{"sf_open", std::nullopt, "No such file"}, "sf_open failed: No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.toStdString().c_str());
    }
}

TEST(FailureStep, SortsErrorsIntoCategories) {
    struct Case {
        std::exception_ptr error;
        FailureStep expected;
    };
    // Matching is case-sensitive, so "audiodevicestart" lands in "other" but keeps its code. A
    // platform error outside the file and errno domains goes there too, with a wide code cut to
    // its low 32 bits: 0x1'0000'0005 gives 5.
    const Case cases[] = {
        {std::make_exception_ptr(CaptureError("AudioHardwareCreateProcessTap", 7)), {"tap", 7}},
        {std::make_exception_ptr(CaptureError("app processes")), {"tap", std::nullopt}},
        {std::make_exception_ptr(CaptureError("own process object")), {"tap", std::nullopt}},
        {std::make_exception_ptr(CaptureError("AudioHardwareCreateAggregateDevice", -1)), {"aggregate", -1}},
        {std::make_exception_ptr(CaptureError("stereo pair")), {"format", std::nullopt}},
        {std::make_exception_ptr(CaptureError("tap format", 3)), {"format", 3}},
        {std::make_exception_ptr(CaptureError("AudioDeviceCreateIOProcIDWithBlock")), {"ioproc", std::nullopt}},
        {std::make_exception_ptr(CaptureError("AudioDeviceStart", 1)), {"start", 1}},
        {std::make_exception_ptr(CaptureError("audiodevicestart", 1)), {"other", 1}},
        {std::make_exception_ptr(CaptureError("crop buffer", 9)), {"other", 9}},
        {std::make_exception_ptr(PlatformError(PlatformError::fileDomain, 4)), {"file", 4}},
        {std::make_exception_ptr(PlatformError(PlatformError::errnoDomain, 28)), {"file", 28}},
        {std::make_exception_ptr(PlatformError("pulse", 0x1'0000'0005LL)), {"other", 5}},
        {std::make_exception_ptr(std::runtime_error("boom")), {"other", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.category.toStdString());
        EXPECT_EQ(failureStep(c.error), c.expected);
    }
}

}  // namespace
}  // namespace kiv
