// png_write.cpp: PNG output through libpng's simplified write interface.
#include "png_write.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Spelled-out ranges keep the answer independent of the locale and well defined for negative char
// values, unlike std::isalnum.
bool IsSafeFileNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

bool WritePng(const std::string &path, const Image &img) {
    // Zero sizes are refused too, so rgb below has at least one pixel.
    if (img.width <= 0 || img.height <= 0 ||
        img.rgba.size() !=
            static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4) {
        return false;
    }
    std::vector<png_byte> rgb(static_cast<std::size_t>(img.width) *
                              static_cast<std::size_t>(img.height) * 3);
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
        std::memcpy(&rgb[i * 3], &img.rgba[i * 4], 3);
    }

    png_image png;
    // Also nulls the opaque pointer, which libpng expects before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(img.width);
    png.height = static_cast<png_uint_32>(img.height);
    png.format = PNG_FORMAT_RGB;
    // The rows are stored bottom first; a negative stride tells libpng so and
    // it writes them top first.
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
    // The buffer's start is passed even though the stride is negative (-2400 for a width of 800);
    // libpng finds the top row at the far end itself.
    const int ok = png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), stride, nullptr);
    png_image_free(&png);
    return ok != 0;
}

std::string SaveForInspection(const std::string &name, const Image &img) {
    const char *env = std::getenv("PYRAMID_TEST_ARTIFACTS");
    const std::filesystem::path dir = (env != nullptr && env[0] != '\0') ? env : "test-artifacts";

    std::string fileName = name.empty() ? "picture" : name;
    // Separators are replaced as well, so the file lands directly in dir. Names may collide: "a/b"
    // and "a:b" both become a_b.png, and the later picture replaces the earlier.
    for (char &c : fileName) {
        if (!IsSafeFileNameChar(c)) {
            c = '_';
        }
    }
    // The length test guards size() - 4, which would wrap for shorter names and make compare
    // throw. The match is case-sensitive: "a.PNG" becomes "a.PNG.png".
    if (fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".png") != 0) {
        fileName += ".png";
    }
    const std::string path = (dir / fileName).string();

    std::error_code error;
    // With an error_code a failure is reported, not thrown, and a directory that already exists is
    // no error.
    std::filesystem::create_directories(dir, error);
    if (error || !WritePng(path, img)) {
        return path + " (not written)";
    }
    return path;
}
