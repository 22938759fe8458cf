#pragma once

#include "audio/recorder.h"
#include "diagnostics/capture_log.h"
#include "library/library_folders.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace kiv::test {

// What one take reports: the log lines and the callbacks, and whether each callback arrived on the
// main thread.
class TakeEvents final {
public:
    CaptureLog log() {
        return CaptureLog([this](const QString& line) {
            std::lock_guard guard(mutex_);
            lines_ << line;
        });
    }
    Recorder::Callbacks callbacks(std::function<void()> onFirst = {}) {
        return Recorder::Callbacks{
            [this](const QString& reason) {
                noteThread();
                stopped << reason;
            },
            [this, onFirst] {
                noteThread();
                ++firstFrames;
                if (onFirst) onFirst();
            },
            [this](double level) {
                noteThread();
                levels.push_back(level);
            }};
    }
    QStringList lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    int linesContaining(const QString& text) const {
        int count = 0;
        for (const auto& line : lines())
            if (line.contains(text)) ++count;
        return count;
    }

    QStringList stopped;
    int firstFrames = 0;
    std::vector<double> levels;
    bool offMainThread = false;

private:
    void noteThread() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
    }
    mutable std::mutex mutex_;
    QStringList lines_;
};

// Runs the main thread's queued calls until the condition holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents();
    return true;
}

// Lets a real take run for a while, delivering its callbacks.
inline void runFor(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

inline QString newTakePath() {
    return recordingsFolder() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".caf";
}

}  // namespace kiv::test
