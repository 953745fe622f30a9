// reference_scene_test.cpp: the software reference picture
// (support/reference_scene), checked against facts worked out by hand and
// against an independent ray caster:
//   - where the vertices land, for each pose and viewport;
//   - the colour of probed pixels, and the extent of the drawn ones;
//   - the picture's size for odd viewports.
// Comparing pictures: image_compare_test.cpp and scaled_compare_test.cpp.
// PNG output: png_write_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/image_compare.h"
#include "support/reference_scene.h"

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

}  // namespace
