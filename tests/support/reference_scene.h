// reference_scene.h: an OpenGL-free software rendering of the pyramid scene,
// used as the expected picture when a frame drawn through OpenGL is checked.
//
// The renderer follows the fixed-function pipeline's definitions: model-view
// and projection transforms, clipping in homogeneous coordinates, perspective
// division, the viewport transform, sampling at pixel centres, perspective-
// correct Gouraud colours and a depth test with GL_LEQUAL. It computes in
// double precision and shares no code with the program under test.
#ifndef PYRAMID_TESTS_SUPPORT_REFERENCE_SCENE_H
#define PYRAMID_TESTS_SUPPORT_REFERENCE_SCENE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// An 8-bit RGBA picture stored bottom row first, as glReadPixels returns it.
// Pixel (x, y) has y = 0 at the bottom and starts at byte 4 * (y * width + x).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // Address of the four bytes of pixel (x, y); the caller keeps x, y in range.
    const std::uint8_t *At(int x, int y) const {
        return rgba.data() + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x));
    }
    std::uint8_t *At(int x, int y) {
        return rgba.data() + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x));
    }
};

// The picture the scene shows in a width x height viewport with the pyramid
// turned by angleDegrees about the X axis (the value handed to glRotatef,
// i.e. the angle after the frame's increment).
//
// A height of 0 is taken as 1, as the program's resize does, so the result is
// width x 1; a negative size counts as 0 and a zero-area picture is empty.
// The background is the clear colour: RGB 0 and alpha 128 (0.5 rounded);
// pyramid pixels have alpha 255. Channels are rounded to nearest from [0, 1].
// The angle is taken exactly; a driver that turns it into radians in single
// precision drifts from this for angles of many thousands of degrees.
//
// When shifts is given it also receives, for pixels near an edge, the colours
// the pixel may take when edges move by up to half a pixel (EdgeShiftColours).
struct EdgeShiftColours;
Image RenderReferencePyramid(int width, int height, float angleDegrees,
                             EdgeShiftColours *shifts = nullptr);

// The colours an edge moved by up to half a pixel can give a pixel whose
// centre lies that close to it: that of each face that comes within half a
// pixel of the centre, interpolated at the centre as a rasteriser colours a
// sample it covers, as long as every face in front of it there could also
// move off the centre; and the background where every covering face could.
// A rasteriser snaps vertices to a subpixel grid and computes in single
// precision, so a centre that close to an edge may fall on either side; for
// a face seen nearly edge-on, whose colour changes by tens of units from one
// pixel to the next, no neighbour's colour stands in for it.
// Entries are sorted by pixel index (y * width + x, y from the bottom); a
// pixel may have several.
struct EdgeShiftColours {
    std::vector<std::uint32_t> pixel;
    std::vector<std::array<std::uint8_t, 3>> colour;
};

// The window coordinates (x, y, depth) of the twelve vertices in drawing
// order, under the same size rules as RenderReferencePyramid. A vertex behind
// the eye (clip w <= 0), or any vertex of a viewport without area, has no
// window position and is reported as NaNs.
std::vector<std::array<double, 3>> ProjectedVertices(int width, int height, float angleDegrees);

#endif  // PYRAMID_TESTS_SUPPORT_REFERENCE_SCENE_H
