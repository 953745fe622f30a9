// sdl_box_tool_test.cpp: which dialog tool shows a message box, its command
// line and what its exit status answers (host/sdl/sdl_box_tool.h), which need
// no display.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sdl_box_tool.h"

namespace {

using host::native::DialogIcon;
using host::sdl::BoxRequest;
using host::sdl::BoxTool;
using host::sdl::BoxToolAnswer;
using host::sdl::BoxToolCommand;
using host::sdl::ChooseBoxTool;

// Checks the path of a message box through an outside dialog tool: choosing the tool, building its
// argument list and environment, and turning its exit status into an answer. The choice, the
// command and the answer each have a table of rows run by one parameterised body, and the tool
// chosen in the first step is the input that steers the later ones. Environment and answer belong
// together, since zenity's statuses for No and Escape are set by the one and read by the other.
// Just the last test touches the system: it writes files and changes PATH for the whole process
// while it runs.
struct ChoiceCase {
    const char *name;
    const char *wanted;   // PYRAMID_MESSAGE_BOX
    const char *desktop;  // XDG_CURRENT_DESKTOP
    // Takes the place of a search of PATH, so a row's outcome does not depend on the machine that
    // runs it.
    std::set<std::string> installed;
    BoxTool tool;
    const char *noteHas;  // nullptr: no note
};

class ChooseBoxToolTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseBoxToolTest, PicksTheDesktopsTool) {
    const ChoiceCase &c = GetParam();
    // The callback answers from the row's set. A tool that is wanted but not in the set sends the
    // choice on to what is left, and to Sdl when the set is empty.
    const host::sdl::BoxToolChoice choice = ChooseBoxTool(
        c.wanted, c.desktop, [&](const char *name) { return c.installed.count(name) > 0; });
    EXPECT_EQ(choice.tool, c.tool);
    if (c.noteHas) {
        // A part of the note is enough here, and the full note is printed on failure.
        EXPECT_NE(choice.note.find(c.noteHas), std::string::npos) << choice.note;
        // The note has to stay on one line, so a line break inside it fails the row even when the
        // expected words are found.
        EXPECT_EQ(choice.note.find('\n'), std::string::npos) << "one line: " << choice.note;
    } else {
        EXPECT_EQ(choice.note, "");
    }
}

// Each row copies this set, so the rows that use it differ in the variable and the desktop, not in
// what is installed.
const std::set<std::string> kBoth = {"zenity", "kdialog"};

// A tool asked for wins over the desktop, and the desktop over the fallback to zenity. The desktop
// is read as a list split at colons and compared without regard to case: "ubuntu:kde" counts as
// KDE, while "KDEish" does not, so a plain substring search would fail. Without a tool, SDL's box
// brings a note on a desktop but none where no desktop is named; an unknown wish such as "gtk" is
// noted and otherwise passed over.
INSTANTIATE_TEST_SUITE_P(
    Desktops, ChooseBoxToolTest,
    ::testing::Values(
        ChoiceCase{"KdeTakesKdialog", nullptr, "KDE", kBoth, BoxTool::Kdialog, nullptr},
        ChoiceCase{"KdeInAnyCaseTakesKdialog", nullptr, "ubuntu:kde", kBoth, BoxTool::Kdialog,
                   nullptr},
        ChoiceCase{"KdeInAListTakesKdialog", nullptr, "ubuntu:KDE", kBoth, BoxTool::Kdialog,
                   nullptr},
        ChoiceCase{
            "KdeWithoutKdialogTakesZenity", nullptr, "KDE", {"zenity"}, BoxTool::Zenity, nullptr},
        ChoiceCase{"GnomeTakesZenity", nullptr, "ubuntu:GNOME", kBoth, BoxTool::Zenity, nullptr},
        ChoiceCase{"ANameHoldingKdeIsNotKde", nullptr, "KDEish", kBoth, BoxTool::Zenity, nullptr},
        ChoiceCase{"NoDesktopTakesZenity", nullptr, nullptr, kBoth, BoxTool::Zenity, nullptr},
        ChoiceCase{"NoToolOnADesktopSaysSo", nullptr, "GNOME", {}, BoxTool::Sdl, "SDL's own"},
        ChoiceCase{"NoToolOffADesktopSaysNothing", nullptr, nullptr, {}, BoxTool::Sdl, nullptr},
        ChoiceCase{"AskedForSdl", "sdl", "KDE", kBoth, BoxTool::Sdl, nullptr},
        ChoiceCase{"AskedForZenityOnKde", "zenity", "KDE", kBoth, BoxTool::Zenity, nullptr},
        ChoiceCase{"AskedForKdialogOffKde", "kdialog", "GNOME", kBoth, BoxTool::Kdialog, nullptr},
        ChoiceCase{"AskedForAToolNotInstalled",
                   "kdialog",
                   "GNOME",
                   {"zenity"},
                   BoxTool::Zenity,
                   "not installed"},
        // The note says what was asked for, even where no tool is left.
        ChoiceCase{"AskedForAToolNotInstalledWithNoneLeft",
                   "kdialog",
                   "GNOME",
                   {},
                   BoxTool::Sdl,
                   "PYRAMID_MESSAGE_BOX=kdialog, which is not installed"},
        ChoiceCase{"AskedForSomethingElse", "gtk", nullptr, kBoth, BoxTool::Zenity,
                   "none of sdl, zenity and kdialog"}),
    [](const auto &p) { return std::string(p.param.name); });

