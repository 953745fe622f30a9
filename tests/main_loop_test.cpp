// main_loop_test.cpp: WinMain on the fake backend: the start-up question, the
// loop's one-message-per-pass rule, drawing on idle passes only, Escape, the
// close box, and the exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "scene/scene.h"
#include "support/fixture.h"
#include "window/scene_window.h"

using host::native::EventType;
using host::win32::Api;
using testing_support::HostTest;

namespace fake = host::fake;

namespace {

// Calls WinMain as the host's start-up does; the call record then starts
// with the program's own first call.
int RunWinMain() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    fake::ClearCalls();
    return testing_support::RunWinMain(instance);
}

// Escape as the keyboard sends it, but typing no character, so that no
// WM_CHAR follows the key-down.
host::native::Event SilentEscapeDown() {
    host::native::Event e = fake::KeyEvent(VK_ESCAPE, true);
    e.key.character = 0;
    return e;
}

}  // namespace

using MainLoopTest = HostTest;

TEST_F(MainLoopTest, StartupQuestionIsAskedFirst) {
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(1, fake::KeyEvent(VK_ESCAPE, true));
    RunWinMain();
    ASSERT_FALSE(fake::Boxes().empty());
    const fake::BoxRecord &q = fake::Boxes()[0];
    EXPECT_EQ(q.text,
              "Bouge toi!!! tu passe en plein ecran oui ou non? "
              "(si tu a une 3dfx de merde passe en plein ecran)");
    EXPECT_EQ(q.caption, "Plein ecran");
    EXPECT_EQ(q.style, static_cast<std::uint32_t>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(fake::Calls().front(), Api::MessageBoxA);
}

struct AnswerCase {
    const char *name;
    const char *answer;
    bool fullscreen;
};

class StartupAnswerTest : public HostTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(StartupAnswerTest, OnlyNoGivesAWindowedWindow) {
    if (GetParam().answer[0] != '\0') {
        fake::QueueAnswer(GetParam().answer);
    }
    struct Seen {
        bool window = false, fullscreen = false, decorated = false, cursorVisible = true;
        int width = 0, height = 0;
        const host::native::DisplayMode *mode = nullptr;
    } seen;
    fake::SetPumpHook([&](int frames) {
        if (frames == 3 && !seen.window && fake::Windows().size() == 1) {
            const fake::WindowState w = fake::Windows()[0];
            seen = {true,    w.fullscreen, w.decorated,        fake::CursorVisible(),
                    w.width, w.height,     fake::CurrentMode()};
            fake::Inject(fake::KeyEvent(VK_ESCAPE, true));
        }
    });
    RunWinMain();
    ASSERT_TRUE(seen.window);
    EXPECT_EQ(seen.fullscreen, GetParam().fullscreen);
    EXPECT_EQ(seen.decorated, !GetParam().fullscreen);
    EXPECT_EQ(seen.cursorVisible, !GetParam().fullscreen);
    EXPECT_EQ(seen.width, 800);
    EXPECT_EQ(seen.height, 600);
    EXPECT_EQ(seen.mode != nullptr, GetParam().fullscreen);
    // Whatever the answer, the program leaves the display as it found it.
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_TRUE(fake::CursorVisible());
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_EQ(fake::LiveContexts(), 0);
    EXPECT_EQ(fake::Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, StartupAnswerTest,
                         ::testing::Values(AnswerCase{"No", "No", false},
                                           AnswerCase{"Yes", "Yes", true},
                                           AnswerCase{"Escape", fake::kEscape, false},
                                           AnswerCase{"Return", "", true}),
                         testing_support::CaseName());

TEST_F(MainLoopTest, RefusedModeAnsweredNoEndsWithZeroAndNoWindowEverShown) {
    fake::SetDisplay(testing_support::DisplayWithModes({{1024, 768, 24}}));
    fake::QueueAnswer("Yes");
    fake::QueueAnswer("No");
    EXPECT_EQ(RunWinMain(), 0);
    ASSERT_EQ(fake::Boxes().size(), 3u);
    EXPECT_EQ(fake::Boxes()[1].caption, "Kelu GL");
    EXPECT_EQ(fake::Boxes()[2].text, "Program Will Now Close.");
    for (Api api : fake::Calls()) {
        EXPECT_NE(api, Api::CreateWindowExA);
        EXPECT_NE(api, Api::PeekMessageA);
    }
    EXPECT_EQ(fake::FramesPresented(), 0);
}

TEST_F(MainLoopTest, NoDisplayAtAllEndsAtOnceWithZero) {
    host::native::DisplayInfo none;
    none.present = false;
    none.why = "no display";
    fake::SetDisplay(none);
    for (int i = 0; i < 3; ++i) {
        fake::QueueAnswer(fake::kNoDialog);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunWinMain(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Program Will Now Close."), std::string::npos) << err;
    EXPECT_EQ(fake::LiveWindows(), 0);
}

TEST_F(MainLoopTest, OneMessagePerPassAndFramesOnlyOnIdlePasses) {
    fake::QueueAnswer("No");
    std::vector<int> framesAtEachPass;
    constexpr int kMessages = 5;
    bool escaped = false;
    fake::SetPumpHook([&](int frames) {
        framesAtEachPass.push_back(frames);
        if (frames == 10 && framesAtEachPass.size() >= 2 &&
            framesAtEachPass[framesAtEachPass.size() - 2] == 9) {
            // Five key releases: posted messages that type nothing.
            for (int i = 0; i < kMessages; ++i) {
                fake::Inject(fake::KeyEvent('A', false));
            }
        }
        if (frames == 20 && !escaped) {
            escaped = true;
            fake::Inject(fake::KeyEvent(VK_ESCAPE, true));
        }
    });
    RunWinMain();
    // The pass that took the injection and the next four take one message
    // each and draw nothing; the frame count moves again only after them.
    std::size_t first = 0;
    while (first < framesAtEachPass.size() && framesAtEachPass[first] != 10) {
        ++first;
    }
    ASSERT_LT(first + kMessages + 1, framesAtEachPass.size());
    for (int i = 0; i < kMessages; ++i) {
        // The hook may run twice in the injecting pass; count passes by value.
        EXPECT_EQ(framesAtEachPass[first + static_cast<std::size_t>(i)], 10) << i;
    }
    int passesAtTen = 0;
    for (int f : framesAtEachPass) {
        passesAtTen += f == 10 ? 1 : 0;
    }
    // One idle pass draws frame 10, then one pass per message, then the idle
    // pass that draws frame 11 sees 10 as well.
    EXPECT_GE(passesAtTen, kMessages + 1);
    EXPECT_LE(passesAtTen, kMessages + 3);
    int passesAtFive = 0;
    for (int f : framesAtEachPass) {
        passesAtFive += f == 5 ? 1 : 0;
    }
    EXPECT_EQ(passesAtFive, 1) << "an idle pass draws exactly one frame";
}

TEST_F(MainLoopTest, EscapeWhileMinimisedDoesNotEndTheLoopAndFramesGoOn) {
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(5, fake::SimpleEvent(EventType::Minimized));
    fake::InjectAfterFrames(10, fake::KeyEvent(VK_ESCAPE, true));
    int framesWhileMinimisedWithEscape = 0;
    fake::SetPumpHook([&](int frames) {
        if (frames > 10 && keyDown[VK_ESCAPE] && !windowActive) {
            framesWhileMinimisedWithEscape = frames;
        }
        if (frames == 200 && !windowActive) {
            fake::Inject(fake::SimpleEvent(EventType::Restored));
        }
    });
    RunWinMain();
    EXPECT_GE(framesWhileMinimisedWithEscape, 199);
    EXPECT_EQ(fake::FramesPresented(), 200) << "the restore ends it before another frame";
    EXPECT_EQ(fake::LiveWindows(), 0);
}

TEST_F(MainLoopTest, DeactivatedButNotMinimisedStillEndsOnEscape) {
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(3, fake::SimpleEvent(EventType::FocusLost));
    fake::InjectAfterFrames(6, SilentEscapeDown());
    RunWinMain();
    EXPECT_EQ(fake::FramesPresented(), 6);
}

TEST_F(MainLoopTest, KeyHeldWhenFocusLeavesStaysDown) {
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(3, fake::KeyEvent('A', true));
    fake::InjectAfterFrames(4, fake::SimpleEvent(EventType::FocusLost));
    bool stillDown = false;
    bool pressed = false;
    fake::SetPumpHook([&](int frames) {
        if (frames == 50 && !pressed) {
            pressed = true;
            stillDown = keyDown[static_cast<unsigned char>('A')];
            // Keys reach only the focused window: take the focus back first.
            fake::Inject(fake::SimpleEvent(EventType::FocusGained));
            fake::Inject(fake::KeyEvent(VK_ESCAPE, true));
        }
    });
    RunWinMain();
    EXPECT_TRUE(stillDown);
}

struct CloseCase {
    const char *name;
    EventType event;
};

class CloseExitTest : public HostTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseExitTest, ClosingEndsThroughQuitWithZero) {
    fake::QueueAnswer(GetParam().event == EventType::Terminate ? "Yes" : "No");
    fake::InjectAfterFrames(2, fake::KeyEvent('B', true));  // a message with wParam 'B' comes first
    fake::InjectAfterFrames(4, fake::SimpleEvent(GetParam().event));
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_EQ(fake::FramesPresented(), 4);
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_TRUE(fake::CursorVisible());
    EXPECT_TRUE(fake::Boxes().size() == 1u) << "no failure to report";
    EXPECT_EQ(testing_support::WatchedWindows().Unfinished(), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, CloseExitTest,
                         ::testing::Values(CloseCase{"CloseBox", EventType::CloseRequest},
                                           CloseCase{"TerminateWhileFullscreen",
                                                     EventType::Terminate}),
                         testing_support::CaseName());

// Without a window manager to take Alt+F4 for itself, the keys reach the
// window, and DefWindowProcA closes it: exit 0, everything given back.
TEST_F(MainLoopTest, AltF4ClosesTheWindowWithZero) {
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(3, fake::KeyEvent(VK_MENU, true));
    fake::InjectAfterFrames(3, fake::KeyEvent(VK_F4, true));
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_EQ(fake::FramesPresented(), 3);
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_TRUE(fake::CursorVisible());
    EXPECT_EQ(testing_support::WatchedWindows().Unfinished(), "");
}

TEST_F(MainLoopTest, AfterEscapeTheExitCodeIsTheLastMessageTaken) {
    fake::QueueAnswer("No");
    int step = 0;
    fake::SetPumpHook([&](int frames) {
        if (frames == 3 && step == 0) {
            step = 1;
            fake::Inject(SilentEscapeDown());
        } else if (step == 1) {
            // The key-down is queued by now; this message comes after it.
            step = 2;
            PostMessageA(hWnd, WM_USER, 1234, 0);
        }
    });
    EXPECT_EQ(RunWinMain(), 1234);
}

TEST_F(MainLoopTest, EscapeTypedAsACharacterExitsWithItsCode) {
    fake::QueueAnswer("No");
    fake::InjectAfterFrames(3, fake::KeyEvent(VK_ESCAPE, true));
    // The last message taken is the WM_CHAR that TranslateMessage posted.
    EXPECT_EQ(RunWinMain(), VK_ESCAPE);
    EXPECT_EQ(fake::FramesPresented(), 3);
}

TEST_F(MainLoopTest, FailedFramesDoNotStopTheLoop) {
    fake::QueueAnswer("No");
    fake::FailNext(Api::SwapBuffers, 5);
    fake::InjectAfterFrames(3, fake::KeyEvent(VK_ESCAPE, true));
    RunWinMain();
    EXPECT_EQ(fake::FramesPresented(), 3);
    EXPECT_FLOAT_EQ(pyramidAngle, 8.0f) << "five frames drawn but not presented, then three";
}
