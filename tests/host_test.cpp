// host_test.cpp: the Win32 behaviours the program relies on, as the host
// provides them over the fake backend: the queue, sent and posted messages,
// window life, native events, DefWindowProcA, keys, classes, DCs, pixel
// formats, contexts, display modes, the cursor counter, power management and
// message boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "win32/state.h"

using host::native::EventType;
using host::win32::Api;
using testing_support::HostTest;
using testing_support::ProcOverrides;
using testing_support::ReceivedIds;
using testing_support::ReceivedMessages;

namespace fake = host::fake;

namespace {

// Drains the queue, returning the messages PeekMessageA handed out.
std::vector<MSG> Drain() {
    // Messages are taken off the queue but not dispatched, so a posted message never reaches the
    // window procedure through here. Sent messages still do, because the peeks below deliver them
    // as a side effect. Many tests call this only for that effect and ignore the result.
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(msg);
        // WM_QUIT is kept as the last element, so a test can check both that it came and what came
        // before it. Stopping here leaves whatever is queued after the quit for the test's own
        // peeks.
        if (msg.message == WM_QUIT) {
            break;
        }
    }
    return taken;
}

// Searches the recorded messages from the newest back, so a message received several times yields
// its latest occurrence, and nullptr means it was never received. The pointer goes into the live
// record: read it before more messages arrive or the record is cleared.
const testing_support::Received *LastOf(UINT message) {
    const auto &all = ReceivedMessages();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->message == message) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace

// ---- The queue ----------------------------------------------------------------

using QueueTest = HostTest;

TEST_F(QueueTest, PostedMessagesComeOutInOrderAndQuitOnlyWhenNothingElseIsQueued) {
    HWND w = MakeTestWindow();
    // The quit is requested before the two posts on purpose. A plain first-in, first-out queue
    // would return it first, and Drain would then stop with one message instead of three.
    PostQuitMessage(42);
    ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 1, 10));
    ASSERT_TRUE(PostMessageA(w, WM_USER + 2, 2, 20));
    const std::vector<MSG> taken = Drain();
    // An assertion rather than an expectation, because the indexing below needs three elements.
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(taken[0].wParam, 1u);
    EXPECT_EQ(taken[0].lParam, 10);
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(taken[2].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(taken[2].wParam, 42u);
    // The quit flag is consumed.
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, EmptyQueueReturnsFalseAndLeavesTheMessageUntouched) {
    MSG msg;
    // A non-zero pattern makes visible a peek that clears the structure on an empty queue, which a
    // zeroed MSG would hide.
    std::memset(&msg, 0xAB, sizeof(msg));
    MSG before = msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(std::memcmp(&msg, &before, sizeof(msg)), 0);
}

// A peek without PM_REMOVE hands the message out and leaves it for the next
// peek, a posted message and the quit alike.
TEST_F(QueueTest, NoRemoveLeavesTheMessageQueued) {
    HWND w = MakeTestWindow();
    struct {
        const char *name;
        UINT message;
        WPARAM wParam;
    } const cases[] = {{"Posted", WM_USER, 7}, {"Quit", WM_QUIT, 5}};
    // The rows share one queue, so each must leave it empty. The Quit row depends on that, since a
    // quit is withheld while posted messages wait.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The quit is raised with PostQuitMessage, whose exit code comes back as wParam, so the
        // row's 5 is checked the same way as the 7 of the posted message.
        if (c.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(c.wParam));
        } else {
            ASSERT_TRUE(PostMessageA(w, c.message, c.wParam, 0));
        }
        MSG msg;
        // The first pass must leave the message and the second must take it. Clearing msg before
        // each peek keeps the second pass from succeeding on values left by the first, and the
        // FALSE after the loop shows that PM_REMOVE did remove it.
        for (UINT remove : {PM_NOREMOVE, PM_REMOVE}) {
            std::memset(&msg, 0, sizeof(msg));
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, remove)) << "remove " << remove;
            EXPECT_EQ(msg.message, c.message) << "remove " << remove;
            EXPECT_EQ(msg.wParam, c.wParam) << "remove " << remove;
        }
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    }
}

// Native events turn into messages sent straight to the window procedure while PeekMessageA runs.
// The caller's loop therefore sees nothing, and the evidence has to be read from what the
// procedure recorded.
TEST_F(QueueTest, SentMessagesReachTheProcedureAndAreNeverReturned) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    ReceivedMessages().clear();
    fake::Inject(fake::ResizeEvent(320, 200));
    fake::Inject(fake::SimpleEvent(EventType::CloseRequest));
    ProcOverrides()[WM_CLOSE] = 0;  // keep the window
    const std::vector<MSG> taken = Drain();
    EXPECT_TRUE(taken.empty());
    const auto *size = LastOf(WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(LOWORD(size->lParam), 320);
    EXPECT_EQ(HIWORD(size->lParam), 200);
    // The close request arrives in two steps: WM_SYSCOMMAND with SC_CLOSE first, and then the
    // WM_CLOSE that the default handling of that command sends. A procedure that swallowed the
    // first would not see the second.
    const auto *sys = LastOf(WM_SYSCOMMAND);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_NE(LastOf(WM_CLOSE), nullptr);
}

TEST_F(QueueTest, DispatchReturnsTheProcedureResult) {
    HWND w = MakeTestWindow();
    // The override fixes what the recording procedure answers for this message. 1234 cannot be
    // confused with the 0 that DefWindowProcA gives for WM_USER.
    ProcOverrides()[WM_USER] = 1234;
    MSG msg = {};
    msg.hwnd = w;
    msg.message = WM_USER;
    EXPECT_EQ(DispatchMessageA(&msg), 1234);
}

TEST_F(QueueTest, FullQueueRefusesMorePosts) {
    HWND w = MakeTestWindow();
    // The loop index goes into wParam to number the messages, so that the peek below can tell
    // which one comes out first.
    for (std::size_t i = 0; i < host::win32::MessageRing::kCapacity; ++i) {
        ASSERT_TRUE(PostMessageA(w, WM_USER, i, 0)) << i;
    }
    // A full queue must refuse the new message rather than overwrite the oldest. The next peek
    // proves it by returning number 0, and removing that one message makes room for exactly the
    // kind of post that was just refused.
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
}

