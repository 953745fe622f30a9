// program_test.h: the fixture every end-to-end scenario starts from: an X
// server of the test's own, the program on it as a child process with the
// frame counter preloaded, and the steps a person takes with it (answer a
// box with a key, wait for the window and its frames, look at the picture,
// end it with Escape). Which program runs, and how it is started, is the
// fixture's to choose: build/pyramid by default, pyramid.exe under Wine in
// build_test.h.
//
// Every step waits for the state it needs; its deadline only bounds a
// failure (see x_harness.h).
#ifndef PYRAMID_TESTS_E2E_PROGRAM_TEST_H
#define PYRAMID_TESTS_E2E_PROGRAM_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/x_harness.h"

namespace e2e {

// The windows the program shows, by name.
constexpr const char *kQuestion = "Plein ecran";
// The question's text.
constexpr const char *kQuestionText =
    "Bouge toi!!! tu passe en plein ecran oui ou non? (si tu a une 3dfx de merde passe en plein "
    "ecran)";
constexpr const char *kFallback = "Kelu GL";
constexpr const char *kErrorBox = "ERROR";
constexpr const char *kMainWindow = "1er essai d'affichage";
// The process name of the program's display guardian, a child of the program.
constexpr const char *kGuardian = "pyramid-guard";
// The root window's properties the guardians keep: the desktop's mode, and
// the guardians that hold it. The last guardian to leave takes them away.
constexpr const char *kDesktopRecord = "_PYRAMID_DESKTOP_MODE";
constexpr const char *kModeHolders = "_PYRAMID_MODE_HOLDERS";

// How long a step may take before the test gives up: a failure bound, not a
// pace. A step goes on as soon as the state it waits for is reached.
constexpr double kDeadline = 60.0;
// Under memcheck every frame costs many times more, and a cold start more
// still (llvmpipe compiles its shaders under valgrind).
constexpr double kMemcheckDeadline = 300.0;

// Runs a start-up step of the fixture (Launch, StartServer) and ends the test
// at once when that step skipped it (no such server here) or failed.
#define LAUNCH_OR_RETURN(...)                   \
    do {                                        \
        __VA_ARGS__;                            \
        if (IsSkipped() || HasFatalFailure()) { \
            return;                             \
        }                                       \
    } while (0)

// A question answered in the real zenity as a person answers it, in a
// language whose labels zenity translates itself ("Oui", "Non"): Return
// takes Yes, Escape No, and Alt with a button's underlined letter that
// button. The same rows on X11 and on Wayland.
struct BoxKeysCase {
    const char *name;
    const char *language;
    std::vector<std::string> keys;
    bool yes;
};
extern const std::vector<BoxKeysCase> kBoxKeysCases;
// What the program's environment needs for the real zenity to show its box
// in `language` (LanguageEnvironment); empty, with *why, where it cannot.
std::vector<std::string> ZenityInLanguage(const std::string &language, std::string *why);

class ProgramTest : public ::testing::Test {
protected:
    // Starts the server and the program on it, with the frame counter
    // preloaded; skips the test when this machine cannot run that server.
    void Launch(const ServerOptions &options);
    // The server, and the test's connection to it (x_). On a server that
    // resets when idle the test connects only in its steps (Connect).
    void StartServer(const ServerOptions &options);
    // Makes x_ where there is none; false when it cannot connect. On a
    // server that resets when idle it waits for a client of the program's
    // first: a connection of the test's that came and went while none was
    // there would reset the server under the program's first one.
    bool Connect();

    // Starts argv (the program, or a tool that runs it) on the server, with
    // `extra` added to its environment.
    bool StartProgram(const std::vector<std::string> &argv,
                      const std::vector<std::string> &extra = {}, bool closeOutputs = false);
    // What a program started on the server has in its environment: the
    // server as its display, and the frame counter writing to swapLog (made
    // empty here).
    virtual std::vector<std::string> ProgramEnvironment(const std::string &swapLog);

    // Once the program has started: what waits for its windows watch it
    // (ProgramWatch), so they give up at once should it end.
    virtual void WatchProgram();

