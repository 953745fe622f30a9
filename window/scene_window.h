// scene_window.h: the one top-level window pyramid draws into, with its
// class, optional fullscreen display mode, device context, pixel format and
// OpenGL rendering context, and the window procedure that turns its messages
// into the window state below.
//
// Every handle and flag here belongs to this module from OpenSceneWindow until
// CloseSceneWindow; the main loop only reads them (and sets fullscreenMode
// once, before the window opens).
#ifndef PYRAMID_WINDOW_SCENE_WINDOW_H
#define PYRAMID_WINDOW_SCENE_WINDOW_H

#include <windows.h>

#include <cstdint>

extern HINSTANCE hAppInstance;
extern HWND hWnd;
extern HDC hSceneDC;
extern HGLRC hSceneRC;

// The window is, or is to be, fullscreen. Initially TRUE.
extern bool fullscreenMode;
// The window is not minimised. Initially TRUE.
extern bool windowActive;
// Indexed by virtual-key code: TRUE while the key is down.
extern bool keyDown[256];

// Opens the scene window with a client area of width x height, asking for
// colourBits per pixel, fullscreen (display switched to that mode) or not.
// TRUE: window, device context, pixel format and rendering context exist and
// the context is current. FALSE: the user has been told why in a message box
// and nothing acquired after the window class is left behind.
BOOL OpenSceneWindow(const char *caption, std::int32_t width, std::int32_t height, int colourBits,
                     bool fullscreen);

// Gives back whatever exists: the display mode and the cursor first (when
// fullscreenMode), then the rendering context, device context, window and
// class. Each failed release is reported in its own box and the rest goes on.
void CloseSceneWindow();

// The window procedure of class "OpenGL".
LRESULT CALLBACK SceneWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

#endif  // PYRAMID_WINDOW_SCENE_WINDOW_H
