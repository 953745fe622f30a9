// image_compare.h: compares a rendered picture with the expected one,
// tolerating the one-pixel disagreements rasterisers have along edges.
//
// Rasterisers may place an edge differently by up to a pixel (subpixel
// snapping, tie rules) but agree on the colour of a surface. So a pixel whose
// colour differs from the expected one is excused when it matches, within the
// tolerance, the expected colour of one of its eight neighbours: that is what
// an edge shifted by at most one pixel looks like. A mismatch no neighbour
// explains is a real fault: a wrong colour, a wrong interpolation, a missing
// face or an edge more than a pixel off (a wrong angle or projection).
//
// A face seen nearly edge-on is a few pixels wide and its colour changes by
// tens of units from one pixel to the next, so there a neighbour's colour does
// not stand for the colour a shifted edge gives. ComparePyramid, the check
// every picture test uses, also excuses a pixel that matches a colour the
// reference says an edge within half a pixel of its centre can give it.
//
// Only R, G and B are compared; alpha depends on whether the framebuffer has
// an alpha channel and is ignored.
//
// A frame a compositor scaled before it was shown is checked in
// scaled_compare.h, by this rule applied to the frame's own pixels.
#ifndef PYRAMID_TESTS_SUPPORT_IMAGE_COMPARE_H
#define PYRAMID_TESTS_SUPPORT_IMAGE_COMPARE_H

#include <algorithm>
#include <cstdint>
#include <string>

#include "reference_scene.h"

// Per-channel difference still counted as equal. Inside a face not seen
// edge-on the colour changes by at most 2-3 units per pixel, and a single-precision driver
// agrees with the double-precision reference to rounding (1-2 units); 8
// leaves room for both without hiding a wrong colour, or interpolation in
// window space instead of perspective-correct (tens of units across a face).
constexpr int kPictureChannelTolerance = 8;

// Share of all pixels allowed to differ at all, each one explained by a
// neighbour. Edge disagreements only touch pixels whose centre lies within a
// small fraction of a pixel of an edge; the worst case, an edge running along
// a row of pixel centres, flips one row of samples (about 0.05% of 800 x 600).
// Half a percent leaves room for a few such rows.
constexpr double kPictureEdgeBudget = 0.005;

struct CompareResult {
    bool sameSize = true;    // false: nothing else was compared
    int differing = 0;       // pixels with an RGB channel off by more than the tolerance
    int total = 0;           // pixels compared
    int maxChannelDiff = 0;  // largest RGB difference over all pixels
    int unexplained = 0;     // differing pixels no expected neighbour matches
};

// Largest difference over the R, G and B channels of two pixels.
int ChannelDiff(const std::uint8_t *a, const std::uint8_t *b);

// Whether the picture holds its width x height pixels (and no negative size).
bool WellFormed(const Image &image);

// The rule above for pixel (x, y) of a picture whose expected picture is
// `expected`: calls visit with each colour it may have (expected's at it and
// at its neighbours inside the picture, then those shifts gives it, if any)
// until visit returns true; whether one did.
template <class Visit>
bool AnyAllowedColour(const Image &expected, const EdgeShiftColours *shifts, int x, int y,
                      Visit visit) {
    for (int ny = std::max(0, y - 1); ny <= std::min(expected.height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(expected.width - 1, x + 1); ++nx) {
            if (visit(expected.At(nx, ny))) {
                return true;
            }
        }
    }
    if (shifts == nullptr) {
        return false;
    }
    const auto index = static_cast<std::uint32_t>(y * expected.width + x);
    auto it = std::lower_bound(shifts->pixel.begin(), shifts->pixel.end(), index);
    for (; it != shifts->pixel.end() && *it == index; ++it) {
        if (visit(shifts->colour[static_cast<std::size_t>(it - shifts->pixel.begin())].data())) {
            return true;
        }
    }
    return false;
}

// Compares actual with expected pixel by pixel. Pixels of a different-sized
// pair are not compared: sameSize is false, and differing and unexplained
// equal total, the larger pixel count.
// With shifts (from RenderReferencePyramid for the same picture), a pixel is
// also excused when it matches one of the colours an edge moved by up to half
// a pixel gives it there; that is what excuses a face seen nearly edge-on,
// whose colours change by more than the tolerance from one pixel to the next.
CompareResult CompareImages(const Image &actual, const Image &expected, int channelTolerance,
                            const EdgeShiftColours *shifts = nullptr);

// The picture check of every test: actual against the reference pyramid of
// its size at that angle, with the reference's edge-shift colours and
// kPictureChannelTolerance. Pass the result to PicturesMatch. When the
// picture fails on its count of differing pixels alone, the unexplained count
// is the one without edge-shift colours.
CompareResult ComparePyramid(const Image &actual, float angleDegrees);

// The acceptance rule for picture tests, for a comparison made with
// kPictureChannelTolerance: same size, every mismatch explained by a
// neighbour, and at most kPictureEdgeBudget of the pixels differing.
bool PicturesMatch(const CompareResult &result);

// One line describing result, for failure messages.
std::string DescribeComparison(const CompareResult &result);

#endif  // PYRAMID_TESTS_SUPPORT_IMAGE_COMPARE_H
