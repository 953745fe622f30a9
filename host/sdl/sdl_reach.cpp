// sdl_reach.cpp: whether any display answers, found out before SDL is asked.
//
// SDL given a display that is not there tries each of its drivers in turn,
// printing what fails on the way, and its message boxes fall back to zenity,
// whose own warnings follow; the user never learns which display could not
// be reached. So the backend connects itself, once: to the X server that
// DISPLAY names (a full connection, so a server that refuses us counts as not
// answering), and to the Wayland compositor's socket. Where neither answers,
// the reason says which display was tried and what went wrong: not set, not
// a display name, no server, or a server that refused the connection.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "sdl_internal.h"

namespace host::sdl {
namespace {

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
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
    if (path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    return Accepts(AF_UNIX, reinterpret_cast<const sockaddr *>(&address), length);
}

// Whether an X server listens for display `number` of `host` (empty or
// "unix": this machine's sockets), whatever it then says to us.
bool XServerListens(const std::string &host, int number) {
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return UnixSocketAccepts(path, true) || UnixSocketAccepts(path, false);
    }
    addrinfo hints {};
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
std::string X11Problem() {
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
    xcb_disconnect(connection);
    if (connected) {
        return {};
    }
    if (XServerListens(host, number)) {
        return "the X server at DISPLAY=" + name +
               " refused the connection (not authorised? see XAUTHORITY and `xauth list`)";
    }
    return "no X server answers at DISPLAY=" + name;
}

// Empty when a Wayland compositor accepts connections on the socket that
// WAYLAND_DISPLAY names (by default wayland-0 in XDG_RUNTIME_DIR); else why not.
std::string WaylandProblem() {
    const std::string name = Variable("WAYLAND_DISPLAY");
    const std::string socketName = name.empty() ? "wayland-0" : name;
    std::string path = socketName;
    if (socketName[0] != '/') {
        const std::string runtime = Variable("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            return name.empty() ? "WAYLAND_DISPLAY is not set"
                                : "WAYLAND_DISPLAY=" + name + " but XDG_RUNTIME_DIR is not set";
        }
        path = runtime + "/" + socketName;
    }
    if (UnixSocketAccepts(path, false)) {
        return {};
    }
    return name.empty() ? "WAYLAND_DISPLAY is not set"
                        : "no Wayland compositor answers at " + path + " (WAYLAND_DISPLAY=" + name + ")";
}

std::string FindProblem() {
    if (Variable("DISPLAY").empty() && Variable("WAYLAND_DISPLAY").empty()) {
        // Without either, a compositor at the default place may still be there.
        return WaylandProblem().empty() ? std::string() : "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    const std::string x11 = X11Problem();
    if (x11.empty()) {
        return {};
    }
    const std::string wayland = WaylandProblem();
    if (wayland.empty()) {
        return {};
    }
    return x11 + "; " + wayland;
}

}  // namespace

std::string NoDisplayReason() {
    static std::optional<std::string> reason;
    if (!reason) {
        reason = FindProblem();
    }
    return *reason;
}

}  // namespace host::sdl
