// image_compare.cpp: pixel comparison that excuses one-pixel edge shifts.
#include "image_compare.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

// Measures how far a rendered picture strays from an expected one, and decides whether the strays
// can be put down to shifted edges. ComparePyramid renders the reference at the actual picture's
// size and hands both to CompareImages, which fills the counts; it goes round again with
// edge-shift colours only if they could change the verdict. PicturesMatch then turns the counts
// into pass or fail, and DescribeComparison into text. ChannelDiff serves both for finding a
// mismatch and for excusing it, so one tolerance governs both.
int ChannelDiff(const std::uint8_t *a, const std::uint8_t *b) {
    int diff = 0;
    for (int c = 0; c < 3; ++c) {
        diff = std::max(diff, std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])));
    }
    return diff;
}

bool WellFormed(const Image &image) {
    // The sign tests must come first: -1 x -1 cast to size_t wraps to a product of 1, so a
    // four-byte buffer would pass.
    return image.width >= 0 && image.height >= 0 &&
           image.rgba.size() ==
               static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

CompareResult CompareImages(const Image &actual, const Image &expected, int channelTolerance,
                            const EdgeShiftColours *shifts) {
    CompareResult result;
    if (actual.width != expected.width || actual.height != expected.height || !WellFormed(actual) ||
        !WellFormed(expected)) {
        result.sameSize = false;
        // Counted from the buffers, since the dimensions of a malformed picture can't be relied
        // on.
        result.total = static_cast<int>(std::max(actual.rgba.size(), expected.rgba.size()) / 4);
        result.differing = result.total;
        result.unexplained = result.total;
        result.maxChannelDiff = 255;
        return result;
    }
    result.total = expected.width * expected.height;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint8_t *pixel = actual.At(x, y);
            const int diff = ChannelDiff(pixel, expected.At(x, y));
            result.maxChannelDiff = std::max(result.maxChannelDiff, diff);
            if (diff > channelTolerance) {
                ++result.differing;
                // The pixel's own expected colour is visited too but cannot match here, having
                // just failed the same test.
                if (!AnyAllowedColour(expected, shifts, x, y, [&](const std::uint8_t *colour) {
                        return ChannelDiff(pixel, colour) <= channelTolerance;
                    })) {
                    ++result.unexplained;
                }
            }
        }
    }
    return result;
}

CompareResult ComparePyramid(const Image &actual, float angleDegrees) {
    // The edge-shift colours cost several times the picture; they can only
    // excuse pixels, so they are worth finding only where the picture would
    // otherwise fail on an unexplained pixel alone.
    const CompareResult plain =
        CompareImages(actual, RenderReferencePyramid(actual.width, actual.height, angleDegrees),
                      kPictureChannelTolerance);
    // Edge-shift colours lower only the unexplained count, never differing, so a picture over
    // budget would fail again.
    if (PicturesMatch(plain) || !plain.sameSize ||
        plain.differing > kPictureEdgeBudget * plain.total) {
        return plain;
    }
    EdgeShiftColours shifts;
    const Image expected =
        RenderReferencePyramid(actual.width, actual.height, angleDegrees, &shifts);
    return CompareImages(actual, expected, kPictureChannelTolerance, &shifts);
}

bool PicturesMatch(const CompareResult &result) {
    // The budget scales with the picture: 800 x 600 allows 2400 differing pixels, while 10 x 10
    // allows 0.5, so there a single one fails.
    return result.sameSize && result.unexplained == 0 &&
           result.differing <= kPictureEdgeBudget * result.total;
}

std::string DescribeComparison(const CompareResult &result) {
    std::ostringstream out;
    if (!result.sameSize) {
        out << "pictures differ in size";
        return out.str();
    }
    out << result.differing << " of " << result.total << " pixels differ, " << result.unexplained
        << " of them not explained by a one-pixel edge shift; largest channel difference "
        << result.maxChannelDiff;
    return out.str();
}
