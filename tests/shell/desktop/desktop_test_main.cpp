#include "support/temp_home.h"
#include "support/x_server.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

// The tests run on an X server of their own, so the hot key, the keyboard layout and the tray are the
// real ones; listing the tests needs none. ctest runs each test as a process of its own, on a fresh
// server: Qt keeps the tray it once found for the rest of a process.
int main(int argc, char** argv) {
    kiv::test::tempHome();
    qputenv("KIV_UNDER_TEST", "1");
    qputenv("QT_QUICK_BACKEND", "software");
    // The tray is looked for on the test's X server, never on a desktop's session bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    std::optional<kiv::test::PrivateXServer> server;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        server.emplace();
        if (!server->isRunning()) {
            std::fprintf(stderr, "Xvfb could not be started\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
