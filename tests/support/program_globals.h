// program_globals.h: puts the program's process-wide state back to its start
// values, and runs WinMain, for tests and the fuzzer that run it many times
// in one process.
#ifndef PYRAMID_TESTS_SUPPORT_PROGRAM_GLOBALS_H
#define PYRAMID_TESTS_SUPPORT_PROGRAM_GLOBALS_H

#include <windows.h>

namespace testing_support {

// Handles null, fullscreenMode and windowActive TRUE, no key down, angle 0.
void ResetProgramGlobals();

// Calls WinMain as the host's start-up does (no previous instance, an empty
// command line, SW_SHOWDEFAULT) with that module handle; its exit code.
int RunWinMain(HINSTANCE instance);

}  // namespace testing_support

#endif  // PYRAMID_TESTS_SUPPORT_PROGRAM_GLOBALS_H
