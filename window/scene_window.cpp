// scene_window.cpp: opening and closing the scene window, and its window
// procedure.
#include "window/scene_window.h"

#include <cstring>

#include "scene/scene.h"

// Builds a window that OpenGL can draw into, tears it down, and records its messages as flags.
// OpenSceneWindow works through a chain in which each step needs the one before: class, display
// mode, window, device context, pixel format, rendering context, then scene setup. From window
// creation on, a failure goes through FailOpen to CloseSceneWindow, which reads these globals to
// see what there is to release. SceneWindowProc runs while messages are handled, passes new sizes
// to ResizeScene and keeps the activity and key state current.
HINSTANCE hAppInstance = nullptr;
HWND hWnd = nullptr;
HDC hSceneDC = nullptr;
HGLRC hSceneRC = nullptr;

bool fullscreenMode = TRUE;
bool windowActive = TRUE;
bool keyDown[256] = {};

namespace {

constexpr const char *kClassName = "OpenGL";

// Reports a failure that ends the start-up.
void ShowStartupError(const char *text, UINT icon) {
    MessageBoxA(nullptr, text, "ERROR", MB_OK | icon);
}

// Reports a failed release; teardown goes on after it.
void ShowShutdownError(const char *text) {
    MessageBoxA(nullptr, text, "SHUTDOWN ERROR", MB_OK | MB_ICONINFORMATION);
}

// Undoes a half-finished open, then reports why it stopped.
BOOL FailOpen(const char *text) {
    // Closing comes first so that the display mode and cursor are back before the message box
    // appears.
    CloseSceneWindow();
    ShowStartupError(text, MB_ICONWARNING);
    return FALSE;
}

}  // namespace

BOOL OpenSceneWindow(const char *caption, std::int32_t width, std::int32_t height, int colourBits,
                     bool fullscreen) {
    RECT windowRect;
    windowRect.left = 0;
    windowRect.top = 0;
    windowRect.right = width;
    windowRect.bottom = height;
    // Set before anything can fail, because CloseSceneWindow decides from this flag whether to
    // restore the display.
    fullscreenMode = fullscreen;

    hAppInstance = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass;
    // CS_OWNDC gives the window one private device context, so the pixel format and rendering
    // context stay tied to the same one.
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = SceneWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = hAppInstance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // With no background brush Windows doesn't erase the client area, which would flicker between
    // drawn frames.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass) == 0) {
        ShowStartupError("Failed To Register The Window Class.", MB_ICONWARNING);
        return FALSE;
    }

    if (fullscreenMode) {
        DEVMODEA displayModeRequest;
        std::memset(&displayModeRequest, 0, sizeof(displayModeRequest));
        displayModeRequest.dmSize = sizeof(displayModeRequest);
        displayModeRequest.dmPelsWidth = static_cast<DWORD>(width);
        displayModeRequest.dmPelsHeight = static_cast<DWORD>(height);
        displayModeRequest.dmBitsPerPel = static_cast<DWORD>(colourBits);
        // Only the fields flagged here are requested; the refresh rate is left to the driver.
        displayModeRequest.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        if (ChangeDisplaySettingsA(&displayModeRequest, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            if (MessageBoxA(nullptr,
                            "The Requested Fullscreen Mode Is Not Supported By\n"
                            "Your Video Card. Use Windowed Mode Instead?",
                            "Kelu GL", MB_YESNO | MB_ICONWARNING) == IDYES) {
                // Clearing the flag selects the framed style below and stops CloseSceneWindow from
                // restoring a mode that was never changed.
                fullscreenMode = FALSE;
            } else {
                ShowStartupError("Program Will Now Close.", MB_ICONERROR);
                return FALSE;
            }
        }
    }

    DWORD exStyle;
    DWORD style;
    if (fullscreenMode) {
        exStyle = WS_EX_APPWINDOW;
        style = WS_POPUP;
        // ShowCursor keeps a counter, so this call must be matched by the single ShowCursor(TRUE)
        // in CloseSceneWindow.
        ShowCursor(FALSE);
    } else {
        exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
        style = WS_OVERLAPPEDWINDOW;
    }
    // Grows the rectangle so the client area keeps the requested size. If the frame takes 8 pixels
    // at the sides and bottom and 31 at the top, 640 x 480 becomes (-8, -31, 648, 488), and the
    // window is created 656 x 519. WS_POPUP has no frame and stays 640 x 480.
    AdjustWindowRectEx(&windowRect, style, FALSE, exStyle);

    // OpenGL windows need both clip styles, or SetPixelFormat may fail.
    hWnd =
        CreateWindowExA(exStyle, kClassName, caption, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                        0, windowRect.right - windowRect.left, windowRect.bottom - windowRect.top,
                        nullptr, nullptr, hAppInstance, nullptr);
    if (hWnd == nullptr) {
        return FailOpen("Window Creation Error.");
    }

    PIXELFORMATDESCRIPTOR pixelFormatRequest;
    std::memset(&pixelFormatRequest, 0, sizeof(pixelFormatRequest));
    pixelFormatRequest.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pixelFormatRequest.nVersion = 1;
    pixelFormatRequest.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pixelFormatRequest.iPixelType = PFD_TYPE_RGBA;
    pixelFormatRequest.cColorBits = static_cast<BYTE>(colourBits);
    pixelFormatRequest.cDepthBits = 16;
    pixelFormatRequest.iLayerType = PFD_MAIN_PLANE;

    hSceneDC = GetDC(hWnd);
    if (hSceneDC == nullptr) {
        return FailOpen("Can't Create A GL Device Context.");
    }
    // Picks the closest match, so the format may differ from the request.
    const int pixelFormat = ChoosePixelFormat(hSceneDC, &pixelFormatRequest);
    if (pixelFormat == 0) {
        return FailOpen("Can't Find A Suitable PixelFormat.");
    }
    // Must precede wglCreateContext, and a window's pixel format can be set only once.
    if (!SetPixelFormat(hSceneDC, pixelFormat, &pixelFormatRequest)) {
        return FailOpen("Can't Set The PixelFormat.");
    }
    hSceneRC = wglCreateContext(hSceneDC);
    if (hSceneRC == nullptr) {
        return FailOpen("Can't Create A GL Rendering Context.");
    }
    if (!wglMakeCurrent(hSceneDC, hSceneRC)) {
        return FailOpen("Can't Activate The GL Rendering Context.");
    }

    // Showing the window can send WM_SIZE straight to SceneWindowProc, which calls ResizeScene, so
    // the context is already current here.
    ShowWindow(hWnd, SW_SHOW);
    SetForegroundWindow(hWnd);
    SetFocus(hWnd);
    ResizeScene(width, height);

    if (!SetupSceneState()) {
        return FailOpen("Initialization Failed.");
    }
    return TRUE;
}

