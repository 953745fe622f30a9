// pictures.cpp: the pyramid found in a screenshot, and PNG files read with
// libpng.
#include "e2e/pictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "e2e/test_env.h"
#include "support/image_compare.h"
#include "support/png_write.h"

namespace e2e {

// ---- The pyramid at any angle -------------------------------------------------------

AngleMatch MatchPyramidAtAnyAngle(const Image &screenshot,
                                  const std::optional<FrameScaling> &scaling, int tries) {
    AngleMatch best;
    CompareResult bestResult;
    std::vector<int> angles =
        scaling ? AnglesNearestFirst(screenshot, scaling->frameWidth, scaling->frameHeight)
                : AnglesNearestFirst(screenshot, screenshot.width, screenshot.height);
    // Zero or negative tries leave the whole ranking in place. The size check keeps resize from
    // growing a shorter list, which would append angle 0 entries.
    if (tries >= 1 && static_cast<std::size_t>(tries) < angles.size()) {
        angles.resize(static_cast<std::size_t>(tries));
    }
    for (int angle : angles) {
        const float degrees = static_cast<float>(angle);
        const CompareResult r = scaling ? CompareScaledPyramid(screenshot, *scaling, degrees)
                                        : ComparePyramid(screenshot, degrees);
        // The first result is taken whatever it holds, as bestResult is still a default then.
        // After that fewer unexplained wins and differing only breaks ties: 5 and 90 beats 6 and
        // 10. A full tie keeps the angle ranked earlier.
        if (best.angle < 0 || r.unexplained < bestResult.unexplained ||
            (r.unexplained == bestResult.unexplained && r.differing < bestResult.differing)) {
            best.angle = angle;
            bestResult = r;
        }
        if (PicturesMatch(r)) {
            best.matches = true;
            break;
        }
    }
    best.report =
        "best angle " + std::to_string(best.angle) + ": " + DescribeComparison(bestResult);
    if (scaling) {
        best.report += "; a " + std::to_string(scaling->frameWidth) + "x" +
                       std::to_string(scaling->frameHeight) + " frame scaled (" +
                       (scaling->filter == ScaleFilter::Nearest ? "nearest" : "bilinear") + ")";
    }
    return best;
}

int ExpectPyramidAtAnyAngle(const Image &screenshot, const std::string &label,
                            const std::optional<FrameScaling> &scaling) {
    EXPECT_GT(screenshot.width, 0) << label << ": no screenshot";
    // EXPECT_GT records the failure but does not leave the function, and gtest's ASSERT macros
    // cannot be used in one that returns a value, hence this return.
    if (screenshot.width == 0) {
        return -1;
    }
    const AngleMatch m = MatchPyramidAtAnyAngle(screenshot, scaling);
    if (!m.matches) {
        const float degrees = static_cast<float>(m.angle);
        // Rendered only on failure, and brought to the screenshot's size with the same filter, so
        // the two saved pictures can be compared pixel for pixel.
        const Image expected =
            scaling ? ScaleImage(RenderReferencePyramid(scaling->frameWidth, scaling->frameHeight,
                                                        degrees),
                                 screenshot.width, screenshot.height, scaling->filter)
                    : RenderReferencePyramid(screenshot.width, screenshot.height, degrees);
        ADD_FAILURE() << label << ": not the pyramid at any angle (" << m.report << "); screenshot "
                      << SaveForInspection(TestName() + "-" + label + "-actual", screenshot)
                      << ", nearest expected "
                      << SaveForInspection(TestName() + "-" + label + "-expected", expected);
    }
    // After a failed match this is still the nearest angle tried, so the return value alone does
    // not tell a caller that the check passed.
    return m.angle;
}

// ---- PNG files and alpha -------------------------------------------------------------

Image ReadPng(const std::string &path) {
    Image image;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return image;
    }
    png.format = PNG_FORMAT_RGBA;
    // The size macro computes from png.format, so the format has to be set first: 320x240 in RGBA
    // gives 307200 bytes.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    // A negative stride: libpng stores the first (top) row last, so the
    // picture is bottom row first.
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), stride, nullptr)) {
        png_image_free(&png);
        return image;
    }
    // Filled in only once the read has succeeded, so a failure part way returns the image as
    // constructed.
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba = std::move(pixels);
    png_image_free(&png);
    return image;
}

Image FlattenOntoBlack(const Image &image) {
    Image flat = image;
    for (std::size_t i = 0; i + 3 < flat.rgba.size(); i += 4) {
        const unsigned alpha = flat.rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: 200 at alpha 127 is 25527 / 255 = 100, where plain
            // division gives 99. Alpha 255 leaves a colour unchanged.
            flat.rgba[i + c] = static_cast<std::uint8_t>((flat.rgba[i + c] * alpha + 127) / 255);
        }
        // With alpha now 255, flattening the result again changes nothing.
        flat.rgba[i + 3] = 255;
    }
    return flat;
}

}  // namespace e2e
