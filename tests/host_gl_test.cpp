// host_gl_test.cpp: device contexts, pixel formats and WGL rendering
// contexts, over the fake backend:
//   - a window's own DC;
//   - the pixel format chosen from those offered, and set once;
//   - contexts made current, deleted, and their stale handles.
// What the contexts draw: scene_test.cpp and the end-to-end tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "host_test.h"
#include "win32/state.h"

// ---- Device contexts ----------------------------------------------------------------

TEST_F(HostTest, OwnDeviceContextIsTheSameEveryTimeAndReleasesWithOne) {
    HWND w = MakeTestWindow();
    HWND other = MakeTestWindow();
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    // The second GetDC must hand back the same handle although the first has not been released.
    EXPECT_EQ(GetDC(w), dc);
    EXPECT_NE(GetDC(other), dc);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    // ReleaseDC answers 1 for released and 0 for not. The handle is a real one but belongs to w,
    // so naming the other window must fail.
    EXPECT_EQ(ReleaseDC(other, dc), 0) << "a DC of another window";
}

// ---- Pixel formats and rendering contexts ---------------------------------------------

struct FormatCase {
    const char *name;
    std::vector<host::native::PixelFormat> offered;
    int colorBits, depthBits;
    DWORD flags;
    // Counts from 0 into offered, unlike the Win32 pixel format numbers, which start at 1.
    int expectedIndex;  // 0-based, -1 for none
};

using testing_support::PixelFormatOf;

class BestPixelFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Calls the chooser directly with a list of formats, so it needs neither a window nor the fake
// backend's state.
TEST_P(BestPixelFormatTest, PicksTheClosestFormat) {
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = GetParam().flags;
    pfd.iPixelType = PFD_TYPE_RGBA;
    // The descriptor holds its bit counts in single bytes; the rows ask for 16 or 24, which fit.
    pfd.cColorBits = static_cast<BYTE>(GetParam().colorBits);
    pfd.cDepthBits = static_cast<BYTE>(GetParam().depthBits);
    EXPECT_EQ(host::win32::BestPixelFormat(GetParam().offered, pfd), GetParam().expectedIndex);
}

constexpr DWORD kGLWindowDouble = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;

// Each row asks for a double-buffered window format. In DeeperWhenExactIsMissing, entry 1 has
// exactly the 16 depth bits asked but is single-buffered, so entry 0 wins with 24: double
// buffering outweighs a closer depth. In ClosestDepthAtLeastAsked, depths 32, 24 and 0 are offered
// for 16; 0 is too few and 24 exceeds the request by less than 32, so the answer is 1. A
// single-buffered format is still taken when it is the sole one, but one that cannot draw to a
// window is not.
INSTANTIATE_TEST_SUITE_P(
    Formats, BestPixelFormatTest,
    ::testing::Values(FormatCase{"Exact",
                                 {PixelFormatOf(24, 24, true), PixelFormatOf(16, 16, true)},
                                 16,
                                 16,
                                 kGLWindowDouble,
                                 1},
                      FormatCase{"DeeperWhenExactIsMissing",
                                 {PixelFormatOf(24, 24, true), PixelFormatOf(24, 16, false)},
                                 16,
                                 16,
                                 kGLWindowDouble,
                                 0},
                      FormatCase{"ClosestDepthAtLeastAsked",
                                 {PixelFormatOf(24, 32, true), PixelFormatOf(24, 24, true),
                                  PixelFormatOf(24, 0, true)},
                                 24,
                                 16,
                                 kGLWindowDouble,
                                 1},
                      FormatCase{"SingleBufferedOnlyWhenNothingElse",
                                 {PixelFormatOf(24, 24, false)},
                                 16,
                                 16,
                                 kGLWindowDouble,
                                 0},
                      FormatCase{"NoneDrawsToAWindow",
                                 {PixelFormatOf(24, 24, true, false)},
                                 16,
                                 16,
                                 kGLWindowDouble,
                                 -1},
                      FormatCase{"NothingOffered", {}, 16, 16, kGLWindowDouble, -1}),
    testing_support::CaseName());

TEST_F(HostTest, PixelFormatIsSetOnceAndContextsFollowWGLRules) {
    // With a single format offered, the number chosen below can only be 1, or 0 for failure.
    fake::SetPixelFormats({PixelFormatOf(24, 24, true)});
    HWND w = MakeTestWindow();
    HDC dc = GetDC(w);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = kGLWindowDouble;
    // iPixelType is left at zero, which is PFD_TYPE_RGBA.
    pfd.cColorBits = 16;
    pfd.cDepthBits = 16;
    // WGL takes a context's format from the DC, so creation has to fail until SetPixelFormat has
    // run.
    EXPECT_EQ(wglCreateContext(dc), nullptr) << "no pixel format yet";
    const int format = ChoosePixelFormat(dc, &pfd);
    ASSERT_EQ(format, 1);
    ASSERT_TRUE(SetPixelFormat(dc, format, &pfd));
    // Even the same format again is refused, and the check below shows that the first setting
    // stays in force.
    EXPECT_FALSE(SetPixelFormat(dc, format, &pfd)) << "only once per window";
    EXPECT_EQ(GetPixelFormat(dc), 1);
    PIXELFORMATDESCRIPTOR described = {};
    EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof(described), &described), 1);
    // The description gives the 24 depth bits of the offered format, not the 16 that were asked
    // for.
    EXPECT_EQ(described.cDepthBits, 24);
    EXPECT_TRUE(described.dwFlags & PFD_DOUBLEBUFFER);

    HGLRC rc = wglCreateContext(dc);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "creating does not make current";
    ASSERT_TRUE(wglMakeCurrent(dc, rc));
    EXPECT_EQ(wglGetCurrentContext(), rc);
    EXPECT_EQ(wglGetCurrentDC(), dc);
    // Passing null for both lets go of the current context without deleting it, which is why rc
    // can be made current again below.
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, rc));
    EXPECT_TRUE(wglDeleteContext(rc)) << "deleting the current context";
    // Deleting the current context must also clear it as current, or the thread would go on naming
    // a dead handle.
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_FALSE(wglDeleteContext(rc)) << "already deleted";
    EXPECT_EQ(fake::LiveContexts(), 0);

    // The next context takes the freed slot; the old handle does not name it.
    HGLRC next = wglCreateContext(dc);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, rc);
    EXPECT_FALSE(wglMakeCurrent(dc, rc)) << "a deleted context's handle";
    EXPECT_FALSE(wglDeleteContext(rc)) << "a deleted context's handle";
    EXPECT_EQ(fake::LiveContexts(), 1) << "the stale handle deleted the new context";
    // The new context must still work after both calls with the stale handle have been refused.
    EXPECT_TRUE(wglMakeCurrent(dc, next));
    EXPECT_TRUE(wglDeleteContext(next));
}
