/*
 * Checks that settings written through one instance come back, with their types, from another
 * instance opened on the same path. The two share nothing but the file, so a value that reads back
 * has been saved. A file that does not parse counts as empty and gives way to the next write.
 */
#include "platform/core/user_defaults.h"

#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace kiv {
namespace {

TEST(UserDefaults, KeepsTypesAcrossInstances) {
    test::ScratchDir dir;
    const QString path = dir.file("sub/defaults.json");
    {
        UserDefaults defaults(path);
        defaults.setBool("micOn", true);
        defaults.setNumber("exportQuality", 2.5);
        defaults.setString("exportFormat", "mp3");
        defaults.setArray("inputPairs", QJsonArray{1, "a"});
        // The length is given because the bytes start with a zero, at which a plain C string would
        // end.
        defaults.setData("exportFolderBookmark", QByteArray("\x00\x01\xff", 3));
        defaults.setDictionary("pairs", QJsonObject{{"data", QJsonArray{2, 1}}});
        defaults.setNumber("bad", std::nan(""));
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.boolValue("micOn"), true);
    EXPECT_EQ(defaults.number("exportQuality"), 2.5);
    EXPECT_EQ(defaults.string("exportFormat"), "mp3");
    EXPECT_EQ(defaults.array("inputPairs"), (QJsonArray{1, "a"}));
    EXPECT_EQ(defaults.data("exportFolderBookmark"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(defaults.dictionary("pairs"), (QJsonObject{{"data", QJsonArray{2, 1}}}));
    // NaN has no JSON form; it reads back as 0, not as absent.
    EXPECT_EQ(defaults.number("bad"), 0.0);
    // Another type than the stored one reads as absent.
    EXPECT_FALSE(defaults.boolValue("exportFormat").has_value());
    EXPECT_FALSE(defaults.string("exportFolderBookmark").has_value());
    EXPECT_FALSE(defaults.dictionary("exportFolderBookmark").has_value());
    EXPECT_FALSE(defaults.data("pairs").has_value());
    EXPECT_FALSE(defaults.number("missing").has_value());
    defaults.remove("micOn");
    // A fresh instance reads the file while the first is still alive, so remove() must have saved
    // by then.
    EXPECT_FALSE(UserDefaults(path).contains("micOn"));
}

TEST(UserDefaults, CorruptFileStartsEmptyAndIsReplacedOnWrite) {
    test::ScratchDir dir;
    const QString path = dir.file("defaults.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"micOn\": tr");
    file.close();
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains("micOn"));
    defaults.setBool("autoTrim", false);
    EXPECT_EQ(UserDefaults(path).boolValue("autoTrim"), false);
}

}  // namespace
}  // namespace kiv
