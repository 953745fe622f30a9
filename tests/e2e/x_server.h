// x_server.h: X servers of the test's own (XServer), for the program and
// for the compositors that run on X:
//   - Xvfb, of the size and depth asked for (Xephyr while a person watches);
//   - Xorg with the dummy video driver and the modes of xorg-dummy.conf,
//     listening on TCP where asked;
//   - the same with two monitors side by side, RandR's primary on the left
//     or on the right (xorg-dummy-two-monitors.conf, then xrandr);
//   - either with openbox on top, ready once it frames a window of ours;
//   - Xvfb as xvfb-run starts it, resetting whenever its last client leaves;
//   - Xvnc (TigerVNC) and Xephyr nested in an Xvfb of its own: other X
//     servers a person runs the program on, each with RandR's 800x600;
//   - a server the test did not start (a compositor's Xwayland), adopted.
// The connection that reads and drives its windows is x_client.h's.
#ifndef PYRAMID_TESTS_E2E_X_SERVER_H
#define PYRAMID_TESTS_E2E_X_SERVER_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace e2e {

// The Xorg dummy kinds of two monitors: DUMMY0 on the left at +0+0 and
// DUMMY1 on its right at +1024+0, both at 1024x768, named by which one is
// RandR's primary. The other always offers 800x600; the primary too, unless
// the kind says it has none; one kind lists 800x480 before it. One kind
// marks none and puts DUMMY1 at the origin: the server lists a marked
// primary's CRTC first, so there alone the program's primary (the monitor
// at the origin) is not on the first CRTC listed.
// Xvnc and Xephyr have one monitor of the options' size. Xvnc takes no VNC
// viewer but on a socket in the server's scratch folder, with no password;
// Xephyr is a window on an Xvfb of its own (on the person's own display
// while one watches, see Watching()).
enum class ServerKind {
    Xvfb,
    XorgDummy,
    TwoMonitorsPrimaryLeft,
    TwoMonitorsPrimaryRight,
    TwoMonitorsPrimaryRightWithout800x600,
    // The primary on the right listing 800x480 before 800x600: a mode of the
    // width asked for, but not the height.
    TwoMonitorsPrimaryRight800x480First,
    // No output marked primary; DUMMY1 at +0+0, DUMMY0 on its right.
    TwoMonitorsUnmarkedRightOneAtTheOrigin,
    Xvnc,
    Xephyr,
};
// The outputs' names and places on the root.
constexpr const char *kLeftOutput = "DUMMY0";
constexpr const char *kRightOutput = "DUMMY1";
constexpr int kRightOutputX = 1024;

struct ServerOptions {
    ServerKind kind = ServerKind::Xvfb;
    // The screen of Xvfb, Xvnc and Xephyr; Xorg starts at 1024x768.
    int width = 1024, height = 768, depth = 24;
    bool windowManager = false;  // openbox on top
    // False: Xvfb's built-in fonts alone (`-fp built-ins`), whatever font
    // packages this machine has. No core font a box can use is among them.
    bool coreFonts = true;
    // True: Xvfb without -noreset, as xvfb-run starts it. It resets whenever
    // its last client leaves, and drops the connections being made then.
    // It logs each client's coming and going (HasClient).
    bool resetWhenIdle = false;
    // True: Xorg listens on TCP too, so that DISPLAY=localhost:N reaches it
    // over the network (Xorg kinds only).
    bool listenTcp = false;
};

// Removes the lock files (/tmp/.XN-lock) and sockets that X servers of
// these processes left when they died before they could: a compositor's
// Xwayland run by another user can neither reuse nor remove a lock of
// root's, and passes over its display number for good. Call it once the
// processes are gone; a lock of another pid is left alone.
void RemoveXLocksOf(const std::vector<pid_t> &pids);

class XServer {
public:
    explicit XServer(const ServerOptions &options);
    // A server the test did not start (a compositor's Xwayland), by its
    // name: Ok() once it answers. It is not ours to end: Kill() and the
    // destructor leave it running.
    static std::unique_ptr<XServer> Adopt(const std::string &name);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // False, with why() telling, when the server could not be started here.
    bool Ok() const { return ok_; }
    const std::string &Why() const { return why_; }
    // ":N"
    const std::string &Name() const { return name_; }
    // Ends the server now, as a crash or a closed session would; nothing
    // for an adopted one.
    void Kill();
    // On a server that resets when idle: whether a client is connected now,
    // by the server's log. False on others, which log none.
    bool HasClient() const;
    // Runs xrandr with these arguments on the server, as a person would
    // ("--output", "DUMMY1", "--off"); false, with Why() telling, when it
    // fails.
    bool Xrandr(const std::vector<std::string> &arguments);

private:
    XServer() = default;
    // Starts argv as `child` with "-displayfd N" added, its standard error
    // into `log`, and waits until it writes its display number: ":N", or ""
    // when it did not start or ended first.
    static std::string StartWithDisplayFd(Child *child, std::vector<std::string> argv,
                                          const std::vector<std::string> &environment,
                                          const std::string &log);
    bool StartXvfb(const ServerOptions &options);
    bool StartXorg(const std::string &config, bool listenTcp = false);
    bool SetUpTwoMonitors(ServerKind kind);
    bool StartXvnc(const ServerOptions &options);
    bool StartXephyr(const ServerOptions &options);
    // Stops our server, and removes the lock file and socket it leaves when
    // it dies before it can (RemoveXLocksOf).
    void StopServer();
    bool StartWindowManager();

    Child server_;
    Child host_;  // the Xvfb Xephyr is a window on
    Child windowManager_;
    std::string dir_;
    std::string log_;  // the server's standard error
    std::string name_;
    std::string why_;
    bool ok_ = false;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_X_SERVER_H
