// reference_scene_test.cpp: checks the software reference picture against
// facts worked out by hand and against an independent ray caster, and checks
// the picture comparison (of frames as drawn and as a compositor scaled
// them), the scaling, and the PNG helpers the picture tests rely on.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "support/image_compare.h"
#include "support/png_write.h"
#include "support/reference_scene.h"
#include "support/scaled_compare.h"

namespace {

// cot(22.5 degrees) = 1 + sqrt(2): the focal factor of a 45-degree view.
const double kF = 1.0 + std::sqrt(2.0);

// Window depth of a point at eye distance d in front of the eye, for the
// scene's near 0.1f and far 100 planes, with glDepthRange(0, 1).
double DepthAt(double d) {
    const double n = 0.10000000149011612;
    const double f = 100.0;
    return 0.5 + 0.5 * ((f + n) / (f - n) - 2.0 * f * n / ((f - n) * d));
}

// ---- projected vertex positions -----------------------------------------

struct Corner2 {
    double x, y, depth;
};

// Window positions of the five corners in an 800 x 600 viewport. With the
// apex one unit from the X axis and base corners at distance sqrt(2) from it,
// every corner ends up 5, 6 or 7 units from the eye, and a point (x, y) at
// distance d lands at (400 + 300 kF x / d, 300 + 300 kF y / d).
struct CornerCase {
    const char *name;
    float angle;
    Corner2 apex, frontLeft, frontRight, backRight, backLeft;
};

Corner2 At(double x, double y, double d) {
    return {400.0 + 300.0 * kF * x / d, 300.0 + 300.0 * kF * y / d, DepthAt(d)};
}

const CornerCase kCornerCases[] = {
    // Upright: apex at eye (0, 1, -6), front corners at z -5, back at -7.
    {"upright", 0.0f, At(0, 1, 6), At(-1, -1, 5), At(1, -1, 5), At(1, -1, 7), At(-1, -1, 7)},
    // Apex toward the viewer: (x, y, z) -> (x, -z, y).
    {"apex_forward", 90.0f, At(0, 0, 5), At(-1, -1, 7), At(1, -1, 7), At(1, 1, 7), At(-1, 1, 7)},
    // Upside down: (x, y, z) -> (x, -y, -z).
    {"upside_down", 180.0f, At(0, -1, 6), At(-1, 1, 7), At(1, 1, 7), At(1, 1, 5), At(-1, 1, 5)},
    // Apex away: (x, y, z) -> (x, z, -y).
    {"apex_away", 270.0f, At(0, 0, 7), At(-1, 1, 5), At(1, 1, 5), At(1, -1, 5), At(-1, -1, 5)},
};

class ProjectedCornersTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(ProjectedCornersTest, VerticesLandWhereThePerspectiveFormulaPutsThem) {
    const CornerCase &c = GetParam();
    // Drawing order: front, right, back and left faces, apex first in each.
    const Corner2 expected[12] = {c.apex,       c.frontLeft, c.frontRight, c.apex,
                                  c.frontRight, c.backRight, c.apex,       c.backRight,
                                  c.backLeft,   c.apex,      c.backLeft,   c.frontLeft};
    const std::vector<std::array<double, 3>> actual = ProjectedVertices(800, 600, c.angle);
    ASSERT_EQ(actual.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_NEAR(actual[i][0], expected[i].x, 1e-6);
        EXPECT_NEAR(actual[i][1], expected[i].y, 1e-6);
        EXPECT_NEAR(actual[i][2], expected[i].depth, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, ProjectedCornersTest, ::testing::ValuesIn(kCornerCases),
                         [](const ::testing::TestParamInfo<CornerCase> &param_info) {
                             return param_info.param.name;
                         });

TEST(ProjectedVerticesTest, ApexOfTheUprightPyramidIsAtRow420Point71) {
    // y_ndc = kF * 1 / 6 = 0.40237; window y = (1 + y_ndc) * 300.
    const auto v = ProjectedVertices(800, 600, 0.0f);
    EXPECT_NEAR(v[0][0], 400.0, 1e-9);
    EXPECT_NEAR(v[0][1], 420.7107, 1e-4);
}

TEST(ProjectedVerticesTest, WiderViewportKeepsPixelOffsetsFromTheCentre) {
    // The aspect ratio scales x_ndc by H / W, the viewport by W: the product
    // only depends on the height.
    const auto narrow = ProjectedVertices(800, 600, 37.0f);
    const auto wide = ProjectedVertices(1600, 600, 37.0f);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(wide[i][0] - 800.0, narrow[i][0] - 400.0, 1e-9);
        EXPECT_NEAR(wide[i][1], narrow[i][1], 1e-9);
    }
}

TEST(ProjectedVerticesTest, ZeroHeightIsTakenAsOne) {
    const auto zero = ProjectedVertices(640, 0, 10.0f);
    const auto one = ProjectedVertices(640, 1, 10.0f);
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(zero[i][k], one[i][k]);
        }
    }
}

