#pragma once

#include <QAnimationDriver>

#include <chrono>
#include <memory>

namespace kiv::test {

// The clock of Qt Quick's animations and Behaviors while a test runs: time stands still until the
// test moves it on, so an ease can be looked at at exact times and its end is reached without waiting.
// One is installed at a time; every harness alive shares it (see shared()).
class AnimationClock final : public QAnimationDriver {
public:
    AnimationClock();
    ~AnimationClock() override;
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    // The clock that is installed now, or a new one installed for as long as someone holds it.
    static std::shared_ptr<AnimationClock> shared();

    // Moves time on by `time` in display frames of 16 ms (the last one shorter), delivering what is
    // queued before and after each frame, as the event loop would between frames.
    void advance(std::chrono::milliseconds time);
    qint64 elapsed() const override { return now_ - startedAt_; }

protected:
    void start() override;

private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
};

}  // namespace kiv::test
