// sdl_reach.cpp: which display to use, found out before SDL is asked.
//
// SDL given a display that is not there tries each of its drivers in turn,
// printing what fails on the way. Its message boxes fall back to zenity,
// whose own warnings follow. The user never learns which display could not
// be reached.
// So the backend connects itself, once:
//   - to the X server that DISPLAY names. It is a full connection, so a
//     server that refuses us counts as not answering;
//   - to the Wayland compositor, whose globals it lists.
// Where neither answers, the reason says which display was tried and what
// went wrong:
//   - not set;
//   - not a display name;
//   - no server;
//   - a server that refused the connection;
//   - a compositor with no input seat (SDL 2.26 crashes on one).
//
// Where both answer, as on a GNOME or KDE desktop with Xwayland, native
// Wayland is chosen. SDL_VIDEODRIVER=x11 (or =wayland) chooses for the user,
// as it does for SDL itself.
//
// The check's connection to the X server stays open until the program ends:
//   - an X server started without -noreset (as xvfb-run starts Xvfb) resets
//     when its last client leaves;
//   - the reset drops every connection being made at that moment;
//   - so a check that closed its connection could drop the next of ours:
//     the box's watch, the box's own, or SDL's for the window.
// Held, it gives the server a client of ours for as long as the program runs.
//
// A connection to the chosen display, while a box is up, tells whether the
// display has gone since (DisplayWatch): on X11 the held one, on Wayland
// one made for the box.
//
// The held X connection also tells how the server is reached (its socket's
// family: a local AF_UNIX socket, or the network) and which extensions the
// server shows the program.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sdl_internal.h"

