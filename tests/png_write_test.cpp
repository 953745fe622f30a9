// png_write_test.cpp: the PNG helpers (support/png_write):
//   - a round trip through a file, top row first;
//   - what cannot be written refused;
//   - pictures saved for inspection under PYRAMID_TEST_ARTIFACTS.
// The pictures themselves: reference_scene_test.cpp.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/png_write.h"
#include "support/reference_scene.h"

namespace {

// ---- PNG output ---------------------------------------------------------------

std::filesystem::path ScratchDirectory(const std::string &name) {
    // The process id keeps test processes running at the same time apart, and the name separates
    // tests within one process. Only the path is returned: leftovers from an earlier run are
    // removed and the caller creates the directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("reference_scene_test_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    return dir;
}

// Reads a PNG as RGB rows, top row first.
bool ReadPngRgb(const std::string &path, int *width, int *height, std::vector<std::uint8_t> *rgb) {
    png_image png;
    // libpng's simplified API requires the control structure to be zeroed and its version set
    // before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    // Beginning the read fills in the size, and PNG_IMAGE_SIZE also depends on the format, so the
    // format must be set before the buffer is sized. A 5 x 3 picture needs 45 bytes.
    png.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows, which the caller's (row * 5 + x) * 3 indexing
    // relies on.
    if (!png_image_finish_read(&png, nullptr, rgb->data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    *width = static_cast<int>(png.width);
    *height = static_cast<int>(png.height);
    return true;
}

// Red changes only with x and green only with y, so mirrored, flipped or channel-swapped output
// shows up as wrong values. Pixel (4, 2) is 160, 120, 194 with alpha 6. Red stays below 256 up to
// x = 6 and green up to y = 4.
Image Gradient(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.rgba.push_back(static_cast<std::uint8_t>(x * 40));
            image.rgba.push_back(static_cast<std::uint8_t>(y * 60));
            image.rgba.push_back(static_cast<std::uint8_t>(200 - x - y));
            image.rgba.push_back(static_cast<std::uint8_t>(x + y));  // not kept
        }
    }
    return image;
}

// Points PYRAMID_TEST_ARTIFACTS at a path inside a fresh scratch directory
// for the guard's lifetime, then restores the variable and removes the
// scratch directory, whatever the test did.
class ScopedArtifactDirectory {
public:
    ScopedArtifactDirectory(const std::string &scratchName, const std::string &inside)
        : scratch_(ScratchDirectory(scratchName)), path_(scratch_ / inside) {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned. The separate flag tells an unset variable from one set to an empty string.
        const char *previous = std::getenv("PYRAMID_TEST_ARTIFACTS");
        hadPrevious_ = previous != nullptr;
        previous_ = hadPrevious_ ? previous : "";
        // Only the scratch directory is made. The inner path stays absent, so a test can check
        // that it gets created or put a file in its place.
        std::filesystem::create_directories(scratch_);
        setenv("PYRAMID_TEST_ARTIFACTS", path_.string().c_str(), 1);
    }
    ~ScopedArtifactDirectory() {
        if (hadPrevious_) {
            setenv("PYRAMID_TEST_ARTIFACTS", previous_.c_str(), 1);
        } else {
            unsetenv("PYRAMID_TEST_ARTIFACTS");
        }
        // The error_code overload keeps a failed removal from throwing, which would end the
        // process inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
    ScopedArtifactDirectory(const ScopedArtifactDirectory &) = delete;
    ScopedArtifactDirectory &operator=(const ScopedArtifactDirectory &) = delete;

    const std::filesystem::path &scratch() const { return scratch_; }
    const std::filesystem::path &path() const { return path_; }

private:
    // Must stay declared before path_, whose initialiser reads it.
    std::filesystem::path scratch_;
    std::filesystem::path path_;
    bool hadPrevious_ = false;
    std::string previous_;
};

TEST(WritePngTest, RoundTripKeepsColoursAndShowsTheTopRowFirst) {
    const ScopedArtifactDirectory scratch("round_trip", "unused");
    const Image image = Gradient(5, 3);
    const std::string path = (scratch.scratch() / "gradient.png").string();
    ASSERT_TRUE(WritePng(path, image));

    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ReadPngRgb(path, &width, &height, &rgb));
    ASSERT_EQ(width, 5);
    ASSERT_EQ(height, 3);
    for (int row = 0; row < 3; ++row) {
        const int y = 2 - row;  // the file's first row is the picture's top
        for (int x = 0; x < 5; ++x) {
            for (int k = 0; k < 3; ++k) {
                // File row 0 is compared with y = 2, where green is 120; a picture written upside
                // down would have 0 there.
                EXPECT_EQ(rgb[(row * 5 + x) * 3 + k], image.At(x, y)[k])
                    << x << "," << y << " channel " << k;
            }
        }
    }
}

TEST(WritePngTest, RefusesWhatCannotBeWritten) {
    const ScopedArtifactDirectory scratch("refusals", "unused");
    const std::filesystem::path dir = scratch.scratch();
    Image malformed = Gradient(4, 4);
    // Leaves 63 bytes where 4 x 4 RGBA pixels need 64.
    malformed.rgba.pop_back();
    // The parent directory does not exist, and WritePng is expected to fail, not create it.
    EXPECT_FALSE(WritePng((dir / "missing" / "x.png").string(), Gradient(2, 2)));
    EXPECT_FALSE(WritePng((dir / "empty.png").string(), RenderReferencePyramid(0, 0, 0.0f)));
    EXPECT_FALSE(WritePng((dir / "malformed.png").string(), malformed));
}

TEST(SaveForInspectionTest, WritesIntoTheArtifactDirectoryItCreates) {
    const ScopedArtifactDirectory artifacts("artifacts", "nested/deeper");
    const std::string path = SaveForInspection("Suite/case 1", Gradient(3, 2));
    // The slash must be replaced too, or the name would point into a subdirectory.
    EXPECT_EQ(path, (artifacts.path() / "Suite_case_1.png").string());
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ReadPngRgb(path, &width, &height, &rgb));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
}

TEST(SaveForInspectionTest, KeepsAPngSuffixAndNamesUnnamedPictures) {
    const ScopedArtifactDirectory artifacts("names", "out");
    EXPECT_EQ(SaveForInspection("frame.png", Gradient(2, 2)),
              (artifacts.path() / "frame.png").string());
    EXPECT_EQ(SaveForInspection("", Gradient(2, 2)), (artifacts.path() / "picture.png").string());
    EXPECT_TRUE(std::filesystem::exists(artifacts.path() / "frame.png"));
    EXPECT_TRUE(std::filesystem::exists(artifacts.path() / "picture.png"));
}

TEST(SaveForInspectionTest, SaysSoWhenNothingWasWritten) {
    // A file where the directory should be makes the directory impossible.
    const ScopedArtifactDirectory artifacts("unwritable", "blocker");
    {
        // This works because the guard has already created the parent directory.
        FILE *f = std::fopen(artifacts.path().string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(SaveForInspection("x", Gradient(2, 2)),
              (artifacts.path() / "x.png").string() + " (not written)");
    // An empty picture cannot be written either, wherever it goes.
    const ScopedArtifactDirectory writable("unwritable_empty", "out");
    // This directory can be created, so only the empty picture can cause the failure. The two
    // guards are destroyed in reverse order, which brings back the variable's original state last.
    EXPECT_EQ(SaveForInspection("y", Image{}),
              (writable.path() / "y.png").string() + " (not written)");
}

}  // namespace
