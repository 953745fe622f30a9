// x_harness.h: what an end-to-end test needs to drive the real program on a
// real X server as a person would, in these parts:
//   - process.h: the program and the servers as child processes, and waits;
//   - x_server.h: X servers of the test's own (Xvfb, Xorg's dummy driver,
//     Xvnc, Xephyr; optionally a window manager);
//   - x_client.h: a connection that finds windows by name, reads their
//     class and geometry, takes screenshots, types keys through XTEST, sends
//     the window manager's messages, and reads the RandR mode, the pointer
//     image and the screen saver's state;
//   - pictures.h: the pyramid found in a screenshot, and PNG files read;
//   - test_env.h: paths, settings, scratch folders, artifacts, languages;
//   - zenity_stub.h: a zenity that answers the host's boxes and records
//     them, where a scenario must know every box that came.
//
// Nothing here sleeps for a fixed time and assumes something has happened.
// Every step that needs a state (a window mapped, the focus taken, frames
// presented, a process gone) polls for it, and its deadline only bounds a
// failure. So the same steps pass on a slow, cold or loaded machine.
//
// Everything started is stopped by the destructors, whatever the test does.
#ifndef PYRAMID_TESTS_E2E_X_HARNESS_H
#define PYRAMID_TESTS_E2E_X_HARNESS_H

#include "e2e/pictures.h"
#include "e2e/process.h"
#include "e2e/test_env.h"
#include "e2e/x_client.h"
#include "e2e/x_server.h"
#include "e2e/zenity_stub.h"

#endif  // PYRAMID_TESTS_E2E_X_HARNESS_H
