// sdl_guardian.cpp: the display guardian (see sdl_guardian.h).
#include "sdl_guardian.h"
#include "sdl_internal.h"
#include "sdl_randr.h"
#include "sdl_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
constexpr int kWatchFd = 3;  // read: end of file once the program has given the mode back, or died
// write: one byte once the configuration is recorded; held until the guardian
// exits, so that its end of file tells the program the restore is done.
constexpr int kReadyFd = 4;

// On the root window: the desktop's configuration as the first guardian
// found it, and the guardians holding a switched mode, each by a window of
// its own connection (so one that is gone, however it went, no longer counts).
constexpr const char *kRecordProperty = "_PYRAMID_DESKTOP_MODE";
constexpr const char *kHoldersProperty = "_PYRAMID_MODE_HOLDERS";

pid_t g_guardian = -1;
int g_watchFd = -1;    // the program's end of the guardian's watch pipe
int g_readyFd = -1;    // the program's end of its ready pipe
bool g_ready = false;  // its ready byte has come
// A guardian told to leave and not yet reaped, and the program's end of its
// ready pipe.
pid_t g_leaving = -1;
int g_leavingFd = -1;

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
        state->crtcs.push_back(
            {res->crtcs[i], info->mode, info->x, info->y, info->rotation,
             std::vector<RROutput>(info->outputs, info->outputs + info->noutput)});
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(res);
    return true;
}

// The configuration as 32-bit items: the screen's size, then per CRTC its
// id, mode, position, rotation and outputs.
std::vector<long> Serialise(const ScreenState &state) {
    std::vector<long> items = {state.width, state.height, state.widthMM, state.heightMM,
                               static_cast<long>(state.crtcs.size())};
    for (const CrtcState &c : state.crtcs) {
        items.insert(items.end(),
                     {static_cast<long>(c.crtc), static_cast<long>(c.mode), c.x, c.y,
                      static_cast<long>(c.rotation), static_cast<long>(c.outputs.size())});
        for (RROutput output : c.outputs) {
            items.push_back(static_cast<long>(output));
        }
    }
    return items;
}

// Serialise's items back; false when they are not a configuration.
bool Deserialise(const std::vector<long> &items, ScreenState *state) {
    std::size_t at = 0;
    const auto next = [&](long *value) {
        if (at >= items.size()) {
            return false;
        }
        *value = items[at++];
        return true;
    };
    long width, height, widthMM, heightMM, crtcs;
    if (!next(&width) || !next(&height) || !next(&widthMM) || !next(&heightMM) || !next(&crtcs) ||
        crtcs < 0 || crtcs > 64) {
        return false;
    }
    *state = ScreenState{static_cast<int>(width),
                         static_cast<int>(height),
                         static_cast<int>(widthMM),
                         static_cast<int>(heightMM),
                         {}};
    for (long i = 0; i < crtcs; ++i) {
        long crtc, mode, x, y, rotation, outputs, output;
        if (!next(&crtc) || !next(&mode) || !next(&x) || !next(&y) || !next(&rotation) ||
            !next(&outputs) || outputs < 0 || outputs > 64) {
            return false;
        }
        CrtcState c{static_cast<RRCrtc>(crtc), static_cast<RRMode>(mode),       static_cast<int>(x),
                    static_cast<int>(y),       static_cast<Rotation>(rotation), {}};
        for (long o = 0; o < outputs; ++o) {
            if (!next(&output)) {
                return false;
            }
            c.outputs.push_back(static_cast<RROutput>(output));
        }
        state->crtcs.push_back(c);
    }
    return true;
}

// A root property of 32-bit items, empty when it is not there.
std::vector<long> ReadRootItems(Display *display, const char *name, Atom type) {
    std::vector<long> items;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False),
                           0, 65536, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && actualType == type && format == 32) {
        const long *values = reinterpret_cast<const long *>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return items;
}

void WriteRootItems(Display *display, const char *name, Atom type, const std::vector<long> &items) {
    const Atom property = XInternAtom(display, name, False);
    if (items.empty()) {
        XDeleteProperty(display, DefaultRootWindow(display), property);
        return;
    }
    XChangeProperty(display, DefaultRootWindow(display), property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(items.data()),
                    static_cast<int>(items.size()));
}

// The holders whose window still exists, other than `self`.
std::vector<long> LiveHolders(Display *display, Window self) {
    std::vector<long> live;
    for (long holder : ReadRootItems(display, kHoldersProperty, XA_WINDOW)) {
        XWindowAttributes attributes;
        if (static_cast<Window>(holder) != self &&
            XGetWindowAttributes(display, static_cast<Window>(holder), &attributes) != 0) {
            live.push_back(holder);
        }
    }
    return live;
}

