// program_test.cpp: the end-to-end fixture's steps (see program_test.h).
#include "e2e/program_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/png_write.h"

namespace e2e {

std::string ArtifactPath(const std::string &name) {
    const std::string folder = ArtifactsDir();
    setenv("PYRAMID_TEST_ARTIFACTS", folder.c_str(), 0);  // for SaveForInspection
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder + "/" + name;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TestName() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

void ProgramTest::Launch(const ServerOptions &options) {
    StartServer(options);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    BeforeProgram();
    const std::vector<std::string> command = ProgramCommand();
    ASSERT_TRUE(StartProgram(command, ProgramExtraEnvironment())) << command.front();
}

void ProgramTest::StartServer(const ServerOptions &options) {
    server_ = std::make_unique<XServer>(options);
    if (!server_->Ok()) {
        GTEST_SKIP() << server_->Why();
    }
    x_ = std::make_unique<XClient>(server_->Name());
    ASSERT_TRUE(x_->Ok()) << "cannot connect to " << server_->Name();
}

bool ProgramTest::StartProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extra,
                               bool closeOutputs) {
    stderrPath_ = ArtifactPath(TestName() + ".stderr");
    swapLog_ = ArtifactPath(TestName() + ".swaplog");
    std::vector<std::string> environment = ProgramEnvironment(swapLog_);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return program_.Start(argv, environment, stderrPath_, closeOutputs);
}

std::vector<std::string> ProgramTest::ProgramEnvironment(const std::string &swapLog) {
    std::error_code ignored;
    std::filesystem::remove(swapLog, ignored);
    return {"DISPLAY=" + server_->Name(), "WAYLAND_DISPLAY", "LD_PRELOAD=" + SwapCounterPath(),
            "PYRAMID_SWAPLOG=" + swapLog};
}

XID ProgramTest::Answer(const char *window, const char *key) {
    const XID w = x_->WaitWindow(window, deadline_);
    EXPECT_NE(w, 0u) << "no window \"" << window << "\"; program stderr in " << stderrPath_ << "; "
                     << x_->DescribeWindows();
    if (w == 0) {
        return 0;
    }
    EXPECT_TRUE(x_->Focus(w, deadline_)) << "\"" << window << "\" never had the focus; "
                                         << x_->DescribeWindows();
    x_->PressKey(key);
    EXPECT_TRUE(x_->WaitGone(w, window, deadline_))
        << "\"" << window << "\" did not take the answer " << key << "; program stderr in " << stderrPath_
        << "; " << x_->DescribeWindows();
    return w;
}

XID ProgramTest::MainWindow() {
    const XID w = x_->WaitWindow(kMainWindow, deadline_);
    EXPECT_NE(w, 0u) << "the window did not open; program stderr in " << stderrPath_;
    if (w != 0) {
        EXPECT_TRUE(WaitFrames(2)) << "no frames presented; program stderr in " << stderrPath_;
    }
    return w;
}

bool ProgramTest::WaitFrames(std::uint64_t count) {
    const std::uint64_t target = Frames() + count;
    WaitUntil(deadline_, [&] { return Frames() >= target || !program_.Running(); });
    return Frames() >= target;
}

std::optional<int> ProgramTest::EndWithEscape(XID window, Child &program) {
    EXPECT_TRUE(x_->Focus(window, deadline_)) << "the window never had the focus";
    x_->KeyDown("Escape");
    const bool gone = program.WaitGone(deadline_);
    x_->KeyUp("Escape");
    EXPECT_TRUE(gone) << "still running with Escape held; program stderr in " << stderrPath_;
    return program.Wait(deadline_);
}

bool ProgramTest::WaitProcessGone(pid_t pid) {
    return WaitUntil(deadline_, [&] { return !ProcessAlive(pid); });
}

bool ProgramTest::WaitScreenSize(int width, int height) {
    return WaitUntil(deadline_, [&] { return x_->ScreenSize() == std::pair<int, int>{width, height}; });
}

int ProgramTest::ExpectPyramid(XID window, const std::string &label) {
    const Image shot = x_->Screenshot(window);
    EXPECT_GT(shot.width, 0) << label;
    if (shot.width == 0) {
        return -1;
    }
    const AngleMatch m = MatchPyramidAtAnyAngle(shot);
    if (!m.matches) {
        const Image expected = RenderReferencePyramid(shot.width, shot.height, static_cast<float>(m.angle));
        ADD_FAILURE() << label << ": not the pyramid at any angle (" << m.report << "); screenshot "
                      << SaveForInspection(TestName() + "-" + label + "-actual", shot) << ", nearest expected "
                      << SaveForInspection(TestName() + "-" + label + "-expected", expected);
    }
    return m.angle;
}

}  // namespace e2e
