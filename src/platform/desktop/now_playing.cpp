/*
 * Reads the current track from a music player over D-Bus and formats it as one line of text. title
 * queues a job on a single-threaded pool and returns a future at once; the job runs readTitle,
 * which checks that the player is on the bus, then that it is playing, and only then fetches the
 * metadata. Each step that fails ends the read with no title, so the future finishes with an empty
 * optional, not an error.
 */
#include "platform/desktop/now_playing.h"

#include "platform/core/log_category.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThreadPool>
#include <QVariantMap>
#include <QPromise>

#include <memory>

namespace kiv::NowPlaying {
namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// One property of the player, or an invalid value when the call fails.
QVariant property(const QDBusConnection& bus, const QString& service, const QString& name,
                  std::chrono::milliseconds timeout) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << playerInterface << name;
    // Blocks the calling thread until the reply or the timeout. A timeout comes back as an error
    // message, so it is logged and ends like any other failed call.
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (reply.type() == QDBusMessage::ErrorMessage)
            consoleLine(QStringLiteral("Spotify's current track unavailable: %1").arg(reply.errorMessage()));
        return {};
    }
    // Get returns the property inside a variant, which is taken off here.
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

QString firstArtist(const QVariant& artists) {
    // A container that Qt has left undecoded arrives as a QDBusArgument and must be streamed out;
    // a decoded one converts directly. For an empty list value(0) gives an empty string.
    if (artists.canConvert<QDBusArgument>()) {
        QStringList list;
        artists.value<QDBusArgument>() >> list;
        return list.value(0);
    }
    const QStringList list = artists.toStringList();
    return list.value(0);
}

QVariantMap metadataMap(const QVariant& value) {
    // The same two forms as in firstArtist. A value that is no map turns into an empty one, so the
    // lookups that follow find nothing.
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

// One thread, so that two polls never talk to the player at the same time.
QThreadPool& readerThread() {
    static QThreadPool pool;
    // The static initialiser applies the settings once, before any caller gets the pool.
    static const bool made = [] {
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("KIV.NowPlaying"));
        return true;
    }();
    (void)made;
    return pool;
}

}  // namespace

bool isRunning(const QDBusConnection& bus, const QString& service) {
    const QDBusConnectionInterface* names = bus.interface();
    return names && names->isServiceRegistered(service).value();
}

std::optional<QString> readTitle(const QDBusConnection& bus, const QString& service, std::chrono::milliseconds timeout) {
    // Looking for the name first spares a failing call, and its log line, whenever the player is
    // closed.
    if (!bus.isConnected() || !isRunning(bus, service)) return std::nullopt;
    // A failed call gives an invalid value whose text isn't "Playing", so it ends here and the
    // metadata isn't requested.
    if (property(bus, service, QStringLiteral("PlaybackStatus"), timeout).toString() != QStringLiteral("Playing"))
        return std::nullopt;
    const QVariant metadata = property(bus, service, QStringLiteral("Metadata"), timeout);
    if (!metadata.isValid()) return std::nullopt;
    const QVariantMap fields = metadataMap(metadata);
    const QString artist = firstArtist(fields.value(QStringLiteral("xesam:artist")));
    const QString name = fields.value(QStringLiteral("xesam:title")).toString();
    const QString text = (artist.isEmpty() ? name : artist + QStringLiteral(" - ") + name).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QFuture<std::optional<QString>> title() {
    // A QPromise can't be copied, so the job shares ownership of it; that keeps it alive after
    // this function returns.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    readerThread().start([promise] {
        promise->addResult(readTitle(QDBusConnection::sessionBus(), playerService));
        promise->finish();
    });
    return future;
}

}  // namespace kiv::NowPlaying
