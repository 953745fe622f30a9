// scene_window_test.cpp: opening and closing the scene window, every failure
// path of both, and the window procedure, on the fake backend.
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/scene.h"
#include "support/fixture.h"
#include "window/scene_window.h"

using host::win32::Api;
using testing_support::HostTest;

namespace fake = host::fake;

namespace {

constexpr const char *kCaption = "1er essai d'affichage";

// The sizes, modes and viewports expected below follow from these arguments: 800x600 at 16 bits
// per pixel. The return type stays BOOL so that a test can compare it with TRUE or FALSE.
BOOL OpenDefault(bool fullscreen) { return OpenSceneWindow(kCaption, 800, 600, 16, fullscreen); }

// The calls recorded after the first call of `api` (which is not included).
std::vector<Api> CallsAfter(Api api) {
    const std::vector<Api> calls = fake::SetupCalls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Only the first match counts. When wglMakeCurrent is the call that fails, the teardown
        // calls it a second time, and that second call must stay in the returned list rather than
        // start a new one.
        if (calls[i] == api) {
            // The + 1 skips the matched call itself, so a match in the last position gives an
            // empty list. The cast turns the unsigned index into a signed offset for the iterator.
            return {calls.begin() + static_cast<long>(i) + 1, calls.end()};
        }
    }
    // A call that was never made gives the same empty list as one made last. OpenFailureTest can
    // still tell that something is wrong, since the list it expects ends with MessageBoxA and so
    // is never empty.
    return {};
}

// Probes by registering the class and seeing whether that is refused. The probe makes API calls of
// its own, so the tests use it only after they have compared the recorded calls.
bool ClassRegistered() {
    // Registering again fails exactly when "OpenGL" is still registered.
    WNDCLASSA wc = {};
    // No window is ever created from this trial class, so the default procedure is enough to fill
    // the field.
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OpenGL";
    if (RegisterClassA(&wc) == 0) {
        return true;
    }
    // Takes back the trial registration. Without this the probe would leave "OpenGL" registered,
    // and a later call would answer true. The instance must be the one used above, because a class
    // is looked up by name and module together.
    UnregisterClassA("OpenGL", wc.hInstance);
    return false;
}

}  // namespace

// ---- Opening ----------------------------------------------------------------------

using OpenSceneWindowTest = HostTest;

TEST_F(OpenSceneWindowTest, WindowedOpensAnOverlappedWindowWithEverythingCurrent) {
    ASSERT_TRUE(OpenDefault(false));
    EXPECT_NE(hAppInstance, nullptr);
    EXPECT_NE(hWnd, nullptr);
    EXPECT_NE(hSceneDC, nullptr);
    EXPECT_NE(hSceneRC, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), hSceneRC);
    EXPECT_FALSE(fullscreenMode);
    // An ASSERT, since the next line indexes the list and would read past its end if no window had
    // been opened.
    ASSERT_EQ(fake::Windows().size(), 1u);
    const fake::WindowState w = fake::Windows()[0];
    EXPECT_EQ(w.title, kCaption);
    EXPECT_EQ(w.className, "OpenGL");
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_TRUE(w.decorated);
    EXPECT_TRUE(w.shown);
    EXPECT_FALSE(w.fullscreen);
    EXPECT_TRUE(w.hasGL);
    EXPECT_TRUE(w.hasIcon);
    EXPECT_TRUE(fake::CursorVisible());
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_TRUE(fake::Boxes().empty());

    // The viewport and the depth test are state of the current context, so they have to be read
    // before CloseSceneWindow releases it.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // The whole sequence is compared, because each step needs the one before: the class before the
    // window, the window before its DC, a pixel format on the DC before a context, and a context
    // before it can be made current. The window is shown only once all of that has worked.
    const std::vector<Api> expected = {Api::GetModuleHandleA,
                                       Api::LoadIconA,
                                       Api::LoadCursorA,
                                       Api::RegisterClassA,
                                       Api::AdjustWindowRectEx,
                                       Api::CreateWindowExA,
                                       Api::GetDC,
                                       Api::ChoosePixelFormat,
                                       Api::SetPixelFormat,
                                       Api::wglCreateContext,
                                       Api::wglMakeCurrent,
                                       Api::ShowWindow,
                                       Api::SetForegroundWindow,
                                       Api::SetFocus};
    EXPECT_EQ(fake::SetupCalls(), expected);

    // Closing is part of the test: the window, the context and the class taken by the open must
    // all be gone, with no message box on the way.
    CloseSceneWindow();
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_EQ(fake::LiveContexts(), 0);
    EXPECT_FALSE(ClassRegistered());
    EXPECT_TRUE(fake::Boxes().empty());
}

