// mutter.cpp: mutter started headless on a bus of its own, its keyboard and
// Xwayland waited for, and its windows read from its protocol log.
#include "e2e/mutter.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "e2e/test_env.h"
#include "e2e/wayland_util.h"
#include "e2e/x_client.h"
#include "e2e/x_server.h"

namespace e2e {

namespace {

int g_mutters = 0;

// The capabilities a compositor's seat announces to a client that connects
// now (WL_SEAT_CAPABILITY_*), or nullopt when it cannot be asked.
std::optional<std::uint32_t> SeatCapabilities(const std::string &socketPath) {
    struct Probe {
        wl_seat *seat = nullptr;
        std::optional<std::uint32_t> capabilities;
    } probe;
    static const wl_seat_listener kSeat = {[](void *data, wl_seat *, std::uint32_t capabilities) {
                                               static_cast<Probe *>(data)->capabilities =
                                                   capabilities;
                                           },
                                           [](void *, wl_seat *, const char *) {}};
    static const wl_registry_listener kRegistry = {
        [](void *data, wl_registry *registry, std::uint32_t name, const char *interface,
           std::uint32_t) {
            Probe *p = static_cast<Probe *>(data);
            if (p->seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
                p->seat =
                    static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                wl_seat_add_listener(p->seat, &kSeat, p);
            }
        },
        [](void *, wl_registry *, std::uint32_t) {}};
    wl_display *display = wl_display_connect(socketPath.c_str());
    if (display == nullptr) {
        return std::nullopt;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &probe);
    // The globals, then the seat's first events.
    if (wl_display_roundtrip(display) >= 0) {
        wl_display_roundtrip(display);
    }
    if (probe.seat != nullptr) {
        wl_seat_destroy(probe.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe.capabilities;
}

// How long a key's command may take to reach mutter through the keyboard.
constexpr double kKeySeconds = 20.0;

std::string UserName() {
    const passwd *user = getpwuid(geteuid());
    return user != nullptr ? user->pw_name : "";
}

// The connections to the Unix socket at `path` that its server has
// accepted, by inode (from /proc/net/unix, where the server's end of each
// bears the socket's path); nullopt when that cannot be read.
std::optional<std::set<unsigned long>> AcceptedConnections(const std::string &path) {
    std::ifstream table("/proc/net/unix");
    if (!table) {
        return std::nullopt;
    }
    std::set<unsigned long> found;
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, at;
        unsigned long inode = 0;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> at;
        if (at == path && state == "03") {  // SS_CONNECTED; the listening one is 01
            found.insert(inode);
        }
    }
    return found;
}

// The name of the first file in `folder` whose name starts with `prefix`;
// "" when there is none.
std::string FirstFileStartingWith(const std::string &folder, const std::string &prefix) {
    std::string found;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *entry = readdir(d)) {
            if (found.empty() && std::string(entry->d_name).rfind(prefix, 0) == 0) {
                found = entry->d_name;
            }
        }
        closedir(d);
    }
    return found;
}

}  // namespace

Mutter::Mutter(const MutterOptions &options) : options_(options) {
    installed_ = OnPath("mutter") && SessionBusInstalled() &&
                 (!options.xwayland || (OnPath("Xwayland") && OnPath("xhost")));
    if (!installed_) {
        why_ = options.xwayland ? "mutter with Xwayland is not installed here (packages mutter, "
                                  "xwayland, x11-xserver-utils, dbus-daemon, python3-dbus)"
                                : "mutter is not installed here (packages mutter, dbus-daemon and "
                                  "python3-dbus, for its remote-desktop keyboard)";
        return;
    }
    ok_ = Start();
}

Mutter::~Mutter() {
    keys_.Stop();
    // mutter writes its Xwayland's locks: with its own pid or Xwayland's.
    std::vector<pid_t> servers = ChildrenNamed(mutter_.Pid(), "");
    servers.push_back(mutter_.Pid());
    mutter_.Stop();
    RemoveXLocksOf(servers);
    bus_.Stop();
    RemoveScratchDir(dir_);
}

