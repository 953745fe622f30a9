// host_window_test.cpp: window objects, over the fake backend:
//   - creation, its abort, showing, destruction and stale handles;
//   - frame metrics, and what the native window is told;
//   - each way a window ends, and the windows left at process end;
//   - DefWindowProcA's default actions;
//   - the class registry and the stock icon and cursor.
// Native events: host_input_test.cpp. Device contexts: host_gl_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host_test.h"
#include "win32/state.h"

// ---- Window life ----------------------------------------------------------------

using WindowLifeTest = HostTest;

TEST_F(WindowLifeTest, CreationSendsNcCreateThenCreateAndLeavesTheWindowHidden) {
    HWND w = MakeTestWindow();
    EXPECT_EQ(ReceivedIds(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_FALSE(IsWindowVisible(w));
    RECT client;
    ASSERT_TRUE(GetClientRect(w, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

struct AbortCase {
    const char *name;
    UINT message;
    LRESULT result;
    std::vector<UINT> expected;
};

class CreationAbortTest : public HostTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(CreationAbortTest, AbortsCreation) {
    ProcOverrides()[GetParam().message] = GetParam().result;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = testing_support::RecordingProc;
    wc.lpszClassName = "Abort";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "Abort", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(ReceivedIds(), GetParam().expected);
    EXPECT_EQ(testing_support::WatchedWindows().Unfinished(), "");
    // No window of the class is left behind, so it can be unregistered.
    EXPECT_TRUE(UnregisterClassA("Abort", nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CreationAbortTest,
    ::testing::Values(AbortCase{"NcCreateFalse", WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
                      AbortCase{"CreateMinusOne",
                                WM_CREATE,
                                -1,
                                {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}}),
    testing_support::CaseName());

TEST_F(WindowLifeTest, ShowSendsShowActivateFocusSizeAndMove) {
    HWND w = MakeTestWindow();
    ReceivedMessages().clear();
    EXPECT_FALSE(ShowWindow(w, SW_SHOW));  // it was hidden
    EXPECT_EQ(ReceivedIds(),
              (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS, WM_SIZE, WM_MOVE}));
    const auto &r = ReceivedMessages();
    EXPECT_EQ(r[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(LOWORD(r[1].wParam), WA_ACTIVE);
    EXPECT_EQ(HIWORD(r[1].wParam), 0);
    EXPECT_EQ(r[3].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(r[3].lParam), 640);
    EXPECT_EQ(HIWORD(r[3].lParam), 480);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetFocus(), w);
    ASSERT_EQ(fake::Windows().size(), 1u);
    EXPECT_TRUE(fake::Windows()[0].shown);
    // Showing again sends nothing new.
    ReceivedMessages().clear();
    EXPECT_TRUE(ShowWindow(w, SW_SHOW));
    EXPECT_TRUE(ReceivedMessages().empty());
}

TEST_F(WindowLifeTest, DestroySendsDestroyThenNcDestroyAndDropsQueuedMessages) {
    HWND w = MakeTestWindow();
    HWND other = MakeTestWindow();
    PostMessageA(w, WM_USER, 1, 0);
    PostMessageA(other, WM_USER, 2, 0);
    ReceivedMessages().clear();
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_EQ(ReceivedIds(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    const std::vector<MSG> taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, other);
    // The handle is stale now, and stays refused.
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_EQ(GetDC(w), nullptr);
}

// A destroyed window's handle stays refused once its slot holds a new window,
// and does not reach that window.
TEST_F(WindowLifeTest, HandleOfAWindowWhoseSlotWasReusedNamesNothing) {
    HWND old = MakeTestWindow();
    ASSERT_TRUE(DestroyWindow(old));
    HWND next = MakeTestWindow();
    ASSERT_NE(next, nullptr);
    // An HWND's low 16 bits are its slot: the new window must have taken the
    // freed one, or the old handle is not put to the test.
    const auto slotOf = [](HWND h) { return reinterpret_cast<std::uintptr_t>(h) & 0xFFFF; };
    ASSERT_EQ(slotOf(next), slotOf(old));
    EXPECT_NE(next, old);
    ReceivedMessages().clear();
    EXPECT_FALSE(IsWindow(old));
    EXPECT_FALSE(PostMessageA(old, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(old));
    EXPECT_TRUE(ReceivedMessages().empty()) << "the old handle reached the new window";
    EXPECT_TRUE(IsWindow(next));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "posted through the old handle";
    EXPECT_TRUE(DestroyWindow(next));
}

TEST_F(WindowLifeTest, ClientAreaIsExactlyWhatAdjustWindowRectExWasAskedFor) {
    const DWORD styles[] = {WS_OVERLAPPEDWINDOW, WS_POPUP, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN};
    for (DWORD style : styles) {
        RECT r = {0, 0, 800, 600};
        ASSERT_TRUE(AdjustWindowRectEx(&r, style, FALSE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE));
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "Adjust";
        RegisterClassA(&wc);
        HWND w =
            CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, "Adjust", "x", style, 0, 0,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        RECT client;
        ASSERT_TRUE(GetClientRect(w, &client));
        EXPECT_EQ(client.right, 800) << std::hex << style;
        EXPECT_EQ(client.bottom, 600) << std::hex << style;
        DestroyWindow(w);
    }
    // A decorated window has a frame, a popup has none.
    RECT framed = {0, 0, 800, 600};
    AdjustWindowRectEx(&framed, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_GT(framed.right - framed.left, 800);
    RECT popup = {0, 0, 800, 600};
    AdjustWindowRectEx(&popup, WS_POPUP, FALSE, 0);
    EXPECT_EQ(popup.right - popup.left, 800);
}

// The native window is told where CreateWindowExA put the frame's corner,
// for a window manager to put its own frame there, and where the client
// area is inside the nominal frame, for a screen without one.
TEST_F(WindowLifeTest, NativeWindowIsToldWhereTheFrameAndTheClientAreaAre) {
    const struct {
        DWORD style;
        int x, y;
    } cases[] = {{WS_OVERLAPPEDWINDOW, 0, 0}, {WS_OVERLAPPEDWINDOW, 100, 50}, {WS_POPUP, 30, 40}};
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Placed";
    RegisterClassA(&wc);
    for (const auto &c : cases) {
        RECT r = {0, 0, 800, 600};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, FALSE, 0));
        HWND w = CreateWindowExA(0, "Placed", "x", c.style, c.x, c.y, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(w, SW_SHOW);
        ASSERT_EQ(fake::Windows().size(), 1u);
        const fake::WindowState s = fake::Windows()[0];
        EXPECT_EQ(s.frameX, c.x) << std::hex << c.style;
        EXPECT_EQ(s.frameY, c.y) << std::hex << c.style;
        EXPECT_EQ(s.x, c.x - r.left) << std::hex << c.style;
        EXPECT_EQ(s.y, c.y - r.top) << std::hex << c.style;
        DestroyWindow(w);
    }
}

TEST_F(WindowLifeTest, NativeWindowCarriesClassNameTitleAndDecorations) {
    HWND w = MakeTestWindow(WS_OVERLAPPEDWINDOW);
    ShowWindow(w, SW_SHOW);
    ASSERT_EQ(fake::Windows().size(), 1u);
    const fake::WindowState s = fake::Windows()[0];
    EXPECT_EQ(s.className, "TestClass");
    EXPECT_EQ(s.title, "test");
    EXPECT_TRUE(s.decorated);
    EXPECT_TRUE(s.resizable);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    DestroyWindow(w);
    EXPECT_EQ(fake::LiveWindows(), 0);
}

// Each way the host ends a window: the lifecycle watch checks the order of
// the end's messages as they come, and here that the window had them all.
struct EndCase {
    const char *name;
    void (*end)(HWND w);
};

class WindowEndTest : public HostTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WindowEndTest, TheWindowGetsDestroyThenNcDestroy) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    GetParam().end(w);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(testing_support::WatchedWindows().Unfinished(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowEndTest,
    ::testing::Values(
        EndCase{"DestroyWindow", [](HWND w) { DestroyWindow(w); }},
        EndCase{"CloseLeftToDefWindowProc", [](HWND w) { SendMessageA(w, WM_CLOSE, 0, 0); }},
        EndCase{"WindowManagersClose",
                [](HWND) { fake::Inject(fake::SimpleEvent(EventType::CloseRequest)); }},
        EndCase{"AltF4",
                [](HWND) {
                    fake::Inject(fake::KeyEvent(VK_MENU, true));
                    fake::Inject(fake::KeyEvent(VK_F4, true));
                }},
        EndCase{"Terminate", [](HWND) { fake::Inject(fake::SimpleEvent(EventType::Terminate)); }}),
    testing_support::CaseName());

// At process end the windows left go without a message, as a Windows
// thread's windows do when it exits: WinMain has returned by then.
TEST_F(WindowLifeTest, ProcessEndReleasesTheWindowsLeftWithoutAMessage) {
    HWND shown = MakeTestWindow();
    ShowWindow(shown, SW_SHOW);
    HWND hidden = MakeTestWindow();
    const std::size_t calls = testing_support::WatchedWindows().Calls();
    host::win32::ShutdownProcess();
    EXPECT_EQ(testing_support::WatchedWindows().Calls(), calls);
    EXPECT_FALSE(IsWindow(shown));
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(fake::LiveWindows(), 0);
}

// ---- DefWindowProcA -------------------------------------------------------------

struct DefaultCase {
    const char *name;
    UINT message;
    WPARAM wParam;
    LRESULT result;
    bool destroysWindow;
    UINT sends;  // a message DefWindowProcA sends back to the window, or 0
    LPARAM lParam = 0;
};

class DefWindowProcTest : public HostTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefWindowProcTest, DoesTheDefaultAction) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    ReceivedMessages().clear();
    EXPECT_EQ(DefWindowProcA(w, GetParam().message, GetParam().wParam, GetParam().lParam),
              GetParam().result);
    EXPECT_EQ(!IsWindow(w), GetParam().destroysWindow);
    if (GetParam().sends != 0) {
        EXPECT_NE(LastOf(GetParam().sends), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DefWindowProcTest,
    ::testing::Values(
        DefaultCase{"NcCreate", WM_NCCREATE, 0, TRUE, false, 0},
        DefaultCase{"Close", WM_CLOSE, 0, 0, true, WM_DESTROY},
        DefaultCase{"SysClose", WM_SYSCOMMAND, SC_CLOSE, 0, true, WM_CLOSE},
        DefaultCase{"SysCloseLowBitsIgnored", WM_SYSCOMMAND, SC_CLOSE | 2, 0, true, WM_CLOSE},
        DefaultCase{"SysMinimize", WM_SYSCOMMAND, SC_MINIMIZE, 0, false, WM_SIZE},
        DefaultCase{"SysMaximize", WM_SYSCOMMAND, SC_MAXIMIZE, 0, false, WM_SIZE},
        DefaultCase{"KeyDown", WM_KEYDOWN, VK_ESCAPE, 0, false, 0},
        // Alt+F4: the context bit (29) says Alt is down.
        DefaultCase{"AltF4", WM_SYSKEYDOWN, VK_F4, 0, true, WM_CLOSE, 0x203E0001},
        DefaultCase{"F4AsSystemKeyWithoutAlt", WM_SYSKEYDOWN, VK_F4, 0, false, 0, 0x003E0001},
        DefaultCase{"AltOtherKey", WM_SYSKEYDOWN, VK_F1, 0, false, 0, 0x203B0001},
        DefaultCase{"User", WM_USER, 5, 0, false, 0}),
    testing_support::CaseName());

// ---- Classes ------------------------------------------------------------------------

TEST_F(HostTest, ClassRegistryIsKeptByNameAndRefusesWhatWindowsRefuses) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Kept";
    wc.hInstance = GetModuleHandleA(nullptr);
    ASSERT_NE(wc.hInstance, nullptr);
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0) << "the same name twice";
    EXPECT_FALSE(UnregisterClassA("Unknown", wc.hInstance));
    HWND w = CreateWindowExA(0, "Kept", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                             nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(UnregisterClassA("Kept", wc.hInstance)) << "a window of it exists";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("Kept", wc.hInstance));
    EXPECT_FALSE(UnregisterClassA("Kept", wc.hInstance));
    EXPECT_EQ(CreateWindowExA(0, "Kept", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr),
              nullptr);
}

TEST_F(HostTest, StockIconAndCursorExistOnlyForANullInstance) {
    EXPECT_NE(LoadIconA(nullptr, IDI_WINLOGO), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), IDI_WINLOGO), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}