TEST_F(OpenSceneWindowTest, FullscreenSwitchesTheModeHidesTheCursorAndCoversTheScreen) {
    // The fullscreen open has to change three things together: the display mode, the window (no
    // decoration, placed at 0,0) and the cursor. The checks after the close show that the mode and
    // the cursor are put back.
    ASSERT_TRUE(OpenDefault(true));
    EXPECT_TRUE(fullscreenMode);
    ASSERT_NE(fake::CurrentMode(), nullptr);
    EXPECT_EQ(fake::CurrentMode()->width, 800);
    EXPECT_EQ(fake::CurrentMode()->height, 600);
    ASSERT_EQ(fake::Windows().size(), 1u);
    const fake::WindowState w = fake::Windows()[0];
    EXPECT_TRUE(w.fullscreen);
    EXPECT_FALSE(w.decorated);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_FALSE(fake::CursorVisible());

    CloseSceneWindow();
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_TRUE(fake::CursorVisible());
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_TRUE(fake::Boxes().empty());
}

TEST_F(OpenSceneWindowTest, AsksForSixteenBitColourAndDepthDoubleBuffered) {
    // Only the fourth format is exactly 16-bit colour, 16-bit depth, double
    // buffered; each other one differs from it in one respect.
    fake::SetPixelFormats({testing_support::PixelFormatOf(24, 16, true),
                           testing_support::PixelFormatOf(16, 16, false),
                           testing_support::PixelFormatOf(16, 24, true),
                           testing_support::PixelFormatOf(16, 16, true),
                           testing_support::PixelFormatOf(16, 32, true)});
    ASSERT_TRUE(OpenDefault(false));
    // Format numbers start at 1, so the entry at index 3 of the list above is format 4.
    EXPECT_EQ(GetPixelFormat(hSceneDC), 4);
    CloseSceneWindow();
}

TEST_F(OpenSceneWindowTest, AsksForTheModeAtSixteenBitsPerPixel) {
    // A display that can change its depth takes the request only at the
    // depth asked for; the 24-bit entry comes first, for a request that
    // named no depth.
    host::native::DisplayInfo d =
        testing_support::DisplayWithModes({{800, 600, 24}, {800, 600, 16}});
    // Must be set before SetDisplay receives the description. With a fixed depth the request would
    // not have to tell the two entries apart.
    d.depthFixed = false;
    fake::SetDisplay(d);
    ASSERT_TRUE(OpenDefault(true));
    ASSERT_NE(fake::CurrentMode(), nullptr);
    EXPECT_EQ(fake::CurrentMode()->width, 800);
    EXPECT_EQ(fake::CurrentMode()->height, 600);
    // The check that decides: both entries are 800x600, so width and height would pass with either
    // of them, and only the depth shows which one was taken.
    EXPECT_EQ(fake::CurrentMode()->bitsPerPixel, 16);
    CloseSceneWindow();
}

// One row for each call that can fail while opening. The teardown field holds only the release
// calls; the test itself adds the mode restore for fullscreen rows and the final message box, so a
// windowed row and its fullscreen twin carry the same list.
struct OpenFailure {
    const char *name;
    bool fullscreen;
    Api failing;
    const char *message;
    std::vector<Api> teardown;  // after the failing call, before the box
};

