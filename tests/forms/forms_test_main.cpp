// The main of the dialogs' tests: a QApplication around the tests, on the
// offscreen platform unless the caller chose one (the build lists the tests
// by running this program, with no display to be had).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    return RUN_ALL_TESTS();
}