// The three messages are taken out of order: the middle one by window, the last by number range,
// and the first with no filter. A message that a filter passes over must stay queued in its place.
TEST_F(QueueTest, WindowFilterAndRangeSelectMessages) {
    HWND a = MakeTestWindow();
    HWND b = MakeTestWindow();
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(a, WM_USER + 3, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // With the minimum and maximum equal, the range selects a single message number, so the older
    // WM_USER + 1 is skipped although it belongs to the same window.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
}

// ---- Window life ----------------------------------------------------------------

using WindowLifeTest = HostTest;

TEST_F(WindowLifeTest, CreationSendsNcCreateThenCreateAndLeavesTheWindowHidden) {
    HWND w = MakeTestWindow();
    // Both messages are sent from inside CreateWindowExA, so they are already recorded when it
    // returns, without any peek. Nothing about showing, focus or size is sent until ShowWindow.
    EXPECT_EQ(ReceivedIds(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_FALSE(IsWindowVisible(w));
    RECT client;
    ASSERT_TRUE(GetClientRect(w, &client));
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

// One way for a window procedure to refuse its own creation: the message it answers, the refusing
// result, and the full sequence of messages the procedure must then have received.
struct AbortCase {
    const char *name;
    UINT message;
    LRESULT result;
    std::vector<UINT> expected;
};

// HostTest is already a test fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring a second copy of the test base class.
class CreationAbortTest : public HostTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(CreationAbortTest, AbortsCreation) {
    // Set before the window is made, because the answer is asked for while CreateWindowExA is
    // still running.
    ProcOverrides()[GetParam().message] = GetParam().result;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = testing_support::RecordingProc;
    wc.lpszClassName = "Abort";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "Abort", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(ReceivedIds(), GetParam().expected);
    // The lifecycle watch is asked separately from the message list: an aborted window must count
    // as properly ended, not as one still waiting for its last messages.
    EXPECT_EQ(testing_support::WatchedWindows().Unfinished(), "");
    // No window of the class is left behind, so it can be unregistered.
    EXPECT_TRUE(UnregisterClassA("Abort", nullptr));
}

// The two refusals end differently. FALSE from WM_NCCREATE stops before WM_CREATE, and the window
// gets WM_NCDESTROY alone. -1 from WM_CREATE comes one step later, and the window then gets the
// full WM_DESTROY and WM_NCDESTROY pair.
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
    // ShowWindow returns whether the window was visible before the call, not whether it succeeded:
    // FALSE here, and TRUE when it is shown again below.
    EXPECT_FALSE(ShowWindow(w, SW_SHOW));  // it was hidden
    EXPECT_EQ(ReceivedIds(),
              (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS, WM_SIZE, WM_MOVE}));
    // The indexes follow the sequence just checked: 0 is WM_SHOWWINDOW, 1 WM_ACTIVATE and 3
    // WM_SIZE. A change of that order has to change them too.
    const auto &r = ReceivedMessages();
    EXPECT_EQ(r[0].wParam, static_cast<WPARAM>(TRUE));
    // The low word of WM_ACTIVATE's wParam is the activation state and the high word tells whether
    // the window is minimised, so the two are checked apart.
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
    // The two posts differ in window and in wParam. After the destruction only the one for the
    // surviving window may come out, so dropping must go by window and not empty the whole queue.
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
    // The slot is the same, so the handles can differ only above the low 16 bits. That difference
    // is what lets the host recognise the old handle as stale.
    EXPECT_NE(next, old);
    ReceivedMessages().clear();
    EXPECT_FALSE(IsWindow(old));
    EXPECT_FALSE(PostMessageA(old, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(old));
    EXPECT_TRUE(ReceivedMessages().empty()) << "the old handle reached the new window";
    EXPECT_TRUE(IsWindow(next));
    MSG msg;
    // A refused post could still have queued something for the new window, so the queue itself is
    // checked as well as the return value.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "posted through the old handle";
    // The new window can still be destroyed normally, which shows that the refused calls left its
    // slot intact.
    EXPECT_TRUE(DestroyWindow(next));
}

// The round trip a program makes to get a client area of a given size: AdjustWindowRectEx enlarges
// the rectangle by the frame, CreateWindowExA takes that outer size, and GetClientRect must give
// back the 800x600 first asked for.
TEST_F(WindowLifeTest, ClientAreaIsExactlyWhatAdjustWindowRectExWasAskedFor) {
    const DWORD styles[] = {WS_OVERLAPPEDWINDOW, WS_POPUP, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN};
    for (DWORD style : styles) {
        RECT r = {0, 0, 800, 600};
        ASSERT_TRUE(AdjustWindowRectEx(&r, style, FALSE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE));
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "Adjust";
        // The class stays registered across the loop, so the second and third calls fail on the
        // duplicate name. The result is ignored because the existing class serves as well.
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
        // The rectangle starts at 0,0 and is grown outwards, so r.left and r.top become zero or
        // negative: minus the thickness of the frame on those sides.
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, FALSE, 0));
        HWND w = CreateWindowExA(0, "Placed", "x", c.style, c.x, c.y, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(w, SW_SHOW);
        ASSERT_EQ(fake::Windows().size(), 1u);
        const fake::WindowState s = fake::Windows()[0];
        EXPECT_EQ(s.frameX, c.x) << std::hex << c.style;
        EXPECT_EQ(s.frameY, c.y) << std::hex << c.style;
        // Subtracting a negative r.left moves right by the frame's thickness. With a left border
        // of 8, for example, r.left is -8 and a window placed at x 100 has its client area at 108.
        // A popup has no border, so for it both positions are 30.
        EXPECT_EQ(s.x, c.x - r.left) << std::hex << c.style;
        EXPECT_EQ(s.y, c.y - r.top) << std::hex << c.style;
        // Each window goes before the next is made, because the check for a single native window
        // and the use of index 0 apply to every turn.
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
    // Destroying the Win32 window must take its native window with it. A leftover would stay on
    // the screen with no handle to reach it by.
    EXPECT_EQ(fake::LiveWindows(), 0);
}

// Each way the host ends a window: the lifecycle watch checks the order of
// the end's messages as they come, and here that the window had them all.
struct EndCase {
    const char *name;
    // A plain function pointer, which a lambda without captures converts to. The ways that inject
    // a native event ignore the handle, since the test has only one window for the event to
    // concern.
    void (*end)(HWND w);
};

class WindowEndTest : public HostTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WindowEndTest, TheWindowGetsDestroyThenNcDestroy) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    GetParam().end(w);
    MSG msg;
    // The loop has to dispatch, so Drain would not do. Alt+F4 arrives as a posted WM_SYSKEYDOWN
    // and closes the window only once DispatchMessageA hands it to the procedure; the other native
    // events are dealt with during the peek.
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
                    // Alt must go down first. It makes the following F4 a WM_SYSKEYDOWN with the
                    // context bit set, which is the form DefWindowProcA treats as a close.
                    fake::Inject(fake::KeyEvent(VK_MENU, true));
                    fake::Inject(fake::KeyEvent(VK_F4, true));
                }},
        EndCase{"Terminate", [](HWND) { fake::Inject(fake::SimpleEvent(EventType::Terminate)); }}),
    testing_support::CaseName());

