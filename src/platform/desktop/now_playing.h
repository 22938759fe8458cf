#pragma once

#include <QDBusConnection>
#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>

namespace kiv::NowPlaying {

// The music player whose track titles new clips: its MPRIS name on the session bus.
inline const QString playerService = QStringLiteral("org.mpris.MediaPlayer2.spotify");
inline constexpr std::chrono::milliseconds callTimeout{1500};

// "Artist - Title" of the track the player plays now (the title alone without an artist), trimmed at
// both ends; none when the player is not running, not playing, gives an empty text or does not answer
// within the timeout. Blocks for up to two calls' timeouts: not on the main thread.
std::optional<QString> readTitle(const QDBusConnection& bus, const QString& service,
                                 std::chrono::milliseconds timeout = callTimeout);

// Whether the player's name has an owner on the bus.
bool isRunning(const QDBusConnection& bus, const QString& service);

// readTitle on the session bus for playerService, on the reader's own thread: one call at a time, in
// the order asked. The future's continuation must not expect the main thread.
QFuture<std::optional<QString>> title();

}  // namespace kiv::NowPlaying
