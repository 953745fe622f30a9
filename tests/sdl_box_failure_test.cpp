// sdl_box_failure_test.cpp: what the host says when a message box cannot be
// shown as chosen (host/sdl/sdl_box_failure.h): where SDL's box stands in,
// the line for a tool that showed no box, and why no box was shown.
// The texts SDL sets are SDL 2.26's.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "sdl_box_failure.h"

namespace {

using host::sdl::BoxTool;
using host::sdl::SdlBoxPlace;
using host::sdl::ToolEnd;

// Checks what is decided and said when a message box fails, by calling functions that take their
// facts as arguments. Four parameterised suites each run one test body over a table of rows. The
// first settles the place of SDL's box from the driver, the tool that failed and whether zenity is
// installed. Such a place is then an input to two others: the note about a tool choice, and the
// reason no box appeared. The remaining suite words the line for a tool that ended without a box.
// The error texts below feed the table of reasons.
constexpr const char *kNoFont = "Couldn't load font -*-*-medium-r-normal--*-120-*-*-*-*-*-*";
// Whether this text reaches the reason depends on the row: it is left out where zenity is not
// installed or has already failed. A like text with status 255 is kept in
// OtherX11FailureAndZenitys, where zenity is installed and is not the tool that failed.
constexpr const char *kNoZenity = "zenity reported error or failed to launch: 129";
// Comes first in OnlyZenitysCountOnWayland and must be absent from the reason there: with the
// place being Zenity, SDL's failed try at X11 does not explain the missing box.
constexpr const char *kNoX = "Couldn't open X11 display";

// Keeping xAsked apart from place lets a row catch a needless query of the X server even when the
// place itself comes out right.
struct PlaceCase {
    // Becomes the end of the test's name, so GoogleTest needs it to be unique within the table and
    // made of letters, digits or underscores.
    const char *name;
    // Both "x11" and "" lead to SDL's X11 box at once; in these rows it is "wayland" that makes
    // zenity and the X server matter.
    const char *driver;
    // Zenity here rules zenity out as the next place, while Sdl and Kdialog leave it open if it is
    // installed.
    BoxTool failed;
    bool zenityInstalled;
    // Empty means that an X server answers; otherwise the text says why none does.
    const char *xProblem;  // XServerProblem()
    SdlBoxPlace place;
    bool xAsked;  // whether XServerProblem() was asked
};

class SdlBoxPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SdlBoxPlaceTest, IsWhereSdlsBoxCanShow) {
    const PlaceCase &c = GetParam();
    bool asked = false;
    EXPECT_EQ(host::sdl::SdlBoxPlaceFor(c.driver, c.failed, c.zenityInstalled,
                                        [&] {
                                            // The query is passed as a callback so that it need
                                            // not run. The flag is captured by reference and is
                                            // settled once the call returns, before it is compared
                                            // below.
                                            asked = true;
                                            return std::string(c.xProblem);
                                        }),
              c.place);
    EXPECT_EQ(asked, c.xAsked);
}

// Zenity comes before X on Wayland: WaylandAfterKdialog carries an X problem, yet expects Zenity
// and no query. In WaylandAfterZenityWithoutX zenity has failed and is passed over, the query
// returns "DISPLAY is not set", and the place is Nowhere. The same row with an empty problem gives
// Xwayland.
INSTANTIATE_TEST_SUITE_P(
    Displays, SdlBoxPlaceTest,
    ::testing::Values(
        PlaceCase{"X11", "x11", BoxTool::Sdl, false, "", SdlBoxPlace::X11, false},
        PlaceCase{"X11AfterZenity", "x11", BoxTool::Zenity, true, "", SdlBoxPlace::X11, false},
        PlaceCase{"SdlsOwnDriver", "", BoxTool::Sdl, false, "", SdlBoxPlace::X11, false},
        PlaceCase{"WaylandWithZenity", "wayland", BoxTool::Sdl, true, "", SdlBoxPlace::Zenity,
                  false},
        PlaceCase{"WaylandAfterKdialog", "wayland", BoxTool::Kdialog, true, "DISPLAY is not set",
                  SdlBoxPlace::Zenity, false},
        PlaceCase{"WaylandAfterZenityWithX", "wayland", BoxTool::Zenity, true, "",
                  SdlBoxPlace::Xwayland, true},
        PlaceCase{"WaylandAfterZenityWithoutX", "wayland", BoxTool::Zenity, true,
                  "DISPLAY is not set", SdlBoxPlace::Nowhere, true},
        PlaceCase{"WaylandWithoutZenityWithX", "wayland", BoxTool::Sdl, false, "",
                  SdlBoxPlace::Xwayland, true},
        PlaceCase{"WaylandWithoutZenityOrX", "wayland", BoxTool::Sdl, false,
                  "no X server answers at DISPLAY=:5", SdlBoxPlace::Nowhere, true}),
    [](const auto &p) { return std::string(p.param.name); });

struct NoteCase {
    const char *name;
    // nullptr stands for a variable that is not set.
    const char *wanted;   // PYRAMID_MESSAGE_BOX
    const char *desktop;  // XDG_CURRENT_DESKTOP
    SdlBoxPlace place;
    const char *noteHas;  // nullptr: nothing said
};