class OpenFailureTest : public HostTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, UndoesWhatWasTakenThenReports) {
    const OpenFailure &c = GetParam();
    // Armed for one call only. In the MakeCurrent rows the teardown calls wglMakeCurrent again,
    // and that call has to succeed, or a second box would appear and break the count below.
    fake::FailNext(c.failing);
    EXPECT_FALSE(OpenDefault(c.fullscreen));

    std::vector<Api> expected;
    // The class is registered before the display mode is switched, so a failed registration has no
    // mode to restore. For later failures the restore comes first: FullscreenGetDC expects
    // ChangeDisplaySettingsA, ShowCursor, DestroyWindow, UnregisterClassA, then MessageBoxA.
    if (c.fullscreen && c.failing != Api::RegisterClassA) {
        expected = {Api::ChangeDisplaySettingsA, Api::ShowCursor};
    }
    expected.insert(expected.end(), c.teardown.begin(), c.teardown.end());
    // The box comes last, so the user reads the message with the desktop mode and the cursor
    // already back.
    expected.push_back(Api::MessageBoxA);
    EXPECT_EQ(CallsAfter(c.failing), expected);

    // Exactly one box also shows that the teardown skipped what was never acquired without
    // complaint; a failed release would add a "SHUTDOWN ERROR" box.
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, c.message);
    EXPECT_EQ(fake::Boxes()[0].caption, "ERROR");
    EXPECT_EQ(fake::Boxes()[0].style, static_cast<std::uint32_t>(MB_OK | MB_ICONWARNING));

    // From here on the state must be as it was before the open, whichever step failed, so that
    // nothing stands in the way of another attempt.
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_EQ(fake::LiveContexts(), 0);
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_TRUE(fake::CursorVisible());
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(hSceneRC, nullptr);
    EXPECT_FALSE(ClassRegistered());
    EXPECT_EQ(testing_support::WatchedWindows().Unfinished(), "");
}

// Teardown for a failure after GetDC but before a context exists, hence no wgl call in it. The
// order is the reverse of acquisition: the DC goes before its window, and the window before its
// class.
const std::vector<Api> kAfterDC = {Api::ReleaseDC, Api::DestroyWindow, Api::UnregisterClassA};

// The later the failing step, the longer the teardown: none after RegisterClass, one call after
// CreateWindow, two after GetDC, three once there is a DC. In the MakeCurrent rows the context
// already exists, so it is also made not current and then deleted.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailureTest,
    ::testing::ValuesIn(std::vector<OpenFailure>{
        {"RegisterClass", false, Api::RegisterClassA, "Failed To Register The Window Class.", {}},
        {"CreateWindow",
         false,
         Api::CreateWindowExA,
         "Window Creation Error.",
         {Api::UnregisterClassA}},
        {"GetDC",
         false,
         Api::GetDC,
         "Can't Create A GL Device Context.",
         {Api::DestroyWindow, Api::UnregisterClassA}},
        {"ChoosePixelFormat", false, Api::ChoosePixelFormat, "Can't Find A Suitable PixelFormat.",
         kAfterDC},
        {"SetPixelFormat", false, Api::SetPixelFormat, "Can't Set The PixelFormat.", kAfterDC},
        {"CreateContext", false, Api::wglCreateContext, "Can't Create A GL Rendering Context.",
         kAfterDC},
        {"MakeCurrent",
         false,
         Api::wglMakeCurrent,
         "Can't Activate The GL Rendering Context.",
         {Api::wglMakeCurrent, Api::wglDeleteContext, Api::ReleaseDC, Api::DestroyWindow,
          Api::UnregisterClassA}},
        {"FullscreenRegisterClass",
         true,
         Api::RegisterClassA,
         "Failed To Register The Window Class.",
         {}},
        {"FullscreenCreateWindow",
         true,
         Api::CreateWindowExA,
         "Window Creation Error.",
         {Api::UnregisterClassA}},
        {"FullscreenGetDC",
         true,
         Api::GetDC,
         "Can't Create A GL Device Context.",
         {Api::DestroyWindow, Api::UnregisterClassA}},
        {"FullscreenChoosePixelFormat", true, Api::ChoosePixelFormat,
         "Can't Find A Suitable PixelFormat.", kAfterDC},
        {"FullscreenSetPixelFormat", true, Api::SetPixelFormat, "Can't Set The PixelFormat.",
         kAfterDC},
        {"FullscreenCreateContext", true, Api::wglCreateContext,
         "Can't Create A GL Rendering Context.", kAfterDC},
        {"FullscreenMakeCurrent",
         true,
         Api::wglMakeCurrent,
         "Can't Activate The GL Rendering Context.",
         {Api::wglMakeCurrent, Api::wglDeleteContext, Api::ReleaseDC, Api::DestroyWindow,
          Api::UnregisterClassA}},
    }),
    testing_support::CaseName());

