// native.h: the seam between the Win32 semantics (host/win32) and a native
// backend. Exactly one backend is linked into a program:
//   host_sdl        SDL2 over the user's X11 or Wayland display
//   host_fake       for tests: scripted, offscreen EGL
//   host_fake_nogl  for tests: the same, drawing nothing
//   host/web        the web build (preset web): a page, through Emscripten's
//                   EGL and HTML5 APIs (host/web/web.cmake)
// Everything Win32-shaped lives above this line: handles, messages, the
// queue, classes, DefWindowProcA, the cursor counter, mode acceptance.
// Everything here is plain data about the native display.
//
// Conventions:
//   - window ids are chosen by the Win32 layer (never 0), and handed back in
//     events;
//   - a backend reaches the Win32 layer only through the events it returns
//     from PollEvent, and for the US keyboard table (win32/us_keyboard.h).
//     The fake also resets the Win32 layer and installs its entry check;
//   - no function here blocks, except ShowMessageBox, which is modal by
//     nature. Some waits are bounded by a deadline: on X11, the wait for the
//     display guardian to be ready and to end (fullscreen, destroy,
//     Shutdown), and the X round trip that creating a GL context makes.
#ifndef PYRAMID_HOST_NATIVE_H
#define PYRAMID_HOST_NATIVE_H

#include <cstdint>
#include <string>
#include <vector>

