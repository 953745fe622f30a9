// leak_report_test.cpp: LeakSanitizer names the frames of a library that was
// dlclose'd before the leak check, and does not report a block that such a
// library keeps in its globals (tests/sanitizers/keep_libraries_mapped.c).
// Built and registered only with PYRAMID_KEEP_LIBRARIES_MAPPED=ON.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

struct HelperRun {
    int exitCode = -1;
    std::string output;
};

// The helper, its standard error included, under a leak check of its own.
HelperRun RunHelper() {
    const std::string command =
        std::string("ASAN_OPTIONS=detect_leaks=1:exitcode=23 LSAN_OPTIONS= '") +
        LEAK_REPORT_HELPER + "' '" + LEAKY_LIBRARY + "' 2>&1";
    HelperRun run;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// The first line after `heading` that starts with `frame`, trimmed; "" if none.
std::string FrameAfter(const std::string &output, const std::string &heading,
                       const std::string &frame) {
    const size_t at = output.find(heading);
    if (at == std::string::npos) return "";
    std::istringstream lines(output.substr(at));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, frame.size(), frame) == 0)
            return line.substr(start);
    }
    return "";
}

}  // namespace

TEST(LeakReport, NamesTheFunctionOfADlclosedLibraryAndNotItsGlobals) {
    const HelperRun run = RunHelper();
    // 23, the exit code given to the sanitizer: the leak check ran and found something.
    EXPECT_EQ(run.exitCode, 23) << run.output;
    EXPECT_NE(run.output.find("library closed"), std::string::npos) << run.output;
    const std::string frame =
        FrameAfter(run.output, "Direct leak of 48 byte(s) in 1 object(s)", "#1 ");
    EXPECT_NE(frame.find(" in leaky_library_lose_block "), std::string::npos)
        << "frame: " << frame << "\n"
        << run.output;
    EXPECT_EQ(run.output.find("<unknown module>"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("80 byte(s)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("leaky_library_keep_block"), std::string::npos) << run.output;
}
