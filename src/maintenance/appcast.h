#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kiv {

// One release of an update feed.
struct AppcastItem {
    struct Enclosure {
        QUrl url;
        qint64 length = 0;      // bytes; 0 when the feed does not say
        QByteArray signature;   // the Ed25519 signature over the whole archive, decoded
        bool operator==(const Enclosure&) const = default;
    };

    QString version;         // the machine-readable version the feed orders by
    QString displayVersion;  // what the user reads; the version when the feed gives none
    std::optional<QDateTime> date;
    std::optional<QString> description;  // HTML release notes carried in the feed
    std::optional<QUrl> releaseNotesURL;
    std::optional<QUrl> link;            // a web page about the release
    std::optional<Enclosure> enclosure;  // none for a release that is only a page to read

    bool operator==(const AppcastItem&) const = default;
};

// An update feed: RSS 2.0 with the appcast elements ("version", "shortVersionString",
// "releaseNotesLink", the enclosure's "edSignature") in their usual namespace.
struct Appcast {
    std::optional<QUrl> link;  // the channel's web page
    std::vector<AppcastItem> items;

    // Throws AppcastError when the document is not a readable feed. Items without a version are left out.
    static Appcast parse(const QByteArray& xml);
    // The newest item that is newer than `currentVersion`, if any.
    std::optional<AppcastItem> newestAfter(const QString& currentVersion) const;
};

struct AppcastError {
    QString description;
};

}  // namespace kiv
