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
// Only R, G and B are compared; alpha depends on whether the framebuffer has
// an alpha channel and is ignored.
#ifndef PYRAMID_TESTS_SUPPORT_IMAGE_COMPARE_H
#define PYRAMID_TESTS_SUPPORT_IMAGE_COMPARE_H

#include <string>

#include "reference_scene.h"

// Per-channel difference still counted as equal. Inside a face the colour
// changes by at most 2-3 units per pixel, and a single-precision driver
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

// Compares actual with expected pixel by pixel. Pixels of a different-sized
// pair are not compared: sameSize is false, and differing and unexplained
// equal total, the larger pixel count.
CompareResult CompareImages(const Image &actual, const Image &expected, int channelTolerance);

// The acceptance rule for picture tests, for a comparison made with
// kPictureChannelTolerance: same size, every mismatch explained by a
// neighbour, and at most kPictureEdgeBudget of the pixels differing.
bool PicturesMatch(const CompareResult &result);

// One line describing result, for failure messages.
std::string DescribeComparison(const CompareResult &result);

#endif  // PYRAMID_TESTS_SUPPORT_IMAGE_COMPARE_H
