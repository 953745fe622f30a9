// fake_gl_test.cpp: the fake backend's offscreen OpenGL, driven through the
// native seam alone: frames rendered by Mesa reach the test at the window's
// size, follow resizes and fullscreen, and contexts and surfaces come and go
// as the seam says.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_control.h"
#include "native.h"

namespace {

namespace native = host::native;
namespace fake = host::fake;

using Rgba = std::array<std::uint8_t, 4>;

// Pixels are stored row by row, four bytes each: in a frame 64 wide, pixel (1, 2) starts at byte
// (2 * 64 + 1) * 4 = 516. The cast makes the whole product std::size_t instead of int. Nothing is
// range-checked, so x and y must lie inside the frame and rgba must be full size.
Rgba PixelAt(const fake::Frame &frame, int x, int y) {
    std::size_t at = (static_cast<std::size_t>(y) * frame.width + x) * 4;
    return {frame.rgba[at], frame.rgba[at + 1], frame.rgba[at + 2], frame.rgba[at + 3]};
}

// Empty when every pixel of the frame is `expected`; else where the first one
// differs and with what.
std::string Uniform(const fake::Frame &frame, Rgba expected) {
    // This has to come before the loops, because PixelAt indexes without checking. A 4x2 frame
    // must hold exactly 32 bytes. A 0x0 frame with no bytes passes as uniform, which is why
    // callers check width or height separately where the size matters.
    if (frame.rgba.size() != static_cast<std::size_t>(frame.width) * frame.height * 4) {
        return "frame holds " + std::to_string(frame.rgba.size()) + " bytes for " +
               std::to_string(frame.width) + "x" + std::to_string(frame.height);
    }
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            Rgba got = PixelAt(frame, x, y);
            if (got != expected) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                       std::to_string(got[2]) + "," + std::to_string(got[3]);
            }
        }
    }
    // Tests compare the result with "" through EXPECT_EQ, so a failure prints the position and
    // colour of the first wrong pixel.
    return "";
}

// Acts on whichever context is current, so OpenGLWindow or MakeGLCurrent must have run first.
// Alpha is fixed at 1, hence the 255 in the expected colours. Depth is cleared as well, which the
// depth tests need before drawing. The clear colour stays behind as context state, and the last
// test reads it back to tell a kept context from a fresh one.
void ClearTo(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Test names from the cases' own names.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &param) {
    // Works for any case struct with a `name` field. gtest needs these names to be unique within a
    // suite and made only of letters, digits and underscores.
    return param.param.name;
}

// The fake's state is reached through free functions and outlives a single test, so the fixture
// resets it on both sides of each one.
class FakeGl : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    // This runs even when an ASSERT ends the test early, so altered settings do not leak into the
    // next test. Keeping is switched off before Reset, because a Reset with it still on would hold
    // the context over for the next run.
    void TearDown() override {
        fake::KeepGLAcrossResets(false);
        fake::SetSurfaceSideLimit(4096);
        fake::Reset();
    }

    // A shown GL window with a context current on it.
    std::uint32_t OpenGLWindow(std::uint32_t id, int width, int height,
                               const native::PixelFormat &format) {
        // Setting pixelFormat is what makes this a GL window; the refusal tests leave it unset to
        // get one without GL. Only the address of `format` is passed on, and callers often pass a
        // temporary, which lives until this call returns.
        native::WindowParams params;
        params.id = id;
        params.title = "gl";
        params.className = "FakeGlTest";
        params.width = width;
        params.height = height;
        params.pixelFormat = &format;
        // EXPECT is used because ASSERT returns without a value and cannot be used in a function
        // that returns one. After a failure here the helper carries on, and the test goes on with
        // whatever context id it got.
        EXPECT_TRUE(native::CreateNativeWindow(params));
        native::ShowNativeWindow(id, true);
        std::uint32_t context = native::CreateGLContext(id);
        EXPECT_NE(context, 0u);
        EXPECT_TRUE(native::MakeGLCurrent(id, context));
        return context;
    }
};