// Joins the holders of a switched mode, with the server grabbed: the first
// records the desktop's configuration on the root, the others take that
// record, since what they see now is another program's switched mode.
bool Join(Display *display, Window self, ScreenState *state) {
    XGrabServer(display);
    std::vector<long> holders = LiveHolders(display, self);
    bool ok = !holders.empty() &&
              Deserialise(ReadRootItems(display, kRecordProperty, XA_CARDINAL), state);
    if (!ok) {
        *state = ScreenState{};
        ok = Record(display, state);
        if (ok) {
            WriteRootItems(display, kRecordProperty, XA_CARDINAL, Serialise(*state));
        }
    }
    if (ok) {
        holders.push_back(static_cast<long>(self));
        WriteRootItems(display, kHoldersProperty, XA_WINDOW, holders);
    }
    XUngrabServer(display);
    XSync(display, False);
    return ok;
}

// What the program holds, as it told the guardian before its switch: the
// CRTC and the mode it shows. None while it has told nothing, as when the
// switch was refused.
struct Held {
    RRCrtc crtc = None;
    RRMode mode = None;
};

// Gives the held CRTC the desktop's recorded mode, where it still shows the
// held one, and leaves the holders; the last one takes the record away.
// Nothing else of the screen changes: what the user did meanwhile stays.
void Leave(Display *display, Window self, const ScreenState &state, const Held &held) {
    XGrabServer(display);
    for (const CrtcState &c : state.crtcs) {
        if (held.crtc != None && c.crtc == held.crtc && state.width > 0 && state.height > 0) {
            GiveBackCrtcMode(display, c.crtc, held.mode, c.mode,
                             static_cast<double>(state.widthMM) / state.width,
                             static_cast<double>(state.heightMM) / state.height);
        }
    }
    const std::vector<long> holders = LiveHolders(display, self);
    WriteRootItems(display, kHoldersProperty, XA_WINDOW, holders);
    if (holders.empty()) {
        WriteRootItems(display, kRecordProperty, XA_CARDINAL, {});
    }
    XUngrabServer(display);
    XSync(display, False);
}

// Reads what the program holds from the watch pipe, until the program's end
// of it closes: by StopDisplayGuardian, or by the kernel when the program
// dies. Each message is two 32-bit ids, CRTC and mode; the last one counts.
Held ReadHeldUntilClosed() {
    Held held;
    std::uint32_t message[2];
    std::size_t have = 0;
    for (;;) {
        const ssize_t n =
            read(kWatchFd, reinterpret_cast<char *>(message) + have, sizeof message - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return held;
        }
        have += static_cast<std::size_t>(n);
        if (have == sizeof message) {
            held = {static_cast<RRCrtc>(message[0]), static_cast<RRMode>(message[1])};
            have = 0;
        }
    }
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
    if (display == nullptr) {
        return 1;  // the program sees the ready pipe close without a byte
    }
    // An unmapped window that lives as long as this connection: our place
    // among the holders.
    XSetWindowAttributes none{};
    const Window self = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0,
                                      InputOnly, CopyFromParent, 0, &none);
    ScreenState state;
    if (!Join(display, self, &state)) {
        return 1;
    }
    const char ready = 1;
    if (write(kReadyFd, &ready, 1) != 1) {
        return 1;
    }
    // Given back by the program or ended abnormally: where the program's own
    // give-back ran, the CRTC no longer shows the held mode, and nothing is
    // done twice. Where the program held a mode another program had set,
    // this is the desktop's recorded mode, not the one it found.
    Leave(display, self, state, ReadHeldUntilClosed());
    // Leave's XSync has the restore done and our holder's entry gone; the
    // window goes with the connection, which the kernel closes, along with
    // the ready pipe that the program waits on.
    _exit(0);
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

