// wayland_keyboard_test.cpp: a Wayland keyboard's modifiers held back until
// it has a keymap (host/sdl/sdl_wayland_keyboard.cpp), against a seat of the
// test's own that sends a table's events to a client keyboard, whose
// listener records what it is given.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/tiny_wayland_server.h"

namespace {

// An event the seat sends: 'K' an xkb keymap, 'N' a keymap of format
// no_keymap, 'E' enter, 'L' leave, 'P' a key pressed, 'R' repeat info,
// a digit d modifiers with d keys depressed (its mask d).
class TinySeat : public TinyWaylandServer {
public:
    // The seat is announced at version 7, so a keyboard made from it may be sent repeat info,
    // which the protocol adds in version 4. Passing this as the globals' data is what lets Of()
    // find the seat from a resource later.
    TinySeat() {
        wl_global_create(Display(), &wl_seat_interface, 7, this, Bind);
        wl_global_create(Display(), &wl_compositor_interface, 1, this, BindCompositor);
    }

    // Send() uses both resources without checking them, so this must be true before the first
    // Send().
    bool HasKeyboard() const { return keyboard_ != nullptr && surface_ != nullptr; }

    // Sends one event of the table and flushes it at once, so that the client's next dispatch
    // finds it in the socket. The array stays empty: enter reports no keys as already held.
    void Send(char event) {
        static const char kKeymap[] = "xkb_keymap { };";
        wl_array keys;
        wl_array_init(&keys);
        switch (event) {
        case 'K':
        case 'N': {
            const int fd = memfd_create("keymap", MFD_CLOEXEC);
            // The size counts the terminating NUL: 15 characters and the NUL make 16 bytes, both
            // written and announced. Unless all of them are written, no keymap event goes out.
            if (fd >= 0 && write(fd, kKeymap, sizeof kKeymap) == sizeof kKeymap) {
                wl_keyboard_send_keymap(keyboard_,
                                        event == 'K' ? WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1
                                                     : WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP,
                                        fd, sizeof kKeymap);
            }
            if (fd >= 0) {
                // libwayland duplicates the descriptor when it queues the event, so ours can be
                // closed before the flush.
                close(fd);
            }
            break;
        }
        case 'E':
            wl_keyboard_send_enter(keyboard_, ++serial_, surface_, &keys);
            break;
        case 'L':
            wl_keyboard_send_leave(keyboard_, ++serial_, surface_);
            break;
        case 'P':
            wl_keyboard_send_key(keyboard_, ++serial_, 0, 30, WL_KEYBOARD_KEY_STATE_PRESSED);
            break;
        case 'R':
            wl_keyboard_send_repeat_info(keyboard_, 25, 600);
            break;
        default:
            // The digit itself is the mask: '3' sends 3, the two lowest modifier bits, and
            // OnModifiers turns it back into '3'. Any letter without a case of its own would end
            // up here too.
            wl_keyboard_send_modifiers(keyboard_, ++serial_,
                                       static_cast<std::uint32_t>(event - '0'), 0, 0, 0);
            break;
        }
        wl_array_release(&keys);
        wl_display_flush_clients(Display());
    }

private:
    static void Bind(wl_client *client, void *data, std::uint32_t version, std::uint32_t id) {
        wl_resource *seat =
            wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(seat, &kSeat, data, nullptr);
        wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD);
    }
    static void BindCompositor(wl_client *client, void *data, std::uint32_t version,
                               std::uint32_t id) {
        wl_resource *compositor =
            wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(compositor, &kCompositor, data, nullptr);
    }
    static TinySeat *Of(wl_resource *resource) {
        return static_cast<TinySeat *>(wl_resource_get_user_data(resource));
    }
    static void GetPointer(wl_client *, wl_resource *, std::uint32_t) {}
    static void GetKeyboard(wl_client *client, wl_resource *seat, std::uint32_t id) {
        // The keyboard takes the version the client bound the seat with. Its user data is null, so
        // Of() must not be used on it; Release does not need it.
        Of(seat)->keyboard_ =
            wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
        wl_resource_set_implementation(Of(seat)->keyboard_, &kKeyboard, nullptr, nullptr);
    }
    static void GetTouch(wl_client *, wl_resource *, std::uint32_t) {}
    // The surface that enter and leave name.
    static void CreateSurface(wl_client *client, wl_resource *compositor, std::uint32_t id) {
        // The surface gets no request handlers, as it serves just as an argument of enter and
        // leave. The test therefore must not have the seat serve a request made on it.
        Of(compositor)->surface_ = wl_resource_create(client, &wl_surface_interface, 1, id);
    }
    static void CreateRegion(wl_client *, wl_resource *, std::uint32_t) {}
    static void Release(wl_client *, wl_resource *resource) { wl_resource_destroy(resource); }

    static constexpr struct wl_seat_interface kSeat = {GetPointer, GetKeyboard, GetTouch, Release};
    static constexpr struct wl_keyboard_interface kKeyboard = {Release};
    static constexpr struct wl_compositor_interface kCompositor = {CreateSurface, CreateRegion};

    wl_resource *keyboard_ = nullptr;
    wl_resource *surface_ = nullptr;
    // Raised before each use, so the first event that carries a serial has 1; keymaps and repeat
    // info carry none.
    std::uint32_t serial_ = 0;
};

// What the client's listener was given, in the table's letters.
struct Recorded {
    std::string events;
};