TEST(ProjectedVerticesTest, EmptyViewportHasNoPositions) {
    for (const auto &v : ProjectedVertices(0, 0, 0.0f)) {
        EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]) && std::isnan(v[2]));
    }
}

// ---- probes of the rendered picture ---------------------------------------

struct Range {
    int lo, hi;
};

constexpr Range kZero = {0, 0};

struct ProbeCase {
    const char *name;
    float angle;
    int x, y;
    Range r, g, b;
};

const ProbeCase kProbeCases[] = {
    // Upright pyramid in 800 x 600: only the front face is visible.
    {"corner_bottom_left", 0.0f, 0, 0, kZero, kZero, kZero},
    {"corner_bottom_right", 0.0f, 799, 0, kZero, kZero, kZero},
    {"corner_top_left", 0.0f, 0, 599, kZero, kZero, kZero},
    {"corner_top_right", 0.0f, 799, 599, kZero, kZero, kZero},
    // The front face's centroid (0, -1/3, 2/3) carries a third of each
    // corner colour (85) and projects to (400, 254.73). Interpolating in
    // window space instead would give red 96 there.
    {"front_centroid", 0.0f, 400, 254, {82, 88}, {82, 88}, {82, 88}},
    // Just under the apex: nearly pure red.
    {"below_apex", 0.0f, 400, 415, {230, 255}, {0, 15}, {0, 15}},
    // Just above the middle of the bottom edge: green and blue in halves.
    {"bottom_edge_middle", 0.0f, 400, 156, {0, 5}, {115, 140}, {115, 140}},
    {"above_apex", 0.0f, 400, 421, kZero, kZero, kZero},
    {"below_bottom_edge", 0.0f, 400, 154, kZero, kZero, kZero},
    // Apex toward the viewer: it sits on the centre (400, 300), the base
    // corners on a square reaching 300 kF / 7 = 103.47 pixels from it, green
    // bottom-left and top-right, blue at the other two.
    {"apex_on_centre", 90.0f, 400, 300, {240, 255}, {0, 15}, {0, 15}},
    {"near_bottom_left", 90.0f, 298, 198, {0, 40}, {200, 255}, {0, 40}},
    {"near_bottom_right", 90.0f, 501, 198, {0, 40}, {0, 40}, {200, 255}},
    {"near_top_right", 90.0f, 501, 401, {0, 40}, {200, 255}, {0, 40}},
    {"near_top_left", 90.0f, 298, 401, {0, 40}, {0, 40}, {200, 255}},
    {"left_of_square", 90.0f, 295, 300, kZero, kZero, kZero},
    {"right_of_square", 90.0f, 504, 300, kZero, kZero, kZero},
    {"below_square", 90.0f, 400, 195, kZero, kZero, kZero},
    {"above_square", 90.0f, 400, 404, kZero, kZero, kZero},
};

class PictureProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(PictureProbeTest, PixelHasTheExpectedColour) {
    const ProbeCase &c = GetParam();
    const Image image = RenderReferencePyramid(800, 600, c.angle);
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    const std::uint8_t *p = image.At(c.x, c.y);
    const Range ranges[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(p[k], ranges[k].lo) << "channel " << k;
        EXPECT_LE(p[k], ranges[k].hi) << "channel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Pixels, PictureProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase> &param_info) {
                             return param_info.param.name;
                         });

// ---- extent of the drawn pixels --------------------------------------------

struct Extent {
    int firstColumn, lastColumn, firstRow, lastRow;
};

bool IsBlack(const std::uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

Extent CoveredExtent(const Image &image) {
    Extent e = {image.width, -1, image.height, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!IsBlack(image.At(x, y))) {
                e.firstColumn = std::min(e.firstColumn, x);
                e.lastColumn = std::max(e.lastColumn, x);
                e.firstRow = std::min(e.firstRow, y);
                e.lastRow = std::max(e.lastRow, y);
            }
        }
    }
    return e;
}

struct ExtentCase {
    const char *name;
    int width, height;
    float angle;
    Extent expected;
};

