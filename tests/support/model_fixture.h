#pragma once

#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/pasteboard.h"
#include "library/recording.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kiv::test {

// Answers every alert with its primary button and keeps what was shown.
class RecordingAlerts final : public AlertPresenter {
public:
    int runModal(const AlertContent& content) override {
        shown.push_back(content);
        return alertPrimaryResponse;
    }
    std::vector<AlertContent> shown;
};

class CountingPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() const override { return count; }
    void writeFile(const QString& path) override {
        files.push_back(path);
        ++count;
    }
    std::int64_t count = 0;
    std::vector<QString> files;
};

// Counts the emissions of one signal.
class SignalCount final {
public:
    template <typename Sender, typename Signal>
    SignalCount(const Sender* sender, Signal signal)
        : connection_(QObject::connect(sender, signal, [this] { ++count_; })) {}
    ~SignalCount() { QObject::disconnect(connection_); }
    int count() const { return count_; }

private:
    int count_ = 0;
    QMetaObject::Connection connection_;
};

// A model over a fresh library folder, a settings file of its own, a manual clock and alerts that
// answer for the user. Library files are real: library.json, masters and peaks in their folders.
class ModelTest : public ::testing::Test {
protected:
    ModelTest();
    ~ModelTest() override;

    AppServices services();
    // A model with a library store (or without), over the given clips.
    std::unique_ptr<AppModel> makeModel(QList<Recording> clips, bool withStore = true);
    // A clip whose master (and, when asked, peaks) file exists in the library folders.
    Recording clipWithFiles(const QString& title, bool withPeaks = true);
    void advance(std::chrono::milliseconds by) { clock.advance(by); }
    // Runs queued calls and background results until `done` holds (or five seconds have passed).
    static bool settleUntil(const std::function<bool()>& done);

    ScratchDir scratch;
    ManualClock clock;
    std::unique_ptr<UserDefaults> defaults;
    RecordingAlerts alerts;
    CountingPasteboard pasteboard;
};

QString masterPath(const Recording& clip);
QString peaksPath(const Recording& clip);
QString deletedPath(const QString& name);
bool exists(const QString& path);

}  // namespace kiv::test
