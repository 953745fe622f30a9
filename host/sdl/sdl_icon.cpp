// sdl_icon.cpp: the stock application icon, drawn in code.
//
// A pyramid seen slightly from the right: a warm lit face on the left, a
// cooler face in shadow on the right, a dark outline, on transparency.
#include "sdl_icon.h"

#include <algorithm>
#include <cstdint>

namespace host::sdl {
namespace {

constexpr int kSize = 32;

struct Point {
    float x, y;
};

// Signed area test: > 0 when p is left of the edge a->b (screen coordinates).
float Edge(Point a, Point b, Point p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool Inside(Point a, Point b, Point c, Point p) {
    const float e0 = Edge(a, b, p), e1 = Edge(b, c, p), e2 = Edge(c, a, p);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

// Squared distance from p to the segment a-b.
float Distance2(Point a, Point b, Point p) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float qx = a.x + t * dx - p.x, qy = a.y + t * dy - p.y;
    return qx * qx + qy * qy;
}

std::uint8_t Mix(int from, int to, float t) {
    return static_cast<std::uint8_t>(std::clamp(from + (to - from) * t, 0.0f, 255.0f));
}

}  // namespace

SDL_Surface *CreateAppIcon() {
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        return nullptr;
    }
    const Point apex{16.0f, 2.5f};
    const Point left{1.5f, 27.5f};
    const Point front{19.5f, 30.0f};  // the corner nearest the viewer
    const Point right{30.5f, 25.5f};
    SDL_LockSurface(surface);
    for (int y = 0; y < kSize; ++y) {
        auto *row = static_cast<std::uint8_t *>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < kSize; ++x) {
            const Point p{x + 0.5f, y + 0.5f};
            const float t = (p.y - apex.y) / (front.y - apex.y);  // 0 at the apex
            std::uint8_t rgba[4] = {0, 0, 0, 0};
            if (Inside(apex, left, front, p)) {  // lit face: yellow to red
                rgba[0] = 245;
                rgba[1] = Mix(215, 70, t);
                rgba[2] = Mix(60, 30, t);
                rgba[3] = 255;
            } else if (Inside(apex, front, right, p)) {  // shaded face: green to blue
                rgba[0] = Mix(40, 30, t);
                rgba[1] = Mix(170, 70, t);
                rgba[2] = Mix(90, 200, t);
                rgba[3] = 255;
            }
            const float outline = std::min({Distance2(apex, left, p), Distance2(left, front, p),
                                            Distance2(front, right, p), Distance2(right, apex, p),
                                            Distance2(apex, front, p)});
            if (outline <= 0.6f * 0.6f && (rgba[3] != 0 || outline <= 0.35f * 0.35f)) {
                rgba[0] = 35;
                rgba[1] = 30;
                rgba[2] = 40;
                rgba[3] = 255;
            }
            std::copy(rgba, rgba + 4, row + x * 4);
        }
    }
    SDL_UnlockSurface(surface);
    return surface;
}

}  // namespace host::sdl
