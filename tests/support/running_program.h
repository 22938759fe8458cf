#pragma once

#include "support/tone_player.h"
#include "library/recording.h"
#include "support/temp_home.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>
#include <vector>

namespace kiv::test {

// Folders of the test's own, as the program finds them: it may be started in them more than once.
class ProgramHome {
public:
    ProgramHome();
    QString file(const QString& name) const { return home.file(name); }
    QString data() const { return home.file("data/KIV Audio Recorder"); }
    QString diagnostics() const { return data() + "/Diagnostics"; }
    QString recordings() const { return data() + "/Recordings"; }
    // Marks the first run as done, so the program opens its main window.
    void skipFirstRun() const;
    std::vector<Recording> library() const;

private:
    ScratchDir home;
};

// The real program (the path is the test's KIV_PROGRAM). Under xvfb-run unless the test gives it a
// display (and a sound server) of its own.
class RunningProgram {
public:
    struct Desktop {
        QString display;
        QString soundServer;
    };

    // Its console output goes to `consoleFile` when given (to be read back), else to the test's.
    explicit RunningProgram(const ProgramHome& home, const std::optional<Desktop>& desktop = std::nullopt,
                            const QString& consoleFile = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    QStringList markers() const;
    QString log() const;
    // Waits for the program's own process, known from its new session marker, to have started.
    bool waitForStart();
    // Ends it as the desktop's logout does; true when it then quit the normal way.
    bool terminate();
    // Ends it at once, as a crash or the kernel's out-of-memory killer would.
    bool kill();
    // Waits for it to end by itself; true when it ended the normal way.
    bool waitForExit();
    // Quit the normal way after the desktop's SIGTERM.
    bool quitNormally() const;
    // This run's log ends with a normal quit.
    bool quitCleanly() const { return log().endsWith(" [kiv] quit\n"); }

    const ProgramHome& home;
    QProcess process;
    pid_t pid = 0;

private:
    QStringList markersBefore;
    qsizetype startsBefore = 0;
};

}  // namespace kiv::test
