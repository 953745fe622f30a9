// sdl_box_colours.h: the colours SDL's X11 message box is given, so that it
// shows its own colours on X servers of any TrueColor depth.
//   - SDL 2.26 packs each colour of the scheme as 0xRRGGBB and draws with
//     that as the X pixel. That is right on a 24-bit visual alone: at depth
//     16 the box shows turquoise, at depth 30 teal with blue text.
//   - BoxColourFor gives the colour whose packing is the pixel the visual
//     needs; BoxSchemeFor does so for SDL's whole scheme.
//   - DefaultVisualMasks reads the masks where SDL's box is drawn.
// What it cannot do: SDL's packing reaches bits 0-23 of a pixel alone. A
// channel above them (red at depth 30, bits 20-29) gets the nearest value
// those bits hold, so SDL's box has almost no red there. Visuals other than
// TrueColor (a colour map's indices) get nothing: SDL's scheme as it is.
#ifndef PYRAMID_HOST_SDL_BOX_COLOURS_H
#define PYRAMID_HOST_SDL_BOX_COLOURS_H

#include <SDL.h>

#include <optional>

namespace host::sdl {

// A TrueColor visual's red, green and blue masks (Xlib's Visual).
struct VisualMasks {
    unsigned long red = 0, green = 0, blue = 0;
};

// SDL 2.26's own scheme for its X11 box, as it draws it on a 24-bit visual
// (read off its box there): background, text, button border, button
// background, and the label of the button under the pointer.
extern const SDL_MessageBoxColorScheme kSdlBoxColours;

// The colour to give SDL so that its box draws `wanted` on a visual of
// these masks: packed as SDL packs it, it is the visual's pixel nearest
// `wanted`, each channel rounded to the visual's width. Where a channel's
// bits lie above bit 23, it is the nearest value the bits SDL reaches can
// hold. nullopt for masks no TrueColor visual has: one empty, two that
// overlap, one not contiguous.
std::optional<SDL_MessageBoxColor> BoxColourFor(SDL_MessageBoxColor wanted,
                                                const VisualMasks &masks);

// kSdlBoxColours, each by BoxColourFor; nullopt where BoxColourFor is.
std::optional<SDL_MessageBoxColorScheme> BoxSchemeFor(const VisualMasks &masks);

// The masks of the default visual of the default screen on the X server
// DISPLAY names, where SDL's X11 box is drawn; nullopt when the server does
// not answer or that visual is not TrueColor. Opens and closes a connection
// of its own.
std::optional<VisualMasks> DefaultVisualMasks();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_BOX_COLOURS_H
