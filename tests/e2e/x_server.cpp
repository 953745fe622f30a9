// x_server.cpp: Xvfb, Xorg's dummy screen (one monitor or two), Xvnc,
// Xephyr and openbox, started and waited for until they answer.
#include "e2e/x_server.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "e2e/test_env.h"
#include "e2e/x_client.h"

namespace e2e {

// ---- XServer ----------------------------------------------------------------------

XServer::XServer(const ServerOptions &options) {
    dir_ = MakeScratchDir();
    if (dir_.empty()) {
        why_ = "no scratch folder";
        return;
    }
    switch (options.kind) {
    case ServerKind::Xvfb:
        ok_ = StartXvfb(options);
        break;
    case ServerKind::XorgDummy:
        ok_ = StartXorg("xorg-dummy.conf", options.listenTcp);
        break;
    case ServerKind::TwoMonitorsPrimaryLeft:
    case ServerKind::TwoMonitorsPrimaryRight:
    case ServerKind::TwoMonitorsPrimaryRightWithout800x600:
    case ServerKind::TwoMonitorsPrimaryRight800x480First:
    case ServerKind::TwoMonitorsUnmarkedRightOneAtTheOrigin:
        ok_ = StartXorg("xorg-dummy-two-monitors.conf") && SetUpTwoMonitors(options.kind);
        break;
    case ServerKind::Xvnc:
        ok_ = StartXvnc(options);
        break;
    case ServerKind::Xephyr:
        ok_ = StartXephyr(options);
        break;
    }
    if (ok_ && options.windowManager) {
        ok_ = StartWindowManager();
    }
}

std::unique_ptr<XServer> XServer::Adopt(const std::string &name) {
    std::unique_ptr<XServer> server(new XServer());
    server->name_ = name;
    server->ok_ = !name.empty() && XClient(name).Ok();
    if (!server->ok_) {
        server->why_ = "the X server " + name + " does not answer";
    }
    return server;
}

XServer::~XServer() {
    windowManager_.Stop();
    StopServer();
    host_.Stop();
    RemoveScratchDir(dir_);
}

void XServer::Kill() { StopServer(); }

void XServer::StopServer() {
    const pid_t pid = server_.Pid();
    server_.Stop();
    if (pid > 0) {
        RemoveXLocksOf({pid});
    }
}

void RemoveXLocksOf(const std::vector<pid_t> &pids) {
    DIR *tmp = opendir("/tmp");
    if (tmp == nullptr) {
        return;
    }
    std::vector<std::string> numbers;
    while (const dirent *entry = readdir(tmp)) {
        const std::string name = entry->d_name;
        const std::string suffix = "-lock";
        if (name.rfind(".X", 0) == 0 && name.size() > 2 + suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            numbers.push_back(name.substr(2, name.size() - 2 - suffix.size()));
        }
    }
    closedir(tmp);
    for (const std::string &number : numbers) {
        const std::string lock = "/tmp/.X" + number + "-lock";
        // The lock holds its server's pid, as ten characters.
        const pid_t holder = static_cast<pid_t>(std::atoi(ReadFile(lock).c_str()));
        if (holder > 0 && std::find(pids.begin(), pids.end(), holder) != pids.end()) {
            unlink(("/tmp/.X11-unix/X" + number).c_str());
            unlink(lock.c_str());
        }
    }
}

std::string XServer::StartWithDisplayFd(Child *child, std::vector<std::string> argv,
                                        const std::vector<std::string> &environment,
                                        const std::string &log) {
    int fds[2];
    if (pipe(fds) != 0) {
        return "";
    }
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    const bool started = child->Start(argv, environment, log, false, fds[1]);
    close(fds[1]);
    // The server writes its display number to the pipe once it accepts
    // clients.
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    while (started && text.find('\n') == std::string::npos && SecondsSince(start) < 60.0) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (!child->Running()) {
            break;
        }
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        return "";
    }
    return ":" + text.substr(0, text.find('\n'));
}

