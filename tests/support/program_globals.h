// program_globals.h: puts the program's process-wide state back to its start
// values, for tests and the fuzzer that run WinMain many times in one
// process.
#ifndef PYRAMID_TESTS_SUPPORT_PROGRAM_GLOBALS_H
#define PYRAMID_TESTS_SUPPORT_PROGRAM_GLOBALS_H

namespace testing_support {

// Handles null, fullscreenMode and windowActive TRUE, no key down, angle 0.
void ResetProgramGlobals();

}  // namespace testing_support

#endif  // PYRAMID_TESTS_SUPPORT_PROGRAM_GLOBALS_H
