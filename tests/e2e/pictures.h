// pictures.h: the pictures of the end-to-end tests:
//   - the pyramid found at some angle in a screenshot, as drawn or as a
//     compositor scaled it (MatchPyramidAtAnyAngle, ExpectPyramidAtAnyAngle);
//   - a PNG file read back (ReadPng), and a picture composed over black.
// The reference picture and the comparison are tests/support's; Crop, which
// takes a compositor's Rect, is compositor.h's.
#ifndef PYRAMID_TESTS_E2E_PICTURES_H
#define PYRAMID_TESTS_E2E_PICTURES_H

#include <optional>
#include <string>

#include "support/reference_scene.h"
#include "support/scaled_compare.h"

namespace e2e {

// The angle in [0, 360) whose reference picture the screenshot matches best,
// and whether that match passes the picture rule; `report` describes it.
// With `scaling`, the screenshot shows a frame of that size that the
// compositor scaled (CompareScaledPyramid); without, a frame as drawn. The
// angles are checked in the order AnglesNearestFirst ranks them, until one
// passes; with `tries`, only that many of the first (a quick look, for a
// loop that takes another picture when it fails: kQuickLook).
struct AngleMatch {
    int angle = -1;
    bool matches = false;
    std::string report;
};
AngleMatch MatchPyramidAtAnyAngle(const Image &screenshot,
                                  const std::optional<FrameScaling> &scaling = std::nullopt,
                                  int tries = 360);
// The tries of a quick look: the first three ranked, which hold the angle
// shown (AnglesNearestFirst).
constexpr int kQuickLook = 3;
// Checks, in the running test, that the screenshot shows the pyramid at some
// angle; otherwise the test fails, naming `label`, with the screenshot and
// the nearest expected picture (scaled as the screenshot was) saved for
// inspection. The angle found, or -1 for an empty screenshot.
int ExpectPyramidAtAnyAngle(const Image &screenshot, const std::string &label,
                            const std::optional<FrameScaling> &scaling = std::nullopt);

// A PNG file as an Image, bottom row first as glReadPixels gives it (and as
// XClient::Screenshot and the picture comparison expect); empty when the
// file cannot be read.
Image ReadPng(const std::string &path);
// The picture composed over black: each colour times its alpha, and every
// alpha then 255. weston's screenshots of a client's XRGB buffer have alpha
// 0 where the client drew black with a clear alpha.
Image FlattenOntoBlack(const Image &image);

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_PICTURES_H