// The channels in the cases are only 0 or 1, which become exactly 0 or 255 at any colour depth.
// The 16-bit case can therefore be compared exactly, with no rounding allowance.
struct FormatCase {
    const char *name;
    native::PixelFormat format;
    float r, g, b;
    Rgba expected;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it the struct
// would be shown as raw bytes.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class FakeGlFormats : public FakeGl, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FakeGlFormats, ClearColourReachesTheKeptFrameAtTheClientSize) {
    const FormatCase &c = GetParam();
    OpenGLWindow(7, 64, 48, c.format);
    // Frames are not kept by default, so this must precede the swap whose pixels are to be
    // examined.
    fake::KeepFrames(1);
    ClearTo(c.r, c.g, c.b);
    ASSERT_TRUE(native::SwapGLBuffers(7));

    // ASSERT, not EXPECT: calling back() on an empty list would be undefined.
    ASSERT_EQ(fake::KeptFrames().size(), 1u);
    const fake::Frame &frame = fake::KeptFrames().back();
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    EXPECT_EQ(Uniform(frame, c.expected), "");
    EXPECT_EQ(fake::FramesPresented(), 1);
}

// Between them the cases cover depths of 0, 16 and 24 bits, double and single buffering, and
// 16-bit colour. All expect the same four-byte RGBA layout in the kept frame.
INSTANTIATE_TEST_SUITE_P(
    Formats, FakeGlFormats,
    ::testing::Values(
        FormatCase{"Depth16Double", fake::PixelFormatOf(24, 16, true), 1, 0, 0, {255, 0, 0, 255}},
        FormatCase{"Depth24Double", fake::PixelFormatOf(24, 24, true), 0, 1, 0, {0, 255, 0, 255}},
        FormatCase{"Depth0Double", fake::PixelFormatOf(24, 0, true), 0, 0, 1, {0, 0, 255, 255}},
        FormatCase{
            "Depth24Single", fake::PixelFormatOf(24, 24, false), 1, 1, 0, {255, 255, 0, 255}},
        FormatCase{
            "Colour16Depth16", fake::PixelFormatOf(16, 16, true), 0, 1, 1, {0, 255, 255, 255}}),
    CaseName<FormatCase>);

struct DepthCase {
    const char *name;
    int depthBits;
    bool nearWins;  // with GL_DEPTH_TEST on, the nearer quad hides the later, farther one
};

void PrintTo(const DepthCase &c, std::ostream *os) { *os << c.name; }

class FakeGlDepth : public FakeGl, public ::testing::WithParamInterface<DepthCase> {};

// No matrix is set, so the identity defaults apply and corners at -1 and 1 cover the whole
// viewport. z maps to window depth (z + 1) / 2: -0.5 gives 0.25 and 0.5 gives 0.75, so the smaller
// z is the nearer.
void Quad(float z, float r, float g, float b) {
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, z);
    glVertex3f(1, -1, z);
    glVertex3f(1, 1, z);
    glVertex3f(-1, 1, z);
    glEnd();
}

TEST_P(FakeGlDepth, DepthBufferFollowsThePixelFormat) {
    const DepthCase &c = GetParam();
    OpenGLWindow(3, 16, 16, fake::PixelFormatOf(24, c.depthBits, true));
    // Starting from -1 means a query that writes nothing fails either check below.
    GLint depthBits = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    // OpenGL may grant more depth bits than requested, so a non-zero request is only a minimum.
    // Zero must be exact, since any depth buffer would let the near quad win.
    if (c.depthBits == 0) {
        EXPECT_EQ(depthBits, 0);
    } else {
        EXPECT_GE(depthBits, c.depthBits);
    }

    fake::KeepFrames(1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Depth is cleared to 1.0, so red passes at 0.25. Green at 0.75 then fails GL_LESS against
    // 0.25 and red stays. With no depth buffer the test has no effect, and green, drawn last,
    // covers red.
    ClearTo(0, 0, 0);
    Quad(-0.5f, 1, 0, 0);  // near, red, drawn first
    Quad(0.5f, 0, 1, 0);   // far, green, drawn last
    ASSERT_TRUE(native::SwapGLBuffers(3));

    Rgba expected = c.nearWins ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, FakeGlDepth,
                         ::testing::Values(DepthCase{"None", 0, false},
                                           DepthCase{"Bits16", 16, true},
                                           DepthCase{"Bits24", 24, true}),
                         CaseName<DepthCase>);

TEST_F(FakeGl, InjectedResizeResizesTheFrameAndKeepsTheContextCurrent) {
    OpenGLWindow(5, 64, 48, fake::PixelFormatOf(24, 16, true));
    fake::KeepFrames(1);

    // The injected event names no window, yet it must arrive carrying id 5, that of the only
    // window open.
    fake::Inject(fake::ResizeEvent(320, 200));
    native::Event event;
    ASSERT_TRUE(native::PollEvent(&event));
    EXPECT_EQ(event.type, native::EventType::Resized);
    EXPECT_EQ(event.windowId, 5u);
    EXPECT_EQ(event.width, 320);
    EXPECT_EQ(event.height, 200);

    // No MakeGLCurrent again: the resized surface must already be bound.
    glViewport(0, 0, 320, 200);
    // glClear fills the whole surface whatever the viewport is, so the uniform 320x200 frame below
    // shows that the surface itself was resized.
    ClearTo(1, 0, 0);
    ASSERT_TRUE(native::SwapGLBuffers(5));
    const fake::Frame &frame = fake::KeptFrames().back();
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(Uniform(frame, {255, 0, 0, 255}), "");

    std::vector<fake::WindowState> windows = fake::Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].width, 320);
    EXPECT_EQ(windows[0].height, 200);
}

