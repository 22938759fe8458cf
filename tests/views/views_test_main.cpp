#include "platform/core/app_paths.h"
#include "support/temp_home.h"
#include "views/theme/uncut_font.h"
#include "window_harness.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

// The views need a GUI application; they render offscreen with the software renderer, as they do
// under scripts/test, and the application font is registered as at launch.
int main(int argc, char** argv) {
    kiv::test::tempHome();
    qputenv("KIV_UNDER_TEST", "1");
    // Windows that read the system's setting (the alert) show every state change at once.
    qputenv("KIV_REDUCE_MOTION", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    kiv::UncutFont::registerFaces(kiv::AppPaths::resourcesFolder() + "/Fonts");
    kiv::test::registerModelSingleton();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
