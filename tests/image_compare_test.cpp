// image_compare_test.cpp: the comparison of a picture with the one expected
// (support/image_compare):
//   - mismatches counted, and only neighbour colours excused;
//   - a shift of one pixel explained, of two not;
//   - a pyramid turned a degree too far refused, a twentieth of one not.
// Pictures a compositor scaled: scaled_compare_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/image_compare.h"
#include "support/reference_scene.h"

namespace {

// ---- picture comparison ------------------------------------------------------

// A 16 x 16 picture, background (0, 0, 0, 128), with a flat grey 8 x 8
// square from (4, 4) to (11, 11).
Image SquarePicture() {
    Image image;
    image.width = 16;
    image.height = 16;
    image.rgba.assign(16 * 16 * 4, 0);
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 128;
    }
    for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) {
            std::uint8_t *p = image.At(x, y);
            p[0] = p[1] = p[2] = 100;
            p[3] = 255;
        }
    }
    return image;
}

struct CompareCase {
    const char *name;
    int x, y;
    std::array<std::uint8_t, 4> rgba;  // what the pixel of the copy is set to
    int differing, unexplained, maxChannelDiff;
};

// The square is grey (100, 100, 100, 255) on black (0, 0, 0, 128).
const CompareCase kCompareCases[] = {
    {"identical", 7, 7, {100, 100, 100, 255}, 0, 0, 0},
    {"inside_within_tolerance", 7, 7, {100, 108, 100, 255}, 0, 0, 8},
    {"inside_beyond_tolerance", 7, 7, {100, 109, 100, 255}, 1, 1, 9},
    {"inside_darker", 8, 6, {100, 100, 50, 255}, 1, 1, 50},
    {"inside_turned_black", 7, 7, {0, 0, 0, 255}, 1, 1, 100},
    {"background_beyond_tolerance", 1, 1, {9, 0, 0, 128}, 1, 1, 9},
    {"border_pixel_turned_black", 4, 7, {0, 0, 0, 255}, 1, 0, 100},
    {"border_pixel_nearly_black", 4, 7, {0, 0, 5, 255}, 1, 0, 100},
    {"corner_pixel_turned_black", 11, 11, {0, 0, 0, 255}, 1, 0, 100},
    {"background_next_to_square_turned_grey", 3, 3, {100, 100, 100, 255}, 1, 0, 100},
    {"background_two_away_turned_grey", 2, 7, {100, 100, 100, 255}, 1, 1, 100},
    {"border_pixel_wrong_colour", 4, 7, {100, 0, 0, 255}, 1, 1, 100},
    {"alpha_only", 7, 7, {100, 100, 100, 0}, 0, 0, 0},
};

class CompareImagesTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareImagesTest, CountsMismatchesAndExcusesOnlyNeighbourColours) {
    const CompareCase &c = GetParam();
    const Image expected = SquarePicture();
    Image actual = expected;
    std::copy(c.rgba.begin(), c.rgba.end(), actual.At(c.x, c.y));
    const CompareResult result = CompareImages(actual, expected, 8);
    EXPECT_TRUE(result.sameSize);
    EXPECT_EQ(result.total, 256);
    EXPECT_EQ(result.differing, c.differing);
    EXPECT_EQ(result.unexplained, c.unexplained);
    EXPECT_EQ(result.maxChannelDiff, c.maxChannelDiff);
    // One differing pixel is within half a percent of 256.
    EXPECT_EQ(PicturesMatch(result), c.unexplained == 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, CompareImagesTest, ::testing::ValuesIn(kCompareCases),
                         [](const ::testing::TestParamInfo<CompareCase> &param_info) {
                             return param_info.param.name;
                         });

struct ShiftCase {
    const char *name;
    int dx, dy;
    bool explained;
};

const ShiftCase kShiftCases[] = {
    {"right_by_one", 1, 0, true},  {"down_by_one", 0, -1, true}, {"diagonal_by_one", 1, 1, true},
    {"right_by_two", 2, 0, false}, {"up_by_two", 0, 2, false},   {"knight_move", 2, 1, false},
};

class ShiftedSquareTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftedSquareTest, OnlyAOnePixelShiftIsExplained) {
    const ShiftCase &c = GetParam();
    const Image expected = SquarePicture();
    Image actual = expected;
    std::fill(actual.rgba.begin(), actual.rgba.end(), 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int sx = x - c.dx;
            const int sy = y - c.dy;
            if (sx >= 0 && sy >= 0 && sx < 16 && sy < 16) {
                std::copy(expected.At(sx, sy), expected.At(sx, sy) + 4, actual.At(x, y));
            }
        }
    }
    const CompareResult result = CompareImages(actual, expected, 8);
    EXPECT_GT(result.differing, 0);
    EXPECT_EQ(result.unexplained == 0, c.explained) << DescribeComparison(result);
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftedSquareTest, ::testing::ValuesIn(kShiftCases),
                         [](const ::testing::TestParamInfo<ShiftCase> &param_info) {
                             return param_info.param.name;
                         });

