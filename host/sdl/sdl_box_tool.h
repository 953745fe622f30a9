// sdl_box_tool.h: the desktop's own message box, shown by the desktop's
// dialog tool (kdialog on KDE, zenity elsewhere) in place of SDL's box:
// which tool, its command line for a box, and the button its exit status
// answers. Pure functions of what they are given; sdl_dialog.cpp runs the
// tool, and falls back to SDL's box where none is chosen or it fails.
#ifndef PYRAMID_HOST_SDL_BOX_TOOL_H
#define PYRAMID_HOST_SDL_BOX_TOOL_H

#include <functional>
#include <string>
#include <vector>

#include "native.h"

namespace host::sdl {

enum class BoxTool { Sdl, Zenity, Kdialog };

// The environment variable that chooses the tool by name: "sdl" for SDL's
// box, "zenity" or "kdialog" for that one where it is installed.
constexpr const char *kBoxToolVariable = "PYRAMID_MESSAGE_BOX";

struct BoxToolChoice {
    BoxTool tool = BoxTool::Sdl;
    // One line for the user, when the choice is worth saying: SDL's box on a
    // desktop for want of a tool, or a value of kBoxToolVariable not taken.
    std::string note;
    // The note says the boxes are SDL's own.
    bool noteNamesSdlsBox = false;
};

// `wanted` is kBoxToolVariable's value and `desktop` XDG_CURRENT_DESKTOP's
// (null when unset); `installed` says whether an executable of that name is
// on PATH. kdialog where the desktop list names KDE, else zenity, else SDL's.
BoxToolChoice ChooseBoxTool(const char *wanted, const char *desktop,
                            const std::function<bool(const char *)> &installed);

struct BoxRequest {
    std::string caption;
    std::string text;
    native::DialogIcon icon = native::DialogIcon::None;
    bool yesNo = false;          // Yes and No; else OK alone
    unsigned long attachTo = 0;  // the X11 window the box belongs to, 0: none
};

// The tool's argv (argv[0] the tool's name, for execvp). The tool's own
// button labels stand, translated by it from LANG/LC_MESSAGES; the texts go
// as arguments, zenity's without Pango markup.
std::vector<std::string> BoxToolCommand(BoxTool tool, const BoxRequest &box);

// What the tool's environment needs beside the program's, as NAME=VALUE:
// zenity gives No the status it gives for a display it cannot open, unless
// told to give another.
std::vector<std::string> BoxToolEnvironment(BoxTool tool);

// What the tool's exit status answers, the tool run with BoxToolEnvironment:
// 0 the first button (Yes, OK), 1 the second (No), -1 closed without a
// button (Escape, the window manager's close), -2 no box was shown (the tool
// failed: no display, not started).
int BoxToolAnswer(BoxTool tool, bool yesNo, int exitStatus);

// True when an executable `name` is in one of PATH's folders.
bool OnPath(const char *name);

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_BOX_TOOL_H
