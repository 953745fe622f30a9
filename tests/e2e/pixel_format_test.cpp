// pixel_format_test.cpp: the program's context has the buffers it asked
// for, where the display offers them, on each display kind.
// One row per display (kDisplays): Xvfb, Xorg's dummy driver, and weston
// on its x11 backend (headless has no seat, and the program no display). Each row runs
// pixel_format_probe, which opens the program's own scene window (16 colour bits and a 16-bit depth
// buffer asked) and prints what DescribePixelFormat reports and what OpenGL reads. The row checks:
//   - a 16-bit depth buffer, no stencil, as Windows' closest format gives;
//   - DescribePixelFormat says what the context has, every size of it.
// A display that cannot start here skips, saying why.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/test_env.h"
#include "e2e/weston.h"
#include "e2e/x_server.h"

namespace e2e {
namespace {

struct Buffers {
    int colour = -1, alpha = -1, depth = -1, stencil = -1;
    bool operator==(const Buffers &o) const {
        return colour == o.colour && alpha == o.alpha && depth == o.depth && stencil == o.stencil;
    }
};

std::string Text(const Buffers &b) {
    return "colour " + std::to_string(b.colour) + " alpha " + std::to_string(b.alpha) + " depth " +
           std::to_string(b.depth) + " stencil " + std::to_string(b.stencil);
}

void PrintTo(const Buffers &b, std::ostream *os) { *os << Text(b); }

// The probe's line that starts with `what`; all -1 when there is none.
Buffers Parse(const std::string &output, const std::string &what) {
    Buffers b;
    const std::string head = what + " colour";
    const std::size_t at = output.find(head);
    if (at != std::string::npos) {
        std::sscanf(output.c_str() + at + what.size(), " colour %d alpha %d depth %d stencil %d",
                    &b.colour, &b.alpha, &b.depth, &b.stencil);
    }
    return b;
}

enum class Display { X, Wayland };

struct DisplayRow {
    const char *name;
    Display display;
    ServerKind kind;  // the X server, the program's or weston's
};

const DisplayRow kDisplays[] = {
    {"Xvfb", Display::X, ServerKind::Xvfb},
    {"XorgDummy", Display::X, ServerKind::XorgDummy},
    {"Weston", Display::Wayland, ServerKind::Xvfb},
};

std::string ProbePath() {
    return Setting("PYRAMID_PIXEL_FORMAT_PROBE", PYRAMID_PIXEL_FORMAT_PROBE);
}

class PixelFormatTest : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(PixelFormatTest, ContextHasTheSixteenBitDepthAskedAndDescribesIt) {
    std::unique_ptr<XServer> server;
    std::unique_ptr<Weston> weston;
    std::vector<std::string> environment;
    ServerOptions options;
    options.kind = GetParam().kind;
    server = std::make_unique<XServer>(options);
    if (!server->Ok()) {
        GTEST_SKIP() << "no " << GetParam().name << " here: " << server->Why();
    }
    if (GetParam().display == Display::X) {
        environment = {"DISPLAY=" + server->Name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    } else {
        weston = std::make_unique<Weston>(server.get(), WestonOptions{});
        if (!weston->Installed()) {
            GTEST_SKIP() << "weston is not installed here (package weston)";
        }
        if (!weston->Ok()) {
            GTEST_SKIP() << "weston did not start here: " << weston->Why();
        }
        environment = {"DISPLAY", "WAYLAND_DISPLAY=" + weston->Socket(),
                       "XDG_RUNTIME_DIR=" + weston->RuntimeDir(), "SDL_VIDEODRIVER=wayland"};
    }
    // Named for the row: the rows run side by side.
    const std::string out = ArtifactPath(TestName() + ".probe.out");
    const std::string err = ArtifactPath(TestName() + ".probe.err");
    Child probe;
    probe.SetOutput(out);
    ASSERT_TRUE(probe.Start({ProbePath()}, environment, err)) << ProbePath();
    const std::optional<int> code = probe.Wait(120);
    ASSERT_EQ(code, std::optional<int>(0)) << "the probe " << probe.Ending() << "; its stderr:\n"
                                           << ReadFile(err);
    const std::string output = ReadFile(out);
    const Buffers described = Parse(output, "described");
    const Buffers gl = Parse(output, "gl");
    EXPECT_EQ(gl.depth, 16) << "the context's depth buffer; the probe said:\n" << output;
    EXPECT_EQ(gl.stencil, 0) << output;
    EXPECT_GE(gl.colour, 15) << output;
    EXPECT_EQ(described, gl) << "DescribePixelFormat says " << Text(described)
                             << ", the context has " << Text(gl);
}

std::string RowName(const ::testing::TestParamInfo<DisplayRow> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Displays, PixelFormatTest, ::testing::ValuesIn(kDisplays), RowName);

}  // namespace
}  // namespace e2e
