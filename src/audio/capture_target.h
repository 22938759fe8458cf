/*
 * Holds the choice of what to record as one of three alternatives in a variant, made by the static
 * functions and told apart by the queries.
 */
#pragma once

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace kiv {

// What a take records. An application's `processes` are its playback streams (sink-input indices)
// as the source catalogue found them.
struct CaptureTarget {
    struct App {
        QString bundleID;
        QString name;
        std::vector<std::uint32_t> processes;
        // The order of `processes` counts: the same streams listed as 4, 7 and as 7, 4 compare
        // unequal.
        bool operator==(const App&) const = default;
    };
    struct AllMacAudio {
        bool operator==(const AllMacAudio&) const = default;
    };
    struct InputOnly {
        bool operator==(const InputOnly&) const = default;
    };

    std::variant<App, AllMacAudio, InputOnly> value = AllMacAudio{};

    static CaptureTarget app(QString bundleID, QString name, std::vector<std::uint32_t> processes) {
        return {App{std::move(bundleID), std::move(name), std::move(processes)}};
    }
    static CaptureTarget allMacAudio() { return {AllMacAudio{}}; }
    static CaptureTarget inputOnly() { return {InputOnly{}}; }

    bool isApp() const { return std::holds_alternative<App>(value); }
    bool isAllMacAudio() const { return std::holds_alternative<AllMacAudio>(value); }
    bool isInputOnly() const { return std::holds_alternative<InputOnly>(value); }
    // Null unless the target is an application; otherwise it points into this object, so it must
    // not outlive the target or an assignment to it.
    const App* asApp() const { return std::get_if<App>(&value); }

    bool operator==(const CaptureTarget&) const = default;
};

}  // namespace kiv
