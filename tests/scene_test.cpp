// scene_test.cpp: the picture the program presents, frame by frame, against
// a picture computed without OpenGL, as drawn and as a compositor scales it;
// the angle's growth and stall; the viewport and projection for degenerate
// sizes.
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "scene/scene.h"
#include "support/fixture.h"
#include "support/image_compare.h"
#include "support/png_write.h"
#include "support/reference_scene.h"
#include "support/scaled_compare.h"
#include "window/scene_window.h"

using host::native::EventType;
using testing_support::HostTest;

namespace fake = host::fake;

namespace {

Image ToImage(const fake::Frame &frame) {
    Image image;
    image.width = frame.width;
    image.height = frame.height;
    image.rgba = frame.rgba;
    return image;
}

// Checks a presented frame against the reference at that angle; on failure
// both pictures are saved and named in the message.
::testing::AssertionResult MatchesReference(const Image &actual, float angle,
                                            const std::string &name) {
    const CompareResult result = ComparePyramid(actual, angle);
    if (PicturesMatch(result)) {
        return ::testing::AssertionSuccess();
    }
    const Image expected = RenderReferencePyramid(actual.width, actual.height, angle);
    return ::testing::AssertionFailure()
           << name << " at " << angle << " degrees: " << DescribeComparison(result) << "; actual "
           << SaveForInspection(name + "-actual", actual) << ", expected "
           << SaveForInspection(name + "-expected", expected);
}

// The program's frame number `frame`, drawn at `frame` degrees: the program
// run from the angle before it, and ended with Escape after that one frame.
Image DrawFrame(int frame) {
    pyramidAngle = static_cast<float>(frame - 1);
    fake::QueueAnswer("No");
    Image kept;
    fake::SetPresentHook([&](int, const fake::Frame &presented) { kept = ToImage(presented); });
    fake::InjectAfterFrames(1, fake::KeyEvent(VK_ESCAPE, true));
    testing_support::RunWinMain(GetModuleHandleA(nullptr));
    fake::SetPresentHook(nullptr);
    return kept;
}

}  // namespace

using ScenePictureTest = HostTest;

TEST_F(ScenePictureTest, PresentedFramesShowThePyramidAtOneDegreePerFrame) {
    const int frames[] = {1, 30, 90, 135, 180, 250, 300, 360, 361};
    std::map<int, Image> kept;
    fake::QueueAnswer("No");
    fake::SetPresentHook([&](int index, const fake::Frame &frame) {
        for (int wanted : frames) {
            if (index + 1 == wanted) {
                kept[wanted] = ToImage(frame);
            }
        }
    });
    fake::InjectAfterFrames(361, fake::KeyEvent(VK_ESCAPE, true));
    testing_support::RunWinMain(GetModuleHandleA(nullptr));
    ASSERT_EQ(kept.size(), std::size(frames));
    for (int n : frames) {
        SCOPED_TRACE(n);
        EXPECT_EQ(kept[n].width, 800);
        EXPECT_EQ(kept[n].height, 600);
        // The n-th frame is drawn at n degrees: the increment comes first.
        EXPECT_TRUE(MatchesReference(kept[n], static_cast<float>(n), "frame-" + std::to_string(n)));
    }
}

// Frames after many turns at which llvmpipe, turning the angle into radians
// in single precision, tips a sample or two into a side face seen nearly
// edge-on (angles 17, 163, 14 and 166 in their turn).
class FarTurnedFrameTest : public HostTest, public ::testing::WithParamInterface<int> {};

TEST_P(FarTurnedFrameTest, MatchesThePyramidAtItsAngle) {
    const int frame = GetParam();
    const Image kept = DrawFrame(frame);
    ASSERT_EQ(kept.width, 800);
    EXPECT_TRUE(
        MatchesReference(kept, static_cast<float>(frame), "frame-" + std::to_string(frame)));
}

INSTANTIATE_TEST_SUITE_P(Frames, FarTurnedFrameTest,
                         ::testing::Values(2177, 2683, 3257, 4123, 4337));

