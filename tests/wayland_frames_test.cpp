// wayland_frames_test.cpp: a window's visibility on Wayland, read from its
// frame callbacks (host/sdl/sdl_wayland.h), against a compositor of the
// test's own that answers frame callbacks only when told to, as a real one
// stops answering them for a minimised window.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "native.h"
#include "sdl_wayland.h"
#include "support/tiny_wayland_server.h"

namespace {

using host::sdl::FramePresented;
using host::sdl::kUnansweredFrameMs;
using host::sdl::StopWatchingFrames;
using host::sdl::TakeVisibilityChange;
using host::sdl::WatchFrames;
using host::sdl::WaylandConnectionLost;

// The compositor: wl_compositor and its surfaces, which keep the frame
// callbacks of each commit until Answer(). It runs on the test's thread:
// Serve() handles what the client has sent and sends what is queued.
class TinyCompositor : public TinyWaylandServer {
public:
    TinyCompositor() { wl_global_create(Display(), &wl_compositor_interface, 1, this, Bind); }
    // The callbacks' destroy handler (Forget) uses the lists.
    ~TinyCompositor() { DestroyClients(); }

    // Sends done for every committed callback.
    void Answer() {
        const std::vector<wl_resource *> answered = std::move(committed_);
        committed_.clear();
        for (wl_resource *callback : answered) {
            wl_callback_send_done(callback, 0);
            wl_resource_destroy(callback);
        }
        wl_display_flush_clients(Display());
    }

    // Callbacks asked for and committed, not yet answered.
    std::size_t Committed() const { return committed_.size(); }
    // Callbacks asked for, waiting for a commit.
    std::size_t Pending() const { return pending_.size(); }

private:
    static TinyCompositor *Of(wl_resource *resource) {
        return static_cast<TinyCompositor *>(wl_resource_get_user_data(resource));
    }
    static void Bind(wl_client *client, void *data, std::uint32_t version, std::uint32_t id) {
        wl_resource *resource =
            wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(resource, &kCompositor, data, nullptr);
    }
    static void CreateSurface(wl_client *client, wl_resource *compositor, std::uint32_t id) {
        wl_resource *surface = wl_resource_create(client, &wl_surface_interface, 1, id);
        wl_resource_set_implementation(surface, &kSurface, Of(compositor), nullptr);
    }
    static void CreateRegion(wl_client *, wl_resource *, std::uint32_t) {}
    static void Destroy(wl_client *, wl_resource *resource) { wl_resource_destroy(resource); }
    static void Attach(wl_client *, wl_resource *, wl_resource *, std::int32_t, std::int32_t) {}
    static void Damage(wl_client *, wl_resource *, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) {}
    static void Frame(wl_client *client, wl_resource *surface, std::uint32_t id) {
        wl_resource *callback = wl_resource_create(client, &wl_callback_interface, 1, id);
        wl_resource_set_implementation(callback, nullptr, Of(surface), Forget);
        Of(surface)->pending_.push_back(callback);
    }
    static void SetRegion(wl_client *, wl_resource *, wl_resource *) {}
    static void Commit(wl_client *, wl_resource *surface) {
        TinyCompositor *self = Of(surface);
        self->committed_.insert(self->committed_.end(), self->pending_.begin(),
                                self->pending_.end());
        self->pending_.clear();
    }
    // A callback destroyed (its client gone) leaves the lists.
    static void Forget(wl_resource *callback) {
        TinyCompositor *self = Of(callback);
        for (auto *list : {&self->pending_, &self->committed_}) {
            list->erase(std::remove(list->begin(), list->end(), callback), list->end());
        }
    }

    static constexpr struct wl_compositor_interface kCompositor = {CreateSurface, CreateRegion};
    // Version 1: the later requests are never sent to us.
    static constexpr struct wl_surface_interface kSurface = {Destroy,   Attach,    Damage, Frame,
                                                             SetRegion, SetRegion, Commit, nullptr,
                                                             nullptr,   nullptr,   nullptr};

    std::vector<wl_resource *> pending_, committed_;
};

// The client side: a connection and one surface, as SDL's window has.
class FrameWatchTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kWindow = 7;