TEST_F(OpenSceneWindowTest, NoWindowCapableFormatFailsLikeAFailedChoice) {
    host::native::PixelFormat bitmapOnly;
    bitmapOnly.drawToWindow = false;
    // No call is made to fail here. The choice finds nothing by itself, because the only format on
    // offer cannot draw to a window, and the user must see the same message as when the call
    // fails.
    fake::SetPixelFormats({bitmapOnly});
    EXPECT_FALSE(OpenDefault(false));
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, "Can't Find A Suitable PixelFormat.");
    EXPECT_EQ(fake::LiveWindows(), 0);
}

struct Fallback {
    const char *name;
    bool modeAvailable;  // false: the display lacks 800x600; true: the call itself fails
    const char *answer;
    // What OpenSceneWindow must return; it also selects which half of the test's checks applies.
    BOOL result;
};

class FullscreenFallbackTest : public HostTest, public ::testing::WithParamInterface<Fallback> {};

TEST_P(FullscreenFallbackTest, AsksThenGoesWindowedOrGivesUp) {
    const Fallback &c = GetParam();
    // Two ways to the same question: the call is made to fail on a display that has the mode, or
    // the display offers only 1024x768 and refuses 800x600 by itself.
    if (c.modeAvailable) {
        fake::FailNext(Api::ChangeDisplaySettingsA);
    } else {
        fake::SetDisplay(testing_support::DisplayWithModes({{1024, 768, 24}}));
    }
    // Queued before the open, because the question is asked and answered inside that call.
    fake::QueueAnswer(c.answer);
    EXPECT_EQ(OpenDefault(true), c.result);

    // At least one, since giving up brings a second box. Each branch below checks the exact count.
    ASSERT_GE(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text,
              "The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use Windowed "
              "Mode Instead?");
    EXPECT_EQ(fake::Boxes()[0].caption, "Kelu GL");
    EXPECT_EQ(fake::Boxes()[0].style, static_cast<std::uint32_t>(MB_YESNO | MB_ICONWARNING));
    // Holds for both answers: a mode that was not obtained must leave no switch behind and must
    // not have hidden the cursor.
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_EQ(fake::ModeSwitches(), 0);
    EXPECT_TRUE(fake::CursorVisible());

    if (c.result) {
        ASSERT_EQ(fake::Boxes().size(), 1u);
        // The flag must be cleared when falling back, because CloseSceneWindow restores the
        // display mode when it is set. The calls checked below depend on it.
        EXPECT_FALSE(fullscreenMode);
        ASSERT_EQ(fake::Windows().size(), 1u);
        EXPECT_TRUE(fake::Windows()[0].decorated);
        // Drops the calls of the open, which include the refused ChangeDisplaySettingsA. The loop
        // would otherwise find that one and blame the teardown.
        fake::ClearCalls();
        CloseSceneWindow();
        for (Api api : fake::SetupCalls()) {
            EXPECT_NE(api, Api::ChangeDisplaySettingsA) << "teardown must not touch the mode";
        }
    } else {
        ASSERT_EQ(fake::Boxes().size(), 2u);
        EXPECT_EQ(fake::Boxes()[1].text, "Program Will Now Close.");
        EXPECT_EQ(fake::Boxes()[1].caption, "ERROR");
        EXPECT_EQ(fake::Boxes()[1].style, static_cast<std::uint32_t>(MB_OK | MB_ICONERROR));
        EXPECT_EQ(fake::LiveWindows(), 0);
        EXPECT_TRUE(ClassRegistered()) << "no teardown runs on this path";
    }
}

