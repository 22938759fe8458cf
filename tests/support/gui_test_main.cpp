#include "support/temp_home.h"

#include <QApplication>

#include <gtest/gtest.h>

// For the suites that need a GUI application rather than the core one of the others (windows, menus,
// the tray, the clipboard, drags and file panels): linked into those suites in place of the shared main.
int main(int argc, char** argv) {
    kiv::test::tempHome();  // before anything asks for a folder
    qputenv("KIV_UNDER_TEST", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