namespace host::native {

// Process start and end, called by the host's main() around WinMain. Startup
// needs no display (the display is opened on first use); Shutdown gives back
// whatever the backend still holds (display mode, screen-saver hold, the
// connection).
void Startup();
void Shutdown();
// Called by main() before Startup, once the standard streams are open: in a
// process the backend started as a helper of its own, runs the helper and
// returns its exit code; in the program itself returns -1 at once.
int RunHelperProcess();

// ---- Display ---------------------------------------------------------------

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

struct DisplayInfo {
    bool present = false;            // a real display (x11, wayland) is there
    bool depthFixed = false;         // the display cannot change its depth (X11, Wayland)
    int depth = 0;                   // the desktop's bits per pixel
    std::vector<DisplayMode> modes;  // every mode offered, exact sizes
    std::string why;                 // when !present: why not, for the user
    // Why the display's mode may not be switched at all (a display reached
    // over a link that can drop, say), for the user; empty where it may.
    // Then `modes` holds only the mode it shows.
    std::string modeFixed;
};

// Describes the display, opening the connection to it on first use.
const DisplayInfo &QueryDisplay();

// ---- Pixel formats -----------------------------------------------------------

struct PixelFormat {
    bool drawToWindow = true;
    bool supportOpenGL = true;
    bool doubleBuffer = true;
    int colorBits = 24;  // red + green + blue, as in the Win32 descriptor
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 0;
    int depthBits = 24;
    int stencilBits = 0;
    // The backend's own name of the format (an X visual's id on GLX); 0 when
    // the backend chooses by the sizes alone.
    unsigned long nativeId = 0;
};

// The formats the display offers, in the order their 1-based numbers follow.
const std::vector<PixelFormat> &PixelFormats();

// ---- Windows -------------------------------------------------------------------

struct WindowParams {
    std::uint32_t id = 0;       // the Win32 layer's id, echoed in events
    std::string title;          // window name
    std::string className;      // becomes WM_CLASS
    int x = 0, y = 0;           // client area position on the screen
    int width = 0, height = 0;  // client area size
    // Where the frame's outer corner goes (CreateWindowExA's position): a
    // window manager that draws the frame puts it there, the client inside.
    int frameX = 0, frameY = 0;
    bool decorated = true;  // caption and frame drawn by the window manager
    bool resizable = true;
    const PixelFormat *pixelFormat = nullptr;  // null: no OpenGL on this window
    bool hasIcon = false;                      // use our stock application icon
};

// Creates the native window, hidden. Returns false (and nothing exists) on
// failure.
bool CreateNativeWindow(const WindowParams &params);
void DestroyNativeWindow(std::uint32_t id);
void ShowNativeWindow(std::uint32_t id, bool shown);
void MinimizeNativeWindow(std::uint32_t id);
void MaximizeNativeWindow(std::uint32_t id);
void RestoreNativeWindow(std::uint32_t id);
// Raises the window and asks for the keyboard focus.
void RaiseNativeWindow(std::uint32_t id);
// With a mode: the window covers the screen at 0,0 with the display switched
// to that mode. With null: back to an ordinary window, desktop mode restored.
// Returns false when the display refused.
bool SetNativeFullscreen(std::uint32_t id, const DisplayMode *mode);
// A switch to a mode is coming (ChangeDisplaySettingsA accepted one; the
// window to cover the screen is often not even created yet): whatever the
// switch needs first may start now, in the background, and
// SetNativeFullscreen waits for it. On X11 that is the display guardian.
void PrepareNativeFullscreen();
void SetNativeCursorVisible(bool visible);
// Holds the screen saver and the display's power saving off (true) or lets
// them run (false).
void HoldScreenSaver(bool screenSaver, bool monitorPower);

// ---- OpenGL contexts ----------------------------------------------------------

// Creates a compatibility-profile context for drawing to the window with the
// pixel format it was created with. Does not make it current. Returns 0 on
// failure; ids are the backend's own, never 0.
std::uint32_t CreateGLContext(std::uint32_t windowId);
// windowId 0 with contextId 0 releases the current context.
bool MakeGLCurrent(std::uint32_t windowId, std::uint32_t contextId);
void DeleteGLContext(std::uint32_t contextId);
bool SwapGLBuffers(std::uint32_t windowId);

// ---- Events --------------------------------------------------------------------

enum class EventType : std::uint8_t {
    None,
    KeyDown,  // key.vk, key.scanCode, key.extended, key.repeat, key.character
    KeyUp,
    FocusGained,
    FocusLost,
    Minimized,
    Maximized,
    Restored,
    Resized,       // width, height: the new client size
    Moved,         // x, y: the new client position
    CloseRequest,  // the window manager's close (close box, Alt+F4)
    Terminate,     // a terminate request to the process (SIGINT, SIGTERM, SIGHUP)
};

struct KeyInfo {
    std::uint8_t vk = 0;        // virtual-key code, 0 when the key has none
    std::uint8_t scanCode = 0;  // set-1 scan code, as Win32 reports it
    bool extended = false;      // an extended (E0-prefixed) key
    bool repeat = false;        // autorepeat of a key already down
    char character = 0;         // the character it types, 0 if none
};

struct Event {
    EventType type = EventType::None;
    std::uint32_t windowId = 0;  // 0 for process-wide events (Terminate)
    int width = 0, height = 0;
    int x = 0, y = 0;
    KeyInfo key;
};

// Takes the next native event, pumping the native queue when it is empty.
// Never blocks. Returns false when nothing is pending.
bool PollEvent(Event *event);

// Milliseconds since an arbitrary start, for MSG.time and the power checks.
std::uint32_t Ticks();

// ---- Dialogs -------------------------------------------------------------------

enum class DialogIcon : std::uint8_t { None, Error, Warning, Information, Question };

struct DialogResult {
    bool shown = false;  // false: no dialog could be shown (see why)
    int button = -1;     // the chosen button (Escape picks escapeButton); -1: closed
                         // by the window manager, or dismissed by a signal
    std::string why;
};

// Shows a modal dialog with the buttons, left to right; button 0 is the one
// Return picks, escapeButton the one Escape picks (MessageBoxA also takes it
// for a box closed without a button).
DialogResult ShowMessageBox(const char *text, const char *caption, DialogIcon icon,
                            const std::vector<const char *> &buttons, int escapeButton);

}  // namespace host::native

#endif  // PYRAMID_HOST_NATIVE_H
