// fake_backend_test.cpp: the fake native backend's desktop without OpenGL:
// faults and the call record, windows and the events they send, the event
// queue's scripts, and scripted message boxes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_control.h"
#include "native.h"

namespace {

namespace native = host::native;
namespace fake = host::fake;
namespace win32 = host::win32;
using native::EventType;
using win32::Api;

// Each test starts and ends with fake::Reset(), because the fake desktop is global state: windows,
// queued events, faults and the call record would otherwise reach the next test or another fixture
// in the same program. The static helpers hold no state of their own. Open creates a window, Drain
// empties the event queue, and State takes a snapshot of one window for the checks.
class FakeBackend : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }

    // The assertion makes this helper void and returns from it alone, so a test goes on after a
    // failed Open. The window is only created, neither shown nor focused, and an id already in use
    // fails.
    static void Open(std::uint32_t id, int width = 100, int height = 80) {
        native::WindowParams params;
        params.id = id;
        params.title = "w" + std::to_string(id);
        params.width = width;
        params.height = height;
        ASSERT_TRUE(native::CreateNativeWindow(params));
    }

    // Polls until the queue has nothing left, so the last poll is an empty one. An empty poll
    // counts too: it moves the clock, counts towards a poll limit and runs a pump hook, which
    // matters to a test that sets these.
    static std::vector<native::Event> Drain() {
        std::vector<native::Event> events;
        native::Event event;
        while (native::PollEvent(&event)) events.push_back(event);
        return events;
    }

    // Returns a copy, so a caller must ask again after each operation to see its effect.
    static fake::WindowState State(std::uint32_t id) {
        for (const auto &w : fake::Windows()) {
            if (w.id == id) return w;
        }
        // An ASSERT macro cannot be used in a function that returns a value, so a missing window
        // is recorded as a failure and an empty state goes back to the caller.
        ADD_FAILURE() << "no window " << id;
        return {};
    }
};

// Reduces events to their types, so that order and number are compared in one check and a mismatch
// prints both lists.
std::vector<EventType> Types(const std::vector<native::Event> &events) {
    std::vector<EventType> types;
    for (const auto &e : events) types.push_back(e.type);
    return types;
}

// ---- faults -------------------------------------------------------------------

struct FaultCase {
    const char *name;
    // The calls let through first, then the calls that fail after them.
    int skip, count;
    // True means that the call is to fail. The length also sets how many calls the test makes, so
    // each row ends with an answer past the last fault.
    std::vector<bool> expected;  // Enter's answers for successive calls
};
// GoogleTest finds this by the argument's type and prints the row's name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class FakeFaults : public FakeBackend, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FakeFaults, EnterFailsTheScriptedCallsOnly) {
    const FaultCase &c = GetParam();
    // With skip 2 and count 2, calls one and two pass, three and four fail, and five passes again:
    // false, false, true, true, false.
    fake::FailAfter(Api::CreateWindowExA, c.skip, c.count);
    std::vector<bool> got;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        got.push_back(win32::Enter(Api::CreateWindowExA));
    EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(win32::Enter(Api::RegisterClassA));  // other calls are untouched
}