// Escape and kNoDialog are expected to end the program just as "No" does; among these rows only
// "Yes" leads to a window.
INSTANTIATE_TEST_SUITE_P(Answers, FullscreenFallbackTest,
                         ::testing::Values(Fallback{"RefusedYes", false, "Yes", TRUE},
                                           Fallback{"RefusedNo", false, "No", FALSE},
                                           Fallback{"FailedYes", true, "Yes", TRUE},
                                           Fallback{"FailedEscape", true, fake::kEscape, FALSE},
                                           Fallback{"NoDialog", false, fake::kNoDialog, FALSE}),
                         testing_support::CaseName());

// ---- Closing ---------------------------------------------------------------------------

struct CloseFailure {
    const char *name;
    bool fullscreen;
    Api failing;  // Api::Count: nothing fails
    // Texts of the boxes expected, in order. Empty when nothing fails, and also for
    // FullscreenRestoreMode, where the failure is not reported.
    std::vector<std::string> messages;
};

class CloseFailureTest : public HostTest, public ::testing::WithParamInterface<CloseFailure> {};

TEST_P(CloseFailureTest, ReportsEachFailedReleaseAndGoesOn) {
    const CloseFailure &c = GetParam();
    ASSERT_TRUE(OpenDefault(c.fullscreen));
    fake::ClearCalls();
    // Armed only after the open has succeeded, since opening also calls wglMakeCurrent and
    // ChangeDisplaySettingsA and would use up the failure. Api::Count stands for no call and is
    // not passed on.
    if (c.failing != Api::Count) {
        fake::FailNext(c.failing);
    }
    CloseSceneWindow();

    // Boxes are left out so that one list of releases serves every row, whatever it reports. Their
    // number, order and texts are checked separately below.
    std::vector<Api> releases;
    for (Api api : fake::SetupCalls()) {
        if (api != Api::MessageBoxA) {
            releases.push_back(api);
        }
    }
    std::vector<Api> expected;
    // The display mode and the cursor come back before anything is released, and only if the
    // window was fullscreen.
    if (c.fullscreen) {
        expected = {Api::ChangeDisplaySettingsA, Api::ShowCursor};
    }
    for (Api api : {Api::wglMakeCurrent, Api::wglDeleteContext, Api::ReleaseDC, Api::DestroyWindow,
                    Api::UnregisterClassA}) {
        expected.push_back(api);
    }
    EXPECT_EQ(releases, expected) << "every step runs";

    ASSERT_EQ(fake::Boxes().size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        EXPECT_EQ(fake::Boxes()[i].text, c.messages[i]);
        EXPECT_EQ(fake::Boxes()[i].caption, "SHUTDOWN ERROR");
        EXPECT_EQ(fake::Boxes()[i].style, static_cast<std::uint32_t>(MB_OK | MB_ICONINFORMATION));
    }
    // The handle is cleared even when wglDeleteContext failed, so a second close would not try to
    // release the same context again.
    EXPECT_EQ(hSceneRC, nullptr);
    // A context whose deletion failed is still there; nothing else is.
    EXPECT_EQ(fake::LiveContexts(), c.failing == Api::wglDeleteContext ? 1 : 0);
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_TRUE(fake::CursorVisible());
    // The window ends as Win32 ends one, unless its destroy failed.
    const std::string unfinished = testing_support::WatchedWindows().Unfinished();
    // Compares two conditions: the report is empty in every row except DestroyWindow, where it
    // must name something.
    EXPECT_EQ(unfinished.empty(), c.failing != Api::DestroyWindow) << unfinished;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CloseFailureTest,
    ::testing::ValuesIn(std::vector<CloseFailure>{
        {"Nothing", false, Api::Count, {}},
        {"FullscreenNothing", true, Api::Count, {}},
        {"MakeCurrent", false, Api::wglMakeCurrent, {"Release Of DC And RC Failed."}},
        {"DeleteContext", false, Api::wglDeleteContext, {"Release Rendering Context Failed."}},
        {"ReleaseDC", false, Api::ReleaseDC, {"Release Device Context Failed."}},
        // The window outlives the failed destroy, so its class cannot go either.
        {"DestroyWindow",
         false,
         Api::DestroyWindow,
         {"Could Not Release hWnd.", "Could Not Unregister Class."}},
        {"UnregisterClass", false, Api::UnregisterClassA, {"Could Not Unregister Class."}},
        {"FullscreenRestoreMode", true, Api::ChangeDisplaySettingsA, {}},
        {"FullscreenReleaseDC", true, Api::ReleaseDC, {"Release Device Context Failed."}},
    }),
    testing_support::CaseName());

