// wayland_harness.h: what an end-to-end test needs to drive the real program
// on a real Wayland compositor of the test's own, in these parts:
//   - compositor.h: what the scenarios ask of every compositor;
//   - weston.h: weston 10, on one of the tests' X servers or headless;
//   - sway.h: sway 1.7, headless (wlroots.h: what it shares with cage);
//   - cage.h: cage 0.1.4, a kiosk, on one of the tests' X servers;
//   - mutter.h: mutter 43, headless, on a session bus of its own;
//   - kwin.h: KDE's kwin 5.27, on its virtual backend;
//   - xdg_shell_log.h: the windows a protocol log tells of.
// The X servers, the X connection, the pictures and the zenity stub are
// x_harness.h's.
//
// As in x_harness.h, nothing here sleeps for a fixed time and assumes
// something has happened. Every wait polls for the state it needs, and its
// deadline only bounds a failure. Everything started is stopped, and every
// scratch folder removed, by the destructors, whatever the test does.
#ifndef PYRAMID_TESTS_E2E_WAYLAND_HARNESS_H
#define PYRAMID_TESTS_E2E_WAYLAND_HARNESS_H

#include "e2e/cage.h"
#include "e2e/compositor.h"
#include "e2e/kwin.h"
#include "e2e/mutter.h"
#include "e2e/screensaver_bus.h"
#include "e2e/sway.h"
#include "e2e/weston.h"
#include "e2e/wlroots.h"
#include "e2e/x_harness.h"
#include "e2e/xdg_shell_log.h"

#endif  // PYRAMID_TESTS_E2E_WAYLAND_HARNESS_H