// Pixel i is drawn when its centre i + 0.5 is inside. Upright: the base
// corners are at x = 400 -+ 60 kF = 255.15 / 544.85 and y = 155.15. The
// silhouette narrows to the apex at y = 420.71 with half-width
// 0.545 (420.71 - y), which still exceeds half a pixel at row 419 but not at
// row 420. Apex forward: a square from 296.53 to 503.47 across and from
// 196.53 to 403.47 up.
const ExtentCase kExtentCases[] = {
    {"upright_800x600", 800, 600, 0.0f, {255, 544, 155, 419}},
    {"upright_1600x600", 1600, 600, 0.0f, {655, 944, 155, 419}},
    {"apex_forward_800x600", 800, 600, 90.0f, {297, 502, 197, 402}},
    {"apex_forward_1600x600", 1600, 600, 90.0f, {697, 902, 197, 402}},
};

class PictureExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(PictureExtentTest, DrawnPixelsSpanTheProjectedSilhouette) {
    const ExtentCase &c = GetParam();
    const Extent e = CoveredExtent(RenderReferencePyramid(c.width, c.height, c.angle));
    EXPECT_EQ(e.firstColumn, c.expected.firstColumn);
    EXPECT_EQ(e.lastColumn, c.expected.lastColumn);
    EXPECT_EQ(e.firstRow, c.expected.firstRow);
    EXPECT_EQ(e.lastRow, c.expected.lastRow);
}

INSTANTIATE_TEST_SUITE_P(Silhouettes, PictureExtentTest, ::testing::ValuesIn(kExtentCases),
                         [](const ::testing::TestParamInfo<ExtentCase> &param_info) {
                             return param_info.param.name;
                         });

TEST(ReferencePictureTest, WiderViewportShowsTheSamePixelsShiftedToItsCentre) {
    const Image narrow = RenderReferencePyramid(800, 600, 23.0f);
    const Image wide = RenderReferencePyramid(1600, 600, 23.0f);
    Image middle;
    middle.width = 800;
    middle.height = 600;
    for (int y = 0; y < 600; ++y) {
        const std::uint8_t *row = wide.At(400, y);
        middle.rgba.insert(middle.rgba.end(), row, row + 800 * 4);
    }
    const CompareResult result = CompareImages(middle, narrow, 1);
    EXPECT_EQ(result.unexplained, 0) << DescribeComparison(result);
    EXPECT_LE(result.differing, 4) << DescribeComparison(result);
    // Everything outside the middle 800 columns is background.
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 1600; ++x) {
            if (x < 400 || x >= 1200) {
                ASSERT_TRUE(IsBlack(wide.At(x, y))) << x << "," << y;
            }
        }
    }
}

struct SizeCase {
    const char *name;
    int width, height;
    int expectedWidth, expectedHeight;
    bool cornerIsBackground;  // the bottom-left pixel lies outside the pyramid
};

// A zero height becomes 1 before anything else, so 0 x 0 gives 0 x 1: no
// pixels either way.
const SizeCase kSizeCases[] = {
    {"zero_height", 800, 0, 800, 1, true},
    {"empty", 0, 0, 0, 1, false},
    {"zero_width", 0, 600, 0, 600, false},
    {"negative", -4, -3, 0, 0, false},
    {"single_pixel_on_the_pyramid", 1, 1, 1, 1, false},
    {"tall", 30, 500, 30, 500, true},
};

class PictureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizeTest, PictureHasTheViewportSizeAndAClearedBackground) {
    const SizeCase &c = GetParam();
    const Image image = RenderReferencePyramid(c.width, c.height, 45.0f);
    EXPECT_EQ(image.width, c.expectedWidth);
    EXPECT_EQ(image.height, c.expectedHeight);
    ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(c.expectedWidth * c.expectedHeight * 4));
    if (c.cornerIsBackground) {
        const std::uint8_t *p = image.At(0, 0);
        EXPECT_TRUE(IsBlack(p));
        EXPECT_EQ(p[3], 128);  // clear alpha 0.5
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase> &param_info) {
                             return param_info.param.name;
                         });

TEST(ReferencePictureTest, ZeroHeightDrawsTheSameRowAsHeightOne) {
    const Image zero = RenderReferencePyramid(800, 0, 60.0f);
    const Image one = RenderReferencePyramid(800, 1, 60.0f);
    EXPECT_EQ(zero.rgba, one.rgba);
}

// ---- cross-check against a ray caster --------------------------------------