TEST_F(HostTest, CloseWithNothingOpenStillRestoresTheModeAndUnregisters) {
    // Set by hand with no window open. The steps for the context, the DC and the window are
    // skipped, while restoring the mode depends on this flag alone. Unregistering is always tried
    // and fails here, as no class was registered, which explains the one box.
    fullscreenMode = TRUE;
    CloseSceneWindow();
    EXPECT_EQ(fake::SetupCalls(), (std::vector<Api>{Api::ChangeDisplaySettingsA, Api::ShowCursor,
                                                    Api::UnregisterClassA, Api::MessageBoxA}));
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, "Could Not Unregister Class.");
}

// ---- The window procedure ----------------------------------------------------------------

struct ProcCase {
    const char *name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    bool windowActiveAfter;  // starting from TRUE
    int keyIndex;            // entry of keyDown to check, -1 for none
    // State of that entry after the message. The test first sets the entry to the opposite, so a
    // message that changes nothing cannot pass.
    bool keyAfter;
    bool defaultCalled;
    bool quitPosted;
};

class SceneWindowProcTest : public HostTest, public ::testing::WithParamInterface<ProcCase> {};

TEST_P(SceneWindowProcTest, TurnsTheMessageIntoWindowState) {
    const ProcCase &c = GetParam();
    ASSERT_TRUE(OpenDefault(false));
    MSG drain;
    // Empties the queue of what the open left there, without dispatching it, so that a WM_QUIT
    // found later can only come from the message under test.
    while (PeekMessageA(&drain, nullptr, 0, 0, PM_REMOVE)) {
    }
    windowActive = TRUE;
    if (c.keyIndex >= 0) {
        // KeyUp therefore starts with 'A' held down, and KeyDown starts with it released.
        keyDown[c.keyIndex] = !c.keyAfter;
    }
    // Opening a window already sends messages such as WM_NCCREATE, which the procedure hands to
    // DefWindowProcA. Those calls must not count for this case.
    fake::ClearCalls();

    // Called directly rather than through the queue, so that the returned value can be checked.
    EXPECT_EQ(SceneWindowProc(hWnd, c.message, c.wParam, c.lParam), c.result);
    EXPECT_EQ(windowActive, c.windowActiveAfter);
    if (c.keyIndex >= 0) {
        EXPECT_EQ(keyDown[c.keyIndex], c.keyAfter);
    } else {
        // Rows without a key must leave the whole table released. This catches an out-of-range
        // code being cut to eight bits instead of ignored: 256 would set entry 0, and 300 would
        // touch entry 44.
        for (int i = 0; i < 256; ++i) {
            ASSERT_FALSE(keyDown[i]) << i;
        }
    }
    bool defaultCalled = false;
    for (Api api : fake::Calls()) {
        defaultCalled = defaultCalled || api == Api::DefWindowProcA;
    }
    EXPECT_EQ(defaultCalled, c.defaultCalled);
    EXPECT_TRUE(IsWindow(hWnd)) << "no message destroys the window here";

    MSG msg;
    // Both ends of the filter are WM_QUIT, so other messages are passed over. PM_REMOVE takes the
    // quit out of the queue, so it does not linger after this case.
    const BOOL quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(quit != FALSE, c.quitPosted);
    if (quit) {
        EXPECT_EQ(msg.wParam, 0u);
    }
    CloseSceneWindow();
}