    void SetUp() override {
        const int fd = server_.Connect();
        ASSERT_GE(fd, 0);
        client_ = wl_display_connect_to_fd(fd);
        ASSERT_NE(client_, nullptr);
        wl_registry *registry = wl_display_get_registry(client_);
        static const wl_registry_listener listener = {
            [](void *data, wl_registry *r, std::uint32_t name, const char *interface,
               std::uint32_t) {
                if (std::string(interface) == "wl_compositor") {
                    *static_cast<wl_compositor **>(data) = static_cast<wl_compositor *>(
                        wl_registry_bind(r, name, &wl_compositor_interface, 1));
                }
            },
            [](void *, wl_registry *, std::uint32_t) {}};
        wl_registry_add_listener(registry, &listener, &compositor_);
        Exchange();
        wl_registry_destroy(registry);
        ASSERT_NE(compositor_, nullptr);
        surface_ = wl_compositor_create_surface(compositor_);
        WatchFrames(kWindow, client_, surface_);
        Exchange();
    }

    // A round trip's answer read onto the default queue and left there, as
    // Mesa's wait on a queue of its own reads leaves it, undispatched. *done
    // is set once the answer is dispatched.
    void LeaveAnAnswerOnTheDefaultQueue(bool *done) {
        static const wl_callback_listener listener = {
            [](void *data, wl_callback *callback, std::uint32_t) {
                *static_cast<bool *>(data) = true;
                wl_callback_destroy(callback);
            }};
        wl_callback_add_listener(wl_display_sync(client_), &listener, done);
        wl_display_flush(client_);
        server_.Serve();
        ASSERT_EQ(wl_display_prepare_read(client_), 0);
        ASSERT_EQ(wl_display_read_events(client_), 0);
        ASSERT_NE(wl_display_prepare_read(client_), 0) << "the answer waits on the default queue";
    }

    void TearDown() override {
        StopWatchingFrames(kWindow);
        if (surface_) {
            wl_surface_destroy(surface_);
        }
        if (compositor_) {
            wl_compositor_destroy(compositor_);
        }
        if (client_) {
            wl_display_disconnect(client_);
        }
    }

    // Both ends have handled what the other sent: the client's requests
    // reach the compositor, its events are read into the client's queues
    // (not dispatched: that is TakeVisibilityChange's job for its own).
    void Exchange() {
        wl_display_flush(client_);
        server_.Serve();
        while (wl_display_prepare_read(client_) != 0) {
            wl_display_dispatch_pending(client_);
        }
        wl_display_read_events(client_);  // never blocks: the socket has data or none
        wl_display_dispatch_pending(client_);
    }

    // A frame presented at `now`: the surface committed, as a swap does.
    void Present(std::uint32_t now) {
        wl_surface_commit(surface_);
        FramePresented(kWindow, now);
        Exchange();
    }

    // The change reported at `now`, if any: true for hidden.
    std::optional<bool> Change(std::uint32_t now) {
        std::uint32_t id = 0;
        bool hidden = false;
        if (!TakeVisibilityChange(now, &id, &hidden)) {
            return std::nullopt;
        }
        EXPECT_EQ(id, kWindow);
        return hidden;
    }

    TinyCompositor server_;
    wl_display *client_ = nullptr;
    wl_compositor *compositor_ = nullptr;
    wl_surface *surface_ = nullptr;
};

TEST_F(FrameWatchTest, AnUnansweredFrameHidesTheWindowAndItsAnswerRestoresIt) {
    const std::uint32_t start = 50000;
    EXPECT_EQ(server_.Pending(), 1u) << "one callback asked for as the watch starts";
    Present(start);
    EXPECT_EQ(server_.Committed(), 1u);
    EXPECT_EQ(Change(start + kUnansweredFrameMs - 1), std::nullopt)
        << "not yet: within the allowance";
    // Frames go on being presented while out of view; they change nothing.
    Present(start + 500);
    EXPECT_EQ(Change(start + kUnansweredFrameMs), std::optional<bool>(true));
    EXPECT_EQ(Change(start + 5 * kUnansweredFrameMs), std::nullopt) << "hidden is said once";

    server_.Answer();
    Exchange();
    EXPECT_EQ(Change(start + 6 * kUnansweredFrameMs), std::optional<bool>(false));
    Exchange();
    EXPECT_EQ(server_.Pending(), 1u) << "the next callback is asked for at once";
    EXPECT_EQ(Change(start + 6 * kUnansweredFrameMs), std::nullopt);
}