struct V3 {
    double x, y, z;
};

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The scene rendered the other way round: for each pixel centre a ray from
// the eye is intersected with the four faces, and the nearest hit is coloured
// by its barycentric coordinates on the face itself. This is perspective
// correct by construction and shares nothing with the rasteriser.
Image RayCastPyramid(int width, int height, double angleDegrees) {
    const double a = angleDegrees * 3.14159265358979323846 / 180.0;
    auto eye = [&](V3 p) {
        return V3{p.x, std::cos(a) * p.y - std::sin(a) * p.z,
                  std::sin(a) * p.y + std::cos(a) * p.z - 6.0};
    };
    const V3 apex = eye({0, 1, 0}), fl = eye({-1, -1, 1}), fr = eye({1, -1, 1});
    const V3 br = eye({1, -1, -1}), bl = eye({-1, -1, -1});
    const V3 red = {1, 0, 0}, green = {0, 1, 0}, blue = {0, 0, 1};
    struct Face {
        V3 p[3];
        V3 c[3];
    };
    const Face faces[4] = {{{apex, fl, fr}, {red, green, blue}},
                           {{apex, fr, br}, {red, blue, green}},
                           {{apex, br, bl}, {red, green, blue}},
                           {{apex, bl, fl}, {red, blue, green}}};
    const double aspect = static_cast<double>(width) / height;

    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const V3 dir = {(2.0 * (x + 0.5) / width - 1.0) * aspect / kF,
                            (2.0 * (y + 0.5) / height - 1.0) / kF, -1.0};
            double best = 1e300;
            V3 colour = {0, 0, 0};
            for (const Face &face : faces) {
                const V3 e1 = Sub(face.p[1], face.p[0]);
                const V3 e2 = Sub(face.p[2], face.p[0]);
                const V3 pv = Cross(dir, e2);
                const double det = Dot(e1, pv);
                if (std::fabs(det) < 1e-12) {
                    continue;
                }
                const V3 tv = {-face.p[0].x, -face.p[0].y, -face.p[0].z};
                const double u = Dot(tv, pv) / det;
                const V3 qv = Cross(tv, e1);
                const double v = Dot(dir, qv) / det;
                const double t = Dot(e2, qv) / det;  // the hit's distance along -z
                // Slightly inclusive, so rounding cannot open a gap along
                // an edge two faces share; colours agree there anyway.
                const double slack = 1e-9;
                if (u < -slack || v < -slack || u + v > 1 + slack || t < 0.1 || t > 100 ||
                    t > best) {
                    continue;
                }
                best = t;
                const double w = 1 - u - v;
                colour = {w * face.c[0].x + u * face.c[1].x + v * face.c[2].x,
                          w * face.c[0].y + u * face.c[1].y + v * face.c[2].y,
                          w * face.c[0].z + u * face.c[1].z + v * face.c[2].z};
            }
            std::uint8_t *p = image.At(x, y);
            p[0] = static_cast<std::uint8_t>(std::floor(colour.x * 255 + 0.5));
            p[1] = static_cast<std::uint8_t>(std::floor(colour.y * 255 + 0.5));
            p[2] = static_cast<std::uint8_t>(std::floor(colour.z * 255 + 0.5));
            p[3] = 255;
        }
    }
    return image;
}

struct RayCase {
    int width, height;
    float angle;
};

class RayCastAgreementTest : public ::testing::TestWithParam<RayCase> {};

TEST_P(RayCastAgreementTest, RasterisedPictureMatchesRayCastPicture) {
    const RayCase &c = GetParam();
    const Image raster = RenderReferencePyramid(c.width, c.height, c.angle);
    const Image rays = RayCastPyramid(c.width, c.height, c.angle);
    // Both sample the same pixel centres, so only samples lying on an edge
    // to within rounding, or colours within rounding of a half unit, differ.
    const CompareResult result = CompareImages(raster, rays, 1);
    EXPECT_EQ(result.unexplained, 0) << DescribeComparison(result);
    EXPECT_LE(result.differing, 4) << DescribeComparison(result);
}

INSTANTIATE_TEST_SUITE_P(AnglesAndSizes, RayCastAgreementTest,
                         ::testing::Values(RayCase{800, 600, 0.0f}, RayCase{800, 600, 30.0f},
                                           RayCase{800, 600, 45.0f}, RayCase{800, 600, 90.0f},
                                           RayCase{800, 600, 135.0f}, RayCase{800, 600, 180.0f},
                                           RayCase{800, 600, 200.0f}, RayCase{800, 600, 270.0f},
                                           RayCase{800, 600, 333.0f}, RayCase{320, 240, 17.0f},
                                           RayCase{100, 300, 250.0f}, RayCase{640, 100, 300.0f}),
                         [](const ::testing::TestParamInfo<RayCase> &param_info) {
                             return std::to_string(param_info.param.width) + "x" +
                                    std::to_string(param_info.param.height) + "_at_" +
                                    std::to_string(static_cast<int>(param_info.param.angle));
                         });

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

