// The files a launch finds after an abnormal end, into the report the user may send: each part of the
// input (cut at NUL bytes) is read as an ended session, a session marker and a crash payload.
#include "diagnostics/diagnostics_store.h"
#include "diagnostics/session_marker.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    QList<EndedSession> sessions;
    QList<QByteArray> payloads;
    for (const QByteArray& part : fuzz::parts(fuzz::bytesOf(data, size))) {
        if (const auto session = EndedSession::fromJson(part)) sessions << *session;
        if (const auto marker = SessionMarker::fromJson(part)) sessions << EndedSession{*marker, std::nullopt, {}};
        payloads << part;
    }
    const AppInfo info{"1.2", "34", "Debian GNU/Linux 12", "Standard PC", "x86_64"};
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1773568800, Qt::UTC);
    (void)DiagnosticsStore::reportText(sessions, payloads, "tail", info, now, {"anna"}, {"Loop Two"});
    return 0;
}
