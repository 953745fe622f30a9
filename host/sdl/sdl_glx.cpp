// sdl_glx.cpp: the X server's GLX framebuffer configurations (sdl_glx.h),
// read with xcb-glx's GetFBConfigs.
#include "sdl_glx.h"

#include <xcb/glx.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

namespace host::sdl {
namespace {

// GLX's attribute names and values (GLX 1.4), as the protocol carries them.
enum : std::uint32_t {
    // Attribute names and values share this enum: names are the first word of each pair in the
    // reply, while kNone and everything below it are values or mask bits. kWindowBit and kRgbaBit
    // are both 1 because they belong to different masks.
    kDoubleBuffer = 5,
    kStereo = 6,
    kAuxBuffers = 7,
    kRedSize = 8,
    kGreenSize = 9,
    kBlueSize = 10,
    kAlphaSize = 11,
    kDepthSize = 12,
    kStencilSize = 13,
    kAccumRedSize = 14,
    kConfigCaveat = 0x20,
    kXVisualType = 0x22,
    kVisualId = 0x800B,
    kDrawableType = 0x8010,
    kRenderType = 0x8011,
    kSampleBuffers = 100000,
    kNone = 0x8000,
    kTrueColor = 0x8002,
    kWindowBit = 0x1,
    kRgbaBit = 0x1,
};

// The TrueColor visuals of the root's depth.
std::set<std::uint32_t> RootDepthVisuals(const xcb_screen_t *screen) {
    std::set<std::uint32_t> visuals;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem;
         xcb_depth_next(&d)) {
        // A depth can differ from the root's on the same screen: with a 24-bit root, a 32-bit
        // TrueColor visual is skipped here, and its configs drop out later.
        if (d.data->depth != screen->root_depth) {
            continue;
        }
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                visuals.insert(v.data->visual_id);
            }
        }
    }
    return visuals;
}

}  // namespace

int GlxMajorOpcode(xcb_connection_t *connection) {
    // xcb owns this reply, so it must not be freed.
    const xcb_query_extension_reply_t *glx =
        connection != nullptr ? xcb_get_extension_data(connection, &xcb_glx_id) : nullptr;
    return glx != nullptr && glx->present ? glx->major_opcode : 0;
}

std::vector<GlxConfig> GlxWindowConfigs(xcb_connection_t *given) {
    std::vector<GlxConfig> configs;
    int screenNumber = 0;
    xcb_connection_t *connection = given;
    if (connection == nullptr) {
        // Also sets the screen number from DISPLAY: ":0.1" gives 1.
        connection = xcb_connect(nullptr, &screenNumber);
    } else {
        // A connection does not tell which screen DISPLAY chose, so the name is parsed again.
        char *host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0) {
            screenNumber = 0;
        }
        std::free(host);
    }
    // xcb_connect returns an object even on failure, so the error is tested here, and our own
    // connection still has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        if (connection != given) {
            xcb_disconnect(connection);
        }
        return configs;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A screen number past the last root leaves rem at 0, and then no request is sent.
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    // A request of an extension the server does not list would close the
    // connection (xcb's XCB_CONN_CLOSED_EXT_NOTSUPPORTED), and it may be the
    // held one: so ask only where GLX is there (not for an untrusted ssh
    // client, nor on an 8-bit server).
    xcb_glx_get_fb_configs_reply_t *reply =
        screens.rem && GlxMajorOpcode(connection) != 0
            ? xcb_glx_get_fb_configs_reply(
                  connection,
                  xcb_glx_get_fb_configs(connection, static_cast<std::uint32_t>(screenNumber)),
                  nullptr)
            : nullptr;
    if (reply != nullptr) {
        const std::set<std::uint32_t> visuals = RootDepthVisuals(screens.data);
        // Points into the reply, which therefore is freed only after the loop.
        const std::uint32_t *values = xcb_glx_get_fb_configs_property_list(reply);
        const int length = xcb_glx_get_fb_configs_property_list_length(reply);
        // Each property takes two words, name then value: 30 properties make 60 words, so config 2
        // starts at word 120.
        const std::uint32_t perConfig = reply->num_properties * 2;
        std::set<std::tuple<int, int, int, int, int, int, bool>> seen;
        // Stops at the data received as well as at the announced count: with 60 words per config
        // and a length of 150, configs 0 and 1 are read, and config 2 would need 180. Zero
        // properties end the loop at once.
        for (std::uint32_t c = 0;
             perConfig > 0 && (c + 1) * perConfig <= static_cast<std::uint32_t>(length) &&
             c < reply->num_FB_configs;
             ++c) {
            std::map<std::uint32_t, std::uint32_t> a;
            for (std::uint32_t p = 0; p < perConfig; p += 2) {
                a[values[c * perConfig + p]] = values[c * perConfig + p + 1];
            }
            // An attribute the server left out reads as 0 through a[], which fails the visual,
            // class and mask tests but passes the sample, stereo and buffer ones. The caveat is
            // looked up with count first, since its absence is accepted while 0 is not kNone.
            const bool usable = visuals.count(a[kVisualId]) && a[kXVisualType] == kTrueColor &&
                                (a[kDrawableType] & kWindowBit) && (a[kRenderType] & kRgbaBit) &&
                                (a.count(kConfigCaveat) == 0 || a[kConfigCaveat] == kNone) &&
                                a[kSampleBuffers] == 0 && a[kStereo] == 0 && a[kAuxBuffers] == 0 &&
                                a[kAccumRedSize] == 0;
            if (!usable) {
                continue;
            }
            GlxConfig config;
            config.red = static_cast<int>(a[kRedSize]);
            config.green = static_cast<int>(a[kGreenSize]);
            config.blue = static_cast<int>(a[kBlueSize]);
            config.alpha = static_cast<int>(a[kAlphaSize]);
            config.depth = static_cast<int>(a[kDepthSize]);
            config.stencil = static_cast<int>(a[kStencilSize]);
            config.doubleBuffer = a[kDoubleBuffer] != 0;
            config.visualId = a[kVisualId];
            // The visual is not part of the key: of two configs equal in sizes and buffering, the
            // server's earlier one stays, with its visual.
            if (seen.emplace(config.red, config.green, config.blue, config.alpha, config.depth,
                             config.stencil, config.doubleBuffer)
                    .second) {
                configs.push_back(config);
            }
        }
        std::free(reply);
    }
    // A connection passed in stays open, as it is the caller's.
    if (connection != given) {
        xcb_disconnect(connection);
    }
    return configs;
}

}  // namespace host::sdl