// ---- pictures a compositor scaled ---------------------------------------------

// A picture of grey levels, given bottom row first.
Image GreyPicture(int width, int height, const std::vector<int> &levels) {
    Image image;
    image.width = width;
    image.height = height;
    for (int level : levels) {
        const auto v = static_cast<std::uint8_t>(level);
        image.rgba.insert(image.rgba.end(), {v, v, v, 255});
    }
    return image;
}

struct ScaleFact {
    const char *name;
    int frameWidth, frameHeight;
    std::vector<int> frame;  // grey levels, bottom row first
    int width, height;
    ScaleFilter filter;
    std::vector<int> shown;  // what the scaled picture holds
};

const ScaleFact kScaleFacts[] = {
    // The middle column's centre lies on the border of the two.
    {"nearest_tie_takes_the_column_before",
     2,
     1,
     {0, 200},
     3,
     1,
     ScaleFilter::Nearest,
     {0, 0, 200}},
    // Rows are counted from the top, as the compositor counts them: the tie
    // goes to the top row.
    {"nearest_tie_takes_the_row_above", 1, 2, {0, 200}, 1, 3, ScaleFilter::Nearest, {0, 200, 200}},
    // Centres at 0.25, 0.75, 1.25 and 1.75: the outer ones past the frame's
    // pixel centres take the border pixel, the inner ones a quarter and
    // three quarters of the way.
    {"bilinear_columns", 2, 1, {0, 200}, 4, 1, ScaleFilter::Bilinear, {0, 50, 150, 200}},
    {"bilinear_rows", 1, 2, {0, 200}, 1, 4, ScaleFilter::Bilinear, {0, 50, 150, 200}},
    // The weights of the two axes multiply: 160 times 1/16, 3/16 and 9/16.
    {"bilinear_weights_multiply",
     2,
     2,
     {0, 0, 0, 160},
     4,
     4,
     ScaleFilter::Bilinear,
     {0, 0, 0, 0, 0, 10, 30, 40, 0, 30, 90, 120, 0, 40, 120, 160}},
};

class ScaleImageTest : public ::testing::TestWithParam<ScaleFact> {};

TEST_P(ScaleImageTest, SamplesTheFrameAsACompositorDoes) {
    const ScaleFact &c = GetParam();
    const Image shown =
        ScaleImage(GreyPicture(c.frameWidth, c.frameHeight, c.frame), c.width, c.height, c.filter);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int want = c.shown[static_cast<std::size_t>(y * c.width + x)];
            EXPECT_EQ(shown.At(x, y)[0], want) << x << "," << y;
            EXPECT_EQ(shown.At(x, y)[3], 255) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Facts, ScaleImageTest, ::testing::ValuesIn(kScaleFacts),
                         [](const ::testing::TestParamInfo<ScaleFact> &param_info) {
                             return param_info.param.name;
                         });

TEST(ScaleImageTest, NearestTo1024ShowsTheColumnsWestonShows) {
    // Column x of an 800-wide frame holds red x % 256 and green x / 256.
    Image frame;
    frame.width = 800;
    frame.height = 1;
    for (int x = 0; x < 800; ++x) {
        frame.rgba.insert(frame.rgba.end(), {static_cast<std::uint8_t>(x % 256),
                                             static_cast<std::uint8_t>(x / 256), 0, 255});
    }
    const Image shown = ScaleImage(frame, 1024, 1, ScaleFilter::Nearest);
    ASSERT_EQ(shown.width, 1024);
    // Output column -> frame column, as read off weston's screenshots: the
    // 32 columns of each 25 repeat the 2nd, 6th, ... of them.
    const std::pair<int, int> columns[] = {{0, 0},     {1, 1},      {2, 1},     {3, 2},   {4, 3},
                                           {5, 4},     {6, 5},      {7, 5},     {31, 24}, {32, 25},
                                           {512, 400}, {1022, 798}, {1023, 799}};
    for (const auto &[x, column] : columns) {
        EXPECT_EQ(shown.At(x, 0)[0] + 256 * shown.At(x, 0)[1], column) << "output column " << x;
    }
}

TEST(ScaleImageTest, NothingToScaleGivesNothing) {
    EXPECT_TRUE(ScaleImage(Image{}, 10, 10, ScaleFilter::Nearest).rgba.empty());
    EXPECT_TRUE(ScaleImage(GreyPicture(1, 1, {7}), 0, 10, ScaleFilter::Bilinear).rgba.empty());
}