struct CommandCase {
    const char *name;
    BoxTool tool;
    DialogIcon icon;
    // True asks for a box with Yes and No, false for one with a single OK. The same icon can lead
    // to different options in the two cases.
    bool yesNo;
    // Zero means no parent window, and then no attach option may appear in the command.
    unsigned long attachTo;
    // The first element is the program's name, as argv[0] is by convention.
    std::vector<std::string> argv;
};

class BoxToolCommandTest : public ::testing::TestWithParam<CommandCase> {};

// The texts are given as a caller may write them, markup and quotes
// included: each is one argument, taken as it is.
constexpr const char *kCaption = "Plein <b>ecran</b>";
// The quotes, spaces and ampersand would be taken apart by a shell, and <fast> by a markup parser.
// The expected lists hold the text unchanged, so escaping or quoting it on the way would fail.
constexpr const char *kText = "Run \"full\" & <fast>?";

TEST_P(BoxToolCommandTest, NamesTheBoxOfTheStyle) {
    const CommandCase &c = GetParam();
    // The request is filled by member name, so the order of the members in BoxRequest does not
    // matter here.
    BoxRequest box;
    box.caption = kCaption;
    box.text = kText;
    box.icon = c.icon;
    box.yesNo = c.yesNo;
    box.attachTo = c.attachTo;
    // Comparing vectors checks the count and order of the arguments as well as their text, so an
    // option added in the wrong place fails.
    EXPECT_EQ(BoxToolCommand(c.tool, box), c.argv);
}

// For zenity, option and value form one argument joined by "="; the kdialog rows need no such
// strings because there the value is an argument of its own.
const std::string kZTitle = std::string("--title=") + kCaption;
const std::string kZText = std::string("--text=") + kText;