// At process end the windows left go without a message, as a Windows
// thread's windows do when it exits: WinMain has returned by then.
TEST_F(WindowLifeTest, ProcessEndReleasesTheWindowsLeftWithoutAMessage) {
    // One window is shown and the other never is, so the release is checked for both states.
    HWND shown = MakeTestWindow();
    ShowWindow(shown, SW_SHOW);
    HWND hidden = MakeTestWindow();
    // The number of window procedure calls so far, creation and showing included. An unchanged
    // number after the shutdown shows that no message of any kind was sent.
    const std::size_t calls = testing_support::WatchedWindows().Calls();
    host::win32::ShutdownProcess();
    EXPECT_EQ(testing_support::WatchedWindows().Calls(), calls);
    EXPECT_FALSE(IsWindow(shown));
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(fake::LiveWindows(), 0);
}

// ---- Native events become messages -----------------------------------------------

struct EventCase {
    const char *name;
    std::vector<host::native::Event> before;  // applied and drained first
    host::native::Event event;
    std::vector<UINT> expected;
    WPARAM lastWParam;  // of the last expected message
};

class NativeEventTest : public HostTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(NativeEventTest, BecomesTheMessagesWindowsSends) {
    HWND w = MakeTestWindow();
    // Without this answer the close and terminate rows would destroy the window, and WM_DESTROY
    // and WM_NCDESTROY would be added to the lists they expect.
    ProcOverrides()[WM_CLOSE] = 0;
    ShowWindow(w, SW_SHOW);
    for (const auto &e : GetParam().before) {
        fake::Inject(e);
    }
    // Events are turned into messages while the queue is peeked, so the preparation has to be
    // drained before the record is cleared. Otherwise its messages would be counted as the tested
    // event's.
    Drain();
    ReceivedMessages().clear();
    fake::Inject(GetParam().event);
    Drain();
    EXPECT_EQ(ReceivedIds(), GetParam().expected);
    // An event that is ignored leaves the record empty, where back() may not be called. Such a
    // row's lastWParam is therefore not compared.
    if (!ReceivedMessages().empty()) {
        EXPECT_EQ(ReceivedMessages().back().wParam, GetParam().lastWParam);
    }
}

// The window is shown, and so focused, before each row. Minimising takes the activation and focus
// away before it reports the size, and restoring reports the size first and then gives them back.
// A close request passes through WM_SYSCOMMAND, while a termination goes straight to WM_CLOSE.
INSTANTIATE_TEST_SUITE_P(
    Events, NativeEventTest,
    ::testing::Values(
        EventCase{"FocusLost",
                  {},
                  fake::SimpleEvent(EventType::FocusLost),
                  {WM_ACTIVATE, WM_KILLFOCUS},
                  0},
        EventCase{"FocusRegained",
                  {fake::SimpleEvent(EventType::FocusLost)},
                  fake::SimpleEvent(EventType::FocusGained),
                  {WM_ACTIVATE, WM_SETFOCUS},
                  0},
        EventCase{"FocusGainedWhileFocusedIsIgnored",
                  {},
                  fake::SimpleEvent(EventType::FocusGained),
                  {},
                  0},
        EventCase{"Minimized",
                  {},
                  fake::SimpleEvent(EventType::Minimized),
                  {WM_ACTIVATE, WM_KILLFOCUS, WM_SIZE},
                  SIZE_MINIMIZED},
        EventCase{"RestoredFromMinimized",
                  {fake::SimpleEvent(EventType::Minimized)},
                  fake::SimpleEvent(EventType::Restored),
                  {WM_SIZE, WM_ACTIVATE, WM_SETFOCUS},
                  0},
        EventCase{
            "Maximized", {}, fake::SimpleEvent(EventType::Maximized), {WM_SIZE}, SIZE_MAXIMIZED},
        EventCase{"Resized", {}, fake::ResizeEvent(1000, 500), {WM_SIZE}, SIZE_RESTORED},
        EventCase{"ResizedToNothing", {}, fake::ResizeEvent(0, 0), {WM_SIZE}, SIZE_RESTORED},
        EventCase{"CloseRequest",
                  {},
                  fake::SimpleEvent(EventType::CloseRequest),
                  {WM_SYSCOMMAND, WM_CLOSE},
                  0},
        EventCase{"Terminate", {}, fake::SimpleEvent(EventType::Terminate), {WM_CLOSE}, 0}),
    testing_support::CaseName());

