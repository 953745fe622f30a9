// sdl_x11_causes_test.cpp: the SDL backend's words for what an X server
// refuses the program, and the refusals it passes over (sdl_x11_causes.h):
//   - an untrusted client told by the extensions it is shown;
//   - LIBGL_ALWAYS_INDIRECT read as Mesa reads it;
//   - each cause's line names the display, the cause and the cure;
//   - xpra's refused SetInputFocus alone is harmless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdl_x11_causes.h"

namespace {

using host::sdl::HarmlessXRefusal;
using host::sdl::IndirectGlxAsked;
using host::sdl::IndirectGlxRefusal;
using host::sdl::IndirectGlxText;
using host::sdl::OverNetworkText;
using host::sdl::SeenAsUntrusted;
using host::sdl::UntrustedText;

struct ExtensionsCase {
    const char *name;
    std::vector<std::string> extensions;
    bool untrusted;
};

class UntrustedTest : public ::testing::TestWithParam<ExtensionsCase> {};

TEST_P(UntrustedTest, ToldByTheExtensionsShown) {
    EXPECT_EQ(SeenAsUntrusted(GetParam().extensions), GetParam().untrusted);
}

// What Debian 12's Xvfb lists to a client over ssh -X (untrusted) and -Y.
INSTANTIATE_TEST_SUITE_P(
    Lists, UntrustedTest,
    ::testing::Values(
        ExtensionsCase{"UntrustedOverSsh", {"BIG-REQUESTS", "XC-MISC"}, true},
        ExtensionsCase{"OneOfThem", {"XC-MISC"}, true}, ExtensionsCase{"NothingRead", {}, false},
        ExtensionsCase{"TrustedWithoutGlx",
                       {"BIG-REQUESTS", "XC-MISC", "RANDR", "RENDER", "XKEYBOARD", "SECURITY"},
                       false},
        ExtensionsCase{"OneMoreThanUntrustedSee", {"BIG-REQUESTS", "XC-MISC", "XKEYBOARD"}, false}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(IndirectGlxTest, AskedAsMesaReadsTheVariable) {
    struct {
        const char *value;
        bool asked;
    } const cases[] = {
        {nullptr, false}, {"", false},  {"0", false},  {"false", false},
        {"no", false},    {"2", false}, {"1", true},   {"true", true},
        {"TRUE", true},   {"y", true},  {"Yes", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IndirectGlxAsked(c.value), c.asked) << (c.value ? c.value : "(unset)");
    }
}

// Each line names the display, says the cause, and gives the cure.
TEST(CauseTextTest, NamesTheDisplayTheCauseAndTheCure) {
    struct {
        const char *name;
        std::string text;
        std::vector<std::string> says;
    } const cases[] = {
        {"OverNetwork",
         OverNetworkText("localhost:10.0"),
         {"DISPLAY=localhost:10.0", "over the network", "could not be given back", "link dropped"}},
        {"Untrusted",
         UntrustedText("localhost:11.0"),
         {"DISPLAY=localhost:11.0", "untrusted", "GLX", "RandR", "ssh -Y",
          "ForwardX11Trusted yes"}},
        {"IndirectGlx",
         IndirectGlxText(":3", "1"),
         {"DISPLAY=:3", "indirect GLX", "LIBGL_ALWAYS_INDIRECT=1", "unset LIBGL_ALWAYS_INDIRECT"}},
    };
    for (const auto &c : cases) {
        for (const std::string &part : c.says) {
            EXPECT_NE(c.text.find(part), std::string::npos)
                << c.name << ": \"" << c.text << "\" lacks \"" << part << "\"";
        }
        EXPECT_EQ(c.text.find('\n'), std::string::npos) << c.name << ": one line";
    }
}

TEST(HarmlessRefusalTest, OnlySetInputFocusRefusedWithBadMatch) {
    // X11's numbers: X_SetInputFocus 42, X_ConfigureWindow 12, X_GetProperty
    // 20; BadMatch 8, BadWindow 3, BadValue 2. 150 is where Xvfb puts GLX.
    struct {
        const char *name;
        int request, error;
        bool harmless;
    } const cases[] = {
        {"XpraSetInputFocus", 42, 8, true},          {"SetInputFocusBadWindow", 42, 3, false},
        {"ConfigureBadMatch", 12, 8, false},         {"GetPropertyBadWindow", 20, 3, false},
        {"GlxCreateContextBadValue", 150, 2, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HarmlessXRefusal(c.request, c.error), c.harmless) << c.name;
    }
}

TEST(IndirectGlxRefusalTest, OnlyAContextRefusedWhileIndirectGlxIsAsked) {
    // GLX at 150, as on Xvfb; its minors: CreateContext 3, CreateNewContext
    // 24, CreateContextAttribsARB 34, MakeCurrent 5.
    struct {
        const char *name;
        bool asked;
        int request, minor, glx;
        bool explained;
    } const cases[] = {
        {"CreateContext", true, 150, 3, 150, true},
        {"CreateNewContext", true, 150, 24, 150, true},
        {"CreateContextAttribs", true, 150, 34, 150, true},
        {"NotAsked", false, 150, 3, 150, false},
        {"MakeCurrent", true, 150, 5, 150, false},
        {"AnotherExtension", true, 151, 3, 150, false},
        {"GlxUnknown", true, 150, 3, 0, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IndirectGlxRefusal(c.asked, c.request, c.minor, c.glx), c.explained) << c.name;
    }
}

}  // namespace
