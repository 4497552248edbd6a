// main() of the lab tests: refuses to run outside a lab's PC namespace (exit 77, a skip for
// CTest), since the tests broadcast and multicast; then a QApplication on the offscreen
// platform around GoogleTest, with the user settings in a folder of the run's own.
#include "lab_fixture.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string why;
    if (!qvle2e::InsideLab(&why)) {
        std::fprintf(stderr, "lab test skipped: %s\n", why.c_str());
        return 77;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir config;
    if (config.isValid())
        setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