TEST_F(ScenePictureTest, ComparisonTellsAFrameOneDegreeOff) {
    fake::QueueAnswer("No");
    Image frame90;
    fake::SetPresentHook([&](int index, const fake::Frame &frame) {
        if (index + 1 == 90) {
            frame90 = ToImage(frame);
        }
    });
    fake::InjectAfterFrames(90, fake::KeyEvent(VK_ESCAPE, true));
    testing_support::RunWinMain(GetModuleHandleA(nullptr));
    ASSERT_EQ(frame90.width, 800);
    const CompareResult off = ComparePyramid(frame90, 91.0f);
    EXPECT_FALSE(PicturesMatch(off)) << DescribeComparison(off);
}

// A frame as a compositor shows it on a 1024x768 output (SDL keeps the
// 800x600 buffer and has it scaled): Mesa's frame, with its own edges,
// scaled and checked against the reference drawn at 800x600. The angles are
// those at which weston's pictures failed the check made at 1024x768.
class ScaledFrameTest : public HostTest,
                        public ::testing::WithParamInterface<std::tuple<ScaleFilter, int>> {};

TEST_P(ScaledFrameTest, MatchesThePyramidAtItsAngleAndNotADegreeOff) {
    const auto [filter, frame] = GetParam();
    const Image kept = DrawFrame(frame);
    ASSERT_EQ(kept.width, 800);
    ASSERT_EQ(kept.height, 600);
    const Image shown = ScaleImage(kept, 1024, 768, filter);
    const FrameScaling scaling = {800, 600, filter};
    const std::string name = std::string(filter == ScaleFilter::Nearest ? "nearest" : "bilinear") +
                             "-frame-" + std::to_string(frame);
    const CompareResult at = CompareScaledPyramid(shown, scaling, static_cast<float>(frame));
    EXPECT_TRUE(PicturesMatch(at))
        << DescribeComparison(at) << "; shown " << SaveForInspection(name + "-shown", shown)
        << ", expected "
        << SaveForInspection(name + "-expected",
                             ScaleImage(RenderReferencePyramid(800, 600, static_cast<float>(frame)),
                                        1024, 768, filter));
    for (int off : {-1, 1}) {
        const CompareResult r =
            CompareScaledPyramid(shown, scaling, static_cast<float>(frame + off));
        EXPECT_FALSE(PicturesMatch(r)) << "at " << frame + off << ": " << DescribeComparison(r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ScaledFrameTest,
    ::testing::Combine(::testing::Values(ScaleFilter::Nearest, ScaleFilter::Bilinear),
                       ::testing::Values(69, 70, 110, 111, 166, 250)),
    [](const ::testing::TestParamInfo<ScaledFrameTest::ParamType> &param_info) {
        return std::string(std::get<0>(param_info.param) == ScaleFilter::Nearest ? "Nearest"
                                                                                 : "Bilinear") +
               std::to_string(std::get<1>(param_info.param));
    });

struct ResizeCase {
    const char *name;
    int width, height;
};

class SceneResizeTest : public HostTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(SceneResizeTest, PictureFollowsTheNewSizeAndAspect) {
    const ResizeCase &c = GetParam();
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(10, fake::ResizeEvent(c.width, c.height));
    Image after;
    fake::SetPresentHook([&](int index, const fake::Frame &frame) {
        if (index + 1 == 12) {
            after = ToImage(frame);
        }
    });
    fake::InjectAfterFrames(12, fake::KeyEvent(VK_ESCAPE, true));
    testing_support::RunWinMain(GetModuleHandleA(nullptr));
    ASSERT_EQ(after.width, c.width);
    ASSERT_EQ(after.height, c.height);
    EXPECT_TRUE(MatchesReference(after, 12.0f, std::string("resize-") + c.name));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SceneResizeTest,
                         ::testing::Values(ResizeCase{"Wide", 1000, 400},
                                           ResizeCase{"Tall", 300, 700},
                                           ResizeCase{"Small", 160, 120}),
                         testing_support::CaseName());

struct DegenerateCase {
    const char *name;
    int width, height;
    GLint viewportWidth, viewportHeight;
    double aspect;  // 0: GLU refuses it and leaves the projection as identity
};

class DegenerateSizeTest : public HostTest, public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(DegenerateSizeTest, ViewportAndProjection) {
    const DegenerateCase &c = GetParam();
    ASSERT_TRUE(OpenSceneWindow("t", 800, 600, 16, false));
    ResizeScene(c.width, c.height);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], c.viewportWidth);
    EXPECT_EQ(viewport[3], c.viewportHeight);
    GLdouble projection[16] = {};
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    if (c.aspect == 0.0) {
        EXPECT_EQ(projection[0], 1.0);
        EXPECT_EQ(projection[5], 1.0);
        EXPECT_EQ(projection[10], 1.0);
    } else {
        const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
        EXPECT_NEAR(projection[5], f, 1e-5);
        EXPECT_NEAR(projection[5] / projection[0], c.aspect, c.aspect * 1e-5);
        // Near 0.1f widened to double, far 100.
        const double zNear = static_cast<double>(0.1f), zFar = 100.0;
        EXPECT_NEAR(projection[10], -(zFar + zNear) / (zFar - zNear), 1e-6);
        EXPECT_NEAR(projection[14], -2.0 * zFar * zNear / (zFar - zNear), 1e-6);
    }
    // Drawing with such a viewport does no harm.
    EXPECT_TRUE(DrawSceneFrame());
    EXPECT_TRUE(SwapBuffers(hSceneDC));
    CloseSceneWindow();
}

