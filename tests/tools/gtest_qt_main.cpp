// The main of every GoogleTest program: a QCoreApplication for the event
// loop that the driver's notifications and the message pump need.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication App(argc, argv);
    return RUN_ALL_TESTS();
}