TEST_F(FakeGl, HugeClientAreaRendersIntoAClampedSurface) {
    // The largest size X11 carries: the window takes it, the offscreen
    // surface (and the read-back) stops at 4096 a side.
    OpenGLWindow(5, 64, 48, fake::PixelFormatOf(24, 16, true));
    // One frame at 4096 x 4096 x 4 bytes already takes 64 MiB, so a larger keep count here would
    // be costly.
    fake::KeepFrames(1);
    fake::Inject(fake::ResizeEvent(65535, 65535));
    native::Event event;
    ASSERT_TRUE(native::PollEvent(&event));
    ClearTo(0, 1, 0);
    ASSERT_TRUE(native::SwapGLBuffers(5));
    const fake::Frame &frame = fake::KeptFrames().back();
    EXPECT_EQ(frame.width, 4096);
    EXPECT_EQ(frame.height, 4096);
    // The far corner is the pixel that a surface or read-back smaller than the limit would miss.
    // Uniform would have to visit all 16,777,216 pixels.
    EXPECT_EQ(PixelAt(frame, 4095, 4095), (Rgba{0, 255, 0, 255}));
    std::vector<fake::WindowState> windows = fake::Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].width, 65535);
    EXPECT_EQ(windows[0].height, 65535);
}

TEST_F(FakeGl, FullscreenRendersAtTheModeSizeAndBackAtTheWindowedSize) {
    OpenGLWindow(2, 300, 200, fake::PixelFormatOf(24, 24, true));
    fake::KeepFrames(1);

    native::DisplayMode mode{640, 480, 24};
    // A mode pointer enters fullscreen at that size and nullptr goes back to the window.
    // MakeGLCurrent is not called after either switch, so the context has to stay current through
    // both.
    ASSERT_TRUE(native::SetNativeFullscreen(2, &mode));
    ClearTo(0, 0, 1);
    ASSERT_TRUE(native::SwapGLBuffers(2));
    EXPECT_EQ(fake::KeptFrames().back().width, 640);
    EXPECT_EQ(fake::KeptFrames().back().height, 480);

    ASSERT_TRUE(native::SetNativeFullscreen(2, nullptr));
    ClearTo(0, 0, 1);
    ASSERT_TRUE(native::SwapGLBuffers(2));
    // The windowed size is not passed in again; the fake must have remembered 300x200 while it was
    // at 640x480.
    EXPECT_EQ(fake::KeptFrames().back().width, 300);
    EXPECT_EQ(fake::KeptFrames().back().height, 200);
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {0, 0, 255, 255}), "");
}

TEST_F(FakeGl, KeepsOnlyTheLastFramesOldestFirst) {
    OpenGLWindow(1, 8, 8, fake::PixelFormatOf(24, 16, true));
    fake::KeepFrames(2);
    const float colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto &colour : colours) {
        ClearTo(colour[0], colour[1], colour[2]);
        ASSERT_TRUE(native::SwapGLBuffers(1));
    }
    // The count covers dropped frames too. Of red, green and blue, red is pushed out by the limit
    // of 2, leaving green at index 0 and blue at index 1.
    EXPECT_EQ(fake::FramesPresented(), 3);
    ASSERT_EQ(fake::KeptFrames().size(), 2u);
    EXPECT_EQ(Uniform(fake::KeptFrames()[0], {0, 255, 0, 255}), "");
    EXPECT_EQ(Uniform(fake::KeptFrames()[1], {0, 0, 255, 255}), "");
}

