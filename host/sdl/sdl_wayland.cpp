// sdl_wayland.cpp: a window's visibility on Wayland, from its frame callbacks
// (see sdl_wayland.h).
//
// Our callbacks are on an event queue of our own, through a wrapper of SDL's
// surface, so SDL's dispatching never runs our listener: SDL (and Mesa, on
// each swap) read the connection, which sorts events into their queues, and
// TakeVisibilityChange dispatches what has arrived on ours, without reading.
#include "sdl_wayland.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace host::sdl {
namespace {

struct FrameWatch {
    std::uint32_t id = 0;
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_surface *surface = nullptr;    // SDL's surface, wrapped onto our queue
    wl_callback *callback = nullptr;  // the outstanding request
    bool committed = false;           // a frame was presented since the request
    std::uint32_t committedAt = 0;
    bool answered = false;
    bool hidden = false;  // reported as out of view
};

std::vector<std::unique_ptr<FrameWatch>> g_watches;

void FrameDone(void *data, wl_callback *callback, std::uint32_t) {
    auto *watch = static_cast<FrameWatch *>(data);
    wl_callback_destroy(callback);
    watch->callback = nullptr;
    watch->answered = true;
}

const wl_callback_listener kFrameListener = {FrameDone};

// Asks for the next frame's callback; it is committed with the next frame.
void Request(FrameWatch &watch) {
    watch.callback = wl_surface_frame(watch.surface);
    wl_callback_add_listener(watch.callback, &kFrameListener, &watch);
    watch.committed = false;
    watch.answered = false;
}

void Release(FrameWatch &watch) {
    if (watch.callback) {
        wl_callback_destroy(watch.callback);
    }
    wl_proxy_wrapper_destroy(watch.surface);
    wl_event_queue_destroy(watch.queue);
}

}  // namespace

void WatchFrames(std::uint32_t id, SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) {
        StopWatchingFrames(id);
        return;
    }
    WatchFrames(id, info.info.wl.display, info.info.wl.surface);
}

void WatchFrames(std::uint32_t id, wl_display *display, wl_surface *surface) {
    StopWatchingFrames(id);
    if (!display || !surface) {
        return;
    }
    auto watch = std::make_unique<FrameWatch>();
    watch->id = id;
    watch->display = display;
    watch->queue = wl_display_create_queue(display);
    watch->surface = static_cast<wl_surface *>(wl_proxy_create_wrapper(surface));
    if (!watch->queue || !watch->surface) {
        if (watch->surface) {
            wl_proxy_wrapper_destroy(watch->surface);
        }
        if (watch->queue) {
            wl_event_queue_destroy(watch->queue);
        }
        return;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(watch->surface), watch->queue);
    Request(*watch);
    g_watches.push_back(std::move(watch));
}

void StopWatchingFrames(std::uint32_t id) {
    for (auto it = g_watches.begin(); it != g_watches.end(); ++it) {
        if ((*it)->id == id) {
            Release(**it);
            g_watches.erase(it);
            return;
        }
    }
}

void FramePresented(std::uint32_t id, std::uint32_t now) {
    for (const auto &watch : g_watches) {
        if (watch->id == id && watch->callback && !watch->committed) {
            watch->committed = true;
            watch->committedAt = now;
        }
    }
}

bool TakeVisibilityChange(std::uint32_t now, std::uint32_t *id, bool *hidden) {
    for (const auto &watch : g_watches) {
        wl_display_dispatch_queue_pending(watch->display, watch->queue);
        if (watch->answered) {
            Request(*watch);
            if (watch->hidden) {
                watch->hidden = false;
                *id = watch->id;
                *hidden = false;
                return true;
            }
        } else if (watch->committed && !watch->hidden &&
                   now - watch->committedAt >= kUnansweredFrameMs) {
            watch->hidden = true;
            *id = watch->id;
            *hidden = true;
            return true;
        }
    }
    return false;
}

bool WaylandConnectionLost(std::string *why) {
    for (const auto &watch : g_watches) {
        if (const int error = wl_display_get_error(watch->display); error != 0) {
            *why = error == EPROTO ? std::string("the compositor reported a protocol error")
                                   : std::strerror(error);
            return true;
        }
        // A compositor that has gone leaves its end of the socket closed;
        // whatever it sent last is of no use any more.
        pollfd socket = {wl_display_get_fd(watch->display), POLLIN, 0};
        if (poll(&socket, 1, 0) == 1 && (socket.revents & (POLLHUP | POLLERR)) != 0) {
            *why = std::strerror(EPIPE);
            return true;
        }
    }
    return false;
}

void DispatchWaitingWaylandEvents() {
    for (const auto &watch : g_watches) {
        wl_display_dispatch_pending(watch->display);
    }
}

}  // namespace host::sdl
