// host_queue_test.cpp: the thread's message queue, over the fake backend:
//   - posted messages in order, and the quit flag after them;
//   - PM_NOREMOVE, and the window and range filters;
//   - sent messages, DispatchMessageA's result, and a full queue.
// Native events as messages: host_input_test.cpp. DefWindowProcA:
// host_window_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host_test.h"
#include "win32/state.h"

// ---- The queue ----------------------------------------------------------------

using QueueTest = HostTest;

// PostQuitMessage runs before both posts, so a quit kept in plain posting order would come out
// first. Drain stops at WM_QUIT, so a count of three also shows that nothing came out after the
// quit and before it only the two posts.
TEST_F(QueueTest, PostedMessagesComeOutInOrderAndQuitOnlyWhenNothingElseIsQueued) {
    HWND w = MakeTestWindow();
    PostQuitMessage(42);
    ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 1, 10));
    ASSERT_TRUE(PostMessageA(w, WM_USER + 2, 2, 20));
    const std::vector<MSG> taken = Drain();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(taken[0].wParam, 1u);
    EXPECT_EQ(taken[0].lParam, 10);
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(taken[2].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(taken[2].wParam, 42u);
    // The quit flag is consumed.
    MSG msg;
    // Drain breaks off at WM_QUIT without peeking again, so this peek is the one that would meet a
    // quit still pending.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, EmptyQueueReturnsFalseAndLeavesTheMessageUntouched) {
    MSG msg;
    // A nonzero fill makes even a write of zeros show up in the byte comparison below.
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The quit is raised through its own call, whose exit code comes back as the message's
        // wParam.
        if (c.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(c.wParam));
        } else {
            ASSERT_TRUE(PostMessageA(w, c.message, c.wParam, 0));
        }
        MSG msg;
        // The order matters: PM_NOREMOVE has to leave the message there for the PM_REMOVE pass to
        // find.
        for (UINT remove : {PM_NOREMOVE, PM_REMOVE}) {
            // Cleared on each pass, so the second peek cannot pass on values the first one left.
            std::memset(&msg, 0, sizeof(msg));
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, remove)) << "remove " << remove;
            EXPECT_EQ(msg.message, c.message) << "remove " << remove;
            EXPECT_EQ(msg.wParam, c.wParam) << "remove " << remove;
        }
        // One removal takes the message for good, which also lets the next case start from an
        // empty queue.
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    }
}

TEST_F(QueueTest, SentMessagesReachTheProcedureAndAreNeverReturned) {
    HWND w = MakeTestWindow();
    ShowWindow(w, SW_SHOW);
    // Forgets what creation and showing sent, a WM_SIZE among them, so that LastOf finds only what
    // the injected events cause.
    ReceivedMessages().clear();
    fake::Inject(fake::ResizeEvent(320, 200));
    fake::Inject(fake::SimpleEvent(EventType::CloseRequest));
    ProcOverrides()[WM_CLOSE] = 0;  // keep the window
    // The peeks inside Drain turn the injected events into sent messages; these go straight to the
    // procedure, so Drain has nothing to return.
    const std::vector<MSG> taken = Drain();
    EXPECT_TRUE(taken.empty());
    const auto *size = LastOf(WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(LOWORD(size->lParam), 320);
    EXPECT_EQ(HIWORD(size->lParam), 200);
    const auto *sys = LastOf(WM_SYSCOMMAND);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_NE(LastOf(WM_CLOSE), nullptr);
}

TEST_F(QueueTest, DispatchReturnsTheProcedureResult) {
    HWND w = MakeTestWindow();
    ProcOverrides()[WM_USER] = 1234;
    MSG msg = {};
    msg.hwnd = w;
    msg.message = WM_USER;
    // The message was built by hand and never queued, so the result can only come from the
    // procedure's override.
    EXPECT_EQ(DispatchMessageA(&msg), 1234);
}

TEST_F(QueueTest, FullQueueRefusesMorePosts) {
    HWND w = MakeTestWindow();
    // The index travels as wParam and numbers the messages, 0 being the oldest.
    for (std::size_t i = 0; i < host::win32::MessageRing::kCapacity; ++i) {
        ASSERT_TRUE(PostMessageA(w, WM_USER, i, 0)) << i;
    }
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    // Taking one message out made room for exactly this one.
    EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
}

TEST_F(QueueTest, WindowFilterAndRangeSelectMessages) {
    HWND a = MakeTestWindow();
    HWND b = MakeTestWindow();
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(a, WM_USER + 3, 0, 0);
    MSG msg;
    // The filter on b passes over the older WM_USER + 1, which belongs to a.
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // Equal bounds select a single message number, again skipping WM_USER + 1.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
    // With no window and a 0, 0 range nothing is filtered, and the message skipped twice is still
    // queued.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
}