TEST(CompareImagesTest, DifferentSizesCountEveryPixel) {
    Image small = SquarePicture();
    Image other = small;
    other.width = 8;
    other.height = 32;
    const CompareResult result = CompareImages(other, small, 8);
    EXPECT_FALSE(result.sameSize);
    EXPECT_EQ(result.differing, result.total);
    EXPECT_FALSE(PicturesMatch(result));
}

TEST(CompareImagesTest, EdgeMismatchesBeyondTheBudgetFail) {
    // The whole border ring of the square turned black: 28 of 256 pixels,
    // far over half a percent, though a black neighbour explains each.
    const Image expected = SquarePicture();
    Image actual = expected;
    for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) {
            if (x == 4 || x == 11 || y == 4 || y == 11) {
                std::fill(actual.At(x, y), actual.At(x, y) + 3, 0);
            }
        }
    }
    const CompareResult result = CompareImages(actual, expected, 8);
    EXPECT_EQ(result.differing, 28);
    EXPECT_EQ(result.unexplained, 0);
    EXPECT_FALSE(PicturesMatch(result));
}

TEST(CompareImagesTest, ReferenceAgainstItselfMatches) {
    const Image image = RenderReferencePyramid(200, 150, 75.0f);
    const CompareResult result = CompareImages(image, image, kPictureChannelTolerance);
    EXPECT_EQ(result.differing, 0);
    EXPECT_TRUE(PicturesMatch(result));
}

struct AngleErrorCase {
    const char *name;
    int width, height;
    float angle, error;
    bool matches;
};

// A degree of rotation moves the silhouette of an 800 x 600 picture by about
// two pixels somewhere, which no neighbour explains; a twentieth of a degree
// moves it by a fraction of a pixel, though that may flip a whole row of
// samples under an edge running along a row of pixel centres. At 14 and 17
// degrees the side faces are seen nearly edge-on, a few pixels wide: a
// thousandth of a degree (what a driver's single-precision radians make of an
// angle of a few thousand degrees) tips two samples into the sliver, whose
// colour no neighbour has (a difference of about 200).
const AngleErrorCase kAngleErrorCases[] = {
    {"upright_one_degree", 800, 600, 0.0f, 1.0f, false},
    {"apex_forward_one_degree", 800, 600, 90.0f, 1.0f, false},
    {"upside_down_one_degree", 800, 600, 180.0f, 1.0f, false},
    {"open_side_one_degree", 800, 600, 250.0f, 1.0f, false},
    {"upright_twentieth", 800, 600, 0.0f, 0.05f, true},
    {"apex_forward_twentieth", 800, 600, 90.0f, 0.05f, true},
    {"open_side_twentieth", 640, 480, 250.0f, 0.05f, true},
    {"edge_on_sides_two_ten_thousandths", 800, 600, 17.0f, 0.0002f, true},
    {"edge_on_sides_two_thousandths", 800, 600, 14.0f, 0.002f, true},
};

class AngleErrorTest : public ::testing::TestWithParam<AngleErrorCase> {};

TEST_P(AngleErrorTest, PicturesMatchOnlyForSubpixelMovement) {
    const AngleErrorCase &c = GetParam();
    const CompareResult result =
        ComparePyramid(RenderReferencePyramid(c.width, c.height, c.angle + c.error), c.angle);
    EXPECT_GT(result.differing, 0);
    EXPECT_EQ(PicturesMatch(result), c.matches) << DescribeComparison(result);
}

INSTANTIATE_TEST_SUITE_P(Rotations, AngleErrorTest, ::testing::ValuesIn(kAngleErrorCases),
                         [](const ::testing::TestParamInfo<AngleErrorCase> &param_info) {
                             return param_info.param.name;
                         });

}  // namespace
