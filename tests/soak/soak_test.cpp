// soak_test.cpp: pyramid's own loop (WinMain) run for many frames on the
// fake backend. It checks that:
//   - resident memory stays flat after a warm-up;
//   - the program and the host keep the same handles, and the same number of
//     windows and contexts;
//   - the angle, started 1000 degrees short of 2^24, reaches 2^24 and stays
//     there, so the presented picture stops changing.
//
// The frame counts come from the build. The short run is a unit test; the
// million-frame one is registered only with PYRAMID_SOAK_TESTS (label soak).
// The window is resized to 64x48 at its first frame. The loop's work per
// frame is the same at any size, and llvmpipe draws 800x600 frames far too
// slowly for a million of them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "support/fixture.h"
#include "window/scene_window.h"

#ifndef PYRAMID_SOAK_FRAMES
#error "PYRAMID_SOAK_FRAMES must be defined by the build"
#endif
#ifndef PYRAMID_SOAK_WARMUP
#error "PYRAMID_SOAK_WARMUP must be defined by the build"
#endif

// AddressSanitizer keeps freed blocks in quarantine (up to 256 MB), so
// resident memory grows under it without any leak; LeakSanitizer checks
// leaks in that build instead.
#if defined(__SANITIZE_ADDRESS__)
#define PYRAMID_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PYRAMID_SOAK_ASAN 1
#endif
#endif

namespace fake = host::fake;
using testing_support::HostTest;

namespace {

constexpr int kFrames = PYRAMID_SOAK_FRAMES;
constexpr int kWarmUp = PYRAMID_SOAK_WARMUP;
static_assert(kWarmUp > 2000 && kWarmUp < kFrames, "the warm-up must pass the angle's stall");

constexpr float kTwoToTheTwentyFour = 16777216.0f;
// Frames kept before the stall. At this angle one degree is less than the
// float spacing of the angle in radians, so consecutive frames can show the
// same picture; over eight frames it must turn.
constexpr int kEarlyFrames = 8;
// Resident memory may differ by this much between warm-up and the end: page
// granularity and allocator bookkeeping, far below what one leaked byte per
// frame would add over the run.
[[maybe_unused]] constexpr long kRssSlackKiB = 1024;  // unused under AddressSanitizer

// VmRSS of this process in KiB, or -1 if /proc cannot tell.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

struct Sample {
    bool taken = false;
    int frame = 0;
    long rssKiB = 0;
    int liveWindows = 0, liveContexts = 0;
    std::size_t windowsListed = 0;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC rc = nullptr;
    float angle = 0.0f;
};

Sample Take(int frame) {
    Sample s;
    s.taken = true;
    s.frame = frame;
    s.rssKiB = ResidentKiB();
    s.liveWindows = fake::LiveWindows();
    s.liveContexts = fake::LiveContexts();
    s.windowsListed = fake::Windows().size();
    s.window = hWnd;
    s.dc = hSceneDC;
    s.rc = hSceneRC;
    s.angle = pyramidAngle;
    return s;
}

bool AnyLit(const fake::Frame &frame) {
    for (std::uint8_t byte : frame.rgba) {
        if (byte != 0 && byte != 255) return true;
    }
    return false;
}

}  // namespace

using SoakTest = HostTest;

