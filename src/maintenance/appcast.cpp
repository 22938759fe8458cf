/*
 * Reads an RSS update feed into items and picks the newest one. Appcast::parse walks the stream
 * once, from rss to channel to item, and hands the reader to readItem for the fields of one
 * release. Fields that are missing or unusable stay empty, while XML errors make the whole parse
 * throw. newestAfter then works on the parsed items alone.
 */
#include "maintenance/appcast.h"

#include "maintenance/update_version.h"

#include <QXmlStreamReader>

namespace kiv {

namespace {

const auto appcastNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// Compares the namespace URI and not the prefix, so a feed may bind it to another prefix.
bool isAppcast(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri() == appcastNamespace && xml.name() == name;
}

// Requires no namespace, so a link element from another vocabulary inside the channel is not taken
// for the RSS one.
bool isPlain(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri().isEmpty() && xml.name() == name;
}

std::optional<QUrl> urlOf(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // A relative address is refused because there is no base to resolve it against; empty text is
    // not valid either.
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    return url;
}

// RSS dates are RFC 822 dates ("Tue, 04 Mar 2025 10:00:00 +0000").
std::optional<QDateTime> dateOf(const QString& text) {
    const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::RFC2822Date);
    if (!date.isValid()) return std::nullopt;
    return date;
}

AppcastItem::Enclosure readEnclosure(const QXmlStreamAttributes& attributes, AppcastItem& item) {
    AppcastItem::Enclosure enclosure;
    // A missing or malformed address becomes an empty QUrl, which readItem treats as no enclosure.
    enclosure.url = urlOf(attributes.value(QString(), QStringLiteral("url")).toString()).value_or(QUrl());
    // Gives 0 when the attribute is missing or not a number.
    enclosure.length = attributes.value(QString(), QStringLiteral("length")).toLongLong();
    enclosure.signature = QByteArray::fromBase64(
        attributes.value(appcastNamespace, QStringLiteral("edSignature")).toLatin1());
    // Older feeds put the versions on the enclosure; the item's own elements win.
    const QString version = attributes.value(appcastNamespace, QStringLiteral("version")).toString().trimmed();
    const QString shortVersion =
        attributes.value(appcastNamespace, QStringLiteral("shortVersionString")).toString().trimmed();
    // Fills gaps only. If the item's own element comes after the enclosure, readItem overwrites
    // this value, so the order in the feed does not matter.
    if (item.version.isEmpty()) item.version = version;
    if (item.displayVersion.isEmpty()) item.displayVersion = shortVersion;
    return enclosure;
}

AppcastItem readItem(QXmlStreamReader& xml) {
    AppcastItem item;
    // Ends at the item's closing tag. For that to work each branch must consume its child element
    // to the end, by reading its text or by skipping it; otherwise the loop would descend into the
    // child or stop early.
    while (xml.readNextStartElement()) {
        if (isAppcast(xml, u"version")) {
            item.version = xml.readElementText().trimmed();
        } else if (isAppcast(xml, u"shortVersionString")) {
            item.displayVersion = xml.readElementText().trimmed();
        } else if (isAppcast(xml, u"releaseNotesLink")) {
            item.releaseNotesURL = urlOf(xml.readElementText());
        } else if (isPlain(xml, u"pubDate")) {
            item.date = dateOf(xml.readElementText());
        } else if (isPlain(xml, u"description")) {
            // The notes may hold markup as real child elements, which readElementText would report
            // as an error by default. Their text is joined and the tags are lost.
            item.description = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (isPlain(xml, u"link")) {
            item.link = urlOf(xml.readElementText());
        } else if (isPlain(xml, u"enclosure")) {
            AppcastItem::Enclosure enclosure = readEnclosure(xml.attributes(), item);
            // With several enclosures the last one that has a usable address is kept.
            if (!enclosure.url.isEmpty()) item.enclosure = std::move(enclosure);
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (item.displayVersion.isEmpty()) item.displayVersion = item.version;
    return item;
}

}  // namespace

Appcast Appcast::parse(const QByteArray& data) {
    QXmlStreamReader xml(data);
    Appcast appcast;
    // A document that is empty or broken before its root also ends up here, and then the reader's
    // own message is used.
    if (!xml.readNextStartElement() || xml.name() != u"rss")
        throw AppcastError{xml.hasError() ? xml.errorString() : QStringLiteral("the feed is not RSS")};
    while (xml.readNextStartElement()) {
        if (!isPlain(xml, u"channel")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (isPlain(xml, u"item")) {
                AppcastItem item = readItem(xml);
                // An item without a version could not be compared in newestAfter, so it is
                // dropped.
                if (!item.version.isEmpty()) appcast.items.push_back(std::move(item));
            } else if (isPlain(xml, u"link")) {
                appcast.link = urlOf(xml.readElementText());
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // The loops stop in the same way at a closing tag and at an error, so the error has to be
    // asked for here. Items read before it are discarded with the exception.
    if (xml.hasError()) throw AppcastError{"the feed is not well-formed: " + xml.errorString()};
    return appcast;
}

std::optional<AppcastItem> Appcast::newestAfter(const QString& currentVersion) const {
    const AppcastItem* newest = nullptr;
    for (const AppcastItem& item : items) {
        // The strict comparison keeps the earlier item when two versions compare equal.
        if (!newest || UpdateVersion::compare(item.version, newest->version) > 0) newest = &item;
    }
    // Covers an empty feed as well as one whose newest version equals or precedes the current one.
    if (!newest || UpdateVersion::compare(newest->version, currentVersion) <= 0) return std::nullopt;
    return *newest;
}

}  // namespace kiv