class BoxToolNoteTest : public ::testing::TestWithParam<NoteCase> {};

// Neither tool installed here.
TEST_P(BoxToolNoteTest, NeverPromisesABoxThatCannotShow) {
    const NoteCase &c = GetParam();
    // The callback reports each tool as absent, so the choice falls to SDL's own box whatever the
    // row asks for. The note under test is therefore the one ChooseBoxTool really makes, not a
    // text written for this test.
    const host::sdl::BoxToolChoice choice =
        host::sdl::ChooseBoxTool(c.wanted, c.desktop, [](const char *) { return false; });
    const std::string note = host::sdl::BoxToolNoteToSay(choice, c.place);
    // A row with a text needs it somewhere in the note, so the rest of the wording may change; a
    // row with nullptr needs a note that is exactly empty.
    if (c.noteHas) {
        EXPECT_NE(note.find(c.noteHas), std::string::npos) << note;
    } else {
        EXPECT_EQ(note, "");
    }
}

// The three GNOME rows make the same choice and differ in place alone: the note passes on X11 and
// Xwayland and is held back at Nowhere. The kdialog row is also at Nowhere but keeps its note,
// which reports a setting that could not be followed and promises no box.
INSTANTIATE_TEST_SUITE_P(
    Places, BoxToolNoteTest,
    ::testing::Values(
        NoteCase{"SdlsBoxOnX11", nullptr, "GNOME", SdlBoxPlace::X11, "SDL's own"},
        NoteCase{"SdlsBoxOnXwayland", nullptr, "GNOME", SdlBoxPlace::Xwayland, "SDL's own"},
        NoteCase{"NowhereSaysNothing", nullptr, "GNOME", SdlBoxPlace::Nowhere, nullptr},
        NoteCase{"TheVariableStillSaid", "kdialog", "KDE", SdlBoxPlace::Nowhere,
                 "PYRAMID_MESSAGE_BOX=kdialog, which is not installed"}),
    [](const auto &p) { return std::string(p.param.name); });

struct ToolLineCase {
    const char *name;
    BoxTool tool;
    // Exit status first, then signal: {1, 0} is an exit with status 1, {-1, SIGABRT} a death by
    // signal, and {-1, 0} a tool that was not started.
    ToolEnd end;
    // Changes the line for kdialog alone: on "wayland" it gains the qtwayland5 hint, whether the
    // tool exited or was killed.
    const char *driver;
    // When false, the words about SDL's box go, and the kdialog hint moves into the same brackets
    // as the way the tool ended, after a semicolon.
    bool standIn;
    const char *line;
};

class ToolFailedLineTest : public ::testing::TestWithParam<ToolLineCase> {};

TEST_P(ToolFailedLineTest, SaysHowTheToolEndedAndWhatFollows) {
    const ToolLineCase &c = GetParam();
    // The whole line is compared, so a change of punctuation or of the order of its parts needs
    // the table changed too.
    EXPECT_EQ(host::sdl::ToolFailedLine(c.tool, c.end, c.driver, c.standIn), c.line);
}

// Measured: kdialog without qtwayland5 on Wayland aborts (Qt finds no
// platform plugin); zenity under `prlimit --as=200000000` cannot load (127).
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolFailedLineTest,
    ::testing::Values(
        ToolLineCase{"KdialogOnWayland",
                     BoxTool::Kdialog,
                     {-1, SIGABRT},
                     "wayland",
                     true,
                     "kdialog showed no box (killed by SIGABRT); SDL's box stands in (on Wayland "
                     "kdialog needs qtwayland5: apt install qtwayland5)"},
        ToolLineCase{"KdialogStatusOnWayland",
                     BoxTool::Kdialog,
                     {1, 0},
                     "wayland",
                     true,
                     "kdialog showed no box (exit status 1); SDL's box stands in (on Wayland "
                     "kdialog needs qtwayland5: apt install qtwayland5)"},
        ToolLineCase{"KdialogOnWaylandNothingStandsIn",
                     BoxTool::Kdialog,
                     {-1, SIGABRT},
                     "wayland",
                     false,
                     "kdialog showed no box (killed by SIGABRT; on Wayland kdialog needs "
                     "qtwayland5: apt install qtwayland5)"},
        ToolLineCase{"KdialogOnX11",
                     BoxTool::Kdialog,
                     {-1, SIGABRT},
                     "x11",
                     true,
                     "kdialog showed no box (killed by SIGABRT); SDL's box stands in"},
        ToolLineCase{"ZenityCannotLoad",
                     BoxTool::Zenity,
                     {127, 0},
                     "x11",
                     true,
                     "zenity showed no box (exit status 127); SDL's box stands in"},
        ToolLineCase{"ZenityOnWaylandNothingStandsIn",
                     BoxTool::Zenity,
                     {1, 0},
                     "wayland",
                     false,
                     "zenity showed no box (exit status 1)"},
        ToolLineCase{"NotStarted",
                     BoxTool::Zenity,
                     {-1, 0},
                     "x11",
                     true,
                     "zenity showed no box (not started); SDL's box stands in"}),
    [](const auto &p) { return std::string(p.param.name); });

