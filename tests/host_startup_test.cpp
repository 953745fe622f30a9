// host_startup_test.cpp: the command line WinMain is given, joined from argv.
// The rest of the start-up (--help, --version) is checked on the real
// program by help_version_test.sh.
#include <gtest/gtest.h>

#include "win32/state.h"

// ---- Start-up ----------------------------------------------------------------------------

TEST(StartupTest, CommandLineIsOneStringWithoutTheProgramName) {
    char prog[] = "pyramid", a[] = "one", b[] = "two words", c[] = "say \"hi\"";
    char *argv[] = {prog, a, b, c, nullptr};
    EXPECT_EQ(host::win32::JoinCommandLine(4, argv), "one \"two words\" \"say \\\"hi\\\"\"");
    EXPECT_EQ(host::win32::JoinCommandLine(1, argv), "");
}
