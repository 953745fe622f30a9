// main_loop.cpp: pyramid's entry point.
// It asks whether to run fullscreen, and opens the scene window. Then each
// pass handles one queued message, or draws a frame when the queue is empty.
// It ends when the window is closed, or when Escape is pressed while the
// window is not minimised.
#include <windows.h>

#include "scene/scene.h"
#include "window/scene_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    bool done = FALSE;
    MSG msg = {};

    if (MessageBoxA(nullptr,
                    "Bouge toi!!! tu passe en plein ecran oui ou non? "
                    "(si tu a une 3dfx de merde passe en plein ecran)",
                    "Plein ecran", MB_YESNO | MB_ICONQUESTION) == IDNO) {
        fullscreenMode = FALSE;
    }

    if (!OpenSceneWindow("1er essai d'affichage", 800, 600, 16, fullscreenMode)) {
        return 0;
    }

    while (!done) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                done = TRUE;
            } else {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else if (windowActive && keyDown[VK_ESCAPE]) {
            done = TRUE;
        } else {
            DrawSceneFrame();
            SwapBuffers(hSceneDC);
        }
    }

    CloseSceneWindow();
    return static_cast<int>(msg.wParam);
}
