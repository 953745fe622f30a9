// pictures.cpp: the pyramid found in a screenshot.
#include "e2e/pictures.h"

#include <gtest/gtest.h>

#include <vector>

#include "e2e/test_env.h"
#include "support/image_compare.h"
#include "support/png_write.h"

namespace e2e {

AngleMatch MatchPyramidAtAnyAngle(const Image &screenshot,
                                  const std::optional<FrameScaling> &scaling, int tries) {
    AngleMatch best;
    CompareResult bestResult;
    std::vector<int> angles =
        scaling ? AnglesNearestFirst(screenshot, scaling->frameWidth, scaling->frameHeight)
                : AnglesNearestFirst(screenshot, screenshot.width, screenshot.height);
    if (tries >= 1 && static_cast<std::size_t>(tries) < angles.size()) {
        angles.resize(static_cast<std::size_t>(tries));
    }
    for (int angle : angles) {
        const float degrees = static_cast<float>(angle);
        const CompareResult r = scaling ? CompareScaledPyramid(screenshot, *scaling, degrees)
                                        : ComparePyramid(screenshot, degrees);
        if (best.angle < 0 || r.unexplained < bestResult.unexplained ||
            (r.unexplained == bestResult.unexplained && r.differing < bestResult.differing)) {
            best.angle = angle;
            bestResult = r;
        }
        if (PicturesMatch(r)) {
            best.matches = true;
            break;
        }
    }
    best.report =
        "best angle " + std::to_string(best.angle) + ": " + DescribeComparison(bestResult);
    if (scaling) {
        best.report += "; a " + std::to_string(scaling->frameWidth) + "x" +
                       std::to_string(scaling->frameHeight) + " frame scaled (" +
                       (scaling->filter == ScaleFilter::Nearest ? "nearest" : "bilinear") + ")";
    }
    return best;
}

int ExpectPyramidAtAnyAngle(const Image &screenshot, const std::string &label,
                            const std::optional<FrameScaling> &scaling) {
    EXPECT_GT(screenshot.width, 0) << label << ": no screenshot";
    if (screenshot.width == 0) {
        return -1;
    }
    const AngleMatch m = MatchPyramidAtAnyAngle(screenshot, scaling);
    if (!m.matches) {
        const float degrees = static_cast<float>(m.angle);
        const Image expected =
            scaling ? ScaleImage(RenderReferencePyramid(scaling->frameWidth, scaling->frameHeight,
                                                        degrees),
                                 screenshot.width, screenshot.height, scaling->filter)
                    : RenderReferencePyramid(screenshot.width, screenshot.height, degrees);
        ADD_FAILURE() << label << ": not the pyramid at any angle (" << m.report << "); screenshot "
                      << SaveForInspection(TestName() + "-" + label + "-actual", screenshot)
                      << ", nearest expected "
                      << SaveForInspection(TestName() + "-" + label + "-expected", expected);
    }
    return m.angle;
}

}  // namespace e2e
