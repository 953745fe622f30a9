// state.h: the Win32 layer's process-wide state, shared by the files of
// host/win32 and by nothing else.
//
// One thread owns all of it, as one Win32 thread owns its windows and its
// message queue. Handles are table references: a window's HWND is its slot
// number plus a generation count, so a stale handle is recognised and refused
// rather than followed. The same number is the window's id at the native seam.
#ifndef PYRAMID_HOST_WIN32_STATE_H
#define PYRAMID_HOST_WIN32_STATE_H

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "native.h"
#include "win32/api.h"
#include "win32/us_keyboard.h"

namespace host::win32 {

struct WindowClass {
    std::string name;
    HINSTANCE instance = nullptr;
    WNDCLASSA fields = {};
    ATOM atom = 0;
    int windows = 0;  // live windows of this class
};

struct Window {
    std::uint32_t id = 0;  // also the HWND value and the native id
    bool alive = false;
    WNDPROC proc = nullptr;
    std::string className;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT client = {};  // client area in screen coordinates
    bool shown = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool nativeCreated = false;
    bool hasIcon = false;
    int pixelFormat = 0;        // 1-based, 0 until SetPixelFormat
    bool coversScreen = false;  // shown as a popup while the display is switched
};

// A rendering context's slot. An HGLRC names its slot and the slot's
// generation, which grows each time the slot is freed, so a deleted
// context's handle never names the one that takes its slot.
struct Context {
    std::uint32_t nativeId = 0;  // 0: the slot is free
    int pixelFormat = 0;
    std::uint16_t generation = 0;
};

// A posted-message queue of fixed capacity, as Win32 limits a thread's queue
// (10,000 messages): posting never allocates once the ring exists.
class MessageRing {
public:
    static constexpr std::size_t kCapacity = 10000;
    bool Push(const MSG &msg);
    std::size_t Size() const { return count_; }
    // The i-th oldest message.
    MSG &At(std::size_t i) { return slots_[(head_ + i) % kCapacity]; }
    void RemoveAt(std::size_t i);
    // Drops every message for the window.
    void RemoveWindow(HWND hwnd);
    void Clear();

private:
    std::vector<MSG> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

struct State {
    std::vector<WindowClass> classes;
    std::vector<std::unique_ptr<Window>> windows;  // slot i holds ids with low half i+1
    std::vector<std::uint16_t> generations;
    std::vector<Context> contexts;  // by slot; see ContextHandle
    MessageRing queue;
    bool quitPending = false;
    int quitCode = 0;
    std::uint32_t focus = 0;
    HGLRC currentContext = nullptr;
    HDC currentDC = nullptr;
    int cursorCount = 0;
    bool displaySwitched = false;
    native::DisplayMode switchedMode;
    bool modeFixedSaid = false;  // the display's modeFixed told the user
    bool terminatePending = false;
    // Power management: when a shown window was last asked, and whether
    // the last SC_SCREENSAVE / SC_MONITORPOWER reached DefWindowProcA.
    bool powerAsked = false;
    std::uint32_t powerAskedAt = 0;
    bool screenSaverDefault = false;
    bool monitorPowerDefault = false;
    bool screenSaverHeld = false;
    bool monitorPowerHeld = false;
    bool dialogWhyShown = false;
    // The character each virtual key typed when last pressed, for WM_CHAR.
    std::array<char, 256> keyChars = {};
    // An Alt key is down on the focus window: keys are system keys.
    bool altDown = false;
};

State &GetState();

// The registered class of that name for the module, or null.
WindowClass *FindClass(LPCSTR name, HINSTANCE instance);
bool IsStockIcon(HICON icon);

// Handle conversions; null when the handle is not a live object.
Window *WindowFromHandle(HWND hwnd);
Window *FindWindowById(std::uint32_t id);
// The HWND of a window id (0 gives NULL), and of a window: the only place
// one is made.
inline HWND HandleOfId(std::uint32_t id) { return reinterpret_cast<HWND>(std::uintptr_t{id}); }
inline HWND ToHandle(const Window &w) { return HandleOfId(w.id); }
// A window's DC is its own: the same handle every time, valid while it lives.
HDC DCForWindow(const Window &w);
Window *WindowForDC(HDC hdc);
// The handle of the context in that slot, as its generation now stands; and
// the live context a handle names, or null (stale, foreign or freed).
HGLRC ContextHandle(std::size_t slot);
Context *FindContext(HGLRC hglrc);
// Frees the slot: its handle goes stale.
void FreeContext(Context &c);

// Sends a message straight to a window's procedure (what SendMessageA does
// without the fault-injection entry). Returns 0 for a dead window.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts without the entry point. False when the queue is full.
bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Translates one native event into the messages Windows would send or post.
void DeliverNativeEvent(const native::Event &event);
// Sends WM_CLOSE to every window, or, with none yet, keeps the request for
// the first one.
void DeliverTerminate();
// Asks one shown window (the focus window, else the first shown) about the
// screen saver and display power, when due.
void CheckPowerManagement();
// Moves the focus, sending WM_KILLFOCUS and WM_SETFOCUS when it changes.
// Returns the window that had it.
HWND MoveFocus(HWND to);
// Window state changes that send what Windows sends for them, whether the
// program asked (ShowWindow) or the desktop did (a native event). Minimize,
// Restore and Resize do nothing when the window is already in that state;
// ActivateWindowState always sends WM_ACTIVATE (its callers check).
void MinimizeWindowState(std::uint32_t id);
void RestoreWindowState(std::uint32_t id, bool maximized);
void ActivateWindowState(std::uint32_t id, bool active);
void ResizeWindowState(std::uint32_t id, int width, int height);
// Creates the native side of a window if it has none yet.
bool EnsureNativeWindow(Window &w, const native::PixelFormat *format);
// Puts every shown popup into or out of the switched display mode.
void ApplyDisplayModeToWindows();
// Destroys a window's native side and forgets it, without messages.
void ReleaseWindowSilently(Window &w);

// Nominal frame sizes for a window of the style (the window manager draws
// the real frame; these keep AdjustWindowRectEx and
// CreateWindowExA in agreement).
RECT FrameInsets(DWORD style, DWORD exStyle);

// The lParam of a key message.
LPARAM KeyMessageLParam(const native::KeyInfo &key, bool down, bool altDown);

// The rule for ChangeDisplaySettingsA: the display must offer exactly
// width x height, at bitsPerPixel, or at its own depth when the depth is fixed
// and at least the requested one. bitsPerPixel 0 means any depth.
bool DisplayAccepts(const native::DisplayInfo &display, int width, int height, int bitsPerPixel,
                    native::DisplayMode *chosen);

// Index (0-based) of the best pixel format for the request, or -1.
int BestPixelFormat(const std::vector<native::PixelFormat> &formats,
                    const PIXELFORMATDESCRIPTOR &request);

// Joins argv[1..] into one command line, quoting empty arguments and those
// with blanks or quotes (the quotes escaped with a backslash).
std::string JoinCommandLine(int argc, char **argv);

// At process end: destroys the windows and contexts the program left,
// without messages. The backend's Shutdown, after it, gives back the display
// mode and the screen-saver hold.
void ShutdownProcess();

}  // namespace host::win32

#endif  // PYRAMID_HOST_WIN32_STATE_H