TEST_F(FakeGl, FramesAreCountedButNotKeptByDefault) {
    OpenGLWindow(1, 8, 8, fake::PixelFormatOf(24, 16, true));
    ClearTo(1, 0, 0);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    // The second swap follows no new drawing and still counts as a frame.
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(fake::FramesPresented(), 2);
    EXPECT_TRUE(fake::KeptFrames().empty());
}

TEST_F(FakeGl, PresentHookSeesEachFrameWithItsIndex) {
    OpenGLWindow(1, 4, 2, fake::PixelFormatOf(24, 16, true));
    std::vector<int> indices;
    std::vector<int> countsSeen;
    std::vector<std::string> mismatches;
    // The hook gets pixels although KeepFrames was never called. It captures the local vectors by
    // reference, so no frame may be presented through it once the test body has ended.
    fake::SetPresentHook([&](int index, const fake::Frame &frame) {
        indices.push_back(index);
        countsSeen.push_back(fake::FramesPresented());
        Rgba expected = index == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
        mismatches.push_back(Uniform(frame, expected));
    });
    ClearTo(1, 0, 0);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    ClearTo(0, 1, 0);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(indices, (std::vector<int>{0, 1}));
    // The count has already gone up when the hook runs: index 0 sees 1 and index 1 sees 2.
    EXPECT_EQ(countsSeen, (std::vector<int>{1, 2}));
    EXPECT_EQ(mismatches, (std::vector<std::string>{"", ""}));
}

TEST_F(FakeGl, EventsHeldForFramesArriveOnceThoseFramesArePresented) {
    OpenGLWindow(4, 8, 8, fake::PixelFormatOf(24, 16, true));
    // With a count of 2, the event must stay invisible to PollEvent both before any swap and after
    // the first one.
    fake::InjectAfterFrames(2, fake::SimpleEvent(native::EventType::CloseRequest));
    native::Event event;
    EXPECT_FALSE(native::PollEvent(&event));
    ASSERT_TRUE(native::SwapGLBuffers(4));
    EXPECT_FALSE(native::PollEvent(&event));
    ASSERT_TRUE(native::SwapGLBuffers(4));
    ASSERT_TRUE(native::PollEvent(&event));
    EXPECT_EQ(event.type, native::EventType::CloseRequest);
    EXPECT_EQ(event.windowId, 4u);
}

// Each case leaves the fake with window 1 (GL, context current) and window 2
// (GL, no context made current on it), then does something that must be
// refused.
struct RefusalCase {
    // `act` receives the id of window 1's context and returns whether the final call succeeded, so
    // true means the refusal did not happen. A plain function pointer is enough because the
    // lambdas capture nothing.
    const char *name;
    bool (*act)(std::uint32_t context);
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class FakeGlRefusals : public FakeGl, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FakeGlRefusals, IsRefused) {
    std::uint32_t context = OpenGLWindow(1, 8, 8, fake::PixelFormatOf(24, 16, true));
    native::PixelFormat format = fake::PixelFormatOf(24, 16, true);
    native::WindowParams second;
    second.id = 2;
    second.width = 8;
    second.height = 8;
    second.pixelFormat = &format;
    ASSERT_TRUE(native::CreateNativeWindow(second));
    // pixelFormat is left unset, so window 3 has no GL; the "WithoutGL" cases rely on this id.
    native::WindowParams plain;
    plain.id = 3;
    plain.width = 8;
    plain.height = 8;
    ASSERT_TRUE(native::CreateNativeWindow(plain));

    EXPECT_FALSE(GetParam().act(context));
}

