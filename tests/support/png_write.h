// png_write.h: saves pictures as PNG files so a failing picture test leaves
// something to look at.
#ifndef PYRAMID_TESTS_SUPPORT_PNG_WRITE_H
#define PYRAMID_TESTS_SUPPORT_PNG_WRITE_H

#include <string>

#include "reference_scene.h"

// Writes img to path as an 8-bit RGB PNG, top row first so it shows upright;
// alpha is dropped. Returns false, leaving no promise about the file, if img
// is empty or malformed or the file cannot be written.
bool WritePng(const std::string &path, const Image &img);

// Writes img as <dir>/<name>.png, where dir is $PYRAMID_TEST_ARTIFACTS or,
// when that is unset or empty, ./test-artifacts; the directory is created if
// needed. Characters of name other than letters, digits, '.', '-' and '_'
// become '_'. Returns the path written, or, if writing failed, that path
// followed by " (not written)", for use in failure messages.
std::string SaveForInspection(const std::string &name, const Image &img);

#endif  // PYRAMID_TESTS_SUPPORT_PNG_WRITE_H
