// program_globals.cpp: the program's globals back to their start values, and WinMain
// run as the start-up runs it.
#include "support/program_globals.h"

#include <cstring>

#include "scene/scene.h"
#include "window/scene_window.h"

namespace testing_support {

void ResetProgramGlobals() {
    hAppInstance = nullptr;
    hWnd = nullptr;
    hSceneDC = nullptr;
    hSceneRC = nullptr;
    fullscreenMode = TRUE;
    windowActive = TRUE;
    std::memset(keyDown, 0, sizeof(keyDown));
    pyramidAngle = 0.0f;
}

int RunWinMain(HINSTANCE instance) {
    char commandLine[] = "";
    return WinMain(instance, nullptr, commandLine, SW_SHOWDEFAULT);
}

}  // namespace testing_support