struct ReasonCase {
    const char *name;
    // The rows fill this by position: driver, place, failed tool, whether zenity is installed, the
    // X server's problem, then the texts SDL set in the order they came. Reordering the members of
    // NoBoxFacts would change what the rows mean.
    host::sdl::NoBoxFacts facts;
    const char *reason;
};

class NoBoxReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(NoBoxReasonTest, NamesTheCauseFromWhatSdlSaid) {
    const ReasonCase &c = GetParam();
    EXPECT_EQ(host::sdl::NoBoxReason(c.facts), c.reason);
}

// Shared by three rows to show that the advice is the same whether the font error came once, twice
// or on Xwayland, and that SDL's raw font text is replaced, not quoted.
constexpr const char *kFontReason =
    "SDL's message box cannot be drawn: the X server has no core font it can use "
    "(apt install xfonts-base)";

// Other errors are quoted in brackets, joined by "; " when two count, and the brackets go when
// nothing was said. A box at X11 under the x11 driver "cannot be drawn"; one left to zenity or to
// SDL's own driver "cannot be shown". At Nowhere the reason names both missing ways, and advises
// installing zenity just where it is not installed.
INSTANTIATE_TEST_SUITE_P(
    Causes, NoBoxReasonTest,
    ::testing::Values(
        // SDL's X11 box in the process it forks, then SDL's zenity.
        ReasonCase{"NoFontsNoZenity",
                   {"x11", SdlBoxPlace::X11, BoxTool::Sdl, false, "", {kNoFont, kNoZenity}},
                   kFontReason},
        // With SDL already up, its X11 box is tried twice.
        ReasonCase{
            "NoFontsTwice",
            {"x11", SdlBoxPlace::X11, BoxTool::Sdl, false, "", {kNoFont, kNoFont, kNoZenity}},
            kFontReason},
        ReasonCase{
            "NoFontsOnXwayland",
            {"wayland", SdlBoxPlace::Xwayland, BoxTool::Sdl, false, "", {kNoFont, kNoZenity}},
            kFontReason},
        ReasonCase{"OtherX11Failure",
                   {"x11",
                    SdlBoxPlace::X11,
                    BoxTool::Sdl,
                    false,
                    "",
                    {"Couldn't create window", kNoZenity}},
                   "SDL's message box cannot be drawn (Couldn't create window)"},
        ReasonCase{"OtherX11FailureAndZenitys",
                   {"x11",
                    SdlBoxPlace::X11,
                    BoxTool::Sdl,
                    true,
                    "",
                    {"Couldn't create window", "zenity reported error or failed to launch: 255"}},
                   "SDL's message box cannot be drawn (Couldn't create window; zenity reported "
                   "error or failed to launch: 255)"},
        ReasonCase{"ZenityHiddenAfterItFailed",
                   {"x11",
                    SdlBoxPlace::X11,
                    BoxTool::Zenity,
                    true,
                    "",
                    {"msgbox child process failed", kNoZenity}},
                   "SDL's message box cannot be drawn (msgbox child process failed)"},
        ReasonCase{"OnlyZenitysCountOnWayland",
                   {"wayland",
                    SdlBoxPlace::Zenity,
                    BoxTool::Sdl,
                    true,
                    "",
                    {kNoX, "zenity failed for some reason"}},
                   "SDL's message box cannot be shown (zenity failed for some reason)"},
        ReasonCase{"SdlsOwnDriver",
                   {"", SdlBoxPlace::X11, BoxTool::Sdl, false, "", {"No message system available"}},
                   "SDL's message box cannot be shown (No message system available)"},
        ReasonCase{"NothingSaid",
                   {"x11", SdlBoxPlace::X11, BoxTool::Sdl, false, "", {}},
                   "SDL's message box cannot be drawn"},
        ReasonCase{"WaylandWithoutZenityOrDisplay",
                   {"wayland", SdlBoxPlace::Nowhere, BoxTool::Sdl, false, "DISPLAY is not set", {}},
                   "on Wayland SDL's message box needs zenity or an X server: zenity is not "
                   "installed, and DISPLAY is not set (apt install zenity)"},
        ReasonCase{"WaylandAfterKdialog",
                   {"wayland",
                    SdlBoxPlace::Nowhere,
                    BoxTool::Kdialog,
                    false,
                    "no X server answers at DISPLAY=:5",
                    {}},
                   "on Wayland SDL's message box needs zenity or an X server: zenity is not "
                   "installed, and no X server answers at DISPLAY=:5 (apt install zenity)"},
        ReasonCase{
            "WaylandAfterZenity",
            {"wayland", SdlBoxPlace::Nowhere, BoxTool::Zenity, true, "DISPLAY is not set", {}},
            "on Wayland SDL's message box needs zenity or an X server: zenity showed no "
            "box, and DISPLAY is not set"}),
    [](const auto &p) { return std::string(p.param.name); });

}  // namespace
