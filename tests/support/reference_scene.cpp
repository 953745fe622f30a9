// reference_scene.cpp: transforms, clips and rasterises the pyramid in
// software, in double precision, for comparison with OpenGL's picture.
#include "reference_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};

struct SceneVertex {
    Vec3 position;
    Vec3 colour;
};

constexpr Vec3 kRed = {1, 0, 0};
constexpr Vec3 kGreen = {0, 1, 0};
constexpr Vec3 kBlue = {0, 0, 1};

constexpr SceneVertex kApex = {{0, 1, 0}, kRed};
constexpr SceneVertex kFrontLeft = {{-1, -1, 1}, kGreen};
constexpr SceneVertex kFrontRight = {{1, -1, 1}, kBlue};
constexpr SceneVertex kBackRight = {{1, -1, -1}, kGreen};
constexpr SceneVertex kBackLeft = {{-1, -1, -1}, kBlue};

// Drawing order: front, right, back, left; the pyramid has no base.
constexpr SceneVertex kVertices[12] = {
    kApex, kFrontLeft,  kFrontRight,  //
    kApex, kFrontRight, kBackRight,   //
    kApex, kBackRight,  kBackLeft,    //
    kApex, kBackLeft,   kFrontLeft,   //
};

// A vertex in homogeneous clip coordinates with its colour.
struct ClipVertex {
    double x, y, z, w;
    Vec3 colour;
};

// A vertex after division and the viewport transform. Colours are carried
// with 1/w so they can be interpolated perspective-correctly.
struct WindowVertex {
    double x, y, z;
    double invW;
    Vec3 colour;
};

// The viewport size after the program's resize rules.
struct Viewport {
    int width;
    int height;
};

Viewport EffectiveViewport(int width, int height) {
    if (height == 0) {
        height = 1;
    }
    return {std::max(width, 0), std::max(height, 0)};
}

// Eye coordinates of a model point: glTranslatef(0, 0, -6) followed by
// glRotatef(angle, 1, 0, 0), which turns +Y toward +Z.
Vec3 ModelToEye(const Vec3 &p, double angleDegrees) {
    const double radians = angleDegrees * kPi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return {p.x, c * p.y - s * p.z, s * p.y + c * p.z - 6.0};
}

// gluPerspective(45, aspect, 0.1f, 100) applied to an eye-space point.
ClipVertex EyeToClip(const Vec3 &eye, const Vec3 &colour, const Viewport &viewport) {
    const double aspect =
        static_cast<double>(viewport.width) / static_cast<double>(viewport.height);
    const double zNear = static_cast<double>(0.1f);
    const double zFar = 100.0;
    const double f = 1.0 / std::tan(45.0 * kPi / 360.0);
    ClipVertex v;
    v.x = f / aspect * eye.x;
    v.y = f * eye.y;
    v.z = (zFar + zNear) / (zNear - zFar) * eye.z + 2.0 * zFar * zNear / (zNear - zFar);
    v.w = -eye.z;
    v.colour = colour;
    return v;
}

ClipVertex ToClip(const SceneVertex &vertex, double angleDegrees, const Viewport &viewport) {
    return EyeToClip(ModelToEye(vertex.position, angleDegrees), vertex.colour, viewport);
}

ClipVertex Lerp(const ClipVertex &a, const ClipVertex &b, double t) {
    auto mix = [t](double p, double q) { return p + (q - p) * t; };
    return {
        mix(a.x, b.x),
        mix(a.y, b.y),
        mix(a.z, b.z),
        mix(a.w, b.w),
        {mix(a.colour.x, b.colour.x), mix(a.colour.y, b.colour.y), mix(a.colour.z, b.colour.z)}};
}

// Keeps the part of a convex polygon where distance(v) >= 0 (Sutherland-
// Hodgman). Attributes are linear in clip space, so new vertices interpolate
// them with the same parameter as the position.
template <typename Distance>
std::vector<ClipVertex> ClipPolygon(const std::vector<ClipVertex> &polygon, Distance distance) {
    std::vector<ClipVertex> out;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ClipVertex &current = polygon[i];
        const ClipVertex &next = polygon[(i + 1) % n];
        const double dc = distance(current);
        const double dn = distance(next);
        if (dc >= 0) {
            out.push_back(current);
        }
        if ((dc >= 0) != (dn >= 0)) {
            out.push_back(Lerp(current, next, dc / (dc - dn)));
        }
    }
    return out;
}

