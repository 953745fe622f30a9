// sdl_wayland_keyboard.cpp: a Wayland keyboard's modifiers held back until
// it has a keymap.
//
// A seat may give a client's wl_keyboard no keymap: sway 1.7 (wlroots 0.15)
// sends none while no keyboard of the seat is in use, as after the last one
// typed on has gone though another stays. The focus then brings enter and
// modifiers alone, and SDL 2.26 applies the modifiers to the xkb state it
// makes from a keymap, which it has not made: SIGSEGV. Modifier masks index
// the keymap's modifiers, so without one they mean nothing; the compositor
// sends the keymap before the first key typed.
//
// So every wl_keyboard listener of the process is given the keyboard's
// events through one of ours: modifiers that come before a keymap wait, the
// latest of them, and follow the first keymap at once. Everything else goes
// through as it came. The process's wl_proxy_add_listener is ours for that:
// SDL links libwayland-client, so the dynamic linker binds its calls to the
// program's definition, which hands each call on to libwayland-client's.
// A keyboard of a version beyond those whose events we know (9) is left
// alone.
#include <dlfcn.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// wl_keyboard's events are the same six from version 4 to 9.
constexpr std::uint32_t kKnownKeyboardVersion = 9;

struct Modifiers {
    std::uint32_t serial, depressed, latched, locked, group;
};

struct GatedKeyboard {
    wl_proxy *proxy;
    const wl_keyboard_listener *listener;  // the one the keyboard's owner gave
    bool keymap = false;                   // a keymap it can use has come
    bool held = false;
    Modifiers modifiers{};  // the latest held, while !keymap
};

std::mutex g_lock;
// One for each keyboard given a listener. A keyboard's memory that a new
// keyboard takes over takes its entry over too.
std::vector<std::unique_ptr<GatedKeyboard>> g_keyboards;

GatedKeyboard *Find(wl_keyboard *keyboard) {
    for (const auto &gated : g_keyboards) {
        if (gated->proxy == reinterpret_cast<wl_proxy *>(keyboard)) {
            return gated.get();
        }
    }
    return nullptr;
}

const wl_keyboard_listener *ListenerOf(wl_keyboard *keyboard) {
    const std::lock_guard<std::mutex> hold(g_lock);
    GatedKeyboard *gated = Find(keyboard);
    return gated ? gated->listener : nullptr;
}

void Keymap(void *data, wl_keyboard *keyboard, std::uint32_t format, std::int32_t fd,
            std::uint32_t size) {
    const wl_keyboard_listener *listener = nullptr;
    bool release = false;
    Modifiers modifiers{};
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (GatedKeyboard *gated = Find(keyboard)) {
            listener = gated->listener;
            if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
                gated->keymap = true;
                release = gated->held;
                modifiers = gated->modifiers;
                gated->held = false;
            }
        }
    }
    if (!listener) {
        close(fd);
        return;
    }
    listener->keymap(data, keyboard, format, fd, size);
    if (release) {
        listener->modifiers(data, keyboard, modifiers.serial, modifiers.depressed,
                            modifiers.latched, modifiers.locked, modifiers.group);
    }
}

void Enter(void *data, wl_keyboard *keyboard, std::uint32_t serial, wl_surface *surface,
           wl_array *keys) {
    if (const wl_keyboard_listener *listener = ListenerOf(keyboard)) {
        listener->enter(data, keyboard, serial, surface, keys);
    }
}

void Leave(void *data, wl_keyboard *keyboard, std::uint32_t serial, wl_surface *surface) {
    if (const wl_keyboard_listener *listener = ListenerOf(keyboard)) {
        listener->leave(data, keyboard, serial, surface);
    }
}

void Key(void *data, wl_keyboard *keyboard, std::uint32_t serial, std::uint32_t time,
         std::uint32_t key, std::uint32_t state) {
    if (const wl_keyboard_listener *listener = ListenerOf(keyboard)) {
        listener->key(data, keyboard, serial, time, key, state);
    }
}

void ModifiersEvent(void *data, wl_keyboard *keyboard, std::uint32_t serial,
                    std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                    std::uint32_t group) {
    const wl_keyboard_listener *listener = nullptr;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        GatedKeyboard *gated = Find(keyboard);
        if (!gated) {
            return;
        }
        if (!gated->keymap) {
            gated->held = true;
            gated->modifiers = {serial, depressed, latched, locked, group};
            return;
        }
        listener = gated->listener;
    }
    listener->modifiers(data, keyboard, serial, depressed, latched, locked, group);
}

void RepeatInfo(void *data, wl_keyboard *keyboard, std::int32_t rate, std::int32_t delay) {
    if (const wl_keyboard_listener *listener = ListenerOf(keyboard)) {
        listener->repeat_info(data, keyboard, rate, delay);
    }
}

const wl_keyboard_listener kGate = {Keymap, Enter, Leave, Key, ModifiersEvent, RepeatInfo};

using AddListener = int (*)(wl_proxy *, void (**)(void), void *);

AddListener LibraryAddListener() {
    static const AddListener library =
        reinterpret_cast<AddListener>(dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    return library;
}

// True for a keyboard whose events the gate knows, given every listener
// function it can be sent: repeat_info from version 4 (before that, the
// owner's listener may end before it).
bool Gated(wl_proxy *proxy, const wl_keyboard_listener *listener) {
    if (std::strcmp(wl_proxy_get_class(proxy), wl_keyboard_interface.name) != 0 ||
        wl_proxy_get_listener(proxy) != nullptr) {
        return false;
    }
    const std::uint32_t version = wl_proxy_get_version(proxy);
    if (version > kKnownKeyboardVersion) {
        return false;
    }
    return listener->keymap && listener->enter && listener->leave && listener->key &&
           listener->modifiers && (version < 4 || listener->repeat_info);
}

}  // namespace

// libwayland-client's, with a keyboard's listener put behind the gate.
extern "C" int wl_proxy_add_listener(wl_proxy *proxy, void (**implementation)(void), void *data) {
    const AddListener library = LibraryAddListener();
    if (!library) {
        return -1;
    }
    const auto *listener = reinterpret_cast<const wl_keyboard_listener *>(implementation);
    if (!proxy || !implementation || !Gated(proxy, listener)) {
        return library(proxy, implementation, data);
    }
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        GatedKeyboard *gated = Find(reinterpret_cast<wl_keyboard *>(proxy));
        if (!gated) {
            g_keyboards.push_back(std::make_unique<GatedKeyboard>());
            gated = g_keyboards.back().get();
        }
        *gated = GatedKeyboard{proxy, listener};
    }
    return library(
        proxy, reinterpret_cast<void (**)(void)>(const_cast<wl_keyboard_listener *>(&kGate)), data);
}
