#include "support/temp_home.h"

#include <QApplication>

#include <gtest/gtest.h>

// The clipboard, drags and the file panels need a GUI application.
int main(int argc, char** argv) {
    kiv::test::tempHome();  // before anything asks for a folder
    qputenv("KIV_UNDER_TEST", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
