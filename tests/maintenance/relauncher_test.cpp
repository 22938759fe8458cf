#include "maintenance/relauncher.h"

#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kiv {
namespace {

// The relaunch goes through the application's normal quit, and only for a program that can run.
TEST(ProcessRelauncher, QuitsNormallyForAProgramThatCanRun) {
    test::ScratchDir dir;
    int quits = 0;
    ProcessRelauncher relauncher([&] { ++quits; });

    relauncher.relaunch(dir.file("missing"), {"--updated"});
    EXPECT_EQ(quits, 0);

    const QString program = dir.file("kiv");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    relauncher.relaunch(program, {"--updated"});
    EXPECT_EQ(quits, 0);  // not executable
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    relauncher.relaunch(program, {"--updated"});
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace kiv
