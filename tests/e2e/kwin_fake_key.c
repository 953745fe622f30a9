/* kwin_fake_key.c: holds a key down on kwin's seat, as a person holds it,
 * through kwin's fake-input protocol (org_kde_kwin_fake_input, version 4).
 *
 *   kwin_fake_key [CODE]
 *
 * Connects to WAYLAND_DISPLAY, binds the fake-input global and asks kwin for
 * it (authenticate; kwin run with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 grants
 * it), presses the key of evdev code CODE (1 is Escape) if one is given, and
 * writes "ready" on its standard output once kwin has taken the request. The
 * key stays down until SIGTERM or SIGINT: it is then let go and the tool
 * ends with 0, once kwin has taken the release. It ends with 1 when kwin
 * goes (or never offered the protocol), naming why on standard error. */
#define _GNU_SOURCE
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

/* wl_keyboard's key states, which fake-input's keyboard_key takes. */
enum { kReleased = 0, kPressed = 1 };

static struct org_kde_kwin_fake_input *g_fake;

static void Global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        g_fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

static void GlobalRemove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener kRegistryListener = {Global, GlobalRemove};

int main(int argc, char **argv) {
    const long code = argc > 1 ? strtol(argv[1], NULL, 10) : -1;
    if (argc > 2 || (argc == 2 && code <= 0)) {
        fprintf(stderr, "usage: kwin_fake_key [EVDEV-CODE]\n");
        return 2;
    }
    /* The ending signals are taken from a descriptor, between requests. */
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, NULL);
    const int signals = signalfd(-1, &ending, SFD_CLOEXEC);

    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL || signals < 0) {
        fprintf(stderr, "kwin_fake_key: no connection to the compositor\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, NULL);
    if (wl_display_roundtrip(display) < 0 || g_fake == NULL) {
        fprintf(stderr, "kwin_fake_key: the compositor offers no org_kde_kwin_fake_input v4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(g_fake, "pyramid tests",
                                         "types the keys of the end-to-end tests");
    if (code > 0) {
        org_kde_kwin_fake_input_keyboard_key(g_fake, (uint32_t)code, kPressed);
    }
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "kwin_fake_key: the compositor went\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    struct pollfd watched[2] = {{wl_display_get_fd(display), POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (wl_display_flush(display) < 0 || poll(watched, 2, -1) < 0) {
            fprintf(stderr, "kwin_fake_key: the compositor went\n");
            return 1;
        }
        if (watched[1].revents & POLLIN) {
            break;
        }
        if (watched[0].revents != 0 && wl_display_dispatch(display) < 0) {
            fprintf(stderr, "kwin_fake_key: the compositor went\n");
            return 1;
        }
    }
    if (code > 0) {
        org_kde_kwin_fake_input_keyboard_key(g_fake, (uint32_t)code, kReleased);
    }
    const int taken = wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return taken < 0 ? 1 : 0;
}