// Clips against the near and far planes. The side planes need no clipping:
// the rasteriser only visits pixels inside the viewport. The extra w plane
// keeps the division safe for any projection.
std::vector<ClipVertex> ClipTriangle(const ClipVertex &a, const ClipVertex &b,
                                     const ClipVertex &c) {
    std::vector<ClipVertex> polygon = {a, b, c};
    polygon = ClipPolygon(polygon, [](const ClipVertex &v) { return v.w - 1e-9; });
    polygon = ClipPolygon(polygon, [](const ClipVertex &v) { return v.z + v.w; });
    polygon = ClipPolygon(polygon, [](const ClipVertex &v) { return v.w - v.z; });
    return polygon;
}

// Perspective division and the viewport transform with glDepthRange(0, 1).
WindowVertex ToWindow(const ClipVertex &v, const Viewport &viewport) {
    const double invW = 1.0 / v.w;
    return {(v.x * invW + 1.0) * 0.5 * viewport.width, (v.y * invW + 1.0) * 0.5 * viewport.height,
            (v.z * invW + 1.0) * 0.5, invW, v.colour};
}

// Twice the signed area of (a, b, p); positive when p lies left of a->b in
// window coordinates, whose y axis points up. The edge is always evaluated
// from the same end, so two triangles sharing it get exactly opposite values
// and a sample on it cannot be rounded out of both.
double EdgeFunction(const WindowVertex &a, const WindowVertex &b, double px, double py) {
    const bool forward = a.y < b.y || (a.y == b.y && a.x < b.x);
    const WindowVertex &p = forward ? a : b;
    const WindowVertex &q = forward ? b : a;
    const double e = (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x);
    return forward ? e : -e;
}

// For a counter-clockwise triangle, whether a sample exactly on edge a->b is
// inside: left edges (running downwards) and top edges (horizontal, running
// in -x) own their samples, so two triangles sharing an edge never both
// cover, nor both miss, a sample on it.
bool OwnsTies(const WindowVertex &a, const WindowVertex &b) {
    const double dy = b.y - a.y;
    return dy < 0 || (dy == 0 && b.x < a.x);
}

bool Covers(double e, bool ownsTies) { return e > 0 || (e == 0 && ownsTies); }

std::uint8_t ToUnorm8(double c) {
    const double clamped = std::min(std::max(c, 0.0), 1.0);
    return static_cast<std::uint8_t>(std::floor(clamped * 255.0 + 0.5));
}

// Column or row range of pixel centres (i + 0.5) lying within [lo, hi],
// limited to [0, size).
void SampleRange(double lo, double hi, int size, int *first, int *last) {
    const double a = std::ceil(std::max(lo - 0.5, -1.0));
    const double b = std::floor(std::min(hi - 0.5, static_cast<double>(size)));
    *first = std::max(0, static_cast<int>(a));
    *last = std::min(size - 1, static_cast<int>(b));
}

// A face near a pixel centre, for EdgeShiftColours: how far from the centre
// an edge may be and still fall on either side of it.
constexpr double kShiftReach = 0.5;
struct NearFace {
    std::uint32_t pixel;
    std::array<std::uint8_t, 3> colour;  // interpolated at the centre
    double z;                            // depth interpolated at the centre
    bool covers;                         // the centre is inside the face
    bool shiftable;                      // an edge within reach may change whether it is
};

// Distance from (px, py) to the segment a-b.
double SegmentDistance(const WindowVertex &a, const WindowVertex &b, double px, double py) {
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double len2 = ex * ex + ey * ey;
    const double t =
        len2 > 0 ? std::min(1.0, std::max(0.0, ((px - a.x) * ex + (py - a.y) * ey) / len2)) : 0.0;
    return std::hypot(px - (a.x + t * ex), py - (a.y + t * ey));
}

