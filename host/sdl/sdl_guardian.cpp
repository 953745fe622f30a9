// sdl_guardian.cpp: the display guardian (see sdl_guardian.h).
#include "sdl_guardian.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace host::sdl {
namespace {

// The environment variable that starts this executable as the guardian, and
// the descriptors it finds its two pipes on.
constexpr const char *kGuardianVariable = "PYRAMID_DISPLAY_GUARDIAN";
constexpr int kCommandFd = 3;  // read: 'R' when the mode is back, end of file when the program died
constexpr int kReadyFd = 4;    // write: one byte once the configuration is recorded
constexpr char kRestored = 'R';

pid_t g_guardian = -1;
int g_commandFd = -1;

// ---- In the guardian -------------------------------------------------------------

struct CrtcState {
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    std::vector<RROutput> outputs;
};

struct ScreenState {
    int width, height, widthMM, heightMM;
    std::vector<CrtcState> crtcs;
};

int ExitWhenTheServerGoes(Display *) {
    _exit(0);  // nothing left to restore
}

// One request refused (a CRTC reconfigured meanwhile) must not stop the
// others from being restored.
int IgnoreRefusals(Display *, XErrorEvent *) { return 0; }

bool Record(Display *display, ScreenState *state) {
    const int screen = DefaultScreen(display);
    state->width = DisplayWidth(display, screen);
    state->height = DisplayHeight(display, screen);
    state->widthMM = DisplayWidthMM(display, screen);
    state->heightMM = DisplayHeightMM(display, screen);
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display, RootWindow(display, screen));
    if (res == nullptr) {
        return false;
    }
    for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo *info = XRRGetCrtcInfo(display, res, res->crtcs[i]);
        if (info == nullptr) {
            continue;
        }
        if (info->mode == None) {
            XRRFreeCrtcInfo(info);
            continue;  // a switch lights no CRTC that was dark
        }
        state->crtcs.push_back({res->crtcs[i], info->mode, info->x, info->y, info->rotation,
                                std::vector<RROutput>(info->outputs, info->outputs + info->noutput)});
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(res);
    return true;
}

void Restore(Display *display, const ScreenState &state) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XGrabServer(display);
    // The screen must hold every CRTC at each step: grow it before the CRTCs
    // go back to larger modes, shrink it after. Its size now is the root
    // window's (the connection's own figures date from when it opened).
    Window rootReturn;
    int x, y;
    unsigned int width = 0, height = 0, border, depth;
    XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth);
    const bool grow = state.width > static_cast<int>(width) || state.height > static_cast<int>(height);
    if (grow) {
        XRRSetScreenSize(display, root, state.width, state.height, state.widthMM, state.heightMM);
    }
    if (XRRScreenResources *res = XRRGetScreenResourcesCurrent(display, root)) {
        for (const CrtcState &c : state.crtcs) {
            XRRSetCrtcConfig(display, res, c.crtc, CurrentTime, c.x, c.y, c.mode, c.rotation,
                             const_cast<RROutput *>(c.outputs.data()), static_cast<int>(c.outputs.size()));
        }
        XRRFreeScreenResources(res);
    }
    if (!grow && (state.width != static_cast<int>(width) || state.height != static_cast<int>(height))) {
        XRRSetScreenSize(display, root, state.width, state.height, state.widthMM, state.heightMM);
    }
    XUngrabServer(display);
    XSync(display, False);
}

int RunGuardian() {
    // Out of the terminal's reach: Ctrl+C or a closed terminal reach the
    // program, which restores the mode itself; the guardian stays for the
    // case where it cannot.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    prctl(PR_SET_NAME, "pyramid-guard", 0, 0, 0);
    XSetIOErrorHandler(ExitWhenTheServerGoes);
    XSetErrorHandler(IgnoreRefusals);
    Display *display = XOpenDisplay(nullptr);
    ScreenState state;
    if (display == nullptr || !Record(display, &state)) {
        return 1;  // the program sees the ready pipe close without a byte
    }
    const char ready = 1;
    if (write(kReadyFd, &ready, 1) != 1) {
        return 1;
    }
    close(kReadyFd);
    char word = 0;
    ssize_t n;
    do {
        n = read(kCommandFd, &word, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || word != kRestored) {
        Restore(display, state);
    }
    XCloseDisplay(display);
    return 0;
}

// ---- In the program ---------------------------------------------------------------

// Says once per process, on standard error, that a switch goes ahead with no
// guardian, and why.
void ReportNoGuardian(const char *why) {
    static bool reported = false;
    if (reported) {
        return;
    }
    reported = true;
    std::fprintf(stderr,
                 "pyramid: no display guardian (%s): the display mode is switched without one, so "
                 "if the program is killed while fullscreen the desktop's mode may not come back\n",
                 why);
}

void Reap(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
        if (waitpid(g_guardian, nullptr, WNOHANG) == g_guardian) {
            g_guardian = -1;
            return;
        }
        usleep(10000);
    }
    kill(g_guardian, SIGKILL);
    waitpid(g_guardian, nullptr, 0);
    g_guardian = -1;
}

}  // namespace

void StartDisplayGuardian() {
    if (g_guardian > 0) {
        return;
    }
    // A socket, not a pipe, for the word to the guardian: writing to a
    // guardian that is gone must not raise SIGPIPE in the program.
    int command[2], ready[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, command) != 0) {
        ReportNoGuardian(std::strerror(errno));
        return;
    }
    if (pipe2(ready, O_CLOEXEC) != 0) {
        ReportNoGuardian(std::strerror(errno));
        close(command[0]);
        close(command[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, command[0], kCommandFd);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        env.emplace_back(*e);
    }
    env.push_back(std::string(kGuardianVariable) + "=1");
    std::vector<char *> envp;
    for (std::string &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char name[] = "pyramid-display-guardian";
    char *argv[] = {name, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(command[0]);
    close(ready[1]);
    if (spawned != 0) {
        ReportNoGuardian(std::strerror(spawned));
        close(command[1]);
        close(ready[0]);
        return;
    }
    g_guardian = pid;
    g_commandFd = command[1];
    // The mode may change only once the guardian knows the desktop's.
    pollfd p = {ready[0], POLLIN, 0};
    char byte = 0;
    const bool ok = poll(&p, 1, 3000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!ok) {
        ReportNoGuardian("it did not get ready: it could not read the screen's configuration");
        StopDisplayGuardian();
    }
}

void StopDisplayGuardian() {
    if (g_guardian <= 0) {
        return;
    }
    const char word = kRestored;
    if (send(g_commandFd, &word, 1, MSG_NOSIGNAL) != 1) {
        // A guardian that is gone already has nothing to be told.
    }
    close(g_commandFd);
    g_commandFd = -1;
    Reap(2.0);
}

int RunDisplayGuardianIfAsked() {
    const char *asked = std::getenv(kGuardianVariable);
    if (asked == nullptr || std::strcmp(asked, "1") != 0) {
        return -1;
    }
    unsetenv(kGuardianVariable);
    return RunGuardian();
}

}  // namespace host::sdl
