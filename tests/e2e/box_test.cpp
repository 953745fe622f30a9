// box_test.cpp: the program's message boxes on real X servers, as a person
// meets them. The scenarios:
//   - a terminate request while a box waits: the box goes with it;
//   - the desktop's box (zenity) answered with the keyboard, in English and
//     French, and read as a screen reader reads it;
//   - SDL's box where no tool is there, in its colours at depths 16, 24
//     and 30;
//   - no box to be had: SDL's without core fonts, a tool that shows none;
//   - the question, the window and a terminate request on an X server that
//     resets when idle.
// The rest of build/pyramid's own scenarios are in e2e_test.cpp; those every
// build goes through, in wine_test.cpp,
// guardian_test.cpp and monitors_test.cpp.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/screensaver_bus.h"
#include "e2e/x_harness.h"
#include "support/png_write.h"

namespace e2e {
namespace {

// The variable that chooses the box's tool (host/sdl/sdl_box_tool.h).
constexpr const char *kBoxToolVariable = "PYRAMID_MESSAGE_BOX";

// The scenarios of build/pyramid alone; those it shares with pyramid.exe
// under Wine are in wine_test.cpp.
class EndToEndTest : public ProgramTest {};

// ---- Signals while a box waits -----------------------------------------------------

// A box never outlives the program. A terminate request while the question
// is up dismisses it as Escape would (No: a window), and the request then
// closes that window: exit 0. A kill takes the box with the program.
struct BoxSignalCase {
    const char *name;
    int signal;
    bool killed;
};

class BoxSignalTest : public EndToEndTest, public ::testing::WithParamInterface<BoxSignalCase> {};

// Live processes descended from `root`, itself not included, through
// processes named `name` (any where it is empty).
std::vector<pid_t> Descendants(pid_t root, const std::string &name = "pyramid") {
    std::vector<pid_t> all, front = {root};
    while (!front.empty()) {
        const pid_t parent = front.back();
        front.pop_back();
        for (pid_t child : ChildrenNamed(parent, name)) {
            all.push_back(child);
            front.push_back(child);
        }
    }
    return all;
}

TEST_P(BoxSignalTest, TheBoxGoesWithTheRequest) {
    const BoxSignalCase &c = GetParam();
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    const XID box = x_->WaitWindow(kQuestion, deadline_);
    ASSERT_NE(box, 0u);
    const std::vector<pid_t> helpers = Descendants(program_.Pid());
    ASSERT_FALSE(helpers.empty()) << "the box is shown by a process of the program's";
    program_.Signal(c.signal);
    EXPECT_TRUE(x_->WaitGone(box, kQuestion, deadline_)) << "the box stayed on screen";
    ASSERT_TRUE(program_.WaitGone(deadline_));
    if (c.killed) {
        EXPECT_EQ(program_.KilledBy(), c.signal);
    } else {
        EXPECT_EQ(ExitCode(), 0) << "closed through its own shutdown; stderr in " << stderrPath_;
        EXPECT_TRUE(x_->WaitNoWindow(kMainWindow, deadline_));
    }
    for (pid_t helper : helpers) {
        EXPECT_TRUE(WaitProcessGone(helper))
            << "the box's process " << helper << " outlived the program";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, BoxSignalTest,
                         ::testing::Values(BoxSignalCase{"Terminate", SIGTERM, false},
                                           BoxSignalCase{"Interrupt", SIGINT, false},
                                           BoxSignalCase{"HangUp", SIGHUP, false},
                                           BoxSignalCase{"Kill", SIGKILL, true}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- The desktop's own box -----------------------------------------------------------

// The question is zenity's, answered as a person answers it (kBoxKeysCases).
class DesktopBoxTest : public EndToEndTest, public ::testing::WithParamInterface<BoxKeysCase> {};

TEST_P(DesktopBoxTest, TheQuestionIsZenitysAndTakesItsKeys) {
    const BoxKeysCase &c = GetParam();
    std::string why;
    const std::vector<std::string> language = ZenityInLanguage(c.language, &why);
    if (language.empty()) {
        GTEST_SKIP() << why;
    }
    LAUNCH_OR_RETURN(StartServer({ServerKind::XorgDummy, 1024, 768, 24, false}));
    std::vector<std::string> extra = language;
    extra.push_back("XDG_CURRENT_DESKTOP");
    extra.push_back(std::string(kBoxToolVariable));
    ASSERT_TRUE(StartProgram({ProgramPath()}, extra));
    const XID box = x_->WaitWindow(kQuestion, deadline_);
    ASSERT_NE(box, 0u) << x_->DescribeWindows();
    EXPECT_EQ(x_->WindowClass(box).first, "zenity") << "the desktop's box, not SDL's";
    Answer(kQuestion, c.keys);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    if (c.yes) {
        EXPECT_TRUE(WaitSwitchedTo(800, 600)) << "Yes: fullscreen at 800x600";
    } else {
        EXPECT_FALSE(x_->HasNetWmState(w, "_NET_WM_STATE_FULLSCREEN")) << "No: windowed";
        EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
    }
    EXPECT_EQ(EndWithEscape(w), 27);
    const std::string err = ReadFile(stderrPath_);
    EXPECT_EQ(err, "") << "the box says nothing on stderr";
}

INSTANTIATE_TEST_SUITE_P(Keys, DesktopBoxTest, ::testing::ValuesIn(kBoxKeysCases),
                         [](const auto &p) { return std::string(p.param.name); });

// What the question shows, read as a screen reader reads it through the
// accessibility bus: a dialog named by the caption, the text, and the two
// buttons with zenity's labels in the user's language. The program runs on a
// session bus of its own, where the accessibility bus is started on demand;
// tests/e2e/box_reader.py reads the box there.
struct ReaderCase {
    const char *name;
    const char *language;
    const char *no;
    const char *yes;
};

class ScreenReaderTest : public EndToEndTest, public ::testing::WithParamInterface<ReaderCase> {
protected:
    // Why the accessibility bus cannot be had here; empty when it can.
    static std::string Missing() {
        if (!OnPath("zenity")) {
            return "zenity is not installed (apt install zenity)";
        }
        if (!OnPath("dbus-run-session")) {
            return "no dbus-run-session for a session bus (apt install dbus-daemon)";
        }
        if (access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0) {
            return "no accessibility bus (apt install at-spi2-core)";
        }
        Child probe;
        if (!probe.Start({kPython, "-c", "import pyatspi"}, {}, "/dev/null") ||
            probe.Wait(60.0) != std::optional<int>(0)) {
            return "python3 cannot read the accessibility bus (apt install python3-pyatspi)";
        }
        return "";
    }
};

TEST_P(ScreenReaderTest, TheQuestionReadsAsItShows) {
    const ReaderCase &c = GetParam();
    if (const std::string missing = Missing(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    std::string why;
    std::vector<std::string> extra = LanguageEnvironment(c.language, &why);
    if (extra.empty()) {
        GTEST_SKIP() << why;
    }
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    const std::string read = ArtifactPath(TestName() + ".read");
    std::remove(read.c_str());
    extra.push_back("NO_AT_BRIDGE");  // GTK then offers the box to the bus
    extra.push_back(std::string(kBoxToolVariable));
    ASSERT_TRUE(StartProgram(
        {"dbus-run-session", "--", "sh", "-c", "\"$0\" \"$1\" \"$2\" \"$3\" \"$4\" & exec \"$5\"",
         kPython, SourceDir() + "tests/e2e/box_reader.py", kQuestion, read,
         std::to_string(deadline_), ProgramPath()},
        extra));
    ASSERT_TRUE(WaitWhileRunning(&watch_, deadline_, "dialog read from the accessibility bus",
                                 [&] { return access(read.c_str(), F_OK) == 0; }))
        << "no dialog \"" << kQuestion << "\" on the accessibility bus; stderr in " << stderrPath_;
    const std::string lines = ReadFile(read);
    EXPECT_EQ(lines.rfind(std::string("dialog ") + kQuestion + "\n", 0), 0u) << lines;
    EXPECT_NE(lines.find(std::string("\nlabel ") + kQuestionText + "\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find(std::string("\nbutton ") + c.no + "\nbutton " + c.yes + "\n"),
              std::string::npos)
        << "No then Yes, as zenity puts them: " << lines;
    EXPECT_NE(lines.find("\nicon Question\n"), std::string::npos)
        << "the question's icon: " << lines;
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(EndWithEscape(w), 27);
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReaderTest,
                         ::testing::Values(ReaderCase{"English", "C.UTF-8", "No", "Yes"},
                                           ReaderCase{"French", "fr_FR.UTF-8", "Non", "Oui"}),
                         [](const auto &p) { return std::string(p.param.name); });

// SDL's own box where neither tool is installed, or where the user asks for
// it; on a desktop, one line says why the desktop's is not there.
struct SdlBoxCase {
    const char *name;
    bool toolsOnPath;
    const char *desktop;  // XDG_CURRENT_DESKTOP, or null
    const char *wanted;   // PYRAMID_MESSAGE_BOX, or null
    const char *note;     // what stderr holds, or null for nothing
};

class SdlBoxTest : public EndToEndTest, public ::testing::WithParamInterface<SdlBoxCase> {};

TEST_P(SdlBoxTest, TheQuestionIsSdlsAndEscapeAnswersNo) {
    const SdlBoxCase &c = GetParam();
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    // A PATH of the program alone: no tool to be found.
    std::vector<std::string> extra;
    if (!c.toolsOnPath) {
        extra.push_back("PATH=" + ProgramPath().substr(0, ProgramPath().rfind('/')));
    }
    extra.push_back(c.desktop ? std::string("XDG_CURRENT_DESKTOP=") + c.desktop
                              : std::string("XDG_CURRENT_DESKTOP"));
    extra.push_back(c.wanted ? std::string(kBoxToolVariable) + "=" + c.wanted
                             : std::string(kBoxToolVariable));
    ASSERT_TRUE(StartProgram({ProgramPath()}, extra));
    const XID box = x_->WaitWindow(kQuestion, deadline_);
    ASSERT_NE(box, 0u) << x_->DescribeWindows();
    EXPECT_NE(x_->WindowClass(box).first, "zenity");
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(EndWithEscape(w), 27);
    const std::string err = ReadFile(stderrPath_);
    if (c.note) {
        EXPECT_NE(err.find(c.note), std::string::npos) << "stderr: " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fallback, SdlBoxTest,
                         ::testing::Values(SdlBoxCase{"NoToolOffADesktop", false, nullptr, nullptr,
                                                      nullptr},
                                           SdlBoxCase{"NoToolOnADesktop", false, "GNOME", nullptr,
                                                      "neither zenity nor kdialog is installed"},
                                           SdlBoxCase{"AskedFor", true, "GNOME", "sdl", nullptr}),
                         [](const auto &p) { return std::string(p.param.name); });

// SDL's own box on X servers of three depths, in the colours it has at
// depth 24: the background and the question's text. SDL packs its colours
// for a 24-bit visual; the host gives it those whose packing is the pixel
// each visual needs. The colours are read from the rows above the buttons,
// which hold these two alone (core fonts are drawn without blending).
struct SdlBoxColourCase {
    const char *name;
    int depth;
    // Per channel, of 255: half a step of the visual's channel, and the
    // screenshot's rounding down.
    int tolerance;
    // -1: red as green and blue. Else red lies above the pixel bits SDL's
    // packing reaches (bits 20-29 at depth 30, SDL reaches 0-23), and is at
    // most this: 15 of 1023, the most bits 20-23 hold.
    int redAtMost;
};

// SDL's colours, read off its box on a 24-bit Xvfb.
constexpr std::uint8_t kSdlBackground[3] = {56, 54, 53};
constexpr std::uint8_t kSdlText[3] = {209, 207, 205};

class SdlBoxColourTest : public EndToEndTest,
                         public ::testing::WithParamInterface<SdlBoxColourCase> {};

// The box's two colours above its buttons: the most common first. Empty
// until the text is drawn.
std::vector<std::uint32_t> MessageColours(const Image &box) {
    std::vector<std::pair<int, std::uint32_t>> counts;  // count, 0xRRGGBB
    for (int y = box.height - 1; y >= 0; --y) {         // from the top row down
        std::vector<std::pair<int, std::uint32_t>> row = counts;
        for (int x = 0; x < box.width; ++x) {
            const std::uint8_t *p = box.At(x, y);
            const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
            auto it = std::find_if(row.begin(), row.end(),
                                   [rgb](const auto &c) { return c.second == rgb; });
            if (it == row.end()) {
                row.push_back({0, rgb});
                it = row.end() - 1;
            }
            ++it->first;
        }
        if (row.size() > 2) {
            break;  // a button's border
        }
        counts = row;
    }
    if (counts.size() != 2) {
        return {};
    }
    std::sort(counts.rbegin(), counts.rend());
    return {counts[0].second, counts[1].second};
}

TEST_P(SdlBoxColourTest, TheBoxHasSdlsColoursAtEveryDepth) {
    const SdlBoxColourCase &c = GetParam();
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, c.depth, false}));
    ASSERT_TRUE(StartProgram({ProgramPath()},
                             {"XDG_CURRENT_DESKTOP", std::string(kBoxToolVariable) + "=sdl"}));
    const XID box = x_->WaitWindow(kQuestion, deadline_);
    ASSERT_NE(box, 0u) << x_->DescribeWindows();
    Image shot;
    std::vector<std::uint32_t> colours;
    ASSERT_TRUE(WaitWhileRunning(&watch_, deadline_, "SDL's box drawn", [&] {
        shot = x_->Screenshot(box);
        colours = MessageColours(shot);
        return !colours.empty();
    })) << "no text over a background above the buttons";
    const std::string png = ArtifactPath(TestName() + ".png");
    const auto near = [&](std::uint32_t got, const std::uint8_t *want, const char *what) {
        const int rgb[3] = {static_cast<int>(got >> 16), static_cast<int>((got >> 8) & 0xff),
                            static_cast<int>(got & 0xff)};
        const char *names[3] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i) {
            if (i == 0 && c.redAtMost >= 0) {
                EXPECT_LE(rgb[i], c.redAtMost) << what << " red; the box is in " << png;
            } else {
                EXPECT_NEAR(rgb[i], want[i], c.tolerance)
                    << what << " " << names[i] << "; the box is in " << png;
            }
        }
    };
    near(colours[0], kSdlBackground, "background");
    near(colours[1], kSdlText, "text");
    if (HasFailure()) {
        WritePng(png, shot);
    }
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_EQ(ReadFile(stderrPath_), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, SdlBoxColourTest,
                         ::testing::Values(SdlBoxColourCase{"Depth16", 16, 6, -1},
                                           SdlBoxColourCase{"Depth24", 24, 0, -1},
                                           SdlBoxColourCase{"Depth30", 30, 1, 4}),
                         [](const auto &p) { return std::string(p.param.name); });

// An X server without core fonts (a bare Xvfb without xfonts-base): SDL's
// box cannot be drawn, and no tool is there. One line says so, why and what
// to install; every box's text follows on stderr. MessageBoxA gives 0 then,
// as with no display: the question counts as not No, so the program asks
// for 800x600, which Xvfb has not. The fallback question and the closing
// message go to stderr too, and it exits 0.
struct NoCoreFontsCase {
    const char *name;
    const char *desktop;  // XDG_CURRENT_DESKTOP, or null
    const char *wanted;   // PYRAMID_MESSAGE_BOX, or null
};

class NoCoreFontsTest : public EndToEndTest,
                        public ::testing::WithParamInterface<NoCoreFontsCase> {};

TEST_P(NoCoreFontsTest, SdlsBoxCannotBeDrawnAndTheBoxesGoToStderr) {
    const NoCoreFontsCase &c = GetParam();
    ServerOptions options{ServerKind::Xvfb, 1024, 768, 24, false};
    options.coreFonts = false;
    LAUNCH_OR_RETURN(StartServer(options));
    std::vector<std::string> extra = {"PATH=" + ProgramPath().substr(0, ProgramPath().rfind('/'))};
    extra.push_back(c.desktop ? std::string("XDG_CURRENT_DESKTOP=") + c.desktop
                              : std::string("XDG_CURRENT_DESKTOP"));
    extra.push_back(c.wanted ? std::string(kBoxToolVariable) + "=" + c.wanted
                             : std::string(kBoxToolVariable));
    ASSERT_TRUE(StartProgram({ProgramPath()}, extra));
    EXPECT_EQ(ExitCode(), 0) << "stderr in " << stderrPath_;
    const std::string err = ReadFile(stderrPath_);
    const std::string why =
        "pyramid: no dialog can be shown (SDL's message box cannot be drawn: the X server has "
        "no core font it can use (apt install xfonts-base)); messages follow here\n";
    EXPECT_NE(err.find(why), std::string::npos) << "stderr: " << err;
    EXPECT_EQ(err.find("no dialog can be shown"), err.rfind("no dialog can be shown"))
        << "said once: " << err;
    EXPECT_EQ(err.find("Wayland"), std::string::npos) << "nothing of Wayland: " << err;
    const std::string question = std::string(kQuestion) + ": " + kQuestionText + "\n";
    EXPECT_LT(err.find(why), err.find(question)) << "why, then the question: " << err;
    EXPECT_NE(err.find(std::string("\n") + kFallback + ": The Requested Fullscreen Mode"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string("\n") + kErrorBox + ": Program Will Now Close.\n"),
              std::string::npos)
        << err;
}

INSTANTIATE_TEST_SUITE_P(Boxes, NoCoreFontsTest,
                         ::testing::Values(NoCoreFontsCase{"NoToolOffADesktop", nullptr, nullptr},
                                           NoCoreFontsCase{"NoToolOnADesktop", "GNOME", nullptr},
                                           NoCoreFontsCase{"AskedForSdl", "GNOME", "sdl"}),
                         [](const auto &p) { return std::string(p.param.name); });

// zenity that shows no box: one line says so, after zenity's own words,
// while SDL's box that stands in is up. The question is then SDL's.
TEST_F(EndToEndTest, AToolThatShowsNoBoxIsSaidBeforeSdlsBoxStandsIn) {
    ZenityStub zenity;
    ASSERT_TRUE(zenity.Ok()) << "the zenity stub could not be made";
    zenity.SetAnswers({"fail"});
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    std::vector<std::string> extra = zenity.Environment();
    extra.push_back("XDG_CURRENT_DESKTOP");
    extra.push_back(std::string(kBoxToolVariable));
    ASSERT_TRUE(StartProgram({ProgramPath()}, extra));
    const XID box = x_->WaitWindow(kQuestion, deadline_);
    ASSERT_NE(box, 0u) << "stderr in " << stderrPath_ << "; " << x_->DescribeWindows();
    EXPECT_NE(x_->WindowClass(box).first, "zenity");
    EXPECT_EQ(ReadFile(stderrPath_),
              std::string(kFailureWords) +
                  "\npyramid: zenity showed no box (exit status 1); SDL's box stands in\n")
        << "said while SDL's box is up";
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_EQ(zenity.Calls().size(), 1u) << "SDL's box is not zenity again";
}

// ---- An X server that resets when idle ----------------------------------------------

// xvfb-run starts Xvfb without -noreset. That server resets when its last
// client leaves, and drops the connections being made at that moment. The
// program's connections come and go: its display check, the box, the
// window. One of them must stay for as long as it runs, or the reset drops
// the next. The test connects only while the program is connected, and
// leaves once the box is answered. The connection that stays is the
// program's alone: the box's processes hold none of its sockets.
struct ResetCase {
    const char *name;
    const char *tool;  // PYRAMID_MESSAGE_BOX
};

class ResetWhenIdleTest : public EndToEndTest, public ::testing::WithParamInterface<ResetCase> {
protected:
    // The program on such a server, with the box of the row's tool, until
    // its question is shown. Run it under LAUNCH_OR_RETURN.
    void StartWithTheQuestionUp() {
        const ResetCase &c = GetParam();
        if (c.tool == std::string("zenity") && !OnPath("zenity")) {
            GTEST_SKIP() << "zenity is not installed (apt install zenity)";
        }
        ServerOptions options{ServerKind::Xvfb, 1024, 768, 24, false};
        options.resetWhenIdle = true;
        StartServer(options);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(StartProgram({ProgramPath()}, {"XDG_CURRENT_DESKTOP",
                                                   std::string(kBoxToolVariable) + "=" + c.tool}));
        ASSERT_TRUE(Connect());
        ASSERT_NE(x_->WaitWindow(kQuestion, deadline_), 0u) << x_->DescribeWindows();
    }
};

TEST_P(ResetWhenIdleTest, TheQuestionThenTheWindow) {
    LAUNCH_OR_RETURN(StartWithTheQuestionUp());
    const std::vector<std::string> ours = SocketsOf(program_.Pid());
    const std::vector<pid_t> helpers = Descendants(program_.Pid(), "");
    EXPECT_FALSE(helpers.empty()) << "the box is shown by a process of the program's";
    for (pid_t helper : helpers) {
        for (const std::string &socket : SocketsOf(helper)) {
            EXPECT_EQ(std::count(ours.begin(), ours.end(), socket), 0)
                << "the box's process " << helper << " holds the program's " << socket;
        }
    }
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_EQ(ReadFile(stderrPath_), "") << "no display lost, no box missed";
}

// A terminate request while the box is up dismisses it: the program closes
// through its own shutdown, exit 0, and says nothing of a lost display.
TEST_P(ResetWhenIdleTest, ATerminateRequestWhileTheBoxIsUp) {
    LAUNCH_OR_RETURN(StartWithTheQuestionUp());
    program_.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0) << "closed through its own shutdown; stderr in " << stderrPath_;
    EXPECT_EQ(ReadFile(stderrPath_), "") << "no display lost";
}

INSTANTIATE_TEST_SUITE_P(Boxes, ResetWhenIdleTest,
                         ::testing::Values(ResetCase{"SdlsBox", "sdl"},
                                           ResetCase{"Zenity", "zenity"}),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