class Rasteriser {
public:
    std::vector<NearFace> near;

    explicit Rasteriser(Image *image)
        : image_(image),
          depth_(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height),
                 1.0) {}

    void DrawTriangle(WindowVertex v0, WindowVertex v1, WindowVertex v2) {
        double area = EdgeFunction(v0, v1, v2.x, v2.y);
        if (!std::isfinite(area) || area == 0) {
            return;  // a zero-area triangle produces no fragments
        }
        if (area < 0) {  // culling is off: back faces are drawn as well
            std::swap(v1, v2);
            area = -area;
        }
        const bool owns0 = OwnsTies(v1, v2);
        const bool owns1 = OwnsTies(v2, v0);
        const bool owns2 = OwnsTies(v0, v1);

        int x0, x1, y0, y1;
        SampleRange(std::min({v0.x, v1.x, v2.x}), std::max({v0.x, v1.x, v2.x}), image_->width, &x0,
                    &x1);
        SampleRange(std::min({v0.y, v1.y, v2.y}), std::max({v0.y, v1.y, v2.y}), image_->height, &y0,
                    &y1);
        if (record_) {
            RecordNear(v0, v1, v2, area);
        }

        for (int y = y0; y <= y1; ++y) {
            const double py = y + 0.5;
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5;
                const double e0 = EdgeFunction(v1, v2, px, py);
                const double e1 = EdgeFunction(v2, v0, px, py);
                const double e2 = EdgeFunction(v0, v1, px, py);
                if (!Covers(e0, owns0) || !Covers(e1, owns1) || !Covers(e2, owns2)) {
                    continue;
                }
                const double b0 = e0 / area;
                const double b1 = e1 / area;
                const double b2 = e2 / area;
                // Window depth is affine in window x, y; colour is affine in
                // eye space, hence the division by the interpolated 1/w.
                const double z = b0 * v0.z + b1 * v1.z + b2 * v2.z;
                std::size_t index =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(image_->width) +
                    static_cast<std::size_t>(x);
                if (!(z <= depth_[index])) {
                    continue;
                }
                depth_[index] = z;
                const double q0 = b0 * v0.invW;
                const double q1 = b1 * v1.invW;
                const double q2 = b2 * v2.invW;
                const double sum = q0 + q1 + q2;
                auto channel = [&](double Vec3::*c) {
                    return (q0 * (v0.colour.*c) + q1 * (v1.colour.*c) + q2 * (v2.colour.*c)) / sum;
                };
                std::uint8_t *pixel = image_->At(x, y);
                pixel[0] = ToUnorm8(channel(&Vec3::x));
                pixel[1] = ToUnorm8(channel(&Vec3::y));
                pixel[2] = ToUnorm8(channel(&Vec3::z));
                pixel[3] = 255;
            }
        }
    }

    bool record_ = false;

private:
    // Every pixel whose centre lies inside the triangle or within reach of
    // one of its edges.
    void RecordNear(const WindowVertex &v0, const WindowVertex &v1, const WindowVertex &v2,
                    double area) {
        int x0, x1, y0, y1;
        SampleRange(std::min({v0.x, v1.x, v2.x}) - 1, std::max({v0.x, v1.x, v2.x}) + 1,
                    image_->width, &x0, &x1);
        SampleRange(std::min({v0.y, v1.y, v2.y}) - 1, std::max({v0.y, v1.y, v2.y}) + 1,
                    image_->height, &y0, &y1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double e0 = EdgeFunction(v1, v2, px, py);
                const double e1 = EdgeFunction(v2, v0, px, py);
                const double e2 = EdgeFunction(v0, v1, px, py);
                const double edge =
                    std::min({SegmentDistance(v1, v2, px, py), SegmentDistance(v2, v0, px, py),
                              SegmentDistance(v0, v1, px, py)});
                const bool inside = e0 >= 0 && e1 >= 0 && e2 >= 0;
                if (!inside && edge > kShiftReach) {
                    continue;
                }
                const double b0 = e0 / area, b1 = e1 / area, b2 = e2 / area;
                const double q0 = b0 * v0.invW, q1 = b1 * v1.invW, q2 = b2 * v2.invW;
                const double sum = q0 + q1 + q2;
                if (!(sum > 0)) {
                    continue;
                }
                auto channel = [&](double Vec3::*c) {
                    return ToUnorm8(
                        (q0 * (v0.colour.*c) + q1 * (v1.colour.*c) + q2 * (v2.colour.*c)) / sum);
                };
                near.push_back({static_cast<std::uint32_t>(y * image_->width + x),
                                {channel(&Vec3::x), channel(&Vec3::y), channel(&Vec3::z)},
                                b0 * v0.z + b1 * v1.z + b2 * v2.z,
                                inside,
                                edge <= kShiftReach});
            }
        }
    }

    Image *image_;
    std::vector<double> depth_;
};