TEST_F(HostTest, MinimiseAndRestoreCarryTheMinimisedFlagInActivate) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    ReceivedMessages().clear();
    fake::Inject(fake::SimpleEvent(EventType::Minimized));
    // The pointers from LastOf are read before the next event is drained, because new messages may
    // move the record they point into.
    Drain();
    const auto *deactivate = LastOf(WM_ACTIVATE);
    ASSERT_NE(deactivate, nullptr);
    EXPECT_EQ(LOWORD(deactivate->wParam), WA_INACTIVE);
    // The high word is set because the window loses its activation by being minimised. A program
    // that reads the whole wParam as a yes or no would take this deactivation for an activation.
    EXPECT_EQ(HIWORD(deactivate->wParam), 1);
    // A minimised window reports a client size of 0x0, which a program must expect before it
    // divides by the height. The restore below reports the earlier width of 640 again.
    EXPECT_EQ(LastOf(WM_SIZE)->lParam, 0);
    fake::Inject(fake::SimpleEvent(EventType::Restored));
    Drain();
    const auto *activate = LastOf(WM_ACTIVATE);
    EXPECT_EQ(LOWORD(activate->wParam), WA_ACTIVE);
    EXPECT_EQ(HIWORD(activate->wParam), 0);
    EXPECT_EQ(LOWORD(LastOf(WM_SIZE)->lParam), 640);
}

TEST_F(HostTest, TerminateBeforeAnyWindowClosesTheFirstWindowThatExists) {
    fake::Inject(fake::SimpleEvent(EventType::Terminate));
    // This drain handles the event while there is no window to close. The request must be
    // remembered, because nothing more is injected before the second drain, which has to deliver
    // it.
    Drain();
    HWND w = MakeTestWindow();
    ProcOverrides()[WM_CLOSE] = 0;
    ShowWindow(w, SW_SHOW);
    Drain();
    EXPECT_NE(LastOf(WM_CLOSE), nullptr);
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
    // The call is made directly, past the window's own procedure, so the tested message is not
    // recorded. What LastOf finds afterwards was sent by DefWindowProcA itself.
    EXPECT_EQ(DefWindowProcA(w, GetParam().message, GetParam().wParam, GetParam().lParam),
              GetParam().result);
    EXPECT_EQ(!IsWindow(w), GetParam().destroysWindow);
    // A row with 0 makes no check here: it does not assert that nothing was sent.
    if (GetParam().sends != 0) {
        EXPECT_NE(LastOf(GetParam().sends), nullptr);
    }
}

// The low four bits of a WM_SYSCOMMAND wParam belong to the system, so SC_CLOSE | 2 must still
// count as SC_CLOSE. Closing runs down the whole chain within one call: SC_CLOSE sends WM_CLOSE,
// whose default action destroys the window.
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

// ---- Keys -------------------------------------------------------------------------

struct KeyCase {
    const char *name;
    host::native::KeyInfo key;
    bool down;
    bool altDown;
    DWORD lParam;
};

class KeyLParamTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLParamTest, CarriesRepeatScanCodeAndTransitionBits) {
    // The cast keeps the low 32 bits, so a key release, which sets bit 31, compares equal whether
    // or not the wider LPARAM is sign-extended.
    EXPECT_EQ(static_cast<DWORD>(host::win32::KeyMessageLParam(GetParam().key, GetParam().down,
                                                               GetParam().altDown)),
              GetParam().lParam);
}

// The low word is the repeat count 1, the scan code starts at bit 16, and bits 24, 29, 30 and 31
// mean extended, Alt down, was down before and released. F4 released with Alt: 0xC0000000 +
// 0x20000000 + 0x003E0000 + 1 = 0xE03E0001. Left arrow pressed: 0x01000000 + 0x004B0000 + 1 =
// 0x014B0001.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyLParamTest,
    ::testing::Values(
        KeyCase{"EscapeDown", {VK_ESCAPE, 0x01, false, false, 0x1B}, true, false, 0x00010001},
        KeyCase{"EscapeUp", {VK_ESCAPE, 0x01, false, false, 0x1B}, false, false, 0xC0010001},
        KeyCase{"EscapeRepeat", {VK_ESCAPE, 0x01, false, true, 0x1B}, true, false, 0x40010001},
        KeyCase{"LeftArrowExtended", {VK_LEFT, 0x4B, true, false, 0}, true, false, 0x014B0001},
        KeyCase{"F4WithAlt", {VK_F4, 0x3E, false, false, 0}, true, true, 0x203E0001},
        KeyCase{"F4UpWithAlt", {VK_F4, 0x3E, false, false, 0}, false, true, 0xE03E0001}),
    testing_support::CaseName());

TEST_F(HostTest, KeysArePostedToTheFocusAndTranslatedToCharacters) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    struct {
        BYTE vk;
        int character;  // the WM_CHAR expected, or -1 for none
    } const cases[] = {{VK_ESCAPE, 0x1B}, {VK_RETURN, 0x0D}, {VK_BACK, 0x08}, {VK_TAB, 0x09},
                       {'A', 'a'},        {'7', '7'},        {VK_F1, -1},     {VK_SHIFT, -1}};
    // No key is released between the rows, so VK_SHIFT comes last, where holding it cannot affect
    // the characters expected of the letter and the digit.
    for (const auto &c : cases) {
        fake::Inject(fake::KeyEvent(c.vk, true));
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(msg.hwnd, w);
        EXPECT_EQ(msg.wParam, c.vk);
        // TRUE means that the message was a key message, not that a character came of it: F1 and
        // Shift return TRUE as well. Whether a character was posted shows only in the next peek.
        EXPECT_TRUE(TranslateMessage(&msg));
        MSG ch;
        const BOOL got = PeekMessageA(&ch, nullptr, 0, 0, PM_REMOVE);
        if (c.character < 0) {
            EXPECT_FALSE(got) << int(c.vk);
        } else {
            ASSERT_TRUE(got) << int(c.vk);
            EXPECT_EQ(ch.message, static_cast<UINT>(WM_CHAR));
            EXPECT_EQ(ch.wParam, static_cast<WPARAM>(c.character));
            // The character message repeats the lParam of the key press it came from, scan code
            // and repeat count included.
            EXPECT_EQ(ch.lParam, msg.lParam);
        }
    }
    MSG other = {};
    other.message = WM_USER;
    EXPECT_FALSE(TranslateMessage(&other));
}

