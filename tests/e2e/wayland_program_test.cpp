// wayland_program_test.cpp: the steps of the scenarios on any Wayland
// compositor (see wayland_program_test.h).
#include "e2e/wayland_program_test.h"

#include <algorithm>
#include <filesystem>

namespace e2e {

// Builds the list in layers: the compositor's entries, then the zenity stub's, then the frame
// counter's. The compositor is used without a null check, so UseCompositor must have been called
// first.
std::vector<std::string> WaylandProgramTest::ProgramEnvironment(const std::string &swapLog) {
    std::error_code ignored;
    // A log left by an earlier run would count as this run's frames. The error_code form doesn't
    // throw, so a failed removal does not end the test here.
    std::filesystem::remove(swapLog, ignored);
    std::vector<std::string> environment = compositor_->ProgramEnvironment(stderrPath_);
    for (const std::string &entry : zenity_.Environment()) {
        environment.push_back(entry);
    }
    environment.push_back("LD_PRELOAD=" + SwapCounterPath());
    environment.push_back("PYRAMID_SWAPLOG=" + swapLog);
    // A bare name with no "=" unsets the variable, so a value in the tester's own environment
    // cannot choose the driver.
    environment.push_back("SDL_VIDEODRIVER");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS");  // as on X11 (program_test.cpp)
    return environment;
}

void WaylandProgramTest::WatchProgram() {
    ProgramTest::WatchProgram();
    // Unlike ProgramEnvironment, this allows for no compositor having been handed over yet.
    if (compositor_) {
        compositor_->WatchProgram(&watch_);
    }
    zenity_.WatchProgram(&watch_);
}

void WaylandProgramTest::StartOnWayland(const std::vector<std::string> &extra) {
    // A fatal failure returns from this function only, so callers must check HasFatalFailure
    // before going on.
    ASSERT_TRUE(StartProgram({ProgramPath()}, extra)) << ProgramPath();
}

void WaylandProgramTest::ExpectQuestionAsked() {
    // Must be fatal: front() below needs at least one call.
    ASSERT_TRUE(zenity_.WaitCalls(1, deadline_)) << "zenity was never asked" << Where();
    const ZenityStub::Call call = zenity_.Calls().front();
    EXPECT_EQ(call.Value("--title"), std::optional<std::string>(kQuestion));
    EXPECT_EQ(call.Value("--text"), std::optional<std::string>(kQuestionText));
    EXPECT_TRUE(call.Has("--question"));
    EXPECT_TRUE(call.Has("--no-markup")) << "the text is shown as it is";
    // zenity's own Yes and No, in the user's language.
    EXPECT_TRUE(call.Values("--extra-button").empty());
    // On the compositor, where GTK would take an X server DISPLAY names.
    EXPECT_EQ(call.environment.count("DISPLAY"), 0u) << "the box could go to the X server";
    // Looking with count first makes a missing variable compare as "" and fail the check, where
    // at() alone would throw.
    EXPECT_EQ(call.environment.count("GDK_BACKEND") ? call.environment.at("GDK_BACKEND") : "",
              "wayland");
}

std::optional<TopLevel> WaylandProgramTest::MainTopLevel() {
    std::optional<TopLevel> w = compositor_->WaitTopLevel(kMainWindow, deadline_);
    EXPECT_TRUE(w) << "no top-level window \"" << kMainWindow << "\"" << Where() << "; "
                   << compositor_->DescribeWindows();
    // Failures here are not fatal: without a window the result is empty, and the caller must test
    // it before use.
    if (w) {
        EXPECT_TRUE(WaitFrames(2)) << "no frames presented" << Where();
    }
    return w;
}

std::optional<int> WaylandProgramTest::EndWithEscapeHeld() {
    EXPECT_TRUE(compositor_->KeyDown("Escape")) << "Escape could not be pressed";
    const bool gone = program_.WaitGone(deadline_);
    // Let go even when the wait failed, so that the key does not stay pressed in the compositor.
    compositor_->KeyUp("Escape");
    EXPECT_TRUE(gone) << "still running with Escape held" << Where();
    return program_.Wait(deadline_);
}

void WaylandProgramTest::ExpectEndedByTheLostCompositor(const std::string &socketPath,
                                                        const std::string &what) {
    // A hang guard, not a speed check: it must end and not draw on.
    const std::optional<int> code = program_.Wait(deadline_);
    ASSERT_TRUE(code) << "still running after the compositor went away" << Where();
    EXPECT_EQ(*code, 1) << "a lost display is a failure";
    // Read only after the program has ended, when it can write no more.
    const std::string said = Stderr();
    // Counts newlines, so one message with its line end gives 1, while silence gives 0 and a
    // second full line gives 2.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
    EXPECT_NE(said.find(socketPath), std::string::npos) << "naming " << socketPath << ": " << said;
    EXPECT_NE(said.find(what), std::string::npos) << said;
}

}  // namespace e2e