// For zenity, yesNo picks --question whatever the icon, so a warning or error then needs
// --icon-name to keep its look; an OK box with a question icon becomes --info with that icon
// added. Kdialog uses --sorry for a warning with OK. The window id is written in decimal: 0x200006
// becomes --attach=2097158 at the end for zenity, while kdialog takes --attach and 77 as two
// arguments ahead of the box option.
INSTANTIATE_TEST_SUITE_P(
    Styles, BoxToolCommandTest,
    ::testing::Values(CommandCase{"ZenityQuestion",
                                  BoxTool::Zenity,
                                  DialogIcon::Question,
                                  true,
                                  0,
                                  {"zenity", "--question", kZTitle, kZText, "--no-markup"}},
                      CommandCase{"ZenityYesNoWarning",
                                  BoxTool::Zenity,
                                  DialogIcon::Warning,
                                  true,
                                  0,
                                  {"zenity", "--question", kZTitle, kZText, "--no-markup",
                                   "--icon-name=dialog-warning"}},
                      CommandCase{"ZenityYesNoError",
                                  BoxTool::Zenity,
                                  DialogIcon::Error,
                                  true,
                                  0,
                                  {"zenity", "--question", kZTitle, kZText, "--no-markup",
                                   "--icon-name=dialog-error"}},
                      CommandCase{"ZenityError",
                                  BoxTool::Zenity,
                                  DialogIcon::Error,
                                  false,
                                  0,
                                  {"zenity", "--error", kZTitle, kZText, "--no-markup"}},
                      CommandCase{"ZenityWarning",
                                  BoxTool::Zenity,
                                  DialogIcon::Warning,
                                  false,
                                  0,
                                  {"zenity", "--warning", kZTitle, kZText, "--no-markup"}},
                      CommandCase{"ZenityInformation",
                                  BoxTool::Zenity,
                                  DialogIcon::Information,
                                  false,
                                  0,
                                  {"zenity", "--info", kZTitle, kZText, "--no-markup"}},
                      CommandCase{"ZenityOkQuestion",
                                  BoxTool::Zenity,
                                  DialogIcon::Question,
                                  false,
                                  0,
                                  {"zenity", "--info", kZTitle, kZText, "--no-markup",
                                   "--icon-name=dialog-question"}},
                      CommandCase{"ZenityAttached",
                                  BoxTool::Zenity,
                                  DialogIcon::Error,
                                  false,
                                  0x200006,
                                  {"zenity", "--error", kZTitle, kZText, "--no-markup",
                                   "--attach=" + std::to_string(0x200006)}},
                      CommandCase{"KdialogQuestion",
                                  BoxTool::Kdialog,
                                  DialogIcon::Question,
                                  true,
                                  0,
                                  {"kdialog", "--title", kCaption, "--yesno", kText}},
                      CommandCase{"KdialogYesNoWarning",
                                  BoxTool::Kdialog,
                                  DialogIcon::Warning,
                                  true,
                                  0,
                                  {"kdialog", "--title", kCaption, "--warningyesno", kText}},
                      CommandCase{"KdialogError",
                                  BoxTool::Kdialog,
                                  DialogIcon::Error,
                                  false,
                                  0,
                                  {"kdialog", "--title", kCaption, "--error", kText}},
                      CommandCase{"KdialogWarning",
                                  BoxTool::Kdialog,
                                  DialogIcon::Warning,
                                  false,
                                  0,
                                  {"kdialog", "--title", kCaption, "--sorry", kText}},
                      CommandCase{"KdialogInformation",
                                  BoxTool::Kdialog,
                                  DialogIcon::Information,
                                  false,
                                  0,
                                  {"kdialog", "--title", kCaption, "--msgbox", kText}},
                      CommandCase{
                          "KdialogAttached",
                          BoxTool::Kdialog,
                          DialogIcon::Question,
                          true,
                          77,
                          {"kdialog", "--title", kCaption, "--attach", "77", "--yesno", kText}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(SdlBoxTest, HasNoToolCommand) {
    // An empty list is how a caller can tell that there is no program to run for SDL's own box.
    EXPECT_TRUE(BoxToolCommand(BoxTool::Sdl, BoxRequest{}).empty());
}

// The statuses BoxToolAnswer reads are the ones the environment asks for.
TEST(BoxToolEnvironmentTest, GivesZenityStatusesOfItsOwnForNoAndEscape) {
    // With these two set, No (10) and Escape (11) stay apart from status 1, which BoxToolAnswer
    // takes as a failure of zenity. Changing a number here means changing it in BoxToolAnswer as
    // well, or a No would be read as something else.
    EXPECT_EQ(host::sdl::BoxToolEnvironment(BoxTool::Zenity),
              (std::vector<std::string>{"ZENITY_CANCEL=10", "ZENITY_ESC=11"}));
    // Kdialog needs no variables, since its own statuses already tell No from Escape.
    EXPECT_TRUE(host::sdl::BoxToolEnvironment(BoxTool::Kdialog).empty());
}

struct AnswerCase {
    const char *name;
    BoxTool tool;
    bool yesNo;
    // The same number means different things by tool: 1 is No from kdialog but a failure from
    // zenity.
    int status;
    // 0 is Yes or OK, 1 is No, -1 is a box closed with Escape, and -2 is a tool that gave no
    // answer. The last two must stay apart, because a closed box was shown and a failed one was
    // not.
    int answer;
};

class BoxToolAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BoxToolAnswerTest, MapsTheExitStatus) {
    const AnswerCase &c = GetParam();
    // Traced for zenity with Yes and No: status 10 gives 1, 11 gives -1, and 127 gives -2 like
    // other statuses outside the known ones. Escape gives -1 for an OK box too.
    EXPECT_EQ(BoxToolAnswer(c.tool, c.yesNo, c.status), c.answer);
}

// The statuses as measured: zenity 3.44 gives 1 when it cannot open its
// display, and under BoxToolEnvironment 10 for No and 11 for Escape; kdialog
// 1 for No and 2 for Escape.
INSTANTIATE_TEST_SUITE_P(
    Statuses, BoxToolAnswerTest,
    ::testing::Values(AnswerCase{"ZenityYes", BoxTool::Zenity, true, 0, 0},
                      AnswerCase{"ZenityNo", BoxTool::Zenity, true, 10, 1},
                      AnswerCase{"ZenityEscape", BoxTool::Zenity, true, 11, -1},
                      AnswerCase{"ZenityOk", BoxTool::Zenity, false, 0, 0},
                      AnswerCase{"ZenityOkEscape", BoxTool::Zenity, false, 11, -1},
                      AnswerCase{"ZenityNoDisplay", BoxTool::Zenity, true, 1, -2},
                      AnswerCase{"ZenityFailed", BoxTool::Zenity, true, 255, -2},
                      AnswerCase{"ZenityNotStarted", BoxTool::Zenity, true, 127, -2},
                      AnswerCase{"KdialogYes", BoxTool::Kdialog, true, 0, 0},
                      AnswerCase{"KdialogNo", BoxTool::Kdialog, true, 1, 1},
                      AnswerCase{"KdialogEscape", BoxTool::Kdialog, true, 2, -1},
                      AnswerCase{"KdialogOkEscape", BoxTool::Kdialog, false, 2, -1},
                      AnswerCase{"KdialogFailed", BoxTool::Kdialog, false, 254, -2}),
    [](const auto &p) { return std::string(p.param.name); });

// A tool counts as installed where PATH holds it as a program one may run:
// a file of its name that is not executable is not the tool.
TEST(OnPathTest, FindsOnlyAProgramOneMayRun) {
    // The process id keeps test processes that run at the same time on one machine out of each
    // other's directories.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pyramid-onpath-" + std::to_string(getpid()));
    // Two directories are needed because both files carry the same name, zenity, and differ in
    // their permission bits.
    std::filesystem::create_directories(dir / "plain");
    std::filesystem::create_directories(dir / "runs");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before chmod and the searches below.
    std::ofstream(dir / "plain" / "zenity") << "not a program\n";
    std::ofstream(dir / "runs" / "zenity") << "#!/bin/sh\n";
    // Both modes are set outright, so the result does not hang on the umask: 0644 has no execute
    // bit, and 0755 has one for owner, group and others.
    chmod((dir / "plain" / "zenity").c_str(), 0644);
    chmod((dir / "runs" / "zenity").c_str(), 0755);
    const char *was = std::getenv("PATH");
    // Copied into a string at once, because the pointer getenv gives may no longer be valid after
    // setenv changes the variable.
    const std::string saved = was ? was : "";
    // PATH holds just the directory with the plain file, so a real zenity on the machine cannot be
    // found in its place.
    setenv("PATH", (dir / "plain").c_str(), 1);
    const bool plain = host::sdl::OnPath("zenity");
    // The plain file now comes first, so the search has to pass over it and go on to the next
    // directory; stopping at the first matching name would give false.
    setenv("PATH", ((dir / "plain").string() + ":" + (dir / "runs").string()).c_str(), 1);
    const bool runs = host::sdl::OnPath("zenity");
    setenv("PATH", saved.c_str(), 1);
    std::filesystem::remove_all(dir);
    // Both results were kept in variables, so the checks come after PATH has been set back and the
    // directory removed.
    EXPECT_FALSE(plain) << "a file that is not executable counted as the tool";
    EXPECT_TRUE(runs);
}

}  // namespace