TEST_F(FrameWatchTest, PromptAnswersNeverChangeAnything) {
    for (std::uint32_t frame = 0; frame < 10; ++frame) {
        const std::uint32_t now = 1000 + frame * kUnansweredFrameMs;  // a second between frames
        Present(now);
        server_.Answer();
        Exchange();
        EXPECT_EQ(Change(now + kUnansweredFrameMs - 1), std::nullopt) << "frame " << frame;
    }
}

TEST_F(FrameWatchTest, WithNoFramePresentedTheWindowNeverCountsAsHidden) {
    // A program that draws nothing commits nothing, and the compositor has
    // nothing to answer: that is not being out of view.
    EXPECT_EQ(Change(10 * kUnansweredFrameMs), std::nullopt);
    EXPECT_EQ(server_.Committed(), 0u);
}

TEST_F(FrameWatchTest, TheClockWrappingDoesNotHideTheWindow) {
    const std::uint32_t nearWrap = 0xFFFFFFFFu - 100;
    Present(nearWrap);
    EXPECT_EQ(Change(nearWrap + 200), std::nullopt) << "300 ms later, past the wrap";
    EXPECT_EQ(Change(nearWrap + kUnansweredFrameMs), std::optional<bool>(true));
}

TEST_F(FrameWatchTest, AnAnswerAfterTheWatchStoppedIsIgnored) {
    Present(100);
    StopWatchingFrames(kWindow);
    server_.Answer();  // the callback was destroyed on our side: its event is dropped
    Exchange();
    EXPECT_EQ(Change(100 + 10 * kUnansweredFrameMs), std::nullopt);
    // Watching again starts afresh.
    WatchFrames(kWindow, client_, surface_);
    Exchange();
    Present(20000);
    EXPECT_EQ(Change(20000 + kUnansweredFrameMs), std::optional<bool>(true));
}

// The compositor closing the connection is seen both before anything has
// read the closed socket and after a read failed on it: the host must see
// it before SDL pumps the connection.
class CompositorGoneTest : public FrameWatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CompositorGoneTest, IsNoticed) {
    std::string why;
    Present(100);
    EXPECT_FALSE(WaylandConnectionLost(&why)) << why;
    server_.Disconnect();
    if (GetParam()) {
        Exchange();
        EXPECT_NE(wl_display_get_error(client_), 0) << "the read failed";
    }
    EXPECT_TRUE(WaylandConnectionLost(&why));
    EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(Reads, CompositorGoneTest, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "AfterARead" : "BeforeAnyRead"; });

// Events that a swap read onto the default queue are handled before SDL
// pumps: where the connection fails while they wait, libdecor's dispatch
// would spin for ever (wl_display_dispatch_pending failing, the queue never
// empty for wl_display_prepare_read).
TEST_F(FrameWatchTest, EventsWaitingOnTheDefaultQueueAreDispatched) {
    bool done = false;
    ASSERT_NO_FATAL_FAILURE(LeaveAnAnswerOnTheDefaultQueue(&done));

    std::string why;
    ASSERT_FALSE(WaylandConnectionLost(&why)) << why;
    host::sdl::DispatchWaitingWaylandEvents();
    EXPECT_TRUE(done);
    ASSERT_EQ(wl_display_prepare_read(client_), 0) << "the default queue is empty";
    wl_display_cancel_read(client_);
}

// The same through the program's poll: it dispatches what waits before SDL's
// pump runs (SDL's dummy driver stands in for its Wayland one here).
TEST_F(FrameWatchTest, ThePollDispatchesWhatWaitsBeforeSdlPumps) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    bool done = false;
    ASSERT_NO_FATAL_FAILURE(LeaveAnAnswerOnTheDefaultQueue(&done));

    host::native::Event event;
    while (host::native::PollEvent(&event)) {
    }
    EXPECT_TRUE(done) << "the poll left the answer waiting for SDL's pump";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_EQ(wl_display_prepare_read(client_), 0) << "the default queue is empty";
    wl_display_cancel_read(client_);
}

}  // namespace