// The fixture rebuilds the windows for every case, so a case may delete the context or destroy
// window 1 without affecting the others. CreateGLContext reports failure as id 0, which those
// cases turn into a bool with `!= 0`.
INSTANTIATE_TEST_SUITE_P(
    Seam, FakeGlRefusals,
    ::testing::Values(
        RefusalCase{"SwapOnWindowWithoutCurrentContext",
                    [](std::uint32_t) { return native::SwapGLBuffers(2); }},
        RefusalCase{"SwapOnWindowWithoutGL",
                    [](std::uint32_t) { return native::SwapGLBuffers(3); }},
        RefusalCase{"SwapOnUnknownWindow", [](std::uint32_t) { return native::SwapGLBuffers(99); }},
        RefusalCase{"SwapAfterRelease",
                    [](std::uint32_t) {
                        // The release itself must succeed; only the swap after it is the refused
                        // call.
                        EXPECT_TRUE(native::MakeGLCurrent(0, 0));
                        return native::SwapGLBuffers(1);
                    }},
        RefusalCase{"SwapAfterDeletingTheCurrentContext",
                    [](std::uint32_t context) {
                        // Deleting the context while it is current must also leave window 1
                        // without one, with no explicit release.
                        native::DeleteGLContext(context);
                        return native::SwapGLBuffers(1);
                    }},
        RefusalCase{"MakeCurrentWithUnknownContext",
                    [](std::uint32_t context) { return native::MakeGLCurrent(1, context + 100); }},
        RefusalCase{"MakeCurrentOnWindowWithoutGL",
                    [](std::uint32_t context) { return native::MakeGLCurrent(3, context); }},
        RefusalCase{"MakeCurrentWithDeletedContext",
                    [](std::uint32_t context) {
                        native::DeleteGLContext(context);
                        return native::MakeGLCurrent(1, context);
                    }},
        RefusalCase{"ContextForWindowWithoutGL",
                    [](std::uint32_t) { return native::CreateGLContext(3) != 0; }},
        RefusalCase{"ContextForUnknownWindow",
                    [](std::uint32_t) { return native::CreateGLContext(42) != 0; }},
        RefusalCase{"SwapAfterDestroyingTheWindow",
                    [](std::uint32_t) {
                        native::DestroyNativeWindow(1);
                        return native::SwapGLBuffers(1);
                    }}),
    CaseName<RefusalCase>);

TEST_F(FakeGl, OneContextServesTwoWindowsOfTheSameFormat) {
    native::PixelFormat format = fake::PixelFormatOf(24, 16, true);
    std::uint32_t context = OpenGLWindow(1, 8, 8, format);
    native::WindowParams second;
    second.id = 2;
    second.width = 4;
    second.height = 4;
    second.pixelFormat = &format;
    ASSERT_TRUE(native::CreateNativeWindow(second));
    fake::KeepFrames(1);

    ASSERT_TRUE(native::MakeGLCurrent(2, context));
    // A context is current on one window at a time, so moving it to window 2 takes it from window
    // 1. The refused swap also must not present a frame.
    EXPECT_FALSE(native::SwapGLBuffers(1));
    ClearTo(0, 1, 0);
    ASSERT_TRUE(native::SwapGLBuffers(2));
    // Window 2 is 4 wide and window 1 is 8, so the width shows which surface was read.
    EXPECT_EQ(fake::KeptFrames().back().width, 4);
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {0, 255, 0, 255}), "");
}

TEST_F(FakeGl, ContextsAndSurfacesAreCountedAndResetClearsThem) {
    std::uint32_t first = OpenGLWindow(1, 8, 8, fake::PixelFormatOf(24, 16, true));
    std::uint32_t second = native::CreateGLContext(1);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(fake::LiveContexts(), 2);
    EXPECT_EQ(fake::LiveWindows(), 1);
    // Creating the second context must not make it current: this swap still works through the
    // first. It also presents one frame, so the zero count after Reset below is a real change.
    ASSERT_TRUE(native::SwapGLBuffers(1));

    native::DeleteGLContext(first);
    EXPECT_EQ(fake::LiveContexts(), 1);
    native::DeleteGLContext(first);  // twice: nothing more goes
    EXPECT_EQ(fake::LiveContexts(), 1);

    fake::Reset();
    EXPECT_EQ(fake::LiveContexts(), 0);
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_EQ(fake::FramesPresented(), 0);

    // The display survives the reset and still renders.
    OpenGLWindow(1, 2, 2, fake::PixelFormatOf(24, 16, true));
    fake::KeepFrames(1);
    ClearTo(1, 1, 1);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {255, 255, 255, 255}), "");
}