INSTANTIATE_TEST_SUITE_P(Sizes, DegenerateSizeTest,
                         ::testing::Values(DegenerateCase{"ZeroHeight", 800, 0, 800, 1, 800.0},
                                           DegenerateCase{"ZeroByZero", 0, 0, 0, 1, 0.0},
                                           DegenerateCase{"ZeroWidth", 0, 600, 0, 600, 0.0},
                                           DegenerateCase{"Normal", 640, 480, 640, 480,
                                                          640.0 / 480.0}),
                         testing_support::CaseName());

TEST_F(HostTest, MinimisedWindowKeepsDrawingIntoAOneRowViewport) {
    // Minimising sends WM_SIZE 0 by 0; drawing goes on, and restoring brings
    // the full picture back.
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(5, fake::SimpleEvent(EventType::Minimized));
    fake::InjectAfterFrames(8, fake::SimpleEvent(EventType::Restored));
    Image restored;
    fake::SetPresentHook([&](int index, const fake::Frame &frame) {
        if (index + 1 == 10) {
            restored = ToImage(frame);
        }
    });
    fake::InjectAfterFrames(10, fake::KeyEvent(VK_ESCAPE, true));
    testing_support::RunWinMain(GetModuleHandleA(nullptr));
    EXPECT_EQ(fake::FramesPresented(), 10);
    EXPECT_TRUE(MatchesReference(restored, 10.0f, "restored"));
}

// ---- The angle -----------------------------------------------------------------------

class AngleTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_TRUE(OpenSceneWindow("t", 64, 48, 16, false));
    }
    void TearDown() override {
        CloseSceneWindow();
        HostTest::TearDown();
    }
};

TEST_F(AngleTest, GrowsByOneEachFrameAndIsNeverWrapped) {
    const struct {
        int frame;
        float angle;
    } checkpoints[] = {{1, 1.0f}, {360, 360.0f}, {361, 361.0f}, {1000, 1000.0f}};
    int drawn = 0;
    for (const auto &cp : checkpoints) {
        while (drawn < cp.frame) {
            ASSERT_TRUE(DrawSceneFrame());
            ++drawn;
        }
        EXPECT_EQ(pyramidAngle, cp.angle) << "after frame " << cp.frame;
    }
}

TEST_F(AngleTest, StopsTurningAtTwoToTheTwentyFour) {
    const float stall = 16777216.0f;  // 2^24
    pyramidAngle = stall - 2.0f;
    DrawSceneFrame();
    EXPECT_EQ(pyramidAngle, stall - 1.0f);
    DrawSceneFrame();
    EXPECT_EQ(pyramidAngle, stall);
    for (int i = 0; i < 10; ++i) {
        DrawSceneFrame();
    }
    EXPECT_EQ(pyramidAngle, stall) << "adding 1 in single precision no longer changes it";
}
