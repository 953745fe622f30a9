// test_env.h: where the end-to-end tests find things and leave them:
//   - the paths CMake builds in, and the settings that override them;
//   - scratch folders, files read whole, programs found on PATH;
//   - the running test's name and its artifacts (pictures, logs);
//   - the environment of a language (LanguageEnvironment);
//   - the frames in the frame counter's log (FramesLogged);
//   - a person watching the tests (Watching, Pace).
// Processes are process.h's; servers and windows are x_server.h's and
// x_client.h's.
#ifndef PYRAMID_TESTS_E2E_TEST_ENV_H
#define PYRAMID_TESTS_E2E_TEST_ENV_H

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// A fresh scratch folder under /tmp, or "" when none could be made; and its
// removal with everything in it (nothing outside our scratch folders).
std::string MakeScratchDir();
void RemoveScratchDir(const std::string &dir);
// The whole of a file (a program's stderr, a log); "" when it cannot be read.
std::string ReadFile(const std::string &path);
// The first executable of that name on PATH ("" when there is none), and
// whether there is one.
std::string FindOnPath(const std::string &name);
bool OnPath(const std::string &name);
// The running test's "Suite.Name", fit for a file name, and a file of that
// choosing in the artifacts folder, which is made if need be.
std::string TestName();
std::string ArtifactPath(const std::string &name);
// The environment variable's value, or builtIn where it is unset or empty.
std::string Setting(const char *variable, const char *builtIn);

// Where the program is, where failing pictures and logs go, where our
// sources are, and the frame counter: built in by CMake, overridden by
// PYRAMID_PROGRAM, PYRAMID_TEST_ARTIFACTS, PYRAMID_SOURCE_DIR and
// PYRAMID_SWAPCOUNT.
std::string ProgramPath();
std::string ArtifactsDir();
std::string SourceDir();
// Debian's own python3, whatever python3 PATH finds first: the tests' helpers
// need the modules of its packages (python3-dbus, python3-gi, python3-pyatspi).
constexpr const char *kPython = "/usr/bin/python3";
std::string SwapCounterPath();
// The preloaded library that records SDL_GL_SetSwapInterval's arguments
// (swap_interval_probe.c), overridden by PYRAMID_SWAP_INTERVAL_PROBE.
std::string SwapIntervalProbePath();
// The preloaded library that holds the display guardian's start back by
// PYRAMID_GUARDIAN_START_DELAY_MS (guardian_start_delay.c), overridden by
// PYRAMID_GUARDIAN_START_DELAY.
std::string GuardianStartDelayPath();

// The environment a program the tests start needs to speak `language`
// ("fr_FR.UTF-8"; "C.UTF-8" for the untranslated English): LANG set, LC_ALL
// and LANGUAGE unset, and where the system lacks the locale, LOCPATH naming
// a folder where localedef made it, once per test program (the system's own
// locales are left alone). Empty, with *why, where it cannot be made (the
// package locales not installed).
std::vector<std::string> LanguageEnvironment(const std::string &language, std::string *why);

// The number of frames in a swap log written by the frame counter
// (bench/swapcount.c, preloaded into the program with PYRAMID_SWAPLOG naming
// the log); 0 before the first. The counter writes at most 100 ms after a
// frame, so the count may lag the screen by that much.
std::uint64_t FramesLogged(const std::string &swapLog);

// True when PYRAMID_E2E_WATCH asks to show the tests' X servers in Xephyr
// windows on the user's display (Xorg's dummy screens cannot be shown).
bool Watching();

// While a person watches, sleeps so that the step just made can be seen;
// otherwise returns at once. Never a wait for the program.
void Pace(double seconds);

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_TEST_ENV_H
