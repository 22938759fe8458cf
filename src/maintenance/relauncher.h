#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kiv {

// Starts the freshly installed program and ends this one.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual void relaunch(const QString& program, const QStringList& arguments) = 0;
};

// Quits the application the normal way (`quit`; QCoreApplication::quit when none) and starts the new
// program as a process of its own once that quit has ended this run's session, so the new run never
// takes this one's session marker for a run that died. A program that can't be run is not waited for.
class ProcessRelauncher final : public Relauncher {
public:
    explicit ProcessRelauncher(std::function<void()> quit = {});
    void relaunch(const QString& program, const QStringList& arguments) override;

private:
    std::function<void()> quit_;
};

}  // namespace kiv