// For WM_ACTIVATE only the high word, the minimised flag, counts: losing the focus with 0 there
// keeps windowActive true. System commands are compared whole, so SC_SCREENSAVE | 1 goes to the
// default procedure. SC_CLOSE goes there too, which answers with WM_CLOSE, and that posts the
// quit; so this row expects both. WM_NCCREATE must return TRUE, or no window could be created.
INSTANTIATE_TEST_SUITE_P(
    Messages, SceneWindowProcTest,
    ::testing::ValuesIn(std::vector<ProcCase>{
        {"ActivateActive", WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0, 0, true, -1, false, false,
         false},
        {"DeactivateNotMinimised", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0, 0, true, -1, false,
         false, false},
        {"ActivateMinimised", WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0, 0, false, -1, false, false,
         false},
        {"DeactivateMinimised", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0, 0, false, -1, false,
         false, false},
        {"ScreenSaveSwallowed", WM_SYSCOMMAND, SC_SCREENSAVE, 0, 0, true, -1, false, false, false},
        {"MonitorPowerSwallowed", WM_SYSCOMMAND, SC_MONITORPOWER, 2, 0, true, -1, false, false,
         false},
        {"ScreenSaveWithLowBitsIsNotSwallowed", WM_SYSCOMMAND, SC_SCREENSAVE | 1, 0, 0, true, -1,
         false, true, false},
        {"SysCloseBecomesQuit", WM_SYSCOMMAND, SC_CLOSE, 0, 0, true, -1, false, true, true},
        {"ClosePostsQuit", WM_CLOSE, 0, 0, 0, true, -1, false, false, true},
        {"KeyDown", WM_KEYDOWN, 'A', 0x001E0001, 0, true, 'A', true, false, false},
        {"KeyDownEscape", WM_KEYDOWN, VK_ESCAPE, 0x00010001, 0, true, VK_ESCAPE, true, false,
         false},
        {"KeyDownLast", WM_KEYDOWN, 255, 0, 0, true, 255, true, false, false},
        {"KeyUp", WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u), 0, true, 'A', false, false,
         false},
        {"KeyDown256Ignored", WM_KEYDOWN, 256, 0, 0, true, -1, false, false, false},
        {"KeyDownHugeIgnored", WM_KEYDOWN, ~WPARAM{0}, 0, 0, true, -1, false, false, false},
        {"KeyUp300Ignored", WM_KEYUP, 300, 0, 0, true, -1, false, false, false},
        {"Size", WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480), 0, true, -1, false, false, false},
        {"Other", WM_USER, 1, 2, 0, true, -1, false, true, false},
        {"NcCreate", WM_NCCREATE, 0, 0, TRUE, true, -1, false, true, false},
    }),
    testing_support::CaseName());

struct SizeCase {
    const char *name;
    // WORD, because WM_SIZE carries each dimension in 16 bits of lParam.
    WORD width, height;
    GLint viewportWidth, viewportHeight;
};

class SceneWindowSizeTest : public HostTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SceneWindowSizeTest, SizeMessageSetsTheViewport) {
    ASSERT_TRUE(OpenDefault(false));
    // Only the message is delivered; the window itself keeps its size. A changed viewport thus
    // comes from the procedure handling WM_SIZE and not from a real resize.
    SceneWindowProc(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(GetParam().width, GetParam().height));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], GetParam().viewportWidth);
    EXPECT_EQ(viewport[3], GetParam().viewportHeight);
    CloseSceneWindow();
}

// A height of 0 is raised to 1, since the height divides the width in the aspect ratio; 300 by 0
// gives a 300 by 1 viewport. A width of 0 is harmless there and stays 0.
INSTANTIATE_TEST_SUITE_P(Sizes, SceneWindowSizeTest,
                         ::testing::Values(SizeCase{"Smaller", 640, 480, 640, 480},
                                           SizeCase{"ZeroHeight", 300, 0, 300, 1},
                                           SizeCase{"Nothing", 0, 0, 0, 1}),
                         testing_support::CaseName());