bool Mutter::Running() { return mutter_.Running(); }

bool Mutter::Start() {
    if (!MakeFolders(&dir_) || !MakeHome(dir_)) {
        return false;
    }
    if (!bus_.Start(dir_, &why_)) {
        return false;
    }
    socket_ = "pyramid-mutter-" + std::to_string(getpid()) + "-" + std::to_string(++g_mutters);
    log_ = dir_ + "/mutter.log";
    std::vector<std::string> argv = {
        "mutter",
        "--headless",
        "--wayland",
        "--wayland-display=" + socket_,
        "--virtual-monitor",
        std::to_string(options_.width) + "x" + std::to_string(options_.height)};
    if (!options_.xwayland) {
        argv.push_back("--no-x11");
    }
    // Its messages and its protocol log both go to its standard error, in
    // the order written; nothing to its standard output, kept apart all the
    // same (a second descriptor on the log would write over it).
    mutter_.SetOutput(dir_ + "/mutter.stdout");
    std::vector<std::string> environment = HomeEnvironment();
    for (const char *entry : {"GSETTINGS_BACKEND=memory", "WAYLAND_DEBUG=server", "WAYLAND_DISPLAY",
                              "WAYLAND_SOCKET", "DISPLAY", "XAUTHORITY", "LD_PRELOAD"}) {
        environment.push_back(entry);
    }
    environment.push_back(bus_.ClientEnvironment());
    if (!mutter_.Start(argv, environment, log_)) {
        why_ = "mutter could not be started";
        return false;
    }
    if (!WaitReady() || !StartKeyboard() || (options_.xwayland && !WaitXwayland())) {
        why_ += LogEnd(log_);
        return false;
    }
    return true;
}

bool Mutter::WaitReady() {
    const bool ready =
        WaitUntil(60.0, [&] { return !mutter_.Running() || SocketAccepts(SocketPath()); });
    if (!mutter_.Running()) {
        why_ = "mutter ended as it started";
        return false;
    }
    if (!ready) {
        why_ = "mutter's socket " + SocketPath() + " does not accept connections";
        return false;
    }
    return true;
}