// What is wrong with the frame the compositor scales.
enum class FrameFault {
    Subpixel,          // turned a twentieth of a degree further: what a rasteriser may do
    DegreeMore,        // a degree further
    DegreeLess,        // a degree less
    FaceMissing,       // the front face not drawn (nothing is behind it at 90 degrees)
    FaceGreenAndBlue,  // the front face with its green and blue corners swapped
};

struct ScaledPictureCase {
    const char *name;
    float angle;
    FrameFault fault;
    bool matches;
};

// Recolours the pixels whose centres lie inside the triangle of projected
// vertices 0, 1 and 2 (the front face) with `recolour`.
template <class Recolour>
void RecolourFrontFace(Image *frame, float angle, Recolour recolour) {
    const std::vector<std::array<double, 3>> v =
        ProjectedVertices(frame->width, frame->height, angle);
    auto side = [&](int i, int j, double px, double py) {
        return (v[j][0] - v[i][0]) * (py - v[i][1]) - (v[j][1] - v[i][1]) * (px - v[i][0]);
    };
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double a = side(0, 1, px, py), b = side(1, 2, px, py), c = side(2, 0, px, py);
            if ((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0)) {
                recolour(frame->At(x, y));
            }
        }
    }
}

Image FaultyFrame(float angle, FrameFault fault) {
    switch (fault) {
    case FrameFault::Subpixel:
        return RenderReferencePyramid(800, 600, angle + 0.05f);
    case FrameFault::DegreeMore:
        return RenderReferencePyramid(800, 600, angle + 1.0f);
    case FrameFault::DegreeLess:
        return RenderReferencePyramid(800, 600, angle - 1.0f);
    case FrameFault::FaceMissing:
    case FrameFault::FaceGreenAndBlue:
        break;
    }
    Image frame = RenderReferencePyramid(800, 600, angle);
    RecolourFrontFace(&frame, angle, [fault](std::uint8_t *p) {
        if (fault == FrameFault::FaceMissing) {
            p[0] = p[1] = p[2] = 0;
        } else {
            std::swap(p[1], p[2]);
        }
    });
    return frame;
}

// The angles the nearest-scaled pictures of weston failed the unscaled check
// at (69, 70, 110, 111, 166: steep silhouette edges or a side face nearly
// edge-on), and some of every pose.
const ScaledPictureCase kScaledPictureCases[] = {
    {"upright_subpixel", 0.0f, FrameFault::Subpixel, true},
    {"steep_edges_69_subpixel", 69.0f, FrameFault::Subpixel, true},
    {"steep_edges_70_subpixel", 70.0f, FrameFault::Subpixel, true},
    {"steep_edges_110_subpixel", 110.0f, FrameFault::Subpixel, true},
    {"steep_edges_111_subpixel", 111.0f, FrameFault::Subpixel, true},
    {"side_nearly_edge_on_166_subpixel", 166.0f, FrameFault::Subpixel, true},
    {"open_side_250_subpixel", 250.0f, FrameFault::Subpixel, true},
    {"upright_degree_more", 0.0f, FrameFault::DegreeMore, false},
    {"steep_edges_69_degree_more", 69.0f, FrameFault::DegreeMore, false},
    {"steep_edges_70_degree_less", 70.0f, FrameFault::DegreeLess, false},
    {"steep_edges_110_degree_less", 110.0f, FrameFault::DegreeLess, false},
    {"side_nearly_edge_on_166_degree_more", 166.0f, FrameFault::DegreeMore, false},
    {"open_side_250_degree_less", 250.0f, FrameFault::DegreeLess, false},
    {"apex_forward_front_face_missing", 90.0f, FrameFault::FaceMissing, false},
    {"apex_forward_front_face_green_and_blue_swapped", 90.0f, FrameFault::FaceGreenAndBlue, false},
};

class ScaledPictureTest
    : public ::testing::TestWithParam<std::tuple<ScaleFilter, ScaledPictureCase>> {};

TEST_P(ScaledPictureTest, AFrameScaledTo1024x768MatchesOnlyAtItsAngleAndWithItsFaces) {
    const auto &[filter, c] = GetParam();
    const Image shown = ScaleImage(FaultyFrame(c.angle, c.fault), 1024, 768, filter);
    const CompareResult result = CompareScaledPyramid(shown, {800, 600, filter}, c.angle);
    EXPECT_TRUE(result.sameSize);
    EXPECT_EQ(result.total, 1024 * 768);
    EXPECT_EQ(PicturesMatch(result), c.matches) << DescribeComparison(result);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ScaledPictureTest,
    ::testing::Combine(::testing::Values(ScaleFilter::Nearest, ScaleFilter::Bilinear),
                       ::testing::ValuesIn(kScaledPictureCases)),
    [](const ::testing::TestParamInfo<ScaledPictureTest::ParamType> &param_info) {
        return std::string(std::get<0>(param_info.param) == ScaleFilter::Nearest ? "nearest_"
                                                                                 : "bilinear_") +
               std::get<1>(param_info.param).name;
    });

