#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_stream;
struct pa_operation;

namespace kiv {

class PulseConnection;

// One record stream on an input (a source) at the input's own rate and channel count, as interleaved
// 32-bit float. Frames are handed over on the connection's main loop thread (lock held): the handler
// must not block. Changes that end or alter what the stream records (the stream moved or failed, the
// input removed, its rate or channel count changed, the server gone) are reported once each through
// the change handler, also on the main loop thread; the stream itself carries on while it can.
class PulseRecordStream final {
public:
    struct Format {
        std::uint32_t sampleRate = 0;
        std::uint32_t channels = 0;
        bool operator==(const Format&) const = default;
    };
    struct Input {
        std::uint32_t index = 0;  // the source's index
        std::string name;         // the source's name
        std::string description;
        Format format;
        std::vector<std::string> positions;  // the source's channel positions ("front-left", "aux0")
        bool operator==(const Input&) const = default;
    };
    enum class Change { inputChanged, rateChanged };

    using Frames = std::function<void(const float* interleaved, std::uint32_t frames, std::uint32_t channels)>;
    using Changed = std::function<void(Change change)>;

    // The fragment the stream asks for: the tap size of the input.
    static constexpr std::uint32_t fragmentFrames = 1024;

    PulseRecordStream(PulseConnection& connection, Frames frames, Changed changed);
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Not on the main loop's thread. `sourceName` empty: the default input. Throws CaptureError with
    // the failing call as the step ("pa_context_get_source_info_by_name" when the input is gone).
    Input start(const std::string& sourceName, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    void stop();
    bool isRunning() const;

    // What the input runs on now (index, rate, channels), asked of the server; none when it is gone.
    std::optional<Input> currentInput() const;
    // How late the recorded frames are: the input's latency plus what waits in the stream, in seconds.
    double latency() const;

private:
    static void onState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onMoved(pa_stream* stream, void* self);
    void read(std::size_t readable);
    void report(Change change);
    void onSourceEvent(int change, std::uint32_t index);
    void stopLocked();

    PulseConnection& connection_;
    Frames frames_;
    Changed changed_;
    pa_stream* stream_ = nullptr;
    Input input_;
    std::uint64_t listener_ = 0;
    std::vector<pa_operation*> operations_;
    bool reported_ = false;
};

}  // namespace kiv
