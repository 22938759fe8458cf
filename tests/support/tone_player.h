#pragma once

#include "support/sound_server.h"

#include <QProcess>
#include <QString>

#include <cstdint>

namespace kiv::test {

// Another program playing a tone into a sound server, as a process of its own, until this goes.
class TonePlayer {
public:
    // `apart`: started through a shell, so that it is not this process's child; a child of a process
    // that plays counts as part of that program.
    enum class Start { child, apart };

    // `program`: a copy of program() under another name, which then plays as a program of that name;
    // empty for program() itself. An empty `id` gives the stream no application id.
    TonePlayer(const QString& soundServer, const QString& name, const QString& id, double frequency,
               double amplitude = 0.25, Start start = Start::child, const QString& program = {});
    TonePlayer(const SoundServer& server, const QString& name, const QString& id, double frequency,
               double amplitude = 0.25, Start start = Start::child, const QString& program = {})
        : TonePlayer(server.address(), name, id, frequency, amplitude, start, program) {}
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    static QString program();

    // Whether it plays: it says so once its stream runs.
    bool started() const { return sinkInput_ != UINT32_MAX; }
    std::uint32_t sinkInput() const { return sinkInput_; }
    void send(const QString& command);  // "cork", "uncork": returns once done
    // How often its stream has run dry so far (the server then played silence for it); -1 unknown.
    int underflows();

private:
    QProcess process_;
    std::uint32_t sinkInput_ = UINT32_MAX;
};

}  // namespace kiv::test
