/*
 * Checks the guard that runs a callable under a step name: an AudioEngineException comes out as a
 * CaptureError naming the step, while other exceptions keep their type.
 */
#include "audio/exception_guard.h"
#include "diagnostics/capture_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kiv {
namespace {

struct Case {
    std::optional<AudioEngineException> thrown;
    QString text;  // empty: nothing thrown
};

TEST(ExceptionGuard, TurnsAnEngineFailureIntoACaptureError) {
    const Case cases[] = {
        {AudioEngineException("com.example.Engine", QString("node not attached")), "connect failed: node not attached"},
        {AudioEngineException("com.example.Engine"), "connect failed: com.example.Engine"},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        int runs = 0;
        try {
            catchingException("connect", [&] {
                ++runs;
                if (c.thrown) throw *c.thrown;
            });
            // Reached only when the guard returns normally, so an engine failure that it swallowed
            // fails here, because that case expects text.
            EXPECT_TRUE(c.text.isEmpty());
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.description(), c.text);
            EXPECT_EQ(error.step(), "connect");
            EXPECT_FALSE(error.status());
        }
        // Counted outside the try so that both paths show the callable ran exactly once.
        EXPECT_EQ(runs, 1);
    }
}

TEST(ExceptionGuard, LetsOtherExceptionsPass) {
    EXPECT_THROW(catchingException("play", [] { throw std::runtime_error("other"); }), std::runtime_error);
    EXPECT_FALSE(KIVCatchException([] {}));
}

}  // namespace
}  // namespace kiv
