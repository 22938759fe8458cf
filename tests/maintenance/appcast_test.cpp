/*
 * Parses one small feed and checks its items, the choice of the newest version and the refusal of
 * input that is no feed. The feed gives the version once as child elements and once as enclosure
 * attributes, so both ways of reading it are covered, and its newest item is not the first. The
 * item without a version is dropped, which leaves two of three.
 */
#include "maintenance/appcast.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

const QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>KIV Audio Recorder</title>
    <link>https://kiv.example/</link>
    <item>
      <title>1.1</title>
      <pubDate>Wed, 05 Mar 2025 10:30:00 +0000</pubDate>
      <sparkle:version>11</sparkle:version>
      <sparkle:shortVersionString>1.1</sparkle:shortVersionString>
      <description><![CDATA[<p class="lead">Faster &amp; smaller.</p>]]></description>
      <enclosure url="https://kiv.example/kiv-1.1.tar.gz" length="1234" type="application/octet-stream"
                 sparkle:edSignature="AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw=="/>
    </item>
    <item>
      <title>1.2</title>
      <sparkle:releaseNotesLink>https://kiv.example/notes/1.2.html</sparkle:releaseNotesLink>
      <link>https://kiv.example/1.2</link>
      <enclosure url="https://kiv.example/kiv-1.2.tar.gz" length="99" sparkle:version="12"
                 sparkle:shortVersionString="1.2"/>
    </item>
    <item><title>no version: left out</title></item>
  </channel>
</rss>)";

TEST(Appcast, ReadsItems) {
    const Appcast appcast = Appcast::parse(feed);
    EXPECT_EQ(appcast.link, QUrl("https://kiv.example/"));
    // ASSERT ends the test on a wrong count, before the indexing below could read past the end.
    ASSERT_EQ(appcast.items.size(), 2u);

    const AppcastItem& first = appcast.items[0];
    EXPECT_EQ(first.version, "11");
    EXPECT_EQ(first.displayVersion, "1.1");
    EXPECT_EQ(first.date, QDateTime(QDate(2025, 3, 5), QTime(10, 30), Qt::UTC));
    // Text inside CDATA is not unescaped, so the entity stays as written.
    EXPECT_EQ(first.description, R"(<p class="lead">Faster &amp; smaller.</p>)");
    EXPECT_EQ(first.releaseNotesURL, std::nullopt);
    ASSERT_TRUE(first.enclosure);
    EXPECT_EQ(first.enclosure->url, QUrl("https://kiv.example/kiv-1.1.tar.gz"));
    EXPECT_EQ(first.enclosure->length, 1234);
    // The feed carries the signature as Base64 and the item holds raw bytes; checking the last one
    // shows that decoding ran to the end.
    ASSERT_EQ(first.enclosure->signature.size(), 64);
    EXPECT_EQ(first.enclosure->signature[63], '\x3f');

    const AppcastItem& second = appcast.items[1];
    EXPECT_EQ(second.version, "12");  // from the enclosure
    EXPECT_EQ(second.displayVersion, "1.2");
    EXPECT_EQ(second.date, std::nullopt);
    EXPECT_EQ(second.description, std::nullopt);
    EXPECT_EQ(second.releaseNotesURL, QUrl("https://kiv.example/notes/1.2.html"));
    EXPECT_EQ(second.link, QUrl("https://kiv.example/1.2"));
    EXPECT_TRUE(second.enclosure->signature.isEmpty());
}

TEST(Appcast, NewestAfterComparesVersions) {
    const Appcast appcast = Appcast::parse(feed);
    // Versions compare by number: as text, "9" would come after "12" and nothing would be newer.
    EXPECT_EQ(appcast.newestAfter("9")->version, "12");
    EXPECT_EQ(appcast.newestAfter("11")->version, "12");
    EXPECT_EQ(appcast.newestAfter("12"), std::nullopt);
    EXPECT_EQ(appcast.newestAfter("12.1"), std::nullopt);
}

TEST(Appcast, RefusesWhatIsNotAFeed) {
    // An empty download, well-formed markup with another root, a feed cut short and bytes that are
    // not XML must each throw, so that none passes for a feed without items.
    for (const QByteArray& bad : {QByteArray(), QByteArray("<html><body>Gateway</body></html>"),
                                 QByteArray("<rss><channel><item>"), QByteArray("\xff\xfe garbage")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(Appcast::parse(bad), AppcastError);
    }
}

TEST(Appcast, AnEmptyChannelHasNoItems) {
    EXPECT_TRUE(Appcast::parse("<rss version=\"2.0\"><channel/></rss>").items.empty());
}

}  // namespace
}  // namespace kiv
