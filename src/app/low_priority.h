#pragma once

#include <QThread>

namespace kiv {

// Lowers the priority of the pool thread it runs on for its scope, and gives the old one back.
class LowPriority final {
public:
    LowPriority() : thread_(QThread::currentThread()), old_(thread_->priority()) {
        thread_->setPriority(QThread::LowPriority);
    }
    ~LowPriority() { thread_->setPriority(old_ == QThread::InheritPriority ? QThread::NormalPriority : old_); }
    LowPriority(const LowPriority&) = delete;
    LowPriority& operator=(const LowPriority&) = delete;

private:
    QThread* thread_;
    QThread::Priority old_;
};

}  // namespace kiv