// The received descriptor belongs to the client, which has to close it even though the recorder
// never reads the keymap.
void OnKeymap(void *data, wl_keyboard *, std::uint32_t format, std::int32_t fd, std::uint32_t) {
    static_cast<Recorded *>(data)->events += format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? 'K' : 'N';
    close(fd);
}
void OnEnter(void *data, wl_keyboard *, std::uint32_t, wl_surface *, wl_array *) {
    static_cast<Recorded *>(data)->events += 'E';
}
void OnLeave(void *data, wl_keyboard *, std::uint32_t, wl_surface *) {
    static_cast<Recorded *>(data)->events += 'L';
}
void OnKey(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<Recorded *>(data)->events += 'P';
}
void OnModifiers(void *data, wl_keyboard *, std::uint32_t, std::uint32_t depressed, std::uint32_t,
                 std::uint32_t, std::uint32_t) {
    // One character per call keeps the record comparable with the table, which holds for masks 0
    // to 9.
    static_cast<Recorded *>(data)->events += static_cast<char>('0' + depressed);
}
void OnRepeatInfo(void *data, wl_keyboard *, std::int32_t, std::int32_t) {
    static_cast<Recorded *>(data)->events += 'R';
}
// The recorder appends whatever it is given, so a modifier that is delayed or dropped was held
// back before these handlers were called.
const wl_keyboard_listener kRecorder = {OnKeymap, OnEnter,     OnLeave,
                                        OnKey,    OnModifiers, OnRepeatInfo};

struct Globals {
    wl_seat *seat = nullptr;
    wl_compositor *compositor = nullptr;
};

// Binds at the version announced. The bind requests stay queued in the client until its next
// flush.
void OnGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
              std::uint32_t version) {
    auto *globals = static_cast<Globals *>(data);
    if (std::string(interface) == wl_seat_interface.name) {
        globals->seat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, version));
    } else if (std::string(interface) == wl_compositor_interface.name) {
        globals->compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, name, &wl_compositor_interface, version));
    }
}
void OnGlobalRemove(void *, wl_registry *, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

struct KeyboardCase {
    const char *name;
    const char *sent;      // by the seat, in order
    // Taking "E12K3": E passes, 1 is held, 2 replaces it, K passes and releases 2, and 3 then
    // passes directly, giving "EK23".
    const char *received;  // by the client's listener, in order
};

// Modifiers before any xkb keymap wait, the latest alone, and follow the
// first; everything else comes as sent.
constexpr KeyboardCase kKeyboardCases[] = {
    {"KeymapFirst", "KE1P0", "KE1P0"},
    {"FocusBeforeTheKeymap", "E0", "E"},
    {"TheKeymapAfterTheFocus", "E0KP", "EK0P"},
    {"OnlyTheLatestHeld", "E12K3", "EK23"},
    {"KeysAndLeaveBeforeTheKeymapGoOn", "E1PLRK", "EPLRK1"},
    {"NoKeymapFormatHoldsOn", "NE1K", "NEK1"},
    {"AKeymapAfterTheFirstChangesNothing", "K1N2K3", "K1N2K3"},
};

class KeyboardGateTest : public ::testing::TestWithParam<KeyboardCase> {};

TEST_P(KeyboardGateTest, ModifiersWaitForAKeymap) {
    TinySeat seat;
    const int fd = seat.Connect();
    ASSERT_GE(fd, 0);
    // The display takes over the descriptor and closes it on disconnect.
    wl_display *client = wl_display_connect_to_fd(fd);
    ASSERT_NE(client, nullptr);

    // The seat, its keyboard with the recorder, and a surface for enter.
    Globals globals;
    wl_registry *registry = wl_display_get_registry(client);
    wl_registry_add_listener(registry, &kRegistry, &globals);
    // Both ends share one thread, so the order matters: the request is flushed, the seat answers
    // it, and the client dispatches. Dispatching first would block for ever, with nobody left to
    // answer.
    wl_display_flush(client);
    seat.Serve();
    wl_display_dispatch(client);
    ASSERT_NE(globals.seat, nullptr);
    ASSERT_NE(globals.compositor, nullptr);
    wl_surface *surface = wl_compositor_create_surface(globals.compositor);
    wl_keyboard *keyboard = wl_seat_get_keyboard(globals.seat);
    Recorded recorded;
    // The listener is in place before the seat sends any keyboard event, since libwayland drops
    // events for an object without one. It keeps the address of the record, which must outlive the
    // keyboard.
    ASSERT_EQ(wl_keyboard_add_listener(keyboard, &kRecorder, &recorded), 0);
    wl_display_flush(client);
    seat.Serve();
    ASSERT_TRUE(seat.HasKeyboard());

    for (const char *event = GetParam().sent; *event; ++event) {
        // Each event is sent before the dispatch that waits for it. The first dispatch also takes
        // in the seat's capabilities, which have no listener here. A held modifier is still an
        // event dispatched, so -1 means the connection failed.
        seat.Send(*event);
        ASSERT_NE(wl_display_dispatch(client), -1) << "at '" << *event << "'";
    }
    // Comparing the whole string checks order and repeats, and also what is still held at the end:
    // "E0" must leave just "E".
    EXPECT_EQ(recorded.events, GetParam().received) << "sent " << GetParam().sent;

    // The client's objects go before their connection. The seat, declared first, is destroyed last
    // and ends its side then.
    wl_keyboard_destroy(keyboard);
    wl_surface_destroy(surface);
    wl_compositor_destroy(globals.compositor);
    wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(client);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, KeyboardGateTest, ::testing::ValuesIn(kKeyboardCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