namespace host::sdl {
namespace {

// The check's connection to the X server, kept once X11 is chosen.
xcb_connection_t *held = nullptr;

std::string Variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// True when something accepts a stream connection at the address.
bool Accepts(int family, const sockaddr *address, socklen_t length) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool accepted = connect(fd, address, length) == 0;
    close(fd);
    return accepted;
}

bool UnixSocketAccepts(const std::string &path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
    if (path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    return Accepts(AF_UNIX, reinterpret_cast<const sockaddr *>(&address), length);
}

// Whether an X server listens for display `number` of `host` (empty or
// "unix": this machine's sockets), whatever it then says to us.
bool XServerListens(const std::string &host, int number) {
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return UnixSocketAccepts(path, true) || UnixSocketAccepts(path, false);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool listens = false;
    for (addrinfo *a = found; a != nullptr && !listens; a = a->ai_next) {
        listens = Accepts(a->ai_family, a->ai_addr, a->ai_addrlen);
    }
    freeaddrinfo(found);
    return listens;
}

// Empty when the X server that DISPLAY names accepts us; else why not.
// With `keep`, the connection is kept in `held` (where none is yet).
std::string X11Problem(bool keep) {
    const std::string name = Variable("DISPLAY");
    if (name.empty()) {
        return "DISPLAY is not set";
    }
    char *hostName = nullptr;
    int number = 0, screen = 0;
    if (xcb_parse_display(name.c_str(), &hostName, &number, &screen) == 0) {
        return "DISPLAY=" + name + " is not a display name";
    }
    const std::string host = hostName ? hostName : "";
    std::free(hostName);
    xcb_connection_t *connection = xcb_connect(name.c_str(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    if (connected && keep && held == nullptr) {
        held = connection;
    } else {
        xcb_disconnect(connection);
    }
    if (connected) {
        return {};
    }
    if (XServerListens(host, number)) {
        return "the X server at DISPLAY=" + name +
               " refused the connection (not authorised? see XAUTHORITY and `xauth list`)";
    }
    return "no X server answers at DISPLAY=" + name;
}

// The Wayland socket's path: WAYLAND_DISPLAY (by default wayland-0) in
// XDG_RUNTIME_DIR unless it is a path itself; empty with *problem set when
// there is none.
std::string WaylandSocketPath(std::string *problem) {
    const std::string name = Variable("WAYLAND_DISPLAY");
    const std::string socketName = name.empty() ? "wayland-0" : name;
    if (socketName[0] == '/') {
        return socketName;
    }
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (runtime.empty()) {
        *problem = name.empty() ? "WAYLAND_DISPLAY is not set"
                                : "WAYLAND_DISPLAY=" + name + " but XDG_RUNTIME_DIR is not set";
        return {};
    }
    return runtime + "/" + socketName;
}

void NoteGlobal(void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t) {
    if (std::strcmp(interface, "wl_seat") == 0) {
        *static_cast<bool *>(data) = true;
    }
}

void IgnoreGlobalRemoved(void *, wl_registry *, std::uint32_t) {}

// Empty when the compositor at `path` lists an input seat among its globals;
// else why not.
std::string SeatProblem(const std::string &path) {
    wl_display *display = wl_display_connect(path.c_str());
    if (!display) {
        return "the Wayland compositor at " + path + " refused the connection";
    }
    bool seat = false;
    static const wl_registry_listener listener = {NoteGlobal, IgnoreGlobalRemoved};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) {
        return "the Wayland compositor at " + path + " closed the connection";
    }
    if (!seat) {
        return "the Wayland compositor at " + path + " offers no input seat (no keyboard)";
    }
    return {};
}

// Empty when a Wayland compositor answers on the socket that WAYLAND_DISPLAY
// names and offers a seat; else why not.
std::string WaylandProblem() {
    const std::string name = Variable("WAYLAND_DISPLAY");
    if (!Variable("WAYLAND_SOCKET").empty()) {
        return {};  // a connection handed to us, to be taken by SDL alone
    }
    std::string problem;
    const std::string path = WaylandSocketPath(&problem);
    if (path.empty()) {
        return problem;
    }
    if (!UnixSocketAccepts(path, false)) {
        return name.empty()
                   ? "WAYLAND_DISPLAY is not set"
                   : "no Wayland compositor answers at " + path + " (WAYLAND_DISPLAY=" + name + ")";
    }
    return SeatProblem(path);
}

std::string Lowered(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

DisplayChoice Choose() {
    DisplayChoice choice;
    const std::string requested = Lowered(Variable("SDL_VIDEODRIVER"));
    if (requested == "x11") {
        choice.reason = X11Problem(true);
        choice.driver = choice.reason.empty() ? "x11" : "";
        return choice;
    }
    if (requested == "wayland") {
        choice.reason = WaylandProblem();
        choice.driver = choice.reason.empty() ? "wayland" : "";
        return choice;
    }
    if (!requested.empty()) {
        return choice;  // another driver of SDL's, which says itself what it shows
    }
    if (Variable("DISPLAY").empty() && Variable("WAYLAND_DISPLAY").empty() &&
        Variable("WAYLAND_SOCKET").empty()) {
        // Without either, a compositor at the default place may still be there.
        const std::string wayland = WaylandProblem();
        if (wayland.empty()) {
            choice.driver = "wayland";
        } else {
            choice.reason = wayland == "WAYLAND_DISPLAY is not set"
                                ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                : wayland;
        }
        return choice;
    }
    // DISPLAY alone means X11, as it does to SDL, even where a compositor
    // listens at the default place.
    const bool waylandNamed =
        !Variable("WAYLAND_DISPLAY").empty() || !Variable("WAYLAND_SOCKET").empty();
    const std::string wayland = waylandNamed ? WaylandProblem() : "WAYLAND_DISPLAY is not set";
    if (wayland.empty()) {
        choice.driver = "wayland";
        return choice;
    }
    const std::string x11 = X11Problem(true);
    if (x11.empty()) {
        choice.driver = "x11";
        if (waylandNamed) {
            choice.note = wayland + "; using the X server at DISPLAY=" + Variable("DISPLAY");
        }
        return choice;
    }
    choice.reason = x11 + "; " + wayland;
    return choice;
}

}  // namespace

const DisplayChoice &ChosenDisplay() {
    static std::optional<DisplayChoice> choice;
    if (!choice) {
        choice = Choose();
    }
    return *choice;
}

std::string NoDisplayReason() { return ChosenDisplay().reason; }

std::string XServerProblem() { return X11Problem(false); }

xcb_connection_t *HeldX11Connection() {
    return held != nullptr && xcb_connection_has_error(held) == 0 ? held : nullptr;
}

bool X11ReachedOverNetwork() {
    xcb_connection_t *connection = HeldX11Connection();
    if (connection == nullptr) {
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr *>(&address),
                    &length) != 0) {
        return false;
    }
    return address.ss_family != AF_UNIX;
}

std::vector<std::string> X11Extensions() {
    std::vector<std::string> names;
    xcb_connection_t *connection = HeldX11Connection();
    if (connection == nullptr) {
        return names;
    }
    xcb_list_extensions_reply_t *reply =
        xcb_list_extensions_reply(connection, xcb_list_extensions(connection), nullptr);
    if (reply == nullptr) {
        return names;
    }
    for (xcb_str_iterator_t it = xcb_list_extensions_names_iterator(reply); it.rem > 0;
         xcb_str_next(&it)) {
        names.emplace_back(xcb_str_name(it.data),
                           static_cast<std::size_t>(xcb_str_name_length(it.data)));
    }
    std::free(reply);
    return names;
}

DisplayWatch::DisplayWatch() {
    const std::string &driver = ChosenDisplay().driver;
    if (driver == "x11") {
        x11_ = held;  // X11 is chosen only where the check connected
    } else if (driver == "wayland" && Variable("WAYLAND_SOCKET").empty()) {
        std::string problem;
        const std::string path = WaylandSocketPath(&problem);
        wayland_ = path.empty() ? nullptr : wl_display_connect(path.c_str());
    }
}

DisplayWatch::~DisplayWatch() {
    if (wayland_) {
        wl_display_disconnect(wayland_);
    }
}

int DisplayWatch::Fd() const {
    if (x11_ && xcb_connection_has_error(x11_) == 0) {
        return xcb_get_file_descriptor(x11_);
    }
    return wayland_ ? wl_display_get_fd(wayland_) : -1;
}

std::string DisplayWatch::GoneReason() {
    const std::string &driver = ChosenDisplay().driver;
    if (driver == "x11") {
        if (x11_ && xcb_connection_has_error(x11_) == 0) {
            std::free(xcb_get_input_focus_reply(x11_, xcb_get_input_focus(x11_), nullptr));
            // Events read on the way would pile up in xcb's queue. A client
            // that selects none is sent MappingNotify alone, of no use here.
            while (xcb_generic_event_t *event = xcb_poll_for_event(x11_)) {
                std::free(event);
            }
            if (xcb_connection_has_error(x11_) == 0) {
                return {};
            }
        }
        return "the X server at DISPLAY=" + Variable("DISPLAY") + " closed the connection";
    }
    if (driver == "wayland" && Variable("WAYLAND_SOCKET").empty()) {
        if (wayland_ && wl_display_roundtrip(wayland_) >= 0) {
            return {};
        }
        return "the Wayland compositor at " + WaylandSocketName() + " closed the connection";
    }
    return {};  // a handed-over connection, or SDL's own choice: not ours to ask
}

std::string WaylandSocketName() {
    std::string problem;
    const std::string path = WaylandSocketPath(&problem);
    return path.empty() ? "WAYLAND_SOCKET" : path;
}

}  // namespace host::sdl