TEST(ScaledPictureTest, AnUnscaledPictureIsComparedAsItIs) {
    const Image frame = RenderReferencePyramid(800, 600, 45.2f);
    const CompareResult scaled = CompareScaledPyramid(frame, {800, 600, ScaleFilter::Bilinear}, 45);
    const CompareResult plain = ComparePyramid(frame, 45);
    EXPECT_EQ(scaled.differing, plain.differing);
    EXPECT_EQ(scaled.unexplained, plain.unexplained);
    EXPECT_TRUE(PicturesMatch(scaled)) << DescribeComparison(scaled);
}

TEST(ScaledPictureTest, APictureOrFrameWithoutPixelsDoesNotCompare) {
    const Image shown =
        ScaleImage(RenderReferencePyramid(800, 600, 0.0f), 1024, 768, ScaleFilter::Nearest);
    EXPECT_FALSE(CompareScaledPyramid(Image{}, {800, 600, ScaleFilter::Nearest}, 0).sameSize);
    EXPECT_FALSE(CompareScaledPyramid(shown, {0, 600, ScaleFilter::Nearest}, 0).sameSize);
    EXPECT_FALSE(PicturesMatch(CompareScaledPyramid(shown, {800, 0, ScaleFilter::Nearest}, 0)));
}

// Where the shown angle comes in the cheap ranking the picture checks are
// made in: at once or within a few, for frames as drawn, drawn at a tile's
// size and scaled as compositors scale them; and every angle comes once, so
// a picture none matches is still checked at all of them.
struct RankingCase {
    const char *name;
    int frameWidth, frameHeight;  // as drawn
    int width, height;            // as shown
    ScaleFilter filter;
};

const RankingCase kRankingCases[] = {
    {"as_drawn", 800, 600, 800, 600, ScaleFilter::Nearest},
    {"a_tile_as_drawn", 1014, 740, 1014, 740, ScaleFilter::Nearest},
    {"nearest_to_1024x768", 800, 600, 1024, 768, ScaleFilter::Nearest},
    {"bilinear_to_1024x768", 800, 600, 1024, 768, ScaleFilter::Bilinear},
    {"bilinear_to_1600x1200", 800, 600, 1600, 1200, ScaleFilter::Bilinear},
};

class AngleRankingTest : public ::testing::TestWithParam<RankingCase> {};