// The lambda's result becomes part of the test's name, so each name must be unique within its list
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Scripts, FakeFaults,
    ::testing::Values(FaultCase{"NextOne", 0, 1, {true, false, false}},
                      FaultCase{"NextTwo", 0, 2, {true, true, false}},
                      FaultCase{"AfterOne", 1, 1, {false, true, false}},
                      FaultCase{"AfterTwoThenTwo", 2, 2, {false, false, true, true, false}},
                      FaultCase{"None", 0, 0, {false, false}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(FakeBackend, CallsAreRecordedInOrderAndSetupCallsDropPerFrameOnes) {
    win32::Enter(Api::RegisterClassA);
    win32::Enter(Api::PeekMessageA);
    win32::Enter(Api::CreateWindowExA);
    win32::Enter(Api::SwapBuffers);
    win32::Enter(Api::DefWindowProcA);
    EXPECT_EQ(fake::Calls(),
              (std::vector<Api>{Api::RegisterClassA, Api::PeekMessageA, Api::CreateWindowExA,
                                Api::SwapBuffers, Api::DefWindowProcA}));
    // The same five calls without PeekMessageA, SwapBuffers and DefWindowProcA, which leaves the
    // two made once at start-up, still in order.
    EXPECT_EQ(fake::SetupCalls(), (std::vector<Api>{Api::RegisterClassA, Api::CreateWindowExA}));
    fake::SetRecording(false);
    fake::FailNext(Api::GetDC);
    EXPECT_TRUE(win32::Enter(Api::GetDC));  // faults still apply when not recording
    // Turning recording off keeps what was recorded before: the five earlier calls stay and the
    // GetDC just made is not added.
    EXPECT_EQ(fake::Calls().size(), 5u);
    fake::ClearCalls();
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(FakeBackend, ResetForgetsFaultsRecordsAndSettings) {
    // Three faults are set and one is used up below, so two are still pending when Reset runs. The
    // GetDC after it passes only if Reset drops them.
    fake::FailNext(Api::GetDC, 3);
    win32::Enter(Api::GetDC);
    fake::SetRecording(false);
    native::SetNativeCursorVisible(false);
    native::HoldScreenSaver(true, true);
    fake::SetDisplay({});
    fake::Reset();
    EXPECT_FALSE(win32::Enter(Api::GetDC));
    // A single entry shows two things: the GetDC made before Reset is gone, and recording,
    // switched off above, is on again.
    EXPECT_EQ(fake::Calls(), (std::vector<Api>{Api::GetDC}));
    EXPECT_TRUE(fake::CursorVisible());
    EXPECT_FALSE(fake::ScreenSaverHeld());
    EXPECT_FALSE(fake::MonitorPowerHeld());
    EXPECT_TRUE(native::QueryDisplay().present);
    EXPECT_EQ(native::QueryDisplay().modes.size(), 3u);
}

// Each flag turns true once some format has the property, and one format may set several. Other
// tests choose among these formats, so removing one from the default list can take away a case
// they rely on.
TEST_F(FakeBackend, DefaultPixelFormatsOfferTheMixTestsNeed) {
    const auto &formats = native::PixelFormats();
    bool c16 = false, c24 = false, d0 = false, d16 = false, d24 = false, single = false,
         dbl = false, noWindow = false;
    for (const auto &f : formats) {
        c16 |= f.colorBits == 16;
        c24 |= f.colorBits == 24;
        d0 |= f.depthBits == 0;
        d16 |= f.depthBits == 16;
        d24 |= f.depthBits == 24;
        single |= !f.doubleBuffer;
        dbl |= f.doubleBuffer;
        noWindow |= !f.drawToWindow;
    }
    EXPECT_TRUE(c16 && c24 && d0 && d16 && d24 && single && dbl && noWindow);
}

// ---- windows --------------------------------------------------------------------

TEST_F(FakeBackend, CreateRefusesIdZeroAndDuplicates) {
    native::WindowParams params;
    // The parameters still have their default id here, which must be refused.
    EXPECT_FALSE(native::CreateNativeWindow(params));
    params.id = 4;
    EXPECT_TRUE(native::CreateNativeWindow(params));
    EXPECT_FALSE(native::CreateNativeWindow(params));
    // The refused duplicate neither adds a window nor takes the first one away.
    EXPECT_EQ(fake::LiveWindows(), 1);
    // Creation leaves a window hidden until ShowNativeWindow is called.
    EXPECT_FALSE(State(4).shown);
}

struct OpCase {
    const char *name;
    // A plain function pointer, so a row can name a native call directly or use a lambda, provided
    // that the lambda captures nothing.
    void (*act)(std::uint32_t id);
    // The exact events in order; an empty list means that the operation must queue nothing.
    std::vector<EventType> events;
    // The window's state after the operation, not before it.
    bool minimized, maximized, focused;
};
void PrintTo(const OpCase &c, std::ostream *os) { *os << c.name; }

class FakeWindowOps : public FakeBackend, public ::testing::WithParamInterface<OpCase> {};

// Window 1 starts shown and focused (raised, events drained).
TEST_P(FakeWindowOps, QueueWhatAWindowManagerWouldSend) {
    const OpCase &c = GetParam();
    Open(1);
    native::ShowNativeWindow(1, true);
    native::RaiseNativeWindow(1);
    // Throws away what showing and raising queued, so that only events from the row's own
    // operation are compared.
    Drain();
    c.act(1);
    std::vector<native::Event> events = Drain();
    EXPECT_EQ(Types(events), c.events);
    for (const auto &e : events) EXPECT_EQ(e.windowId, 1u);
    fake::WindowState s = State(1);
    EXPECT_EQ(s.minimized, c.minimized);
    EXPECT_EQ(s.maximized, c.maximized);
    EXPECT_EQ(s.focused, c.focused);
}

// Operations that change nothing expect no events: restoring a normal window, raising the focused
// one, showing a shown one. Maximizing keeps the focus, while minimizing loses it, with Minimized
// queued before FocusLost.
INSTANTIATE_TEST_SUITE_P(
    Ops, FakeWindowOps,
    ::testing::Values(
        OpCase{"Minimize",
               native::MinimizeNativeWindow,
               {EventType::Minimized, EventType::FocusLost},
               true,
               false,
               false},
        OpCase{"Maximize", native::MaximizeNativeWindow, {EventType::Maximized}, false, true, true},
        OpCase{"RestoreWhenNormal", native::RestoreNativeWindow, {}, false, false, true},
        OpCase{"MinimizeThenRestore",
               [](std::uint32_t id) {
                   native::MinimizeNativeWindow(id);
                   // Restoring does not give back the focus that minimizing took, so the row ends
                   // unfocused and has no FocusGained.
                   native::RestoreNativeWindow(id);
               },
               {EventType::Minimized, EventType::FocusLost, EventType::Restored},
               false,
               false,
               false},
        OpCase{"RaiseWhenFocused", native::RaiseNativeWindow, {}, false, false, true},
        OpCase{"ShowAgain",
               [](std::uint32_t id) { native::ShowNativeWindow(id, true); },
               {},
               false,
               false,
               true}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(FakeBackend, RaiseMovesTheFocusBetweenWindows) {
    Open(1);
    Open(2);
    native::RaiseNativeWindow(1);
    native::RaiseNativeWindow(2);
    std::vector<native::Event> events = Drain();
    // The second raise queues two events, and the window losing the focus hears of it before the
    // other gains it. Neither window was ever shown, so raising does not depend on that.
    ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::FocusGained, EventType::FocusLost,
                                                     EventType::FocusGained}));
    EXPECT_EQ(events[0].windowId, 1u);
    EXPECT_EQ(events[1].windowId, 1u);
    EXPECT_EQ(events[2].windowId, 2u);
    EXPECT_FALSE(State(1).focused);
    EXPECT_TRUE(State(2).focused);
}

struct ModeCase {
    const char *name;
    native::DisplayMode mode;
    bool accepted;
};
void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class FakeFullscreen : public FakeBackend, public ::testing::WithParamInterface<ModeCase> {};

// A refused mode must leave everything as it was: no mode switch counted, no current mode, and the
// window still 300 wide. An accepted one moves the window to the origin and gives it the mode's
// size.
TEST_P(FakeFullscreen, OnlyOfferedSizesAreAccepted) {
    const ModeCase &c = GetParam();
    Open(1, 300, 200);
    EXPECT_EQ(native::SetNativeFullscreen(1, &c.mode), c.accepted);
    fake::WindowState s = State(1);
    EXPECT_EQ(s.fullscreen, c.accepted);
    EXPECT_EQ(fake::ModeSwitches(), c.accepted ? 1 : 0);
    if (c.accepted) {
        // CurrentMode() is null while the desktop's own mode is in force, so this stops the test
        // before the pointer is used.
        ASSERT_NE(fake::CurrentMode(), nullptr);
        EXPECT_EQ(fake::CurrentMode()->width, c.mode.width);
        EXPECT_EQ(s.width, c.mode.width);
        EXPECT_EQ(s.height, c.mode.height);
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.y, 0);
    } else {
        EXPECT_EQ(fake::CurrentMode(), nullptr);
        EXPECT_EQ(s.width, 300);
    }
}

// HalfMatch takes its width from 800x600 and its height from 640x480, so a check of each side by
// itself would accept it; the two must match the same mode. 640x480 is accepted at depth 16 here
// and at 24 in the tests below.
INSTANTIATE_TEST_SUITE_P(Modes, FakeFullscreen,
                         ::testing::Values(ModeCase{"Offered", {800, 600, 24}, true},
                                           ModeCase{"OfferedOtherDepth", {640, 480, 16}, true},
                                           ModeCase{"NotOffered", {1280, 1024, 24}, false},
                                           ModeCase{"HalfMatch", {800, 480, 24}, false}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(FakeBackend, DestroyingTheFullscreenWindowGivesTheDesktopModeBack) {
    Open(1);
    native::DisplayMode mode{640, 480, 24};
    ASSERT_TRUE(native::SetNativeFullscreen(1, &mode));
    native::DestroyNativeWindow(1);
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_EQ(fake::LiveWindows(), 0);
    // Still 1: giving the desktop mode back is not counted as a switch.
    EXPECT_EQ(fake::ModeSwitches(), 1);
}

TEST_F(FakeBackend, LeavingFullscreenRestoresTheWindowedGeometry) {
    Open(1, 300, 200);
    native::DisplayMode mode{640, 480, 24};
    ASSERT_TRUE(native::SetNativeFullscreen(1, &mode));
    // A null mode means leaving fullscreen.
    ASSERT_TRUE(native::SetNativeFullscreen(1, nullptr));
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_FALSE(State(1).fullscreen);
    EXPECT_EQ(State(1).width, 300);
    std::vector<native::Event> events = Drain();
    // One event for entering, with the mode's width, and one for leaving, with the windowed width.
    // Creating the window queued none, or there would be a third.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].width, 640);
    EXPECT_EQ(events[1].width, 300);
}

// ---- events -------------------------------------------------------------------

struct InjectCase {
    const char *name;
    native::Event event;
    // The id the polled event must carry. Terminate keeps 0, as it concerns the program and not
    // one window.
    std::uint32_t expectedId;
    // The expected state of window 2 once the event has been polled.
    bool minimized, maximized, focused;
    // 100 is the width Open gives by default, so only the resize row differs.
    int width;
};
void PrintTo(const InjectCase &c, std::ostream *os) { *os << c.name; }

class FakeInjected : public FakeBackend, public ::testing::WithParamInterface<InjectCase> {};

// Windows 1 and 2 exist; window 2, the newest, gets id-0 events.
TEST_P(FakeInjected, ReachTheNewestWindowAndChangeItsState) {
    const InjectCase &c = GetParam();
    Open(1);
    Open(2);
    // The events in the table name no window; the fake fills in the newest one's id before the
    // poll returns them.
    fake::Inject(c.event);
    native::Event got;
    ASSERT_TRUE(native::PollEvent(&got));
    EXPECT_EQ(got.type, c.event.type);
    EXPECT_EQ(got.windowId, c.expectedId);
    // Read only after the poll, so the test does not fix whether the state changes when the event
    // is injected or when it is taken.
    fake::WindowState s = State(2);
    EXPECT_EQ(s.minimized, c.minimized);
    EXPECT_EQ(s.maximized, c.maximized);
    EXPECT_EQ(s.focused, c.focused);
    EXPECT_EQ(s.width, c.width);
    // One injected event gives exactly one polled event; the state change queues no further one.
    EXPECT_FALSE(native::PollEvent(&got));
}

INSTANTIATE_TEST_SUITE_P(
    Events, FakeInjected,
    ::testing::Values(InjectCase{"Resize", fake::ResizeEvent(50, 40), 2, false, false, false, 50},
                      InjectCase{"Minimized", fake::SimpleEvent(EventType::Minimized), 2, true,
                                 false, false, 100},
                      InjectCase{"Maximized", fake::SimpleEvent(EventType::Maximized), 2, false,
                                 true, false, 100},
                      InjectCase{"FocusGained", fake::SimpleEvent(EventType::FocusGained), 2, false,
                                 false, true, 100},
                      InjectCase{"Terminate", fake::SimpleEvent(EventType::Terminate), 0, false,
                                 false, false, 100},
                      InjectCase{"Close", fake::SimpleEvent(EventType::CloseRequest), 2, false,
                                 false, false, 100},
                      InjectCase{"Key", fake::KeyEvent('A', true), 2, false, false, false, 100}),
    [](const auto &p) { return std::string(p.param.name); });

struct KeyCase {
    std::uint8_t vk;
    std::uint8_t scanCode;
    // 0 where the key types no character.
    char character;
    bool extended;
};

TEST_F(FakeBackend, KeyEventsCarryScanCodesAndCharacters) {
    // Letters are given by their capital and expected in lower case, so 'A' yields 'a', as typed
    // without Shift. The last row has no scan code or character, and its event must still be made,
    // with zeros in both fields.
    const KeyCase cases[] = {
        {0x1B, 0x01, 0x1B, false}, {0x0D, 0x1C, 0x0D, false}, {0x20, 0x39, ' ', false},
        {0x08, 0x0E, 0x08, false}, {0x09, 0x0F, 0x09, false}, {'A', 0x1E, 'a', false},
        {'Q', 0x10, 'q', false},   {'Z', 0x2C, 'z', false},   {'1', 0x02, '1', false},
        {'0', 0x0B, '0', false},   {0x70, 0x3B, 0, false},    {0x26, 0x48, 0, true},
        {0xE8, 0x00, 0, false},
    };
    for (const KeyCase &c : cases) {
        // Adds the key to any failure inside the loop. The cast makes it print as a number, since
        // an eight-bit value would be written as a character.
        SCOPED_TRACE(static_cast<int>(c.vk));
        native::Event down = fake::KeyEvent(c.vk, true);
        EXPECT_EQ(down.type, EventType::KeyDown);
        // The event names no window yet; Inject is what directs it to one.
        EXPECT_EQ(down.windowId, 0u);
        EXPECT_EQ(down.key.vk, c.vk);
        EXPECT_EQ(down.key.scanCode, c.scanCode);
        EXPECT_EQ(down.key.character, c.character);
        EXPECT_EQ(down.key.extended, c.extended);
        EXPECT_FALSE(down.key.repeat);
        // The third argument is the repeat flag, which is false when left out, as in the key-down
        // above.
        native::Event up = fake::KeyEvent(c.vk, false, true);
        EXPECT_EQ(up.type, EventType::KeyUp);
        EXPECT_TRUE(up.key.repeat);
    }
}

// Three polls, traced: the first takes the queued FocusGained and leaves the count at 0; the
// second finds nothing, runs the hook once and returns false; the third runs it again, and that
// run injects the close request. The queue is therefore looked at again after the hook, within the
// same poll.
TEST_F(FakeBackend, PumpHookRunsOnlyWhenTheQueueIsEmptyAndMayInject) {
    Open(1);
    int calls = 0;
    fake::SetPumpHook([&](int frames) {
        ++calls;
        EXPECT_EQ(frames, 0);
        if (calls == 2) fake::Inject(fake::SimpleEvent(EventType::CloseRequest));
    });
    fake::Inject(fake::SimpleEvent(EventType::FocusGained));
    native::Event e;
    ASSERT_TRUE(native::PollEvent(&e));  // queued: no hook
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(native::PollEvent(&e));
    EXPECT_EQ(calls, 1);
    // Returns the event that the hook injected during this very call.
    ASSERT_TRUE(native::PollEvent(&e));
    EXPECT_EQ(e.type, EventType::CloseRequest);
    EXPECT_EQ(e.windowId, 1u);
    EXPECT_EQ(calls, 2);
}

// With a limit of 3, three empty polls pass without it being hit. The fourth hits it and returns
// Terminate, and the fifth returns a close request for the open window.
TEST_F(FakeBackend, PollLimitInjectsTerminateAndCloseOnce) {
    Open(3);
    fake::SetPollLimit(3);
    native::Event e;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(native::PollEvent(&e));
    EXPECT_FALSE(fake::PollLimitHit());
    ASSERT_TRUE(native::PollEvent(&e));
    EXPECT_TRUE(fake::PollLimitHit());
    EXPECT_EQ(e.type, EventType::Terminate);
    EXPECT_EQ(e.windowId, 0u);
    ASSERT_TRUE(native::PollEvent(&e));
    EXPECT_EQ(e.type, EventType::CloseRequest);
    EXPECT_EQ(e.windowId, 3u);
    // The pair comes only once: later polls are past the limit too, yet find nothing.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(native::PollEvent(&e));
}

TEST_F(FakeBackend, TicksAdvanceOneMillisecondPerPollAndOnRequest) {
    // The clock starts at 0 because SetUp has just reset the fake.
    EXPECT_EQ(native::Ticks(), 0u);
    native::Event e;
    native::PollEvent(&e);
    native::PollEvent(&e);
    // Polls that find no event move the clock as well; both of these are empty.
    EXPECT_EQ(native::Ticks(), 2u);
    fake::AdvanceTicks(1000);
    EXPECT_EQ(native::Ticks(), 1002u);
}

// ---- dialogs ------------------------------------------------------------------

struct BoxCase {
    const char *name;
    std::vector<std::string> answers;  // queued before the box
    native::DialogIcon icon;
    // The labels are string literals in the rows, so the pointers stay valid for as long as the
    // tests run.
    std::vector<const char *> buttons;
    // The index in buttons that Escape stands for.
    int escapeButton;
    bool shown;
    // The index of the chosen button, or -1 when none was, either because the box was closed or
    // because it never appeared.
    int button;
    // In these rows the low digit follows the buttons, 0 for OK alone and 4 for Yes and No, and
    // the high digit the icon: Error 1, Question 2, Warning 3, Information 4. Yes and No with a
    // question therefore give 0x24.
    std::uint32_t style;
    std::string answer;
    // False when the default was taken, because nothing was queued or the queued label is on no
    // button.
    bool scripted;
};
void PrintTo(const BoxCase &c, std::ostream *os) { *os << c.name; }

class FakeBoxes : public FakeBackend, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(FakeBoxes, AnswerFromTheScriptAndRecordTheStyle) {
    const BoxCase &c = GetParam();
    for (const auto &a : c.answers) fake::QueueAnswer(a);
    native::DialogResult r =
        native::ShowMessageBox("text", "caption", c.icon, c.buttons, c.escapeButton);
    EXPECT_EQ(r.shown, c.shown);
    EXPECT_EQ(r.button, c.button);
    // A reason is given exactly when the box could not be shown.
    EXPECT_EQ(r.why.empty(), c.shown);
    // A box that could not be shown is recorded too, so every row expects one record. The
    // assertion also guards the index below.
    ASSERT_EQ(fake::Boxes().size(), 1u);
    const fake::BoxRecord &box = fake::Boxes()[0];
    EXPECT_EQ(box.text, "text");
    EXPECT_EQ(box.caption, "caption");
    EXPECT_EQ(box.style, c.style);
    EXPECT_EQ(box.answer, c.answer);
    EXPECT_EQ(box.scripted, c.scripted);
}

using native::DialogIcon;
// Without a usable answer the first button is taken: "Maybe" matches neither label, so the result
// is button 0, "Yes", and not scripted. Escape gives the escape button's index, 1 in its row.
// Close gives -1 although the box was shown, which only `shown` tells apart from NoDialog.
INSTANTIATE_TEST_SUITE_P(
    Boxes, FakeBoxes,
    ::testing::Values(
        BoxCase{
            "UnscriptedTakesReturn", {}, DialogIcon::Error, {"OK"}, 0, true, 0, 0x10, "OK", false},
        BoxCase{
            "YesNoNo", {"No"}, DialogIcon::Question, {"Yes", "No"}, 1, true, 1, 0x24, "No", true},
        BoxCase{
            "YesNoYes", {"Yes"}, DialogIcon::Warning, {"Yes", "No"}, 1, true, 0, 0x34, "Yes", true},
        BoxCase{"Escape",
                {fake::kEscape},
                DialogIcon::Information,
                {"Yes", "No"},
                1,
                true,
                1,
                0x44,
                fake::kEscape,
                true},
        BoxCase{"Close",
                {fake::kClose},
                DialogIcon::None,
                {"OK"},
                0,
                true,
                -1,
                0x00,
                fake::kClose,
                true},
        BoxCase{"NoDialog",
                {fake::kNoDialog},
                DialogIcon::Error,
                {"OK"},
                0,
                false,
                -1,
                0x10,
                fake::kNoDialog,
                true},
        BoxCase{"UnknownLabel",
                {"Maybe"},
                DialogIcon::Question,
                {"Yes", "No"},
                1,
                true,
                0,
                0x24,
                "Yes",
                false}),
    [](const auto &p) { return std::string(p.param.name); });

// Each box uses up one answer, oldest first. Answers are matched by label, so "No" gives index 1
// and "Yes" index 0.
TEST_F(FakeBackend, AnswersAreTakenInOrder) {
    fake::QueueAnswer("No");
    fake::QueueAnswer("Yes");
    EXPECT_EQ(native::ShowMessageBox("a", "c", DialogIcon::Question, {"Yes", "No"}, 1).button, 1);
    EXPECT_EQ(native::ShowMessageBox("b", "c", DialogIcon::Question, {"Yes", "No"}, 1).button, 0);
    // The script is used up, so this box falls back to its first button. That is also 0, and only
    // the scripted flag below distinguishes it from the "Yes" before it.
    EXPECT_EQ(native::ShowMessageBox("c", "c", DialogIcon::Question, {"Yes", "No"}, 1).button, 0);
    ASSERT_EQ(fake::Boxes().size(), 3u);
    EXPECT_TRUE(fake::Boxes()[1].scripted);
    EXPECT_FALSE(fake::Boxes()[2].scripted);
}

}  // namespace