bool Mutter::StartKeyboard() {
    keysFifo_ = dir_ + "/keys";
    keysLog_ = dir_ + "/keys.log";
    if (mkfifo(keysFifo_.c_str(), 0600) != 0) {
        why_ = "cannot make the keyboard's pipe " + keysFifo_;
        return false;
    }
    const std::string errors = dir_ + "/keys.stderr";
    if (!keys_.Start({kPython, SourceDir() + "tests/e2e/mutter_keys.py", keysFifo_, keysLog_},
                     {bus_.ClientEnvironment(), "LD_PRELOAD"}, errors)) {
        why_ = "mutter_keys.py could not be started";
        return false;
    }
    // mutter owns its remote-desktop name a moment after its socket: the
    // script waits for it.
    const bool ready = WaitUntil(kInputSeconds, [&] {
        return ReadFile(keysLog_).rfind("ready\n", 0) == 0 || !keys_.Running() ||
               !mutter_.Running();
    });
    if (!ready || ReadFile(keysLog_).rfind("ready\n", 0) != 0) {
        why_ = "no remote-desktop keyboard on mutter: " + ReadFile(errors);
        return false;
    }
    // mutter adds the session's keyboard to its seat on a thread of its own:
    // the program must find it there when it connects (see the class
    // comment).
    if (!WaitUntil(kInputSeconds, [&] {
            return (SeatCapabilities(SocketPath()).value_or(0) & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        })) {
        why_ = "mutter's seat never had the remote-desktop session's keyboard";
        return false;
    }
    return true;
}

bool Mutter::WaitXwayland() {
    // mutter names its X display once it has the display's sockets; the
    // server answers once Xwayland is up, and then only with mutter's cookie,
    // which a client of ours does not have: our user is let in with it.
    static const std::string kSaid = "Using public X11 display :";
    const std::string xhostUser = "+si:localuser:" + UserName();
    std::string auth;
    int status = -1;
    const bool answered = WaitUntil(60.0, [&] {
        if (!mutter_.Running()) {
            return true;
        }
        if (xdisplay_.empty()) {
            const std::string log = ReadFile(log_);
            const std::size_t at = log.find(kSaid);
            if (at == std::string::npos) {
                return false;
            }
            xdisplay_ = ":" + std::to_string(std::atoi(log.c_str() + at + kSaid.size()));
        }
        if (auth.empty()) {
            auth = FirstFileStartingWith(runtime_, ".mutter-Xwaylandauth.");
            return false;
        }
        status = RunCapture({"xhost", xhostUser},
                            {"DISPLAY=" + xdisplay_, "XAUTHORITY=" + runtime_ + "/" + auth}, "",
                            dir_, kToolSeconds)
                     .status;
        return status == 0;
    });
    if (!mutter_.Running() || !answered) {
        why_ = xdisplay_.empty() ? "mutter named no X display"
                                 : "mutter's Xwayland " + xdisplay_ + " does not answer (xhost " +
                                       std::to_string(status) + ")";
        xdisplay_.clear();
        return false;
    }
    if (!XClient(xdisplay_).Ok()) {
        why_ = "mutter's Xwayland " + xdisplay_ + " lets no client of ours in";
        xdisplay_.clear();
        return false;
    }
    return true;
}

std::optional<std::vector<TopLevel>> Mutter::ListTopLevels() {
    if (!mutter_.Running()) {
        return std::nullopt;
    }
    protocol_.FeedFrom(log_);
    if (const std::optional<std::set<unsigned long>> clients = AcceptedConnections(SocketPath())) {
        protocol_.ClientsNow(*clients);
    }
    return protocol_.TopLevels();
}

std::string Mutter::DescribeWindows() {
    const std::optional<std::vector<TopLevel>> all = ListTopLevels();
    if (!all) {
        return "mutter is not running";
    }
    std::string out = "mutter's top-level windows, from its protocol log " + log_ + ":\n";
    for (const TopLevel &t : *all) {
        out += "  xdg_toplevel " + std::to_string(t.id) + " " + std::to_string(t.rect.width) + "x" +
               std::to_string(t.rect.height) + " app_id '" + t.appId + "' '" + t.title + "'\n";
    }
    return out;
}

std::string Mutter::NoPicturesWhy() const {
    return "mutter 43 takes pictures of its output for gnome-shell's org.gnome.Shell.Screenshot "
           "or as a PipeWire screen cast, and the tests run neither";
}

bool Mutter::Key(const char *action, const std::string &keysym) {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    if (sym == NoSymbol || !keys_.Running()) {
        return false;
    }
    const int n = ++commands_;
    const std::string line = std::to_string(n) + " " + action + " " +
                             std::to_string(static_cast<unsigned long>(sym)) + "\n";
    // Not blocking: with the script gone there is no reader, and no wait.
    const int fd = open(keysFifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    const std::string done = "done " + std::to_string(n) + "\n";
    return written &&
           WaitUntil(kKeySeconds,
                     [&] {
                         return ReadFile(keysLog_).find(done) != std::string::npos ||
                                !keys_.Running();
                     }) &&
           ReadFile(keysLog_).find(done) != std::string::npos;
}

bool Mutter::KeyDown(const std::string &keysym) { return Key("down", keysym); }

void Mutter::KeyUp(const std::string &keysym) { Key("up", keysym); }

bool Mutter::RequestClose(const TopLevel &) {
    const bool pressed = Key("down", "Alt_L") && Key("down", "F4");
    const bool released = Key("up", "F4") && Key("up", "Alt_L");
    return pressed && released;
}

}  // namespace e2e
