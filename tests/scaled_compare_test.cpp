// scaled_compare_test.cpp: pictures as a compositor scaled them
// (support/scaled_compare):
//   - the scaling, nearest and bilinear, sampled as compositors sample;
//   - a scaled frame matched only at its angle and with its faces;
//   - the order the picture checks try the angles in.
// The comparison of unscaled pictures: image_compare_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/image_compare.h"
#include "support/reference_scene.h"
#include "support/scaled_compare.h"

namespace {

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

}  // namespace
