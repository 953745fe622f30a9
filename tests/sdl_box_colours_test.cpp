// sdl_box_colours_test.cpp: the colours SDL's X11 box is given for a visual's
// masks (host/sdl/sdl_box_colours.h), which need no display:
//   - a table of colours and masks, with the colour SDL is to be given,
//     worked out by hand;
//   - every 8-bit value, packed and read back through the masks as the
//     server does, within half a step of the visual's channel;
//   - the whole scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "sdl_box_colours.h"

namespace {

using host::sdl::BoxColourFor;
using host::sdl::BoxSchemeFor;
using host::sdl::kSdlBoxColours;
using host::sdl::VisualMasks;

constexpr VisualMasks kRgb888{0xff0000, 0x00ff00, 0x0000ff};
constexpr VisualMasks kBgr888{0x0000ff, 0x00ff00, 0xff0000};
constexpr VisualMasks kRgb565{0xf800, 0x07e0, 0x001f};
constexpr VisualMasks kRgb555{0x7c00, 0x03e0, 0x001f};
constexpr VisualMasks kRgb101010{0x3ff00000, 0x000ffc00, 0x000003ff};
constexpr VisualMasks kBgr101010{0x000003ff, 0x000ffc00, 0x3ff00000};

struct ColourCase {
    const char *name;
    VisualMasks masks;
    SDL_MessageBoxColor wanted;
    std::optional<SDL_MessageBoxColor> given;  // nullopt: the masks are refused
};

std::string Show(const std::optional<SDL_MessageBoxColor> &c) {
    if (!c) {
        return "none";
    }
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", c->r, c->g, c->b);
    return text;
}

class BoxColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(BoxColourTest, PackedAsSdlPacksItIsTheVisualsPixel) {
    const ColourCase &c = GetParam();
    EXPECT_EQ(Show(BoxColourFor(c.wanted, c.masks)), Show(c.given));
}

// The pixels, worked out by hand: each channel rounded to its width,
// shifted under its mask, then split into SDL's 0xRRGGBB.
INSTANTIATE_TEST_SUITE_P(
    Visuals, BoxColourTest,
    ::testing::Values(
        // 24 bits: SDL's own packing.
        ColourCase{"Depth24Background", kRgb888, {56, 54, 53}, SDL_MessageBoxColor{56, 54, 53}},
        ColourCase{"Depth24Bgr", kBgr888, {56, 54, 53}, SDL_MessageBoxColor{53, 54, 56}},
        // 7<<11 | 13<<5 | 6 = 0x39a6.
        ColourCase{"Depth16Background", kRgb565, {56, 54, 53}, SDL_MessageBoxColor{0, 0x39, 0xa6}},
        // 25<<11 | 51<<5 | 25 = 0xce79.
        ColourCase{"Depth16Text", kRgb565, {209, 207, 205}, SDL_MessageBoxColor{0, 0xce, 0x79}},
        ColourCase{"Depth16White", kRgb565, {255, 255, 255}, SDL_MessageBoxColor{0, 0xff, 0xff}},
        ColourCase{"Depth15White", kRgb555, {255, 255, 255}, SDL_MessageBoxColor{0, 0x7f, 0xff}},
        // Red 225 of 1023 lies above bit 23: 15, the most bits 20-23 hold.
        // 15<<20 | 217<<10 | 213 = 0xf364d5.
        ColourCase{
            "Depth30Background", kRgb101010, {56, 54, 53}, SDL_MessageBoxColor{0xf3, 0x64, 0xd5}},
        // A red small enough for bits 20-23: 8<<20.
        ColourCase{"Depth30DimRed", kRgb101010, {2, 0, 0}, SDL_MessageBoxColor{0x80, 0, 0}},
        ColourCase{"Depth30Black", kRgb101010, {0, 0, 0}, SDL_MessageBoxColor{0, 0, 0}},
        // Blue on top now: 15<<20 | 217<<10 | 225 = 0xf364e1.
        ColourCase{"Depth30Bgr", kBgr101010, {56, 54, 53}, SDL_MessageBoxColor{0xf3, 0x64, 0xe1}},
        ColourCase{"AllAboveTheReachedBits",
                   VisualMasks{0xff000000, 0xff00, 0xff},
                   {255, 1, 2},
                   SDL_MessageBoxColor{0, 1, 2}},
        ColourCase{"NoRedMask", VisualMasks{0, 0xff00, 0xff}, {1, 2, 3}, std::nullopt},
        ColourCase{"Overlapping", VisualMasks{0xff0000, 0xff8000, 0xff}, {1, 2, 3}, std::nullopt},
        ColourCase{"NotContiguous", VisualMasks{0xf0f000, 0x0f00, 0xff}, {1, 2, 3}, std::nullopt},
        ColourCase{
            "AboveBit31", VisualMasks{0xff00000000UL, 0xff00, 0xff}, {1, 2, 3}, std::nullopt}),
    [](const auto &p) { return std::string(p.param.name); });

// How the server reads a channel back: the value under its mask, scaled
// to 8 bits as a screenshot does.
double ReadBack(std::uint32_t pixel, unsigned long mask) {
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    const unsigned long max = mask >> shift;
    return static_cast<double>((pixel & mask) >> shift) * 255.0 / static_cast<double>(max);
}

struct RoundTripCase {
    const char *name;
    VisualMasks masks;
    bool redReached;  // false: red lies above bit 23
};

class BoxColourRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BoxColourRoundTripTest, EveryValueComesBackWithinHalfAStep) {
    const RoundTripCase &c = GetParam();
    const unsigned long masks[3] = {c.masks.red, c.masks.green, c.masks.blue};
    for (int channel = 0; channel < 3; ++channel) {
        int width = 0;
        for (unsigned long m = masks[channel]; m != 0; m >>= 1) {
            width += static_cast<int>(m & 1);
        }
        const double halfStep = 255.0 / ((1 << width) - 1) / 2 + 1e-9;
        for (int value = 0; value < 256; ++value) {
            Uint8 rgb[3] = {0, 0, 0};
            rgb[channel] = static_cast<Uint8>(value);
            const std::optional<SDL_MessageBoxColor> given =
                BoxColourFor({rgb[0], rgb[1], rgb[2]}, c.masks);
            ASSERT_TRUE(given);
            const std::uint32_t pixel =
                (std::uint32_t{given->r} << 16) | (std::uint32_t{given->g} << 8) | given->b;
            const double back = ReadBack(pixel, masks[channel]);
            if (channel == 0 && !c.redReached) {
                EXPECT_LE(back, 15 * 255.0 / 1023 + 1e-9) << "red " << value;
                EXPECT_GE(back, std::min(value, 3) - halfStep) << "red " << value;
            } else {
                EXPECT_NEAR(back, value, halfStep) << "channel " << channel << ", " << value;
            }
            for (int other = 0; other < 3; ++other) {
                if (other != channel) {
                    EXPECT_EQ(pixel & masks[other], 0u) << "channel " << other << " stays dark";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Visuals, BoxColourRoundTripTest,
                         ::testing::Values(RoundTripCase{"Depth24", kRgb888, true},
                                           RoundTripCase{"Depth16", kRgb565, true},
                                           RoundTripCase{"Depth15", kRgb555, true},
                                           RoundTripCase{"Depth30", kRgb101010, false}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(BoxSchemeTest, IsSdlsOwnAt24BitsAndEachColourConvertedElsewhere) {
    const std::optional<SDL_MessageBoxColorScheme> same = BoxSchemeFor(kRgb888);
    ASSERT_TRUE(same);
    const std::optional<SDL_MessageBoxColorScheme> deep = BoxSchemeFor(kRgb565);
    ASSERT_TRUE(deep);
    for (int i = 0; i < SDL_MESSAGEBOX_COLOR_MAX; ++i) {
        EXPECT_EQ(Show(same->colors[i]), Show(kSdlBoxColours.colors[i])) << "colour " << i;
        EXPECT_EQ(Show(deep->colors[i]), Show(BoxColourFor(kSdlBoxColours.colors[i], kRgb565)))
            << "colour " << i;
    }
    EXPECT_FALSE(BoxSchemeFor(VisualMasks{}));
}

}  // namespace