void CloseSceneWindow() {
    if (fullscreenMode) {
        ChangeDisplaySettingsA(nullptr, 0);
        ShowCursor(TRUE);
    }
    if (hSceneRC != nullptr) {
        // The context is deselected before it is deleted.
        if (!wglMakeCurrent(nullptr, nullptr)) {
            ShowShutdownError("Release Of DC And RC Failed.");
        }
        if (!wglDeleteContext(hSceneRC)) {
            ShowShutdownError("Release Rendering Context Failed.");
        }
        hSceneRC = nullptr;
    }
    // The device context is released while its window still exists, since ReleaseDC needs both
    // handles.
    if (hSceneDC != nullptr && ReleaseDC(hWnd, hSceneDC) == 0) {
        ShowShutdownError("Release Device Context Failed.");
    }
    if (hWnd != nullptr && !DestroyWindow(hWnd)) {
        ShowShutdownError("Could Not Release hWnd.");
    }
    // Comes last because a class can't be unregistered while a window of it remains.
    if (!UnregisterClassA(kClassName, hAppInstance)) {
        ShowShutdownError("Could Not Unregister Class.");
    }
}

LRESULT CALLBACK SceneWindowProc(HWND hWindow, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_ACTIVATE:
        // The high word is nonzero when minimised. Losing focus to another window while still
        // visible leaves windowActive TRUE.
        windowActive = HIWORD(wParam) == 0;
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) {
            // Returning here keeps the request from DefWindowProcA, which would start the screen
            // saver or power down the monitor.
            return 0;
        }
        break;
    case WM_CLOSE:
        // Only ends the message loop. DefWindowProcA would destroy the window at once, before
        // CloseSceneWindow could release the contexts.
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        // Only the keyboard is bound to codes below 256; a posted message may
        // carry anything, and such a message is ignored.
        if (wParam < sizeof(keyDown)) {
            keyDown[wParam] = TRUE;
        }
        return 0;
    case WM_KEYUP:
        if (wParam < sizeof(keyDown)) {
            keyDown[wParam] = FALSE;
        }
        return 0;
    case WM_SIZE:
        // The words hold the new client width and height; minimising sends zero for both.
        ResizeScene(LOWORD(lParam), HIWORD(lParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hWindow, uMsg, wParam, lParam);
}
