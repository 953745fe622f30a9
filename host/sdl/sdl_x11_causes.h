// sdl_x11_causes.h: why an X server refuses the program something, in the
// words the user reads, and the refusals that mean nothing. Pure functions,
// tested by themselves (sdl_x11_causes_test):
//   - a display reached over the network, whose mode is not switched;
//   - an untrusted client (ssh -X without ForwardX11Trusted), from the
//     extensions the server lists to it, and what to do about it;
//   - indirect GLX asked for (LIBGL_ALWAYS_INDIRECT) and refused, and the
//     X error that refusal brings;
//   - a request refused in a harmless race (xpra's SetInputFocus).
// Finding the facts out (the socket, the extension list, the variable) is
// the caller's: sdl_reach.cpp, sdl_display.cpp, sdl_gl.cpp, sdl_x11.cpp.
#ifndef PYRAMID_HOST_SDL_X11_CAUSES_H
#define PYRAMID_HOST_SDL_X11_CAUSES_H

#include <string>
#include <vector>

namespace host::sdl {

// Why a display reached over the network (DISPLAY=display) keeps its mode:
// a switched mode could not be given back if the link dropped.
std::string OverNetworkText(const std::string &display);

// True when `extensions`, as the server lists them to this client, are only
// those an X server's SECURITY extension shows an untrusted client
// (BIG-REQUESTS, XC-MISC, or both): every other one is hidden from it, GLX
// and RANDR among them. No server offers so few to a trusted client. An
// empty list (none could be read) says nothing.
bool SeenAsUntrusted(const std::vector<std::string> &extensions);
// The line for an untrusted client: the cause, and the cure (ssh -Y).
std::string UntrustedText(const std::string &display);

// True when LIBGL_ALWAYS_INDIRECT's value asks Mesa for indirect GLX, as
// Mesa reads it: "1", "true", "y" or "yes", in any case. Null, empty or
// anything else does not.
bool IndirectGlxAsked(const char *value);
// The line for a GL context refused while indirect GLX was asked for.
std::string IndirectGlxText(const std::string &display, const std::string &value);

// True for the X error of a GL context refused while indirect GLX was asked
// for: a GLX request (major opcode `glxOpcode`, 0 where GLX is unknown)
// that makes a context (glXCreateContext, glXCreateNewContext,
// glXCreateContextAttribsARB). The line that names the cause follows it
// (IndirectGlxText), so the X error itself says nothing more.
bool IndirectGlxRefusal(bool indirectAsked, int requestCode, int minorCode, int glxOpcode);

// True for an X error that a harmless race brings, which nothing of the
// program depends on: SetInputFocus refused with BadMatch because the
// window is not viewable yet (xpra maps it a moment later).
bool HarmlessXRefusal(int requestCode, int errorCode);

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_X11_CAUSES_H
