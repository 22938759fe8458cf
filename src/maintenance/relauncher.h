#pragma once

#include <QString>
#include <QStringList>

namespace kiv {

// Starts the freshly installed program and ends this one.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual void relaunch(const QString& program, const QStringList& arguments) = 0;
};

// Starts the program as a process of its own and quits the application once the event loop is back.
class ProcessRelauncher final : public Relauncher {
public:
    void relaunch(const QString& program, const QStringList& arguments) override;
};

}  // namespace kiv