// While Alt is held, and for F10, keys are system keys, as Windows posts them:
// WM_SYSKEYDOWN/WM_SYSKEYUP with the context bit set while Alt is down, and
// TranslateMessage makes WM_SYSCHAR of a system key that types a character.
TEST_F(HostTest, KeysWithAltHeldAreSystemKeys) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    // Bit 29 of a key message's lParam, 0x20000000.
    constexpr LPARAM kContext = LPARAM{1} << 29;
    struct {
        BYTE vk;
        bool down;
        UINT message;
        bool context;
        UINT translated;  // what TranslateMessage posts, or 0
    } const steps[] = {
        {'A', true, WM_KEYDOWN, false, WM_CHAR},
        {'A', false, WM_KEYUP, false, 0},
        {VK_MENU, true, WM_SYSKEYDOWN, true, 0},
        {'A', true, WM_SYSKEYDOWN, true, WM_SYSCHAR},
        {'A', false, WM_SYSKEYUP, true, 0},
        {VK_ESCAPE, true, WM_SYSKEYDOWN, true, WM_SYSCHAR},
        {VK_ESCAPE, false, WM_SYSKEYUP, true, 0},
        {VK_MENU, false, WM_SYSKEYUP, true, 0},
        {VK_ESCAPE, true, WM_KEYDOWN, false, WM_CHAR},
        {VK_F10, true, WM_SYSKEYDOWN, false, 0},
        {VK_F10, false, WM_SYSKEYUP, false, 0},
    };
    int i = 0;
    // The rows are one continuous typing session and cannot be reordered: Alt is held from the
    // VK_MENU press to its release. Both of those messages carry the context bit themselves, and
    // F10 is a system key without it.
    for (const auto &step : steps) {
        fake::Inject(fake::KeyEvent(step.vk, step.down));
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "step " << i;
        EXPECT_EQ(msg.message, step.message) << "step " << i;
        EXPECT_EQ(msg.wParam, step.vk) << "step " << i;
        EXPECT_EQ((msg.lParam & kContext) != 0, step.context) << "step " << i;
        EXPECT_TRUE(TranslateMessage(&msg));
        MSG ch;
        const BOOL got = PeekMessageA(&ch, nullptr, 0, 0, PM_REMOVE);
        EXPECT_EQ(got != FALSE, step.translated != 0) << "step " << i;
        // ch is filled only when the peek returned something, so it may not be read otherwise.
        if (got && step.translated != 0) {
            EXPECT_EQ(ch.message, step.translated) << "step " << i;
        }
        ++i;
    }
}

// A virtual-key code is one byte; a key message with a larger wParam (only a
// program posts one) types nothing, with Alt held or not. Alt matters to a
// read one past the key table, which would find the Alt flag there.
TEST_F(HostTest, KeyMessagesBeyondTheVirtualKeysTypeNothing) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    MSG msg;
    // Showing the window may leave messages behind. They are removed first, so that the peeks
    // below, which expect an empty queue, see only what TranslateMessage posted.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // 256 is the first value past a byte, and the last is the largest a WPARAM holds. Cutting a
    // value down to its low byte would be wrong too: 257 would become 1 and 0x1FF would become
    // 0xFF.
    const WPARAM keys[] = {256, 257, 0x1FF, 0xFFFF, ~WPARAM{0}};
    for (bool alt : {false, true}) {
        // Pressing Alt posts a message of its own. It has to be taken out here, or the first peek
        // in the loop would find it and blame the translation.
        if (alt) {
            fake::Inject(fake::KeyEvent(VK_MENU, true));
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
            ASSERT_EQ(msg.message, static_cast<UINT>(WM_SYSKEYDOWN));
            ASSERT_EQ(msg.wParam, static_cast<WPARAM>(VK_MENU));
        }
        for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN}) {
            for (WPARAM key : keys) {
                // The message is built by hand and given straight to TranslateMessage without
                // being queued, so anything the peek then finds was posted by the translation.
                MSG keyMsg = {};
                keyMsg.hwnd = w;
                keyMsg.message = message;
                keyMsg.wParam = key;
                keyMsg.lParam = 1;
                EXPECT_TRUE(TranslateMessage(&keyMsg));
                EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    << "alt " << alt << ", message 0x" << std::hex << message << ", wParam 0x"
                    << key << " posted 0x" << msg.message << " 0x" << msg.wParam;
            }
        }
    }
}

TEST_F(HostTest, LosingTheFocusWithAltHeldEndsTheSystemKeys) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    fake::Inject(fake::KeyEvent(VK_MENU, true));
    // No release of Alt is injected, just as a desktop sends none to a window that has lost the
    // focus. The loss itself must clear the held state, or later keys would go on arriving as
    // system keys.
    fake::Inject(fake::SimpleEvent(host::native::EventType::FocusLost));
    fake::Inject(fake::SimpleEvent(host::native::EventType::FocusGained));
    fake::Inject(fake::KeyEvent(VK_ESCAPE, true));
    MSG msg;
    // Only the last message matters, and that is the Escape press, because it was injected last.
    // The loop does not call TranslateMessage, so no character message can follow the key and take
    // its place.
    UINT last = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        last = msg.message;
    }
    EXPECT_EQ(last, static_cast<UINT>(WM_KEYDOWN))
        << "Alt was let go while another window had the focus";
}

// ---- Classes and device contexts ----------------------------------------------------

