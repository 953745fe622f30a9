// pixel_format_probe.cpp: opens the program's own scene window
// (OpenSceneWindow, so the program's own pixel format request) on the
// display it is given, and prints what the window's context has, as
// DescribePixelFormat reports it and as OpenGL reads it:
//   described colour 24 alpha 8 depth 16 stencil 0
//   gl colour 24 alpha 8 depth 16 stencil 0
// Then it closes the window and exits 0; 1 when the window could not open.
// pixel_format_test.cpp runs it on each display kind.
#include <windows.h>

#include <GL/gl.h>

#include <cstdio>

#include "window/scene_window.h"

namespace {

void Print(const char *what, int colour, int alpha, int depth, int stencil) {
    std::printf("%s colour %d alpha %d depth %d stencil %d\n", what, colour, alpha, depth, stencil);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (!OpenSceneWindow("pixel format probe", 320, 240, 16, false)) {
        return 1;
    }
    PIXELFORMATDESCRIPTOR described = {};
    const int format = GetPixelFormat(hSceneDC);
    if (DescribePixelFormat(hSceneDC, format, sizeof(described), &described) == 0) {
        CloseSceneWindow();
        return 1;
    }
    Print("described", described.cColorBits, described.cAlphaBits, described.cDepthBits,
          described.cStencilBits);
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    Print("gl", red + green + blue, alpha, depth, stencil);
    std::fflush(stdout);
    CloseSceneWindow();
    return 0;
}
