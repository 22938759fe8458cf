/*
 * Looks up each candidate settings program on the PATH and launches the first that starts,
 * detached so it outlives this process.
 */
#include "platform/pulse/pulse_sound_settings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace kiv {

bool openSoundSettings() {
    const QList<QPair<QString, QStringList>> candidates = {{"gnome-control-center", {"sound"}}, {"pavucontrol", {}}};
    for (const auto& [program, arguments] : candidates) {
        const QString path = QStandardPaths::findExecutable(program);
        // A program that is found but fails to start falls through to the next candidate.
        if (!path.isEmpty() && QProcess::startDetached(path, arguments)) return true;
    }
    return false;
}

}  // namespace kiv
