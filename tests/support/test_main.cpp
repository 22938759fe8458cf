/*
 * Sets up a temporary home and a Qt application, then runs the GoogleTest tests.
 */
#include "support/temp_home.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kiv::test::tempHome();  // before anything asks for a folder
    qputenv("KIV_UNDER_TEST", "1");
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