TEST_F(HostTest, ClassRegistryIsKeptByNameAndRefusesWhatWindowsRefuses) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Kept";
    wc.hInstance = GetModuleHandleA(nullptr);
    ASSERT_NE(wc.hInstance, nullptr);
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0) << "the same name twice";
    EXPECT_FALSE(UnregisterClassA("Unknown", wc.hInstance));
    // The window is never shown: its existence alone is enough to keep the class from being
    // unregistered.
    HWND w = CreateWindowExA(0, "Kept", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                             nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(UnregisterClassA("Kept", wc.hInstance)) << "a window of it exists";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("Kept", wc.hInstance));
    // The second removal fails because the first one worked. The creation below then fails for the
    // same reason, as the name is no longer known.
    EXPECT_FALSE(UnregisterClassA("Kept", wc.hInstance));
    EXPECT_EQ(CreateWindowExA(0, "Kept", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr),
              nullptr);
}

// Stock icons and cursors belong to the system and are asked for with a null instance. The same
// identifier with the program's own instance means a resource of the program, and identifier 1 is
// no stock icon, so both of these give null.
TEST_F(HostTest, StockIconAndCursorExistOnlyForANullInstance) {
    EXPECT_NE(LoadIconA(nullptr, IDI_WINLOGO), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), IDI_WINLOGO), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}

TEST_F(HostTest, OwnDeviceContextIsTheSameEveryTimeAndReleasesWithOne) {
    HWND w = MakeTestWindow();
    HWND other = MakeTestWindow();
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    // Asking again returns the same handle, so settings made through it, such as the pixel format,
    // hold for later callers. Different windows never share one.
    EXPECT_EQ(GetDC(w), dc);
    EXPECT_NE(GetDC(other), dc);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    EXPECT_EQ(ReleaseDC(other, dc), 0) << "a DC of another window";
}

// ---- Pixel formats and rendering contexts ---------------------------------------------

struct FormatCase {
    const char *name;
    std::vector<host::native::PixelFormat> offered;
    int colorBits, depthBits;
    DWORD flags;
    int expectedIndex;  // 0-based, -1 for none
};

using testing_support::PixelFormatOf;

class BestPixelFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BestPixelFormatTest, PicksTheClosestFormat) {
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = GetParam().flags;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = static_cast<BYTE>(GetParam().colorBits);
    pfd.cDepthBits = static_cast<BYTE>(GetParam().depthBits);
    // The index counts from 0 and -1 means that nothing fits, whereas ChoosePixelFormat, tested
    // further down, counts from 1.
    EXPECT_EQ(host::win32::BestPixelFormat(GetParam().offered, pfd), GetParam().expectedIndex);
}

constexpr DWORD kGLWindowDouble = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;

// With depth 16 asked and 32, 24 and 0 offered, 0 is too shallow and 24 exceeds the request by 8
// against 16, so index 1 wins. Double buffering counts for more than an exact depth: a
// double-buffered 24-bit depth beats a single-buffered 16-bit one. A format that cannot draw to a
// window is refused even when it is the only one.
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
    // With a single format on offer, the number returned by ChoosePixelFormat is known to be 1.
    fake::SetPixelFormats({PixelFormatOf(24, 24, true)});
    HWND w = MakeTestWindow();
    HDC dc = GetDC(w);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = kGLWindowDouble;
    pfd.cColorBits = 16;
    pfd.cDepthBits = 16;
    // The order of calls is part of what is tested: a format has to be chosen and set before a
    // context can be made for the device context.
    EXPECT_EQ(wglCreateContext(dc), nullptr) << "no pixel format yet";
    const int format = ChoosePixelFormat(dc, &pfd);
    ASSERT_EQ(format, 1);
    ASSERT_TRUE(SetPixelFormat(dc, format, &pfd));
    EXPECT_FALSE(SetPixelFormat(dc, format, &pfd)) << "only once per window";
    EXPECT_EQ(GetPixelFormat(dc), 1);
    PIXELFORMATDESCRIPTOR described = {};
    EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof(described), &described), 1);
    // 16 bits of depth were asked for and 24 are reported, because the description is that of the
    // format on offer and not of the request.
    EXPECT_EQ(described.cDepthBits, 24);
    EXPECT_TRUE(described.dwFlags & PFD_DOUBLEBUFFER);

    HGLRC rc = wglCreateContext(dc);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "creating does not make current";
    ASSERT_TRUE(wglMakeCurrent(dc, rc));
    EXPECT_EQ(wglGetCurrentContext(), rc);
    EXPECT_EQ(wglGetCurrentDC(), dc);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    // The context is made current once more so that the deletion below meets a current one. It
    // must then be released as well as deleted, leaving no current context.
    ASSERT_TRUE(wglMakeCurrent(dc, rc));
    EXPECT_TRUE(wglDeleteContext(rc)) << "deleting the current context";
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_FALSE(wglDeleteContext(rc)) << "already deleted";
    EXPECT_EQ(fake::LiveContexts(), 0);

    // The next context takes the freed slot; the old handle does not name it.
    HGLRC next = wglCreateContext(dc);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, rc);
    EXPECT_FALSE(wglMakeCurrent(dc, rc)) << "a deleted context's handle";
    EXPECT_FALSE(wglDeleteContext(rc)) << "a deleted context's handle";
    // Return values alone would not show a stale handle that deleted the wrong object. The count
    // of live contexts does.
    EXPECT_EQ(fake::LiveContexts(), 1) << "the stale handle deleted the new context";
    EXPECT_TRUE(wglMakeCurrent(dc, next));
    EXPECT_TRUE(wglDeleteContext(next));
}

// ---- Display modes ----------------------------------------------------------------

struct ModeCase {
    const char *name;
    host::native::DisplayInfo display;
    int width, height, bits;
    bool accepted;
};

// Builds a display of the given colour depth. `fixed` says that a mode change cannot alter that
// depth, which decides the rule applied to it, and `present` false stands for having no display at
// all.
host::native::DisplayInfo Display(int depth, bool fixed,
                                  std::vector<host::native::DisplayMode> modes,
                                  bool present = true) {
    host::native::DisplayInfo d = testing_support::DisplayWithModes(std::move(modes), depth);
    d.depthFixed = fixed;
    d.present = present;
    return d;
}

class DisplayAcceptsTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DisplayAcceptsTest, FollowsTheExactSizeRule) {
    const ModeCase &c = GetParam();
    EXPECT_EQ(host::win32::DisplayAccepts(c.display, c.width, c.height, c.bits, nullptr),
              c.accepted);
}

// The size has to match exactly, and a larger mode is no substitute. With a fixed depth it is
// enough that the display is at least as deep as asked, so 24 serves a request for 16 and 8 does
// not. Where the depth can change, a mode of exactly the depth asked for must be listed.
INSTANTIATE_TEST_SUITE_P(
    Modes, DisplayAcceptsTest,
    ::testing::Values(
        ModeCase{"ExactSizeFixedDeeperDepth", Display(24, true, {{1024, 768, 24}, {800, 600, 24}}),
                 800, 600, 16, true},
        ModeCase{"ExactSizeFixedSameDepth", Display(16, true, {{800, 600, 16}}), 800, 600, 16,
                 true},
        ModeCase{"FixedShallowerDepth", Display(8, true, {{800, 600, 8}}), 800, 600, 16, false},
        ModeCase{"SizeMissingEvenIfLargerExists", Display(24, true, {{1024, 768, 24}}), 800, 600,
                 16, false},
        ModeCase{"ChangeableDepthNeedsExactDepth", Display(24, false, {{800, 600, 24}}), 800, 600,
                 16, false},
        ModeCase{"ChangeableDepthExact", Display(24, false, {{800, 600, 24}, {800, 600, 16}}), 800,
                 600, 16, true},
        ModeCase{"NoDisplay", Display(24, true, {{800, 600, 24}}, false), 800, 600, 16, false}),
    testing_support::CaseName());

// A request with the three fields the program sets. dmFields tells which members count and dmSize
// how much of the record is valid, so tests spoil one or the other to get a refusal.
DEVMODEA ModeRequest(DWORD width, DWORD height, DWORD bits) {
    DEVMODEA dm;
    std::memset(&dm, 0, sizeof(dm));
    dm.dmSize = sizeof(dm);
    dm.dmPelsWidth = width;
    dm.dmPelsHeight = height;
    dm.dmBitsPerPel = bits;
    dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    return dm;
}

TEST_F(HostTest, ModeIsInForceWhileThePopupIsShownAndRestoredAtOnce) {
    // The size of the record travels in dmSize, so a change of its layout should stop the build
    // rather than show up as refused requests.
    static_assert(sizeof(DEVMODEA) == 148);
    DEVMODEA dm = ModeRequest(800, 600, 16);
    // Success here only records the wish. As long as no popup is shown the desktop keeps its own
    // mode, which the check after the window's creation confirms.
    ASSERT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    HWND w = MakeTestWindow(WS_POPUP);
    EXPECT_EQ(fake::CurrentMode(), nullptr) << "nothing shown yet";
    ShowWindow(w, SW_SHOW);
    ASSERT_NE(fake::CurrentMode(), nullptr);
    EXPECT_EQ(fake::CurrentMode()->width, 800);
    EXPECT_EQ(fake::CurrentMode()->height, 600);
    ASSERT_EQ(fake::Windows().size(), 1u);
    EXPECT_TRUE(fake::Windows()[0].fullscreen);
    EXPECT_EQ(fake::Windows()[0].x, 0);
    EXPECT_EQ(fake::Windows()[0].y, 0);
    // The restore is asked for while the window is still shown, so the mode cannot have come back
    // merely because the window went away. The window also has to stop being fullscreen.
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_FALSE(fake::Windows()[0].fullscreen);
}

