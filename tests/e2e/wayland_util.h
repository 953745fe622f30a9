// wayland_util.h: what the compositor files share, and no scenario needs:
//   - SocketAccepts: whether a compositor's socket takes clients yet;
//   - RunCapture: one run of a tool, its output and exit code kept;
//   - LogEnd: the last of a compositor's log, for a reason it did not start;
//   - SplitTabs, and how long a tool's run and a step's input may take.
// What the scenarios ask of a compositor is compositor.h's.
#ifndef PYRAMID_TESTS_E2E_WAYLAND_UTIL_H
#define PYRAMID_TESTS_E2E_WAYLAND_UTIL_H

#include <string>
#include <vector>

namespace e2e {

// True when a connection to the Unix socket at `path` is accepted now.
bool SocketAccepts(const std::string &path);

struct Captured {
    std::string out;
    int status = -1;  // the exit code; -1 when killed, timed out or not started
};

// Runs argv in `folder` with `environment` applied to ours (as Child::Start
// does), and gives its standard output and exit code; it is stopped when it
// takes longer than `seconds`. Its output is kept in `scratch` until read.
Captured RunCapture(const std::vector<std::string> &argv,
                    const std::vector<std::string> &environment, const std::string &folder,
                    const std::string &scratch, double seconds);

// "; its log (PATH) ends: ...", the last of a compositor's log, for a reason
// it did not start.
std::string LogEnd(const std::string &path);

// How long one run of a compositor's tool (weston-debug,
// weston-screenshooter, swaymsg, grim) may take.
constexpr double kToolSeconds = 20.0;
// How long a compositor's step may wait for its input to be ready (weston's
// window given the X focus, sway's seat given our keyboard).
constexpr double kInputSeconds = 60.0;

// The fields of a line, split at each tab.
std::vector<std::string> SplitTabs(const std::string &line);

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_WAYLAND_UTIL_H
