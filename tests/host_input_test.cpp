// host_input_test.cpp: the backend's events as Win32 messages, over the fake
// backend:
//   - focus, minimise, size, close and terminate events;
//   - key messages: their lParam, the focus they go to, WM_CHAR and the
//     system keys while Alt is held.
// The queue they come through: host_queue_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "host_test.h"
#include "win32/state.h"

// ---- Native events become messages -----------------------------------------------

struct EventCase {
    const char *name;
    std::vector<host::native::Event> before;  // applied and drained first
    host::native::Event event;
    std::vector<UINT> expected;
    // Compared only when some message arrived, so the 0 in a row that expects none is not checked.
    WPARAM lastWParam;  // of the last expected message
};

class NativeEventTest : public HostTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(NativeEventTest, BecomesTheMessagesWindowsSends) {
    HWND w = MakeTestWindow();
    // The window procedure answers WM_CLOSE with 0 itself. Default handling would destroy the
    // window and add the messages of its destruction to the list compared below.
    ProcOverrides()[WM_CLOSE] = 0;
    ShowWindow(w, SW_SHOW);
    for (const auto &e : GetParam().before) {
        fake::Inject(e);
    }
    Drain();
    // Clearing comes after the drain, so the messages from showing the window and from the earlier
    // events are gone before the event under test is injected.
    ReceivedMessages().clear();
    fake::Inject(GetParam().event);
    Drain();
    // The whole list is compared, so an extra message or a changed order fails as well as a
    // missing one.
    EXPECT_EQ(ReceivedIds(), GetParam().expected);
    if (!ReceivedMessages().empty()) {
        EXPECT_EQ(ReceivedMessages().back().wParam, GetParam().lastWParam);
    }
}

// The rows start from a shown window that already has the focus; that is why a further FocusGained
// yields nothing. Minimising deactivates first and reports the size last, while restoring reports
// the size first and then activates, so the final wParam of 0 there belongs to WM_SETFOCUS.
// CloseRequest passes through WM_SYSCOMMAND before WM_CLOSE, but Terminate gives WM_CLOSE alone.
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
    Drain();
    const auto *deactivate = LastOf(WM_ACTIVATE);
    ASSERT_NE(deactivate, nullptr);
    EXPECT_EQ(LOWORD(deactivate->wParam), WA_INACTIVE);
    // WM_ACTIVATE carries the activation state in the low word of wParam and a nonzero high word
    // while the window is minimised.
    EXPECT_EQ(HIWORD(deactivate->wParam), 1);
    // A minimised window reports a client area of 0 by 0.
    EXPECT_EQ(LastOf(WM_SIZE)->lParam, 0);
    fake::Inject(fake::SimpleEvent(EventType::Restored));
    Drain();
    const auto *activate = LastOf(WM_ACTIVATE);
    EXPECT_EQ(LOWORD(activate->wParam), WA_ACTIVE);
    // The flag is already clear here because the window stops being minimised before it is
    // activated.
    EXPECT_EQ(HIWORD(activate->wParam), 0);
    // The low word of WM_SIZE's lParam is the width, so the restored window reports 640 instead of
    // the 0 it had while minimised.
    EXPECT_EQ(LOWORD(LastOf(WM_SIZE)->lParam), 640);
}

TEST_F(HostTest, TerminateBeforeAnyWindowClosesTheFirstWindowThatExists) {
    fake::Inject(fake::SimpleEvent(EventType::Terminate));
    // This drain runs with no window to receive WM_CLOSE, so the request has to outlast it and be
    // delivered by the later one.
    Drain();
    HWND w = MakeTestWindow();
    ProcOverrides()[WM_CLOSE] = 0;
    ShowWindow(w, SW_SHOW);
    Drain();
    EXPECT_NE(LastOf(WM_CLOSE), nullptr);
}

// ---- Keys -------------------------------------------------------------------------

struct KeyCase {
    const char *name;
    host::native::KeyInfo key;
    bool down;
    bool altDown;
    // Bits 0 to 15 hold the repeat count, 16 to 23 the scan code, 24 the extended flag, 29 the Alt
    // context, 30 whether the key was down before, and 31 whether it is being released.
    DWORD lParam;
};

class KeyLParamTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLParamTest, CarriesRepeatScanCodeAndTransitionBits) {
    // LPARAM is signed and may be 64 bits wide; the cast compares the low 32 bits as unsigned,
    // which matters for key-up values with bit 31 set.
    EXPECT_EQ(static_cast<DWORD>(host::win32::KeyMessageLParam(GetParam().key, GetParam().down,
                                                               GetParam().altDown)),
              GetParam().lParam);
}

