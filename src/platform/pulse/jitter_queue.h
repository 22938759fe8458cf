#pragma once

#include <cstdint>
#include <vector>

namespace kiv {

// The frames of one captured stream waiting to be summed with the others at the pace of another
// clock (the pacer). Streams are read a little before or after the pacer in the same cycle, so each
// waits in a queue of its own:
// - it joins the sum once it holds `prime` frames, then gives as many frames as the pacer asks for;
// - one that runs dry gives what it has and waits to fill to `prime` again (a gap, not a click);
// - one that runs more than `slack` frames ahead is trimmed back to `prime`, so that its latency
//   stays bounded when its clock runs faster than the pacer's;
// - once ended (no more frames will come) it gives what is left without waiting, then is finished.
// A queue holds at most `capacity` frames: the oldest go first. Nothing allocates after construction.
//
// The prime is sized from the delivery the queue sees: a stream that ran dry and delivered again
// within `pause` frames of the pacer's (late, not stopped) raises its prime by that spell, up to
// `largestPrime`, so the next late delivery of the same size is bridged. A stream that arrives on
// time never runs dry and keeps the prime it started with; one that pauses (corked) leaves it alone.
class JitterQueue final {
public:
    struct Sizes {
        std::uint32_t capacity = 0;
        std::uint32_t prime = 0;
        std::uint32_t slack = 0;  // how far past the prime a queue may run ahead
        std::uint32_t largestPrime = 0;
        std::uint32_t pause = 0;
    };

    JitterQueue(std::uint32_t channels, Sizes sizes);

    // `interleaved` null: that many frames of silence (a hole in the stream).
    void push(const float* interleaved, std::uint32_t frames);
    // Adds up to `frames` frames into `mixed` (interleaved, same channels); returns how many it added.
    std::uint32_t addInto(float* mixed, std::uint32_t frames);
    void end() { ended_ = true; }

    std::uint32_t count() const { return count_; }
    std::uint32_t prime() const { return prime_; }
    bool primed() const { return primed_; }
    bool ended() const { return ended_; }
    bool finished() const { return ended_ && count_ == 0; }

private:
    void skip(std::uint32_t frames);
    // Whole stretches of storage from `slot` on, which must not run past its end.
    void store(std::uint32_t slot, const float* interleaved, std::uint32_t frames);
    void addStretch(float* mixed, std::uint32_t slot, std::uint32_t frames) const;

    std::uint32_t channels_;
    Sizes sizes_;
    std::uint32_t prime_;
    std::vector<float> samples_;
    std::uint64_t readFrame_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t drySpell_ = 0;  // frames the pacer asked for and did not get, since the last push
    bool primed_ = false;
    bool ranDry_ = false;
    bool ended_ = false;
};

}  // namespace kiv
