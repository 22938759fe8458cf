/*
 * Checks the arithmetic behind the animations at chosen instants, so no clock or event loop is
 * needed. A curve turns a share of time into a share of progress. A track chains steps, each a
 * target value, a duration in seconds and a curve, and each step starts from the value the one
 * before it reached. The last test builds such steps through the variant list that QML code
 * passes.
 */
#include "views/theme/motion.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Motion, CurvesRunFromZeroToOne) {
    for (const UnitCurve& curve : {settleCurve, overshootCurve, easeInCurve, easeInOutCurve}) {
        EXPECT_NEAR(MotionMath::curveValue(curve, 0), 0, 1e-6);
        EXPECT_NEAR(MotionMath::curveValue(curve, 1), 1, 1e-6);
    }
    EXPECT_GT(MotionMath::curveValue(settleCurve, 0.3), 0.6);     // fast start
    EXPECT_LT(MotionMath::curveValue(easeInCurve, 0.3), 0.2);      // slow start
    double peak = 0;
    // Both ends of the overshoot curve are exact, so the excess shows only in between and has to
    // be found by sampling.
    for (double t = 0; t <= 1; t += 0.01) peak = std::max(peak, MotionMath::curveValue(overshootCurve, t));
    EXPECT_GT(peak, 1.0);                                           // passes the target
}

TEST(Motion, BreathingDotCycle) {
    struct Case { double seconds; double opacity; };
    // One breath lasts 2.8 seconds, up for 1.4 and down for 1.4. The case at 4.2 is 2.8 + 1.4, so
    // it must read as the peak of the second breath.
    const Case cases[] = {{0, 0.2}, {0.7, 0.6}, {1.4, 1.0}, {2.1, 0.6}, {2.8, 0.2}, {4.2, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(MotionMath::breathingOpacity(c.seconds), c.opacity, 1e-3);
    }
}

TEST(Motion, StatusDotIsOnForTheFirstHalfOfEachSecond) {
    struct Case { double seconds; bool on; };
    const Case cases[] = {{0, true}, {0.49, true}, {0.5, false}, {0.99, false}, {1.0, true}, {7.25, true}, {7.75, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MotionMath::statusDotOn(c.seconds), c.on);
    }
}

TEST(Motion, TrackJumpsOnZeroDurationStepsAndEndsOnItsLastValue) {
    const std::vector<Step> steps{{0, 0, linearCurve}, {1, 0.2, linearCurve}, {0.5, 0.2, linearCurve}};
    EXPECT_DOUBLE_EQ(MotionMath::trackValue(1, steps, 0), 0);        // the first jump happens at once
    EXPECT_NEAR(MotionMath::trackValue(1, steps, 0.1), 0.5, 1e-3);
    // 0.3 is 0.1 seconds into the last step, halfway from 1 to 0.5, hence 0.75.
    EXPECT_NEAR(MotionMath::trackValue(1, steps, 0.3), 0.75, 1e-3);
    EXPECT_DOUBLE_EQ(MotionMath::trackValue(1, steps, 5), 0.5);
    EXPECT_DOUBLE_EQ(MotionMath::trackLength(steps), 0.4);
    EXPECT_DOUBLE_EQ(MotionMath::trackValue(7, {}, 3), 7);           // no steps: stays at its start
}

TEST(Motion, TracksOfDifferentLengthsEndIndependently) {
    const std::vector<Step> opacity{{1, 0.1, settleCurve}};
    // The zero-length step replaces the start value with -8 before anything is drawn. At 0.2
    // seconds the opacity track has finished while the offset is still on its way up to 0.
    const std::vector<Step> offset{{-8, 0, linearCurve}, {0, 0.4, settleCurve}};
    EXPECT_DOUBLE_EQ(MotionMath::trackValue(0, opacity, 0.2), 1);
    EXPECT_LT(MotionMath::trackValue(0, offset, 0.2), 0);
    EXPECT_DOUBLE_EQ(MotionMath::trackValue(0, offset, 0.4), 0);
}

TEST(Motion, StepsFromQml) {
    Motion motion;
    const QVariantList list{motion.step(0, 0, motion.settle()), motion.step(1, 0.24, motion.settle())};
    const std::vector<Step> steps = Motion::steps(list);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].curve, settleCurve);
    EXPECT_DOUBLE_EQ(steps[1].duration, 0.24);
    EXPECT_DOUBLE_EQ(motion.trackLength(list), 0.24);
}

}  // namespace
}  // namespace kiv