// F4UpWithAlt adds up as 0x80000000 for the release, 0x40000000 for having been down, 0x20000000
// for Alt, 0x003E0000 for scan code 0x3E and 1 for the count: 0xE03E0001. A repeat sets bit 30
// without bit 31, and the left arrow's extended flag adds 0x01000000.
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
    // No key is released in this test, so Shift stands last, where it cannot change the character
    // of a later row. 'A' gives a lower-case 'a' because Shift is not held.
    struct {
        BYTE vk;
        int character;  // the WM_CHAR expected, or -1 for none
    } const cases[] = {{VK_ESCAPE, 0x1B}, {VK_RETURN, 0x0D}, {VK_BACK, 0x08}, {VK_TAB, 0x09},
                       {'A', 'a'},        {'7', '7'},        {VK_F1, -1},     {VK_SHIFT, -1}};
    for (const auto &c : cases) {
        fake::Inject(fake::KeyEvent(c.vk, true));
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(msg.hwnd, w);
        EXPECT_EQ(msg.wParam, c.vk);
        // True means that the message was a key message, not that a character came of it: F1 and
        // Shift expect it too.
        EXPECT_TRUE(TranslateMessage(&msg));
        MSG ch;
        // The character arrives as a separate posted message, so it is read here, before the next
        // key is injected.
        const BOOL got = PeekMessageA(&ch, nullptr, 0, 0, PM_REMOVE);
        if (c.character < 0) {
            EXPECT_FALSE(got) << int(c.vk);
        } else {
            ASSERT_TRUE(got) << int(c.vk);
            EXPECT_EQ(ch.message, static_cast<UINT>(WM_CHAR));
            EXPECT_EQ(ch.wParam, static_cast<WPARAM>(c.character));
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
    // Bit 29 of lParam, set in a key message while Alt is down.
    constexpr LPARAM kContext = LPARAM{1} << 29;
    // The steps are one sequence, not separate cases: Alt goes down in the third and up in the
    // eighth, and the steps between depend on it. Alt's own release still carries the context bit,
    // while F10 is a system key without it.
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
    for (const auto &step : steps) {
        fake::Inject(fake::KeyEvent(step.vk, step.down));
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "step " << i;
        EXPECT_EQ(msg.message, step.message) << "step " << i;
        EXPECT_EQ(msg.wParam, step.vk) << "step " << i;
        EXPECT_EQ((msg.lParam & kContext) != 0, step.context) << "step " << i;
        EXPECT_TRUE(TranslateMessage(&msg));
        MSG ch;
        // Reading the translated message also empties the queue, so the next step's first read
        // gets its own key.
        const BOOL got = PeekMessageA(&ch, nullptr, 0, 0, PM_REMOVE);
        EXPECT_EQ(got != FALSE, step.translated != 0) << "step " << i;
        // Without a posted message ch was never filled in, so it must not be read.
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
    // Empties the queue of whatever showing the window left, since the checks below expect to find
    // nothing in it.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // 256 is the first value past a one-byte code. 257 and 0x1FF would become 1 and 0xFF if cut to
    // a byte, and the last is the largest WPARAM there is.
    const WPARAM keys[] = {256, 257, 0x1FF, 0xFFFF, ~WPARAM{0}};
    for (bool alt : {false, true}) {
        if (alt) {
            // Alt is never released, so it stays held for the whole second pass; the pass without
            // Alt therefore has to run first.
            fake::Inject(fake::KeyEvent(VK_MENU, true));
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
            ASSERT_EQ(msg.message, static_cast<UINT>(WM_SYSKEYDOWN));
            ASSERT_EQ(msg.wParam, static_cast<WPARAM>(VK_MENU));
        }
        for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN}) {
            for (WPARAM key : keys) {
                MSG keyMsg = {};
                keyMsg.hwnd = w;
                keyMsg.message = message;
                keyMsg.wParam = key;
                keyMsg.lParam = 1;
                // The message is passed straight in and never queued, so anything found by the
                // read below was posted by TranslateMessage.
                EXPECT_TRUE(TranslateMessage(&keyMsg));
                // The read runs before the failure text is built, so msg then holds the message
                // that should not have been posted.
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
    // No release of Alt is injected: the loss of focus alone has to clear it, as the key-up would
    // go to another window.
    fake::Inject(fake::SimpleEvent(host::native::EventType::FocusLost));
    fake::Inject(fake::SimpleEvent(host::native::EventType::FocusGained));
    fake::Inject(fake::KeyEvent(VK_ESCAPE, true));
    MSG msg;
    UINT last = 0;
    // Escape is the last event injected and TranslateMessage is not called here, so no character
    // follows and the last message read is the key's own.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        last = msg.message;
    }
    EXPECT_EQ(last, static_cast<UINT>(WM_KEYDOWN))
        << "Alt was let go while another window had the focus";
}