TEST_F(FakeGl, ShutdownClosesTheDisplayAndTheNextWindowOpensItAgain) {
    OpenGLWindow(1, 8, 8, fake::PixelFormatOf(24, 16, true));
    native::Shutdown();
    EXPECT_EQ(fake::LiveContexts(), 0);
    // Window 1 had a current context before Shutdown, so a swap that still succeeded would mean GL
    // state had survived it.
    EXPECT_FALSE(native::SwapGLBuffers(1));

    fake::Reset();
    native::Startup();
    // Reuses id 1 with another size and depth, so a leftover of the old window would show in the
    // frame's width.
    OpenGLWindow(1, 6, 4, fake::PixelFormatOf(24, 24, true));
    fake::KeepFrames(1);
    ClearTo(0, 1, 0);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(fake::KeptFrames().back().width, 6);
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {0, 255, 0, 255}), "");
}

// A program with its own pack alignment and draw buffer still gets an exact
// frame, finds its settings as it left them and no error the fake caused.
TEST_F(FakeGl, ReadBackLeavesTheProgramsGlStateAlone) {
    OpenGLWindow(1, 5, 3, fake::PixelFormatOf(24, 16, true));
    fake::KeepFrames(1);
    // The 5-pixel width matters: a row is 20 bytes, which an alignment of 8 pads to 24. A
    // read-back using the program's setting would put rows in the wrong place, whereas a width of
    // 8 gives 32 bytes and would hide it.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glDrawBuffer(GL_FRONT_AND_BACK);
    ClearTo(1, 0, 1);
    // glGetError also clears the error it returns, so an error found after the swap must come from
    // the swap and not from the calls above.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {255, 0, 255, 255}), "");
}

TEST_F(FakeGl, EmptyClientAreaRendersIntoOnePixel) {
    OpenGLWindow(1, 0, 0, fake::PixelFormatOf(24, 16, true));
    fake::KeepFrames(1);
    ClearTo(1, 0, 0);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    // The size checks are needed here, because Uniform would accept a 0x0 frame with no bytes.
    EXPECT_EQ(fake::KeptFrames().back().width, 1);
    EXPECT_EQ(fake::KeptFrames().back().height, 1);
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {255, 0, 0, 255}), "");
}

}  // namespace

// For fuzzing: small surfaces, and the context a Reset would destroy kept
// for the next run, state and all.
TEST_F(FakeGl, KeptAcrossResetsTheContextComesBackAndSurfacesStaySmall) {
    fake::KeepGLAcrossResets(true);
    // The limit applies to each side separately: 64x8 becomes 16x8, not a scaled 16x2.
    fake::SetSurfaceSideLimit(16);
    OpenGLWindow(1, 64, 8, fake::PixelFormatOf(24, 16, true));
    fake::KeepFrames(1);
    ClearTo(0, 0, 1);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(fake::KeptFrames().back().width, 16);
    EXPECT_EQ(fake::KeptFrames().back().height, 8);
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {0, 0, 255, 255}), "");

    fake::Reset();
    // A context held over for the next run does not count as live.
    EXPECT_EQ(fake::LiveContexts(), 0);
    OpenGLWindow(1, 64, 8, fake::PixelFormatOf(24, 16, true));
    // Must be read before the next ClearTo overwrites it. The first run cleared to blue, so a
    // context that was taken up again has 1.0 at index 2, while a new one starts with zeros.
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[2], 1.0f) << "a fresh context clears to black: the kept one was not taken up";
    fake::KeepFrames(1);
    ClearTo(0, 1, 0);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(Uniform(fake::KeptFrames().back(), {0, 255, 0, 255}), "");

    // Switched off before the Reset, so that this Reset destroys the context and does not hold it
    // over again.
    fake::KeepGLAcrossResets(false);
    fake::SetSurfaceSideLimit(4096);
    fake::Reset();
    OpenGLWindow(1, 64, 8, fake::PixelFormatOf(24, 16, true));
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The last clear was green, so index 1 is the channel that would still read 1.0 if the old
    // context had come back.
    EXPECT_EQ(clear[1], 0.0f) << "no longer kept: a fresh context";
    fake::KeepFrames(1);
    ClearTo(1, 0, 0);
    ASSERT_TRUE(native::SwapGLBuffers(1));
    EXPECT_EQ(fake::KeptFrames().back().width, 64) << "the limit is back at 4096";
}