// Each request is for 800x600 at 16 bits, which the display offering that size
// would grant, but for what the row changes.
TEST_F(HostTest, ModeRequestsTheDisplayLacksAreRefused) {
    const host::native::DisplayInfo offered = Display(24, true, {{800, 600, 24}});
    constexpr WORD kWhole = sizeof(DEVMODEA);
    constexpr DWORD kAllFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    struct {
        const char *name;
        host::native::DisplayInfo display;
        WORD size;
        DWORD fields;
        LONG result;
    } const cases[] = {
        {"SizeNotOffered", Display(24, true, {{1024, 768, 24}}), kWhole, kAllFields,
         DISP_CHANGE_BADMODE},
        {"NoDisplay", Display(24, true, {{800, 600, 24}}, false), kWhole, kAllFields,
         DISP_CHANGE_FAILED},
        {"RecordTooShort", offered, 20, kAllFields, DISP_CHANGE_BADMODE},
        {"WidthOnly", offered, kWhole, DM_BITSPERPEL | DM_PELSWIDTH, DISP_CHANGE_BADMODE},
        {"HeightOnly", offered, kWhole, DM_BITSPERPEL | DM_PELSHEIGHT, DISP_CHANGE_BADMODE},
    };
    for (const auto &c : cases) {
        // Each row brings its own display, so no row depends on the one before it.
        fake::SetDisplay(c.display);
        DEVMODEA dm = ModeRequest(800, 600, 16);
        // The row with 20 bytes ends inside the 32-byte device name at the start of the record,
        // well before the mode's members, so those may not be used.
        dm.dmSize = c.size;
        // In the rows that name only one dimension, the other member still holds its proper value.
        // The refusal must come from the flags, not from the numbers.
        dm.dmFields = c.fields;
        EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), c.result) << c.name;
    }
    EXPECT_EQ(fake::ModeSwitches(), 0);
    // The same request is granted once the display offers the size, which shows that the refusals
    // came from what each row changed. It also shows that they left nothing behind that blocks a
    // good request.
    fake::SetDisplay(offered);
    DEVMODEA granted = ModeRequest(800, 600, 16);
    EXPECT_EQ(ChangeDisplaySettingsA(&granted, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
}

// ---- Cursor -------------------------------------------------------------------------

TEST_F(HostTest, ShowCursorKeepsTheDisplayCounter) {
    // ShowCursor returns the count after the change, and the pointer is visible while it is 0 or
    // more. Two hides therefore need two shows: -1, -2, -1, 0. An extra show raises the count to
    // 1, so the hide that follows leaves the pointer visible.
    struct {
        BOOL show;
        int count;
        bool visible;
    } const steps[] = {{FALSE, -1, false}, {FALSE, -2, false}, {TRUE, -1, false},
                       {TRUE, 0, true},    {TRUE, 1, true},    {FALSE, 0, true}};
    EXPECT_TRUE(fake::CursorVisible());
    for (const auto &step : steps) {
        EXPECT_EQ(ShowCursor(step.show), step.count);
        EXPECT_EQ(fake::CursorVisible(), step.visible) << step.count;
    }
}

// ---- Power management ---------------------------------------------------------------

TEST_F(HostTest, ScreenSaverIsHeldOnlyWhileAShownWindowSwallowsTheRequest) {
    HWND w = MakeTestWindow();
    MSG msg;
    // Each stage peeks before it looks at the result, because the host does its work for the
    // program inside the message loop.
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_FALSE(fake::ScreenSaverHeld()) << "no window shown";

    ShowWindow(w, SW_SHOW);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_FALSE(fake::ScreenSaverHeld()) << "DefWindowProcA lets it run";
    // Proves that the window was asked. Without this, the FALSE above could also mean that no
    // request had ever been sent.
    EXPECT_GT(testing_support::PowerRequests(), 0);

    ProcOverrides()[WM_SYSCOMMAND] = 0;  // swallow both requests
    // The window is hidden and shown again before the next peek, so that it is asked as a newly
    // shown window, with the new answer already in place.
    ShowWindow(w, SW_HIDE);
    ShowWindow(w, SW_SHOW);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_TRUE(fake::ScreenSaverHeld());
    EXPECT_TRUE(fake::MonitorPowerHeld());

    DestroyWindow(w);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_FALSE(fake::ScreenSaverHeld()) << "released once no window is shown";
}

// ---- Message boxes -------------------------------------------------------------------

struct BoxCase {
    const char *name;
    UINT style;
    std::string answer;
    int result;
};

class MessageBoxTest : public HostTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, ReturnsTheButtonChosen) {
    // An empty answer queues nothing, which leaves the fake to its own default: the row for it
    // expects the first button, as when Return is pressed.
    if (!GetParam().answer.empty()) {
        fake::QueueAnswer(GetParam().answer);
    }
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", GetParam().style), GetParam().result);
    // The box is recorded even in the rows where no dialog can be shown, so its texts and style
    // are checked for those as well.
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, "text");
    EXPECT_EQ(fake::Boxes()[0].caption, "caption");
    EXPECT_EQ(fake::Boxes()[0].style, GetParam().style);
}

// Escape and closing the box choose No where there is a Yes and a No, and OK where that is the
// only button. Without a dialog the result is 0, which is no button's number, so a caller
// comparing with IDYES or IDNO has to expect a third outcome.
INSTANTIATE_TEST_SUITE_P(
    Answers, MessageBoxTest,
    ::testing::Values(BoxCase{"Yes", MB_YESNO | MB_ICONQUESTION, "Yes", IDYES},
                      BoxCase{"No", MB_YESNO | MB_ICONWARNING, "No", IDNO},
                      BoxCase{"ReturnPicksYes", MB_YESNO | MB_ICONQUESTION, "", IDYES},
                      BoxCase{"EscapePicksNo", MB_YESNO | MB_ICONQUESTION, fake::kEscape, IDNO},
                      BoxCase{"ClosePicksNo", MB_YESNO | MB_ICONWARNING, fake::kClose, IDNO},
                      BoxCase{"Ok", MB_OK | MB_ICONERROR, "OK", IDOK},
                      BoxCase{"EscapePicksOk", MB_OK | MB_ICONINFORMATION, fake::kEscape, IDOK},
                      BoxCase{"NoDialogYesNo", MB_YESNO | MB_ICONQUESTION, fake::kNoDialog, 0},
                      BoxCase{"NoDialogOk", MB_OK | MB_ICONWARNING, fake::kNoDialog, 0}),
    testing_support::CaseName());

TEST_F(HostTest, WithoutADialogTheTextGoesToStandardErrorAndWhyOnlyOnce) {
    // One answer is queued for each of the two boxes, as each box uses up one.
    fake::QueueAnswer(fake::kNoDialog);
    fake::QueueAnswer(fake::kNoDialog);
    ::testing::internal::CaptureStderr();
    MessageBoxA(nullptr, "First text", "First", MB_OK);
    MessageBoxA(nullptr, "Second text", "Second", MB_OK);
    // This also ends the capture, so it comes before the checks, whose own output then goes to the
    // real standard error.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("First: First text\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Second: Second text\n"), std::string::npos) << err;
    const auto why = err.find("no dialog can be shown");
    ASSERT_NE(why, std::string::npos) << err;
    // Searching from one past the first hit finds a second copy of the explanation if there is
    // one. The texts themselves must appear both times.
    EXPECT_EQ(err.find("no dialog can be shown", why + 1), std::string::npos) << err;
    EXPECT_LT(why, err.find("First: ")) << "the reason comes first";
}

// ---- Start-up ----------------------------------------------------------------------------

TEST(StartupTest, CommandLineIsOneStringWithoutTheProgramName) {
    // Arrays rather than literals, because argv's elements point to writable characters.
    char prog[] = "pyramid", a[] = "one", b[] = "two words", c[] = "say \"hi\"";
    char *argv[] = {prog, a, b, c, nullptr};
    // The count of 4 includes the program name, which is left out. A plain word stays as it is, an
    // argument with a space is put in quotes, and quotes inside an argument get a backslash, so
    // say "hi" becomes "say \"hi\"".
    EXPECT_EQ(host::win32::JoinCommandLine(4, argv), "one \"two words\" \"say \\\"hi\\\"\"");
    // With nothing but the program name the result is an empty string, with no stray space or
    // quotes.
    EXPECT_EQ(host::win32::JoinCommandLine(1, argv), "");
}
