#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs with one QApplication. Widget tests draw offscreen
// unless a test asks for the real X server by setting QT_QPA_PLATFORM itself.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
