#include "platform/pulse/pulse_sound_settings.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Stand-ins for the desktop's sound settings on a PATH of the test's own: each writes down its name
// and arguments.
class SoundSettingsTest : public ::testing::Test {
protected:
    SoundSettingsTest() : path_(qgetenv("PATH")) { qputenv("PATH", bin.path().toUtf8()); }
    ~SoundSettingsTest() override { qputenv("PATH", path_); }

    void install(const QString& program) {
        QFile file(bin.file(program));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Shell built-ins only: nothing else is on this PATH.
        file.write(QString("#!/bin/sh\necho %1 \"$@\" > '%2'\n").arg(program, started()).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    QString started() const { return bin.file("started"); }
    // The line a stand-in wrote, once it is whole.
    QByteArray startedLine() {
        QByteArray line;
        test::waitUntil([&] {
            QFile file(started());
            line = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return line.endsWith('\n');
        });
        return line.trimmed();
    }

    test::ScratchDir bin;

private:
    QByteArray path_;
};

TEST_F(SoundSettingsTest, OpensGnomesSoundPanelFirst) {
    install("gnome-control-center");
    install("pavucontrol");
    EXPECT_TRUE(openSoundSettings());
    EXPECT_EQ(startedLine(), "gnome-control-center sound");
}

TEST_F(SoundSettingsTest, FallsBackToPavucontrol) {
    install("pavucontrol");
    EXPECT_TRUE(openSoundSettings());
    EXPECT_EQ(startedLine(), "pavucontrol");
}

TEST_F(SoundSettingsTest, NothingWithoutEither) {
    EXPECT_FALSE(openSoundSettings());
    EXPECT_FALSE(QFile::exists(started()));
}

}  // namespace
}  // namespace kiv