    // The command that starts the program Launch starts, and what its
    // environment needs beside ProgramEnvironment's.
    virtual std::vector<std::string> ProgramCommand() { return {ProgramPath()}; }
    virtual std::vector<std::string> ProgramExtraEnvironment() { return {}; }
    // Called by Launch between the server and the program.
    virtual void BeforeProgram() {}

    void TearDown() override { program_.Stop(); }

    // Waits for the box or window to be shown, gives it the focus and
    // presses the key on it as a person would, then waits for the box to go.
    // On a server that resets when idle the test then leaves, as a person's
    // tool would, so that the program's own connections alone keep it up.
    XID Answer(const char *window, const char *key) {
        return Answer(window, std::vector<std::string>{key});
    }
    // The same with a chord (Alt_L, n: a button's access key).
    XID Answer(const char *window, const std::vector<std::string> &chord);
    // The main window once it is shown and has presented its first frames.
    XID MainWindow();

    // Waits for a state only the program can bring (its window shown or
    // changed, a mode switched, frames, a line it writes): polls `done`, and
    // gives up at once once the program has ended, saying so and naming
    // `what` (WaitWhileRunning). Every wait of a scenario for the program
    // goes through it; a plain WaitUntil is for states the test's own
    // servers bring.
    template <class Done>
    bool WaitForProgram(const std::string &what, Done done) {
        return WaitWhileRunning(&watch_, deadline_, what, done);
    }
    // The same for another instance of the program that the scenario
    // started itself, its standard error in stderrPath.
    template <class Done>
    bool WaitForProgram(Child &program, const std::string &stderrPath, const std::string &what,
                        Done done) {
        ProgramWatch watch;
        watch.Set(&program, stderrPath);
        return WaitWhileRunning(&watch, deadline_, what, done);
    }

    // Frames presented so far, by the preloaded counter.
    std::uint64_t Frames() const { return FramesLogged(swapLog_); }
    // Waits until `count` more frames have been presented; false when the
    // program ends or the deadline passes first.
    bool WaitFrames(std::uint64_t count);

    // Ends the program as a person would: the focus on its window and Escape
    // held down until the program has gone, however many frames the key
    // takes to be seen; then the key is let go. The exit code.
    std::optional<int> EndWithEscape(XID window) { return EndWithEscape(window, program_); }
    std::optional<int> EndWithEscape(XID window, Child &program);

    // The exit code once the program has ended (within the deadline), or
    // nullopt when it still runs or was killed.
    std::optional<int> ExitCode() { return program_.Wait(deadline_); }
    // Waits until the process (a guardian, a box's) has gone.
    bool WaitProcessGone(pid_t pid);
    // Waits until the screen's mode is width x height.
    bool WaitScreenSize(int width, int height);
    // The same for a mode only the program brings (its switch): the wait
    // watches the program, and gives up at once once it has ended.
    bool WaitSwitchedTo(int width, int height);

    // Checks a fullscreen window: 800x600 at (x, y) on the root, the pointer
    // hidden over it, and the pyramid in it (its picture named by label).
    void ExpectFullscreenWindow(XID window, int x, int y, const std::string &label);
    // Checks the window shows the pyramid at some angle; the angle found.
    virtual int ExpectPyramid(XID window, const std::string &label);
    // The same where a screenshot may take the window while a frame is
    // being put into it, part one frame and part the next (Xwayland's
    // GetImage; the frame sent in strips over a link): the window is looked
    // at until a picture is of one frame, and checked as ExpectPyramid
    // checks one where none is by the deadline.
    int ExpectPyramidOfOneFrame(XID window, const std::string &label);
    // Three looks at the window with frames presented between them: the
    // pyramid each time, and it turns. `look` checks the pyramid in one
    // picture, named by its label, and gives the angle found.
    void ExpectPyramidTurning(XID window);
    void ExpectPyramidTurning(const std::function<int(const std::string &label)> &look);

    double deadline_ = kDeadline;
    bool resetWhenIdle_ = false;  // the server's ServerOptions::resetWhenIdle
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XClient> x_;
    Child program_;
    ProgramWatch watch_;
    std::string stderrPath_;
    std::string swapLog_;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_PROGRAM_TEST_H
