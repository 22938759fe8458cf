#pragma once

#include "platform/pulse/pulse_info.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;
struct pa_stream;
struct pa_operation;
struct pa_sink_input_info;
struct pa_server_info;
struct pa_sink_info;

namespace kiv {

class PulseConnection;

// What the computer plays, taken apart by playback stream: one record stream per chosen sink-input
// (pa_stream_set_monitor_stream), summed, and paced by a low-latency record stream on the default
// sink's monitor, so that silence, corked streams and an empty selection still give frames at the
// output's rate.
//
// Each sink-input stream fills a JitterQueue of its own (jitter_queue.h), which the pacer drains.
// Sink-inputs that start or end during a capture join and leave the sum by themselves.
//
// Moves follow the server's sink-input events, the same on PulseAudio (which ends the monitor of a
// moved stream) and PipeWire (which keeps it): everything on the default sink takes in a stream moved
// to it and leaves out one moved away; chosen sink-inputs are followed to whatever sink they play on.
//
// Everything after start runs on the connection's main loop thread: frames are handed over there,
// and so are losses (the default sink changed, its rate changed, the server went away), reported
// once. The owner then stops this tap and builds another.
class PulseTap final {
public:
    struct Selection {
        enum class Kind { sinkInputs, everythingButProcess, onlyProcess };
        Kind kind = Kind::everythingButProcess;
        std::vector<std::uint32_t> sinkInputs;  // sinkInputs: these, on any sink
        pid_t process = 0;                      // everythingButProcess: left out; onlyProcess: taken
        std::string excludedApplicationId;      // everythingButProcess: also left out
    };

    struct Layout {
        std::string sinkName;
        std::uint32_t sinkIndex = 0;
        std::uint32_t rate = 0;
        std::uint32_t channels = 0;
        std::vector<std::string> positions;
        // From a frame's playing to its handover: the pacer's piece and a stream's first prime.
        std::uint32_t delayMillis = 0;
    };

    using Frames = std::function<void(const float* interleaved, std::uint32_t frames)>;
    using Lost = std::function<void(const std::string& reason)>;
    using Log = std::function<void(const std::string& line)>;

    static constexpr std::uint32_t fragmentMillis = 20;
    static constexpr std::uint32_t primeMillis = 30;
    // PipeWire's pulse server (0.3.65) holds one of a connection's record streams back for up to two
    // seconds, then hands it over in a burst, when the pacer and the sink-input streams all ask for
    // 20 ms pieces; with 40 ms pieces it hands every stream over on time. PulseAudio keeps the shorter
    // pieces and the lower latency.
    static constexpr std::uint32_t pipeWireFragmentMillis = 40;
    static constexpr std::uint32_t pipeWirePrimeMillis = 80;  // bridges one piece come late

    // stereoMixdown: the server mixes every stream down to two channels; otherwise streams keep the
    // sink's own channels and the caller picks its pair.
    PulseTap(PulseConnection& connection, Selection selection, bool stereoMixdown, Frames frames, Lost lost, Log log);
    ~PulseTap();
    PulseTap(const PulseTap&) = delete;
    PulseTap& operator=(const PulseTap&) = delete;

    // Not on the main loop's thread. Throws CaptureError with the failing call as the step.
    Layout start(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    void stop();
    bool isLost() const;

    // The sink-inputs of a `sinkInputs` selection; streams start and stop to match.
    void setSinkInputs(const std::vector<std::uint32_t>& sinkInputs);
    std::vector<std::uint32_t> sinkInputs() const;

private:
    struct Member;

    void onEvent(int facility, int change, std::uint32_t index);
    void lose(const std::string& reason);
    void lookAgainSoon();
    void stopLookingAgain();
    void track(pa_operation* operation);
    void pruneOperations();
    void askSinkInput(std::uint32_t index);
    void considerSinkInput(const pa_sink_input_info& info);
    bool wanted(std::uint32_t index, std::uint32_t sinkIndex, std::optional<pid_t> pid,
                const std::string& applicationId) const;
    void addMember(std::uint32_t index);
    bool connectMember(Member& member);
    void memberStreamEnded(Member& member);
    void closeMember(Member& member);
    void stopLocked();
    std::pair<PulseServerInfo, PulseDeviceInfo> defaultOutput(std::chrono::milliseconds timeout);
    pa_stream* newStream(const char* name);
    void readPacer(std::size_t readable);
    void readMember(Member& member, std::size_t readable);
    void mix(std::uint32_t frames);

    static void onPacerRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onPacerState(pa_stream* stream, void* self);
    static void onMemberRead(pa_stream* stream, std::size_t bytes, void* member);
    static void onMemberState(pa_stream* stream, void* member);
    static void onSinkInputInfo(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onNewDefaultSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onLookAgain(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time, void* self);

    PulseConnection& connection_;
    Selection selection_;
    bool stereoMixdown_;
    Frames frames_;
    Lost lostHandler_;
    Log log_;

    Layout layout_;
    std::uint64_t listener_ = 0;
    bool running_ = false;
    bool lost_ = false;
    pa_stream* pacer_ = nullptr;
    std::map<std::uint32_t, std::unique_ptr<Member>> members_;
    std::map<std::uint32_t, std::uint32_t> sinks_;  // sink-input → the sink the server last named
    std::vector<pa_operation*> operations_;
    pa_time_event* lookAgain_ = nullptr;
    int looksLeft_ = 0;
    std::vector<float> mixed_;
    std::uint32_t streamFragmentMillis_ = fragmentMillis;
    std::uint32_t primeFrames_ = 0;
};

}  // namespace kiv