TEST_F(SoakTest, LoopKeepsMemoryAndHandlesFlatAndTheAngleStallsAtTwoToTheTwentyFour) {
    fake::SetRecording(false);
    fake::QueueAnswer("No");
    // Each frame is one idle pass, and the host's power requests add a pass
    // every 500 polls; four polls per frame is ample.
    fake::SetPollLimit(4L * kFrames + 100000);
    pyramidAngle = kTwoToTheTwentyFour - 1000.0f;

    // Every step below is one-shot: the hook runs at many polls per frame.
    bool resized = false, keepingEarly = false, keepingLate = false, escaped = false;
    std::vector<fake::Frame> early;
    Sample warm, end;
    fake::SetPumpHook([&](int frames) {
        if (!resized && frames >= 1) {
            resized = true;
            fake::Inject(fake::ResizeEvent(64, 48));
        }
        if (!keepingEarly && frames >= 10) {
            keepingEarly = true;
            fake::KeepFrames(kEarlyFrames);
        }
        if (keepingEarly && early.empty() && frames >= 10 + kEarlyFrames) {
            early = fake::KeptFrames();
            fake::KeepFrames(0);
        }
        if (!warm.taken && frames >= kWarmUp) warm = Take(frames);
        if (!keepingLate && frames >= kFrames - 2) {
            keepingLate = true;
            fake::KeepFrames(2);
        }
        if (!escaped && frames >= kFrames) {
            escaped = true;
            end = Take(frames);
            fake::Inject(fake::KeyEvent(VK_ESCAPE, true));
        }
    });

    const int exitCode = testing_support::RunWinMain(GetModuleHandleA(nullptr));
    fake::SetPumpHook(nullptr);

    ASSERT_TRUE(warm.taken);
    ASSERT_TRUE(end.taken);
    EXPECT_EQ(exitCode, VK_ESCAPE);
    std::printf(
        "soak: %d frames; VmRSS %ld KiB at frame %d, %ld KiB at frame %d; "
        "%d window(s), %d context(s)\n",
        fake::FramesPresented(), warm.rssKiB, warm.frame, end.rssKiB, end.frame, end.liveWindows,
        end.liveContexts);
    RecordProperty("rss_warm_kib", static_cast<int>(warm.rssKiB));
    RecordProperty("rss_end_kib", static_cast<int>(end.rssKiB));

    ASSERT_GT(warm.rssKiB, 0) << "VmRSS not found in /proc/self/status";
#ifndef PYRAMID_SOAK_ASAN
    EXPECT_LE(end.rssKiB - warm.rssKiB, kRssSlackKiB)
        << "resident memory grew from " << warm.rssKiB << " KiB at frame " << warm.frame << " to "
        << end.rssKiB << " KiB at frame " << end.frame;
#endif

    // The same one window and context from warm-up to the end, under the
    // same handles.
    EXPECT_EQ(warm.liveWindows, 1);
    EXPECT_EQ(end.liveWindows, 1);
    EXPECT_EQ(warm.liveContexts, 1);
    EXPECT_EQ(end.liveContexts, 1);
    EXPECT_EQ(warm.windowsListed, 1u);
    EXPECT_EQ(end.windowsListed, 1u);
    EXPECT_NE(end.window, nullptr);
    EXPECT_EQ(end.window, warm.window);
    EXPECT_EQ(end.dc, warm.dc);
    EXPECT_EQ(end.rc, warm.rc);

    // 1000 frames after the start the angle is 2^24, and 2^24 + 1 rounds
    // back to it in single precision, so it stays.
    EXPECT_EQ(warm.angle, kTwoToTheTwentyFour);
    EXPECT_EQ(end.angle, kTwoToTheTwentyFour);

    // Before the stall the picture changes; after it two frames are the same
    // picture of the pyramid.
    ASSERT_EQ(early.size(), static_cast<std::size_t>(kEarlyFrames));
    bool changed = false;
    for (const fake::Frame &frame : early) changed = changed || frame.rgba != early[0].rgba;
    EXPECT_TRUE(changed) << "the picture did not change before the stall";
    const std::vector<fake::Frame> &late = fake::KeptFrames();
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0].width, 64);
    EXPECT_EQ(late[0].height, 48);
    EXPECT_TRUE(AnyLit(late[1])) << "the last frame shows no pyramid";
    EXPECT_EQ(late[0].rgba, late[1].rgba);

    // And the program's shutdown gives everything back.
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_EQ(fake::LiveContexts(), 0);
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_TRUE(fake::CursorVisible());
}