TEST_P(AngleRankingTest, TheShownAngleComesAmongTheFirst) {
    const RankingCase &c = GetParam();
    for (const float angle : {0.0f, 69.0f, 90.0f, 166.0f, 250.0f, 359.0f}) {
        // A driver's frame is a little off the reference: a twentieth of a
        // degree, as in the scaled checks above.
        const Image frame = RenderReferencePyramid(c.frameWidth, c.frameHeight, angle + 0.05f);
        const Image shown = ScaleImage(frame, c.width, c.height, c.filter);
        const std::vector<int> angles = AnglesNearestFirst(shown, c.frameWidth, c.frameHeight);
        const auto at = std::find(angles.begin(), angles.end(), static_cast<int>(angle));
        EXPECT_LT(at - angles.begin(), 3) << angle << " degrees";
        std::vector<int> sorted = angles;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> every(360);
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(sorted, every) << angle << " degrees: not every angle once";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, AngleRankingTest, ::testing::ValuesIn(kRankingCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(AngleRankingTest, APictureWithoutPixelsLeavesEveryAngleInOrder) {
    std::vector<int> every(360);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(AnglesNearestFirst(Image{}, 800, 600), every);
}

// ---- PNG output ---------------------------------------------------------------

std::filesystem::path ScratchDirectory(const std::string &name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("reference_scene_test_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    return dir;
}

// Reads a PNG as RGB rows, top row first.
bool ReadPngRgb(const std::string &path, int *width, int *height, std::vector<std::uint8_t> *rgb) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb->data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    *width = static_cast<int>(png.width);
    *height = static_cast<int>(png.height);
    return true;
}

Image Gradient(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.rgba.push_back(static_cast<std::uint8_t>(x * 40));
            image.rgba.push_back(static_cast<std::uint8_t>(y * 60));
            image.rgba.push_back(static_cast<std::uint8_t>(200 - x - y));
            image.rgba.push_back(static_cast<std::uint8_t>(x + y));  // not kept
        }
    }
    return image;
}

// Points PYRAMID_TEST_ARTIFACTS at a path inside a fresh scratch directory
// for the guard's lifetime, then restores the variable and removes the
// scratch directory, whatever the test did.
class ScopedArtifactDirectory {
public:
    ScopedArtifactDirectory(const std::string &scratchName, const std::string &inside)
        : scratch_(ScratchDirectory(scratchName)), path_(scratch_ / inside) {
        const char *previous = std::getenv("PYRAMID_TEST_ARTIFACTS");
        hadPrevious_ = previous != nullptr;
        previous_ = hadPrevious_ ? previous : "";
        std::filesystem::create_directories(scratch_);
        setenv("PYRAMID_TEST_ARTIFACTS", path_.string().c_str(), 1);
    }
    ~ScopedArtifactDirectory() {
        if (hadPrevious_) {
            setenv("PYRAMID_TEST_ARTIFACTS", previous_.c_str(), 1);
        } else {
            unsetenv("PYRAMID_TEST_ARTIFACTS");
        }
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
    ScopedArtifactDirectory(const ScopedArtifactDirectory &) = delete;
    ScopedArtifactDirectory &operator=(const ScopedArtifactDirectory &) = delete;

    const std::filesystem::path &scratch() const { return scratch_; }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path scratch_;
    std::filesystem::path path_;
    bool hadPrevious_ = false;
    std::string previous_;
};

TEST(WritePngTest, RoundTripKeepsColoursAndShowsTheTopRowFirst) {
    const ScopedArtifactDirectory scratch("round_trip", "unused");
    const Image image = Gradient(5, 3);
    const std::string path = (scratch.scratch() / "gradient.png").string();
    ASSERT_TRUE(WritePng(path, image));

    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ReadPngRgb(path, &width, &height, &rgb));
    ASSERT_EQ(width, 5);
    ASSERT_EQ(height, 3);
    for (int row = 0; row < 3; ++row) {
        const int y = 2 - row;  // the file's first row is the picture's top
        for (int x = 0; x < 5; ++x) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(rgb[(row * 5 + x) * 3 + k], image.At(x, y)[k])
                    << x << "," << y << " channel " << k;
            }
        }
    }
}

TEST(WritePngTest, RefusesWhatCannotBeWritten) {
    const ScopedArtifactDirectory scratch("refusals", "unused");
    const std::filesystem::path dir = scratch.scratch();
    Image malformed = Gradient(4, 4);
    malformed.rgba.pop_back();
    EXPECT_FALSE(WritePng((dir / "missing" / "x.png").string(), Gradient(2, 2)));
    EXPECT_FALSE(WritePng((dir / "empty.png").string(), RenderReferencePyramid(0, 0, 0.0f)));
    EXPECT_FALSE(WritePng((dir / "malformed.png").string(), malformed));
}

TEST(SaveForInspectionTest, WritesIntoTheArtifactDirectoryItCreates) {
    const ScopedArtifactDirectory artifacts("artifacts", "nested/deeper");
    const std::string path = SaveForInspection("Suite/case 1", Gradient(3, 2));
    EXPECT_EQ(path, (artifacts.path() / "Suite_case_1.png").string());
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ReadPngRgb(path, &width, &height, &rgb));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
}

TEST(SaveForInspectionTest, KeepsAPngSuffixAndNamesUnnamedPictures) {
    const ScopedArtifactDirectory artifacts("names", "out");
    EXPECT_EQ(SaveForInspection("frame.png", Gradient(2, 2)),
              (artifacts.path() / "frame.png").string());
    EXPECT_EQ(SaveForInspection("", Gradient(2, 2)), (artifacts.path() / "picture.png").string());
    EXPECT_TRUE(std::filesystem::exists(artifacts.path() / "frame.png"));
    EXPECT_TRUE(std::filesystem::exists(artifacts.path() / "picture.png"));
}

TEST(SaveForInspectionTest, SaysSoWhenNothingWasWritten) {
    // A file where the directory should be makes the directory impossible.
    const ScopedArtifactDirectory artifacts("unwritable", "blocker");
    {
        FILE *f = std::fopen(artifacts.path().string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(SaveForInspection("x", Gradient(2, 2)),
              (artifacts.path() / "x.png").string() + " (not written)");
    // An empty picture cannot be written either, wherever it goes.
    const ScopedArtifactDirectory writable("unwritable_empty", "out");
    EXPECT_EQ(SaveForInspection("y", Image{}),
              (writable.path() / "y.png").string() + " (not written)");
}

}  // namespace
