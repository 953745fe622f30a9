// sdl_box_failure.h: what the host says when a message box cannot be shown
// as chosen:
//   - where SDL's own box can stand in, on the chosen display;
//   - the line for a desktop tool that showed no box;
//   - why no box at all was shown.
// Pure functions of what they are given: SDL's error texts, the tool's
// exit, the display driver. sdl_dialog.cpp finds those out and prints.
#ifndef PYRAMID_HOST_SDL_BOX_FAILURE_H
#define PYRAMID_HOST_SDL_BOX_FAILURE_H

#include <functional>
#include <string>
#include <vector>

#include "sdl_box_tool.h"

namespace host::sdl {

// Where SDL's own box shows. SDL 2.26 tries its X11 box, then zenity.
enum class SdlBoxPlace {
    X11,       // the X server at DISPLAY (an X11 display, or SDL's own driver)
    Zenity,    // zenity, run by SDL, on Wayland
    Xwayland,  // SDL's X11 box on the X server a Wayland desktop names
    Nowhere,   // no box can be shown
};

// What SDL's box is shown by, on `driver` (ChosenDisplay().driver).
// `failed` is the tool that showed no box, Sdl where none was run: SDL's
// zenity would fail as ours did. `xProblem` gives XServerProblem(), empty
// when DISPLAY answers; it is asked only on Wayland where zenity will not
// do, as asking may start a desktop's Xwayland.
SdlBoxPlace SdlBoxPlaceFor(const std::string &driver, BoxTool failed, bool zenityInstalled,
                           const std::function<std::string()> &xProblem);

// The tool choice's note to say, if any: none where SDL's box was chosen
// for want of a tool and has nowhere to show (the reason then says why).
std::string BoxToolNoteToSay(const BoxToolChoice &choice, SdlBoxPlace place);

// How the tool's process ended.
struct ToolEnd {
    int status = -1;  // its exit status; -1 when it was not started
    int signal = 0;   // the signal that ended it, else 0
};

// The line (without "pyramid: ") said when the desktop's tool showed no
// box, before anything stands in. `standIn`: SDL's box is tried next.
std::string ToolFailedLine(BoxTool tool, const ToolEnd &end, const std::string &driver,
                           bool standIn);

// Why no box was shown, for "no dialog can be shown (...)". SDL's box was
// tried at `place` (not at all for Nowhere); `sdlErrors` are the errors SDL
// set meanwhile, in order, its forked X11 box's included.
struct NoBoxFacts {
    std::string driver;
    SdlBoxPlace place = SdlBoxPlace::X11;
    BoxTool failed = BoxTool::Sdl;  // as for SdlBoxPlaceFor
    bool zenityInstalled = false;
    std::string xProblem;  // XServerProblem(), where it was asked
    std::vector<std::string> sdlErrors;
};
std::string NoBoxReason(const NoBoxFacts &facts);

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_BOX_FAILURE_H
