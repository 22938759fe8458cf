#pragma once

#include <QString>

#include <variant>

namespace kiv {

class UserDefaults;

// What the user picked to record: one application, or everything the computer plays.
struct SourceChoice {
    struct App {
        QString bundleID;
        QString name;
        bool operator==(const App&) const = default;
    };
    struct AllMacAudio {
        bool operator==(const AllMacAudio&) const = default;
    };

    std::variant<App, AllMacAudio> value = AllMacAudio{};
    bool operator==(const SourceChoice&) const = default;

    static SourceChoice app(QString bundleID, QString name) { return {App{std::move(bundleID), std::move(name)}}; }
    static SourceChoice allMacAudio() { return {AllMacAudio{}}; }

    // Kept under "sourceBundleID" and "sourceName"; all Mac audio removes both.
    void save(UserDefaults& defaults) const;
    // An application only when both keys hold text; anything else is all Mac audio.
    static SourceChoice load(const UserDefaults& defaults);
};

// An application the catalogue offers as a source.
struct SourceApp {
    QString bundleID;
    QString name;
    bool isPlaying = false;
    bool operator==(const SourceApp&) const = default;
};

}  // namespace kiv
