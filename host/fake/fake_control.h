// fake_control.h: how a test drives the fake native backend (host_fake).
//
// The fake is a stateful stand-in for a desktop. It has:
//   - a display, with modes that a test sets;
//   - windows that remember their size and visibility, and emit the events a
//     real window manager would;
//   - dialogs, answered from a script;
//   - real OpenGL, rendered offscreen with Mesa through EGL (surfaceless
//     platform, one pbuffer per window), so every presented frame can be
//     read back.
//
// Everything here is for tests; nothing in the program includes it.
#ifndef PYRAMID_HOST_FAKE_CONTROL_H
#define PYRAMID_HOST_FAKE_CONTROL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "native.h"
#include "win32/api.h"

namespace host::fake {

// Destroys every window, context and class, empties the queue and the
// records, and puts the display, the scripts and the Win32 layer's state
// (cursor counter, focus, display mode, quit flag) back to their defaults.
// Call it before each test.
void Reset();

// ---- Dialogs -----------------------------------------------------------------

// An answer for the next dialog: a button's label ("Yes", "No", "OK"), or one
// of the two words below. A dialog with no answer queued takes Return (its
// first button) and is marked unscripted.
inline const char *const kEscape = "<escape>";      // Escape key
inline const char *const kClose = "<close>";        // window manager's close
inline const char *const kNoDialog = "<nodialog>";  // no dialog can be shown
void QueueAnswer(const std::string &answer);

struct BoxRecord {
    std::string text;
    std::string caption;
    std::uint32_t style = 0;  // MB_* buttons and icon, as the dialog was asked
    std::string answer;       // the label chosen, or kEscape/kClose/kNoDialog
    bool scripted = true;
};
const std::vector<BoxRecord> &Boxes();

// ---- Faults and the call record --------------------------------------------------

// The next `count` calls of `api` fail with their documented failure value
// and do nothing else. FailAfter lets `skip` calls through first.
void FailNext(win32::Api api, int count = 1);
void FailAfter(win32::Api api, int skip, int count = 1);

// Every platform call made, in order (recorded on entry, failed or not).
const std::vector<win32::Api> &Calls();
// The same without the per-frame and per-message calls (PeekMessageA,
// TranslateMessage, DispatchMessageA, DefWindowProcA, SwapBuffers), which is
// what acquisition and release order is asserted on.
std::vector<win32::Api> SetupCalls();
void ClearCalls();
void SetRecording(bool on);  // off for long runs

// ---- Display and pixel formats ----------------------------------------------------

// Default: present, depth 24 fixed, modes 1024x768, 800x600, 640x480.
void SetDisplay(const native::DisplayInfo &display);
// The display's mode may not be switched, for `why` (what the SDL backend
// says of a display reached over the network): it then offers only the mode
// it shows, its first, as the SDL backend does there.
void SetDisplayModeFixed(const std::string &why);
// The mode the display is switched to now, or null when it shows the
// desktop's own.
const native::DisplayMode *CurrentMode();
// How many times the display was switched away from the desktop mode.
int ModeSwitches();

// Default: a small set with 16- and 24-bit colour, 0/16/24 depth bits, single
// and double buffered, plus one that cannot draw to a window.
void SetPixelFormats(const std::vector<native::PixelFormat> &formats);
// An RGB pixel format of 16 (5/6/5) or 24 (8/8/8) colour bits, for OpenGL.
native::PixelFormat PixelFormatOf(int colourBits, int depthBits, bool doubleBuffer,
                                  bool drawToWindow = true);

bool CursorVisible();
bool ScreenSaverHeld();
bool MonitorPowerHeld();

// ---- Windows -----------------------------------------------------------------

struct WindowState {
    std::uint32_t id = 0;
    std::string title, className;
    int x = 0, y = 0, width = 0, height = 0;  // client area
    int frameX = 0, frameY = 0;               // where the frame's corner was asked for
    bool decorated = false, resizable = false;
    bool shown = false, minimized = false, maximized = false, fullscreen = false;
    bool focused = false;
    bool hasGL = false, hasIcon = false;
};
// The native windows that exist now, oldest first.
std::vector<WindowState> Windows();
// How many native windows exist now, and how many GL contexts.
int LiveWindows();
int LiveContexts();

// ---- Events --------------------------------------------------------------------

// Events as a desktop would send them. windowId 0 means the newest window.
// A resize, minimise or restore changes the window's state as well.
native::Event KeyEvent(std::uint8_t vk, bool down, bool repeat = false);
native::Event ResizeEvent(int width, int height);
native::Event SimpleEvent(native::EventType type);  // focus, minimise, close...

// Queues an event for the next PollEvent.
void Inject(const native::Event &event);
// Queues an event to be delivered once `frames` frames have been presented.
void InjectAfterFrames(int frames, const native::Event &event);
// Runs `hook` at each PollEvent that finds the fake's queue empty, with the
// number of frames presented so far; the hook may Inject.
void SetPumpHook(std::function<void(int framesPresented)> hook);
// After `polls` PollEvent calls, a Terminate and a CloseRequest are injected
// and PollLimitHit() turns true: a safety net against a loop that never ends.
void SetPollLimit(long polls);
bool PollLimitHit();
// Ticks() starts at 0 and advances by 1 ms at each PollEvent; a test moves
// the clock on further with this.
void AdvanceTicks(std::uint32_t milliseconds);

// ---- Frames ------------------------------------------------------------------

// A frame is the window's client size, clamped to 1..4096 pixels a side
// (a pbuffer cannot be empty, and the largest sizes would take gigabytes).
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // bottom row first, as glReadPixels gives
};
int FramesPresented();
// Keep the last `count` presented frames (0, the default, keeps none).
void KeepFrames(int count);
const std::vector<Frame> &KeptFrames();
// Called with each presented frame (read back before the swap); index is 0
// for the first frame, and FramesPresented() already counts the frame.
void SetPresentHook(std::function<void(int index, const Frame &frame)> hook);

// ---- Speed, for fuzzing --------------------------------------------------------
// Renders every window's GL surface at most `side` pixels a side (1..4096;
// 4096, the default, is the clamp above) and survives Reset; windows keep
// the sizes they are given. With the real renderer, keeping also spares
// the contexts and surfaces a Reset would destroy, for the next run to
// take up again, so a run of many short WinMains creates one context in
// all. Shutdown releases them.
void SetSurfaceSideLimit(int side);
void KeepGLAcrossResets(bool keep);

}  // namespace host::fake

#endif  // PYRAMID_HOST_FAKE_CONTROL_H