// A face's colour is possible where every face in front of it at the centre
// could move off it; the background where every covering face could.
void ResolveShifts(std::vector<NearFace> &near, EdgeShiftColours *shifts) {
    std::stable_sort(near.begin(), near.end(),
                     [](const NearFace &a, const NearFace &b) { return a.pixel < b.pixel; });
    *shifts = {};
    for (std::size_t i = 0; i < near.size();) {
        std::size_t end = i;
        while (end < near.size() && near[end].pixel == near[i].pixel) {
            ++end;
        }
        bool background = true;
        for (std::size_t g = i; g < end; ++g) {
            background = background && (!near[g].covers || near[g].shiftable);
            bool revealed = true;
            for (std::size_t f = i; f < end; ++f) {
                if (f != g && near[f].covers && near[f].z < near[g].z && !near[f].shiftable) {
                    revealed = false;
                }
            }
            if (revealed) {
                shifts->pixel.push_back(near[g].pixel);
                shifts->colour.push_back(near[g].colour);
            }
        }
        if (background) {
            shifts->pixel.push_back(near[i].pixel);
            shifts->colour.push_back({0, 0, 0});
        }
        i = end;
    }
}

}  // namespace

Image RenderReferencePyramid(int width, int height, float angleDegrees, EdgeShiftColours *shifts) {
    const Viewport viewport = EffectiveViewport(width, height);
    Image image;
    image.width = viewport.width;
    image.height = viewport.height;
    const std::size_t pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.rgba.assign(pixels * 4, 0);
    const std::uint8_t clearAlpha = ToUnorm8(0.5);
    for (std::size_t i = 0; i < pixels; ++i) {
        image.rgba[i * 4 + 3] = clearAlpha;
    }
    if (pixels == 0) {
        return image;
    }

    const double angle = static_cast<double>(angleDegrees);
    Rasteriser rasteriser(&image);
    rasteriser.record_ = shifts != nullptr;
    for (int t = 0; t < 12; t += 3) {
        const std::vector<ClipVertex> polygon = ClipTriangle(
            ToClip(kVertices[t], angle, viewport), ToClip(kVertices[t + 1], angle, viewport),
            ToClip(kVertices[t + 2], angle, viewport));
        if (polygon.size() < 3) {
            continue;
        }
        // Clipping a triangle leaves a convex polygon: draw it as a fan.
        const WindowVertex first = ToWindow(polygon[0], viewport);
        for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
            rasteriser.DrawTriangle(first, ToWindow(polygon[i], viewport),
                                    ToWindow(polygon[i + 1], viewport));
        }
    }
    if (shifts != nullptr) {
        ResolveShifts(rasteriser.near, shifts);
    }
    return image;
}

std::vector<std::array<double, 3>> ProjectedVertices(int width, int height, float angleDegrees) {
    const Viewport viewport = EffectiveViewport(width, height);
    std::vector<std::array<double, 3>> result;
    result.reserve(12);
    for (const SceneVertex &vertex : kVertices) {
        const ClipVertex clip = ToClip(vertex, static_cast<double>(angleDegrees), viewport);
        if (!(clip.w > 0) || viewport.width == 0 || viewport.height == 0) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            result.push_back({nan, nan, nan});
            continue;
        }
        const WindowVertex window = ToWindow(clip, viewport);
        result.push_back({window.x, window.y, window.z});
    }
    return result;
}
