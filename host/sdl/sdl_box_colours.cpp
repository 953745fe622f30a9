// sdl_box_colours.cpp: the colours SDL's X11 message box is given for the
// visual it is drawn on (see sdl_box_colours.h).
#include "sdl_box_colours.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>

namespace host::sdl {

const SDL_MessageBoxColorScheme kSdlBoxColours = {{
    {56, 54, 53},     // SDL_MESSAGEBOX_COLOR_BACKGROUND
    {209, 207, 205},  // SDL_MESSAGEBOX_COLOR_TEXT
    {140, 135, 129},  // SDL_MESSAGEBOX_COLOR_BUTTON_BORDER
    {105, 102, 99},   // SDL_MESSAGEBOX_COLOR_BUTTON_BACKGROUND
    {205, 202, 53},   // SDL_MESSAGEBOX_COLOR_BUTTON_SELECTED
}};

namespace {

// SDL's packing, 0xRRGGBB, reaches these bits of a pixel.
constexpr int kReachedBits = 24;

// Where a mask's bits lie.
struct Channel {
    int shift = 0;
    int width = 0;
};

// nullopt for a mask that is empty, not contiguous or above bit 31 (X
// pixels have 32 bits).
std::optional<Channel> ChannelOf(unsigned long mask) {
    if (mask == 0 || mask > 0xffffffffUL) {
        return std::nullopt;
    }
    Channel c;
    while (((mask >> c.shift) & 1) == 0) {
        ++c.shift;
    }
    const std::uint64_t bits = mask >> c.shift;
    while ((bits >> c.width) & 1) {
        ++c.width;
    }
    if (bits != (std::uint64_t{1} << c.width) - 1) {
        return std::nullopt;
    }
    return c;
}

// The 8-bit value `value` in the channel, rounded to its width, then
// brought to the nearest that the reached bits hold.
std::uint32_t PixelPart(std::uint8_t value, const Channel &c) {
    const std::uint64_t max = (std::uint64_t{1} << c.width) - 1;
    std::uint64_t v = (value * max + 127) / 255;
    // The reached bits of the channel are its lowest; what they hold is
    // 0 .. 2^n - 1, so the nearest is the smaller of v and that top.
    const int reached = std::clamp(kReachedBits - c.shift, 0, c.width);
    v = std::min(v, (std::uint64_t{1} << reached) - 1);
    return static_cast<std::uint32_t>(v << c.shift);
}

}  // namespace

std::optional<SDL_MessageBoxColor> BoxColourFor(SDL_MessageBoxColor wanted,
                                                const VisualMasks &masks) {
    const std::optional<Channel> red = ChannelOf(masks.red);
    const std::optional<Channel> green = ChannelOf(masks.green);
    const std::optional<Channel> blue = ChannelOf(masks.blue);
    if (!red || !green || !blue || (masks.red & masks.green) != 0 ||
        (masks.red & masks.blue) != 0 || (masks.green & masks.blue) != 0) {
        return std::nullopt;
    }
    const std::uint32_t pixel =
        PixelPart(wanted.r, *red) | PixelPart(wanted.g, *green) | PixelPart(wanted.b, *blue);
    return SDL_MessageBoxColor{static_cast<Uint8>(pixel >> 16), static_cast<Uint8>(pixel >> 8),
                               static_cast<Uint8>(pixel)};
}

std::optional<SDL_MessageBoxColorScheme> BoxSchemeFor(const VisualMasks &masks) {
    SDL_MessageBoxColorScheme scheme{};
    for (int i = 0; i < SDL_MESSAGEBOX_COLOR_MAX; ++i) {
        const std::optional<SDL_MessageBoxColor> colour =
            BoxColourFor(kSdlBoxColours.colors[i], masks);
        if (!colour) {
            return std::nullopt;
        }
        scheme.colors[i] = *colour;
    }
    return scheme;
}

std::optional<VisualMasks> DefaultVisualMasks() {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    std::optional<VisualMasks> masks;
    const Visual *visual = DefaultVisual(display, DefaultScreen(display));
    if (visual != nullptr && visual->c_class == TrueColor) {
        masks = VisualMasks{visual->red_mask, visual->green_mask, visual->blue_mask};
    }
    XCloseDisplay(display);
    return masks;
}

}  // namespace host::sdl