// Waits up to `milliseconds` for a guardian to close its end of the ready
// pipe `fd`, which it does only by exiting (or by failing before it is
// ready); true when it has.
bool WaitReadyPipeClosed(int fd, int milliseconds) {
    char byte = 0;
    pollfd p = {fd, POLLIN, 0};
    for (;;) {
        const int polled = poll(&p, 1, milliseconds);
        if (polled < 0 && errno == EINTR) {
            continue;  // a signal of ours; the deadline starts again, still bounded
        }
        if (polled != 1) {
            return false;
        }
        const ssize_t n = read(fd, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

// Whether this process has one thread, so that its fork may go on running
// ordinary code (a fork of a process with more may find a lock held for good
// by a thread it does not have). Unknown counts as no.
bool SingleThreaded() {
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return false;
    }
    int count = 0;
    while (const dirent *entry = readdir(tasks)) {
        count += entry->d_name[0] != '.';
    }
    closedir(tasks);
    return count == 1;
}

// In the program's fork: becomes the guardian with the two pipe ends given,
// and never returns.
[[noreturn]] void BecomeGuardian(int watchEnd, int readyEnd) {
    // Copies above the two numbers first, so that neither dup2 undoes the other.
    const int watch = fcntl(watchEnd, F_DUPFD, kReadyFd + 1);
    const int ready = fcntl(readyEnd, F_DUPFD, kReadyFd + 1);
    if (watch < 0 || ready < 0 || dup2(watch, kWatchFd) < 0 || dup2(ready, kReadyFd) < 0) {
        _exit(1);
    }
    // Nothing else of the program's stays open here: its X connection above
    // all, which must close when the program goes, and the other end of each
    // pipe, which must close with the program alone.
    close_range(kReadyFd + 1, ~0U, 0);
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The dispositions a run of the executable would have: the program's
    // terminate handlers (which would only count a request here) undone, and
    // SIGTERM ending it as it ends a spawned guardian.
    UninstallSignalHandlers();
    signal(SIGTERM, SIG_DFL);
    _exit(RunGuardian());
}

void Reap(pid_t guardian, int readyFd, int milliseconds) {
    if (!WaitReadyPipeClosed(readyFd, milliseconds)) {
        kill(guardian, SIGKILL);
    }
    close(readyFd);
    waitpid(guardian, nullptr, 0);
}

// This executable run again as the guardian, with the pipe ends given as its
// descriptors 3 and 4; the result is posix_spawn's.
int SpawnGuardianProcess(int watchEnd, int readyEnd, pid_t *pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, watchEnd, kWatchFd);
    posix_spawn_file_actions_adddup2(&actions, readyEnd, kReadyFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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
    const int spawned =
        posix_spawn(pid, "/proc/self/exe", &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

}  // namespace

void SpawnDisplayGuardian() {
    if (g_guardian > 0) {
        return;
    }
    FinishDisplayGuardian();  // one that is leaving restores before this one records
    // The guardian watches its end of `watch` until the program's end is
    // closed: by StopDisplayGuardian, or by the kernel when the program dies.
    int watch[2], ready[2];
    if (pipe2(watch, O_CLOEXEC) != 0) {
        ReportNoGuardian(std::strerror(errno));
        return;
    }
    if (pipe2(ready, O_CLOEXEC) != 0) {
        ReportNoGuardian(std::strerror(errno));
        close(watch[0]);
        close(watch[1]);
        return;
    }
    pid_t pid = -1;
    int spawned = 0;
    if (SingleThreaded()) {
        // A fork costs a fraction of a millisecond where running this
        // executable again costs some 15 ms of CPU time, nearly all of it the
        // dynamic linker loading SDL's fifty-odd libraries, which the
        // guardian does not use. The switch is asked for before the GL
        // context starts its threads, so this is the usual way.
        pid = fork();
        if (pid == 0) {
            BecomeGuardian(watch[0], ready[1]);
        }
        spawned = pid < 0 ? errno : 0;
    } else {
        spawned = SpawnGuardianProcess(watch[0], ready[1], &pid);
    }
    close(watch[0]);
    close(ready[1]);
    if (spawned != 0) {
        ReportNoGuardian(std::strerror(spawned));
        close(watch[1]);
        close(ready[0]);
        return;
    }
    g_guardian = pid;
    g_watchFd = watch[1];
    g_readyFd = ready[0];
    g_ready = false;
}

void TellDisplayGuardian(unsigned long crtc, unsigned long mode) {
    if (g_guardian <= 0) {
        return;
    }
    const std::uint32_t message[2] = {static_cast<std::uint32_t>(crtc),
                                      static_cast<std::uint32_t>(mode)};
    // Smaller than PIPE_BUF, so written whole. A guardian that has gone
    // guards nothing whatever is written; its SIGPIPE, blocked meanwhile, is
    // taken back so that it cannot end the program.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ssize_t written;
    do {
        written = write(g_watchFd, message, sizeof message);
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE) {
        const timespec now = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void StartDisplayGuardian() {
    SpawnDisplayGuardian();
    if (g_guardian <= 0 || g_ready) {
        return;
    }
    // The mode may change only once the guardian knows the desktop's.
    pollfd p = {g_readyFd, POLLIN, 0};
    char byte = 0;
    g_ready = poll(&p, 1, 3000) == 1 && read(g_readyFd, &byte, 1) == 1;
    if (!g_ready) {
        ReportNoGuardian("it did not get ready: it could not read the screen's configuration");
        StopDisplayGuardian();
    }
}

void StopDisplayGuardian() {
    if (g_guardian <= 0) {
        return;
    }
    // The program's own restore reaches the server before the guardian's.
    SyncX11();
    close(g_watchFd);
    g_watchFd = -1;
    g_ready = false;
    // Reaped later: its restore (a few round trips with the server grabbed)
    // goes on while the program tears down its context and window.
    g_leaving = g_guardian;
    g_leavingFd = g_readyFd;
    g_guardian = -1;
    g_readyFd = -1;
}

void FinishDisplayGuardian() {
    if (g_leaving <= 0) {
        return;
    }
    Reap(g_leaving, g_leavingFd, 10000);
    g_leaving = -1;
    g_leavingFd = -1;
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