bool XServer::StartXvfb(const ServerOptions &o) {
    const std::string screen =
        std::to_string(o.width) + "x" + std::to_string(o.height) + "x" + std::to_string(o.depth);
    // To watch, the same server as a window on the user's own display.
    const bool watch = Watching();
    std::vector<std::string> argv =
        watch ? std::vector<std::string>{"Xephyr", "-screen", screen, "-nolisten", "tcp"}
              : std::vector<std::string>{"Xvfb", "-screen", "0", screen, "-nolisten", "tcp"};
    if (o.resetWhenIdle) {
        argv.insert(argv.end(), {"-audit", "2"});  // each client's coming and going
    } else {
        argv.push_back("-noreset");
    }
    if (!o.coreFonts) {
        argv.insert(argv.end(), {"-fp", "built-ins"});
    }
    log_ = dir_ + "/server.log";
    name_ = StartWithDisplayFd(&server_, argv, {}, log_);
    if (name_.empty()) {
        why_ = watch ? "Xephyr did not start (package xserver-xephyr, and a display to show it on)"
                     : "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    return true;
}

bool XServer::HasClient() const {
    // "AUDIT: DATE: PID: client 3 connected from local host ( ... )", and
    // "... client 3 disconnected". A reset drops them all, each logged.
    std::ifstream log(log_);
    std::set<int> connected;
    std::string line;
    while (std::getline(log, line)) {
        const std::size_t at = line.find(": client ");
        if (line.rfind("AUDIT: ", 0) != 0 || at == std::string::npos) {
            continue;
        }
        std::istringstream words(line.substr(at + 9));
        int client = 0;
        std::string what;
        if (words >> client >> what) {
            if (what == "connected") {
                connected.insert(client);
            } else if (what == "disconnected") {
                connected.erase(client);
            }
        }
    }
    return !connected.empty();
}

bool XServer::StartXorg(const std::string &configName, bool listenTcp) {
    // The dummy driver's screen: the desktop's 1024x768 and the 800x600 the
    // program asks for (scripts/bench's fullscreen mode too); or, for two
    // monitors, the 1024x768 alone, each monitor's 800x600 added after.
    const std::string config = SourceDir() + "tests/e2e/" + configName;
    name_ = StartWithDisplayFd(
        &server_,
        {"Xorg", "-config", config, "-configdir", dir_, "-logfile", dir_ + "/Xorg.log",
         listenTcp ? "-listen" : "-nolisten", "tcp", "-noreset", "-novtswitch"},
        {}, dir_ + "/Xorg.err");
    if (name_.empty()) {
        std::ifstream err(dir_ + "/Xorg.err");
        std::string first;
        std::getline(err, first);
        why_ =
            "Xorg with the dummy driver did not start (packages xserver-xorg-core and "
            "xserver-xorg-video-dummy; as a user other than root Xorg may refuse): " +
            first;
        return false;
    }
    return true;
}

bool XServer::StartXvnc(const ServerOptions &o) {
    if (!OnPath("Xvnc")) {
        why_ = "Xvnc is not installed (package tigervnc-standalone-server)";
        return false;
    }
    // A VNC viewer may come in only on a socket of the scratch folder,
    // without a password; no TCP port, neither VNC's (-rfbport -1) nor X's.
    // Its RandR lists 800x600 among its own modes.
    log_ = dir_ + "/server.log";
    name_ = StartWithDisplayFd(
        &server_,
        {"Xvnc", "-geometry", std::to_string(o.width) + "x" + std::to_string(o.height), "-depth",
         std::to_string(o.depth), "-SecurityTypes", "None", "-localhost", "-rfbport", "-1",
         "-rfbunixpath", dir_ + "/vnc.socket", "-nolisten", "tcp", "-noreset"},
        {}, log_);
    if (name_.empty()) {
        why_ = "Xvnc did not start: " + ReadFile(log_);
        return false;
    }
    return true;
}

bool XServer::StartXephyr(const ServerOptions &o) {
    if (!OnPath("Xephyr")) {
        why_ = "Xephyr is not installed (package xserver-xephyr)";
        return false;
    }
    // Its window on an Xvfb of the test's own, or on the person's display
    // while one watches. Its RandR lists the usual modes, 800x600 among
    // them, and a switch resizes its window; -resizeable lets a resize of
    // the window change its screen too, as a person's Xephyr may.
    std::string host;
    if (!Watching()) {
        const std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x" +
                                   std::to_string(o.depth);
        host = StartWithDisplayFd(&host_,
                                  {"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                                  {}, dir_ + "/host.log");
        if (host.empty()) {
            why_ = "the Xvfb for Xephyr did not start (is the xvfb package installed?)";
            return false;
        }
    }
    log_ = dir_ + "/server.log";
    name_ = StartWithDisplayFd(
        &server_,
        {"Xephyr", "-screen", std::to_string(o.width) + "x" + std::to_string(o.height),
         "-resizeable", "-no-host-grab", "-nolisten", "tcp", "-noreset"},
        host.empty() ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY=" + host},
        log_);
    if (name_.empty()) {
        why_ = "Xephyr did not start on " + (host.empty() ? "your display" : host) + ": " +
               ReadFile(log_);
        return false;
    }
    // Its RandR has no output, and so no monitor, until a client has had
    // the screen probed (RRGetScreenResources) once.
    XClient probe(name_);
    if (!WaitUntil(60.0, [&] { return probe.ConnectedOutputs().size() == 1; })) {
        why_ = "Xephyr's RandR lists no monitor";
        return false;
    }
    return true;
}

bool XServer::SetUpTwoMonitors(ServerKind kind) {
    // The output RandR marks primary, or the one at the origin where none is
    // marked (the program's primary then).
    const bool unmarked = kind == ServerKind::TwoMonitorsUnmarkedRightOneAtTheOrigin;
    const std::string primary =
        kind == ServerKind::TwoMonitorsPrimaryLeft ? kLeftOutput : kRightOutput;
    const std::string other = primary == kLeftOutput ? kRightOutput : kLeftOutput;
    // The mode the program asks for, the same timings as xorg-dummy.conf's.
    std::vector<std::vector<std::string>> steps = {
        {"--newmode", "800x600", "40.00", "800", "840", "968", "1056", "600", "601", "605", "628",
         "+hsync", "+vsync"},
        {"--addmode", kRightOutput, "1024x768"},
        {"--addmode", other, "800x600"},
    };
    if (kind == ServerKind::TwoMonitorsPrimaryRight800x480First) {
        // Listed in the order added.
        steps.push_back({"--newmode", "800x480", "29.50", "800", "824", "896", "992", "480", "483",
                         "493", "500", "-hsync", "+vsync"});
        steps.push_back({"--addmode", primary, "800x480"});
    }
    if (kind != ServerKind::TwoMonitorsPrimaryRightWithout800x600) {
        steps.push_back({"--addmode", primary, "800x600"});
    }
    if (unmarked) {
        // Each output of the dummy driver has the CRTC of its number alone,
        // and the server lists the primary's CRTC first: with none marked,
        // DUMMY1 at the origin is the program's primary, not on the first.
        steps.push_back({"--output", kRightOutput, "--mode", "1024x768", "--pos", "0x0", "--output",
                         kLeftOutput, "--pos", "1024x0"});
        steps.push_back({"--noprimary"});
    } else {
        steps.push_back(
            {"--output", kRightOutput, "--mode", "1024x768", "--right-of", kLeftOutput});
        steps.push_back({"--output", primary, "--primary"});
    }
    for (const std::vector<std::string> &step : steps) {
        if (!Xrandr(step)) {
            return false;
        }
    }
    // The server says an output is connected once a client has had it probed
    // (RRGetScreenResources) since it was lit; SDL passes over the others.
    XClient probe(name_);
    if (!WaitUntil(60.0, [&] { return probe.ConnectedOutputs().size() == 2; })) {
        why_ = "the dummy driver's second monitor is not connected";
        return false;
    }
    return true;
}

bool XServer::Xrandr(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {"xrandr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child xrandr;
    const std::string log = dir_ + "/xrandr.log";
    if (xrandr.Start(argv, {"DISPLAY=" + name_}, log) &&
        xrandr.Wait(60.0) == std::optional<int>(0)) {
        return true;
    }
    std::string words;
    for (const std::string &word : argv) {
        words += (words.empty() ? "" : " ") + word;
    }
    why_ = "\"" + words + "\" failed (package x11-xserver-utils): " + ReadFile(log);
    return false;
}

bool XServer::StartWindowManager() {
    if (!windowManager_.Start({"openbox"}, {"DISPLAY=" + name_}, dir_ + "/openbox.log")) {
        why_ = "openbox did not start";
        return false;
    }
    // openbox announces itself on the root before it handles the requests to
    // map windows, and a request made in between can be left unanswered (a
    // box that never shows). So it is ready once it has shown a probe window
    // of ours, asked again for as long as it has not.
    Display *d = nullptr;
    const bool connected = WaitUntil(60.0, [&] {
        d = XOpenDisplay(name_.c_str());
        return d != nullptr || !server_.Running();
    });
    if (!connected || d == nullptr) {
        why_ = "cannot connect to " + name_;
        return false;
    }
    const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
    const bool managed = WaitUntil(60.0, [&] {
        if (!windowManager_.Running()) {
            return true;
        }
        XMapWindow(d, probe);
        XSync(d, False);
        XWindowAttributes a;
        ::Window root, parent;
        ::Window *children = nullptr;
        unsigned int count = 0;
        const bool framed =
            XQueryTree(d, probe, &root, &parent, &children, &count) && parent != root;
        if (children) {
            XFree(children);
        }
        return framed && XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable;
    });
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    if (!managed || !windowManager_.Running()) {
        why_ = "openbox did not take the screen (is the openbox package installed?)";
        return false;
    }
    return true;
}

}  // namespace e2e
