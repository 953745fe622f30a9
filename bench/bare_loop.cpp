// bare_loop.cpp: the pyramid scene drawn by plain SDL2 and OpenGL, with no
// Win32 layer: the yardstick the benchmarks hold build/pyramid against.
//
// The window is the same: 800x600 client area, 8/8/8 colour, 16-bit depth,
// no stencil, double buffered, compatibility context, swap interval 0.
// The scene is the program's own scene/ code (plain OpenGL, nothing of the
// host), so the two draw exactly the same frames.
// Each pass polls SDL's queue dry, draws and swaps. Escape or closing the
// window ends it.
//
// Options:
//   --ask               first show the same yes/no box as pyramid ("Plein
//                       ecran"), so start-up latency is measured from the
//                       answer in both programs; the answer is ignored.
//   --frames-out FILE   at exit, write the number of frames swapped to FILE
//                       (checks the outside swap counter).
//   --title TEXT        window title (default "pyramid bare loop").
//   --fullscreen        the window covers the screen with the display
//                       switched to 800x600, as pyramid does when its
//                       question is answered Yes. It is done the plain SDL
//                       way: SDL_WINDOW_FULLSCREEN at creation (SDL switches
//                       the mode when it maps the window), and
//                       SDL_DestroyWindow at the end (SDL gives the desktop
//                       mode back).
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "scene/scene.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

void AskLikePyramid() {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = "Plein ecran";
    box.message =
        "Bouge toi!!! tu passe en plein ecran oui ou non? "
        "(si tu a une 3dfx de merde passe en plein ecran)";
    box.numbuttons = 2;
    box.buttons = buttons;
    int chosen = -1;
    SDL_ShowMessageBox(&box, &chosen);
}

}  // namespace

int main(int argc, char **argv) {
    bool ask = false;
    bool fullscreen = false;
    const char *framesOut = nullptr;
    const char *title = "pyramid bare loop";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ask") == 0) {
            ask = true;
        } else if (std::strcmp(argv[i], "--frames-out") == 0 && i + 1 < argc) {
            framesOut = argv[++i];
        } else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
            title = argv[++i];
        } else if (std::strcmp(argv[i], "--fullscreen") == 0) {
            fullscreen = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--ask] [--fullscreen] [--frames-out FILE] [--title TEXT]\n",
                         argv[0]);
            return 2;
        }
    }

    if (ask) {
        AskLikePyramid();
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    const Uint32 flags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | (fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    SDL_Window *window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          kWidth, kHeight, flags);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        std::fprintf(stderr, "SDL_GL_CreateContext: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    SDL_RaiseWindow(window);
    ResizeScene(kWidth, kHeight);
    SetupSceneState();

    unsigned long long frames = 0;
    bool done = false;
    while (!done) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
                (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                done = true;
            } else if (event.type == SDL_WINDOWEVENT &&
                       event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                int width = kWidth, height = kHeight;
                SDL_GL_GetDrawableSize(window, &width, &height);
                ResizeScene(width, height);
            }
        }
        if (done) {
            break;
        }
        DrawSceneFrame();
        SDL_GL_SwapWindow(window);
        ++frames;
    }

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    if (framesOut != nullptr) {
        if (std::FILE *f = std::fopen(framesOut, "w")) {
            std::fprintf(f, "%llu\n", frames);
            std::fclose(f);
        }
    }
    return 0;
}
