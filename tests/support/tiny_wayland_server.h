// tiny_wayland_server.h: a Wayland server inside the test's own process, for
// the tiny compositors of the unit tests: its display, the one client's
// connection, and a turn of its loop, on the test's thread. The globals are
// the test's own.
#ifndef PYRAMID_TESTS_SUPPORT_TINY_WAYLAND_SERVER_H
#define PYRAMID_TESTS_SUPPORT_TINY_WAYLAND_SERVER_H

#include <sys/socket.h>
#include <wayland-server.h>

class TinyWaylandServer {
public:
    TinyWaylandServer() : display_(wl_display_create()) {}
    ~TinyWaylandServer() {
        DestroyClients();
        wl_display_destroy(display_);
    }
    TinyWaylandServer(const TinyWaylandServer &) = delete;
    TinyWaylandServer &operator=(const TinyWaylandServer &) = delete;

    wl_display *Display() const { return display_; }

    // The client's end of a new connection; -1 on failure.
    int Connect() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            return -1;
        }
        client_ = wl_client_create(display_, fds[0]);
        return fds[1];
    }

    // Handles what the client has sent, and sends what is queued.
    void Serve() {
        wl_event_loop_dispatch(wl_display_get_event_loop(display_), 0);
        wl_display_flush_clients(display_);
    }

    // Destroys the client and its resources, running their destroy
    // handlers. A server whose handlers touch its own members calls it from
    // its destructor, while those members are still there.
    void DestroyClients() {
        wl_display_destroy_clients(display_);
        client_ = nullptr;
    }

    // Closes the connection, as a compositor that goes away does.
    void Disconnect() {
        wl_client_destroy(client_);
        client_ = nullptr;
    }

private:
    wl_display *display_;
    wl_client *client_ = nullptr;
};

#endif  // PYRAMID_TESTS_SUPPORT_TINY_WAYLAND_SERVER_H
