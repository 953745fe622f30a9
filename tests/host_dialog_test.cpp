// host_dialog_test.cpp: MessageBoxA over the fake backend's dialog: the
// button chosen for each answer, and standard error where no dialog can be
// shown.
// The program's own boxes: main_loop_test.cpp and scene_window_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host_test.h"

// ---- Message boxes -------------------------------------------------------------------

struct BoxCase {
    const char *name;
    UINT style;
    // Queued for the fake backend as the user's reply; a row that leaves it empty queues nothing.
    std::string answer;
    int result;
};

class MessageBoxTest : public HostTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, ReturnsTheButtonChosen) {
    // MessageBoxA returns only once a button is chosen, so the reply has to be waiting before the
    // call.
    if (!GetParam().answer.empty()) {
        fake::QueueAnswer(GetParam().answer);
    }
    // Zero is no button's id (IDOK is 1, IDYES 6, IDNO 7), so the NoDialog rows cannot be confused
    // with a choice.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", GetParam().style), GetParam().result);
    // An ASSERT, because the lines below index element 0. The box is expected on record even in
    // the rows where no dialog can be shown.
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, "text");
    EXPECT_EQ(fake::Boxes()[0].caption, "caption");
    EXPECT_EQ(fake::Boxes()[0].style, GetParam().style);
}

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
    fake::QueueAnswer(fake::kNoDialog);
    // One reply for each of the two calls below.
    fake::QueueAnswer(fake::kNoDialog);
    ::testing::internal::CaptureStderr();
    MessageBoxA(nullptr, "First text", "First", MB_OK);
    MessageBoxA(nullptr, "Second text", "Second", MB_OK);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("First: First text\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Second: Second text\n"), std::string::npos) << err;
    const auto why = err.find("no dialog can be shown");
    ASSERT_NE(why, std::string::npos) << err;
    // Searching again from one past the first hit finds any second copy of the reason, so npos
    // here means it was said once for both boxes.
    EXPECT_EQ(err.find("no dialog can be shown", why + 1), std::string::npos) << err;
    // find gives npos, the largest value, for missing text, so this comparison means something
    // only together with the check for "First: " above.
    EXPECT_LT(why, err.find("First: ")) << "the reason comes first";
}
