// peer.h: what the benchmark's peers share (glfw_loop.cpp, glx_loop.cpp,
// egl_pbuffer_loop.cpp): their options, and the frame count at exit.
// Each peer draws the program's own scene (scene/scene.cpp) with the
// program's request: 8/8/8 colour, no alpha, a 16-bit depth buffer, no
// stencil, double buffered, swap interval 0.
//
// Options:
//   --size WxH          the drawing's size (default 800x600)
//   --fullscreen        the window covers the primary monitor, its mode
//                       switched to the size (the peers that can)
//   --frames-out FILE   at exit, write the number of frames drawn to FILE
//   --title TEXT        the window's title
#ifndef PYRAMID_BENCH_PEER_H
#define PYRAMID_BENCH_PEER_H

#include <cstdio>
#include <cstring>

namespace bench {

struct PeerOptions {
    int width = 800, height = 600;
    bool fullscreen = false;
    const char *framesOut = nullptr;
    const char *title = nullptr;
};

// False, with the usage said on standard error, when an argument is wrong.
inline bool ParsePeerOptions(int argc, char **argv, PeerOptions *options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--size") == 0 && hasValue &&
            std::sscanf(argv[i + 1], "%dx%d", &options->width, &options->height) == 2 &&
            options->width > 0 && options->height > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--fullscreen") == 0) {
            options->fullscreen = true;
        } else if (std::strcmp(argv[i], "--frames-out") == 0 && hasValue) {
            options->framesOut = argv[++i];
        } else if (std::strcmp(argv[i], "--title") == 0 && hasValue) {
            options->title = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--size WxH] [--fullscreen] [--frames-out FILE] [--title TEXT]\n",
                argv[0]);
            return false;
        }
    }
    return true;
}

inline void WriteFrames(const PeerOptions &options, unsigned long long frames) {
    if (options.framesOut == nullptr) {
        return;
    }
    if (std::FILE *f = std::fopen(options.framesOut, "w")) {
        std::fprintf(f, "%llu\n", frames);
        std::fclose(f);
    }
}

}  // namespace bench

#endif  // PYRAMID_BENCH_PEER_H
