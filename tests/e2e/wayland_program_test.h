// wayland_program_test.h: the fixture of the scenarios on a Wayland
// compositor, whichever it is: the program as a client of it, with the
// zenity stub first on PATH and the frame counter preloaded, and the steps a
// person takes with it (the question asked and answered, the window found
// and its frames waited for, its picture looked at, Escape held until the
// program has gone). The test starts the compositor and hands it over with
// UseCompositor; it keeps it.
#ifndef PYRAMID_TESTS_E2E_WAYLAND_PROGRAM_TEST_H
#define PYRAMID_TESTS_E2E_WAYLAND_PROGRAM_TEST_H

#include <optional>
#include <string>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/wayland_harness.h"

namespace e2e {

// The app_id the desktop entry is found by.
constexpr const char *kAppId = "pyramid";

class WaylandProgramTest : public ProgramTest {
protected:
    // The compositor the program is a client of; the test keeps it.
    void UseCompositor(Compositor *compositor) { compositor_ = compositor; }

    // A client of the compositor, with the stub zenity first on PATH and the
    // frame counter preloaded; SDL_VIDEODRIVER unset unless `extra` sets it.
    std::vector<std::string> ProgramEnvironment(const std::string &swapLog) override;
    // The program on the compositor, with `extra` added to its environment.
    void StartOnWayland(const std::vector<std::string> &extra = {});
    // The compositor's and the zenity stub's waits watch the program too.
    void WatchProgram() override;

    // What the program wrote to its standard error, without the protocol
    // log a compositor may have asked for (Compositor::ProgramEnvironment).
    std::string Stderr() const { return WithoutProtocolLog(ReadFile(stderrPath_)); }
    std::string Where() const { return "; program stderr in " + stderrPath_; }

    // Waits for the question and checks it is the one the program asks.
    void ExpectQuestionAsked();
    // The main window once it is listed and has presented frames.
    std::optional<TopLevel> MainTopLevel();
    // Escape held, through the compositor's input, until the program has
    // gone, then let go; its exit code.
    std::optional<int> EndWithEscapeHeld();
    // After the compositor has gone: the exit code 1 and one line, naming
    // its socket, that says `what` was lost.
    void ExpectEndedByTheLostCompositor(const std::string &socketPath, const std::string &what);

    Compositor *compositor_ = nullptr;
    ZenityStub zenity_;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_WAYLAND_PROGRAM_TEST_H
