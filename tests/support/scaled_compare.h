// scaled_compare.h: the picture check for a frame that the compositor
// scaled, and the scaling itself, for the expected picture.
// The program drew a frame of known size (800x600). The compositor showed it
// stretched over a larger output, as it does when SDL emulates a video mode
// on Wayland: the buffer stays 800x600, and wp_viewporter sets the size it
// is shown at.
//
// Scaling changes how an edge looks that the frame's rasteriser placed a
// pixel off:
//   - the edge moves by the scale factor (1.28 pixels at 1024x768);
//   - a nearest filter shows some of the frame's rows and columns twice, so
//     the edge can be two pixels off on the output;
//   - a bilinear filter blends the two sides of an edge into colours that no
//     pixel of the frame had.
// So the one-pixel neighbour rule of image_compare.h holds for the frame's
// pixels, not for the output's. Weston's pictures of steep edges, near 70
// and 110 degrees, broke it in a few runs of every thirty.
// Instead, each shown pixel is taken as what the filter makes of the frame
// pixels under it: one for nearest, up to four for bilinear, with the
// filter's weights. Each of those frame pixels may have a colour that
// image_compare.h's rule allows: the reference's colour there or at one of
// its eight neighbours, or a colour that an edge within half a pixel gives
// it. The shown pixel is explained when some choice of those colours mixes
// to it within kPictureChannelTolerance.
//
// Tolerance: kPictureChannelTolerance and kPictureEdgeBudget, as for a frame
// as drawn.
//   - With a nearest filter, the check is the unscaled check of the frame
//     itself. An output at least as large as the frame shows every frame
//     pixel, so a degree off or a wrong face found in the 800x600 frame is
//     found in the scaled one. A frame pixel shows on 1.64 output pixels on
//     average at 1024x768, which leaves the share of differing pixels as it
//     was.
//   - With bilinear filtering, a mix of colours each within the tolerance of
//     an allowed one is within the tolerance of the mix. The filter's own
//     rounding (a unit or so) fits in what the tolerance leaves. Blending
//     spreads an edge's differences over its neighbours. But Mesa's frames
//     at every whole angle still differ on at most 1,002 of 786,432 shown
//     pixels, a quarter of the budget.
// What bilinear filtering loses is the sharpness of a lone wrong pixel.
// Turned within a few degrees of seeing a side face edge-on (15 to 17 and
// 155 to 164 degrees), a frame a degree off differs from the reference by a
// sliver of a dozen pixels. The unscaled check (and the nearest one) still
// finds it. Blended with their neighbours, those pixels no longer give it
// away.
//
// The frame is taken to be stretched over the whole picture, with no borders
// kept for the aspect ratio.
#ifndef PYRAMID_TESTS_SUPPORT_SCALED_COMPARE_H
#define PYRAMID_TESTS_SUPPORT_SCALED_COMPARE_H

#include <vector>

#include "image_compare.h"
#include "reference_scene.h"

// How a compositor samples a buffer shown at another size. Output pixel x
// (and likewise y) has its centre at frame coordinate
// u = (x + 0.5) * frameWidth / width, rows counted from the top.
//   Nearest   takes the frame pixel u falls in, or the one to the left (or
//             above) where u lies on a border. For 800 to 1024,
//             (2x + 1) * 25 / 64 is never whole, so there are no ties.
//             This is what weston 10's pixman renderer shows, checked pixel
//             for pixel against its screenshots.
//   Bilinear  weighs the two frame pixel centres either side of u by their
//             distance to it, the border pixels standing in for those
//             beyond, as GL_LINEAR with GL_CLAMP_TO_EDGE does.
enum class ScaleFilter { Nearest, Bilinear };

// A frame drawn at frameWidth x frameHeight and scaled with that filter to
// the size of the picture checked.
struct FrameScaling {
    int frameWidth = 800;
    int frameHeight = 600;
    ScaleFilter filter = ScaleFilter::Nearest;
};

// frame resampled to width x height with the filter, every channel (alpha
// too) rounded to nearest. Empty when either picture has no pixels.
Image ScaleImage(const Image &frame, int width, int height, ScaleFilter filter);

// The picture check of a scaled frame: actual against the reference pyramid
// of the frame's size at that angle, under the rule above. Pass the result to
// PicturesMatch. Counts are of actual's pixels; when actual has the frame's
// size nothing was scaled and this is ComparePyramid. A frame or picture
// without pixels does not compare (sameSize false).
CompareResult CompareScaledPyramid(const Image &actual, const FrameScaling &scaling,
                                   float angleDegrees);

// The angles 0 to 359, in the order a cheap look ranks them for a picture
// of the pyramid. The pyramid was drawn in a frame of frameWidth x
// frameHeight and shown at the picture's size, scaled or not.
// The cheap look brings the picture down to about a hundred pixels across.
// It ranks each angle by the sum of colour differences against the reference
// drawn at that size at that angle. Both sample the same points of the
// frame: a bilinear reduction by k mixes the two pixels either side of the
// centre of each k x k block, where the small reference samples. So the
// angle shown comes first or within a few.
// A precise check made in this order can stop at the first angle that
// passes: the order saves time and decides nothing.
std::vector<int> AnglesNearestFirst(const Image &picture, int frameWidth, int frameHeight);

#endif  // PYRAMID_TESTS_SUPPORT_SCALED_COMPARE_H
