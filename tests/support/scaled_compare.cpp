// scaled_compare.cpp: resampling as a compositor does it, and the check of a
// scaled frame made in the frame's own pixels.
#include "scaled_compare.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// The one or two frame pixels that make an output column (or row), with
// weights that sum to 1.
struct AxisTaps {
    int first = 0;
    int count = 1;
    double weight[2] = {1.0, 0.0};
};

// The taps of each of `shown` output pixels along an axis of `frame` pixels,
// counted from the left (or the top, as a compositor counts rows). The centre
// of output pixel i lies at frame coordinate (2i + 1) * frame / (2 * shown);
// it is kept as that fraction so that ties are exact.
std::vector<AxisTaps> AxisWeights(int shown, int frame, ScaleFilter filter) {
    std::vector<AxisTaps> taps(static_cast<std::size_t>(shown));
    const long long denominator = 2LL * shown;
    for (int i = 0; i < shown; ++i) {
        const long long numerator = (2LL * i + 1) * frame;
        AxisTaps &t = taps[static_cast<std::size_t>(i)];
        if (filter == ScaleFilter::Nearest) {
            // A centre on the border of two frame pixels takes the one before.
            t.first = static_cast<int>((numerator - 1) / denominator);
            continue;
        }
        // Measured from the first frame pixel's centre, half a pixel in, the
        // first output centre can lie before it: the division rounds down by
        // hand.
        const long long fromCentres = numerator - shown;
        long long below = fromCentres / denominator;
        if (fromCentres % denominator < 0) {
            --below;
        }
        const long long rest = fromCentres - below * denominator;
        const int a = static_cast<int>(std::clamp<long long>(below, 0, frame - 1));
        const int b = static_cast<int>(std::clamp<long long>(below + 1, 0, frame - 1));
        t.first = a;
        if (a != b && rest > 0) {
            t.count = 2;
            t.weight[1] = static_cast<double>(rest) / static_cast<double>(denominator);
            t.weight[0] = 1.0 - t.weight[1];
        }
    }
    return taps;
}

// The frame pixels under each output pixel, in Image's coordinates (rows
// from the bottom), with their weights.
class Resampler {
public:
    struct Taps {
        int count = 0;
        std::array<int, 4> x{}, y{};
        std::array<double, 4> weight{};
    };

    Resampler(int width, int height, const FrameScaling &scaling)
        : columns_(AxisWeights(width, scaling.frameWidth, scaling.filter)),
          rows_(AxisWeights(height, scaling.frameHeight, scaling.filter)),
          frameHeight_(scaling.frameHeight) {}

    Taps At(int x, int y) const {
        const AxisTaps &column = columns_[static_cast<std::size_t>(x)];
        // The compositor counts rows from the top; Image from the bottom.
        const AxisTaps &row = rows_[rows_.size() - 1 - static_cast<std::size_t>(y)];
        Taps taps;
        for (int j = 0; j < row.count; ++j) {
            for (int i = 0; i < column.count; ++i) {
                taps.x[taps.count] = column.first + i;
                taps.y[taps.count] = frameHeight_ - 1 - (row.first + j);
                taps.weight[taps.count] = column.weight[i] * row.weight[j];
                ++taps.count;
            }
        }
        return taps;
    }

    Image Scale(const Image &frame) const {
        Image shown;
        shown.width = static_cast<int>(columns_.size());
        shown.height = static_cast<int>(rows_.size());
        shown.rgba.resize(columns_.size() * rows_.size() * 4);
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const Taps taps = At(x, y);
                std::uint8_t *pixel = shown.At(x, y);
                if (taps.count == 1) {
                    std::copy_n(frame.At(taps.x[0], taps.y[0]), 4, pixel);
                    continue;
                }
                for (int c = 0; c < 4; ++c) {
                    double sum = 0;
                    for (int k = 0; k < taps.count; ++k) {
                        sum += taps.weight[k] * frame.At(taps.x[k], taps.y[k])[c];
                    }
                    pixel[c] = static_cast<std::uint8_t>(std::min(255.0, sum + 0.5));
                }
            }
        }
        return shown;
    }

private:
    std::vector<AxisTaps> columns_;
    std::vector<AxisTaps> rows_;
    int frameHeight_;
};

// The colours frame pixel (x, y) may have under image_compare.h's rule, each
// once.
void AllowedColours(const Image &reference, const EdgeShiftColours *shifts, int x, int y,
                    std::vector<Rgb> *allowed) {
    allowed->clear();
    AnyAllowedColour(reference, shifts, x, y, [&](const std::uint8_t *colour) {
        for (const Rgb &seen : *allowed) {
            if (seen[0] == colour[0] && seen[1] == colour[1] && seen[2] == colour[2]) {
                return false;
            }
        }
        allowed->push_back({colour[0], colour[1], colour[2]});
        return false;
    });
}

// Whether some choice of one allowed colour per tap mixes, with the taps'
// weights, to within tolerance of target in every channel. A choice is
// abandoned as soon as what the remaining taps can add cannot reach target.
class MixSearch {
public:
    MixSearch(const std::uint8_t *target, const Resampler::Taps &taps,
              const std::array<std::vector<Rgb>, 4> &allowed, int tolerance)
        : target_(target), taps_(taps), allowed_(allowed), tolerance_(tolerance) {
        for (int c = 0; c < 3; ++c) {
            low_[taps.count][c] = high_[taps.count][c] = 0;
        }
        for (int k = taps.count - 1; k >= 0; --k) {
            for (int c = 0; c < 3; ++c) {
                int least = 255, most = 0;
                for (const Rgb &colour : allowed[k]) {
                    least = std::min<int>(least, colour[c]);
                    most = std::max<int>(most, colour[c]);
                }
                low_[k][c] = low_[k + 1][c] + taps.weight[k] * least;
                high_[k][c] = high_[k + 1][c] + taps.weight[k] * most;
            }
        }
    }

    bool Reaches() const { return Search(0, {0, 0, 0}); }

private:
    bool Search(int k, std::array<double, 3> sum) const {
        for (int c = 0; c < 3; ++c) {
            if (sum[c] + low_[k][c] > target_[c] + tolerance_ ||
                sum[c] + high_[k][c] < target_[c] - tolerance_) {
                return false;
            }
        }
        if (k == taps_.count) {
            return true;
        }
        for (const Rgb &colour : allowed_[k]) {
            std::array<double, 3> next = sum;
            for (int c = 0; c < 3; ++c) {
                next[c] += taps_.weight[k] * colour[c];
            }
            if (Search(k + 1, next)) {
                return true;
            }
        }
        return false;
    }

    const std::uint8_t *target_;
    const Resampler::Taps &taps_;
    const std::array<std::vector<Rgb>, 4> &allowed_;
    int tolerance_;
    double low_[5][3];
    double high_[5][3];
};

// actual against expected (the reference scaled), each differing pixel
// explained, or not, by the colours its frame pixels may have.
CompareResult CompareThroughFrame(const Image &actual, const Image &expected,
                                  const Image &reference, const EdgeShiftColours *shifts,
                                  const Resampler &resampler) {
    CompareResult result;
    result.total = actual.width * actual.height;
    std::array<std::vector<Rgb>, 4> allowed;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const std::uint8_t *pixel = actual.At(x, y);
            const int diff = ChannelDiff(pixel, expected.At(x, y));
            result.maxChannelDiff = std::max(result.maxChannelDiff, diff);
            if (diff <= kPictureChannelTolerance) {
                continue;
            }
            ++result.differing;
            const Resampler::Taps taps = resampler.At(x, y);
            bool explained;
            if (taps.count == 1) {  // nothing mixed: the rule itself, without the search
                explained = AnyAllowedColour(
                    reference, shifts, taps.x[0], taps.y[0], [&](const std::uint8_t *colour) {
                        return ChannelDiff(pixel, colour) <= kPictureChannelTolerance;
                    });
            } else {
                for (int k = 0; k < taps.count; ++k) {
                    AllowedColours(reference, shifts, taps.x[k], taps.y[k], &allowed[k]);
                }
                explained = MixSearch(pixel, taps, allowed, kPictureChannelTolerance).Reaches();
            }
            if (!explained) {
                ++result.unexplained;
            }
        }
    }
    return result;
}

}  // namespace

Image ScaleImage(const Image &frame, int width, int height, ScaleFilter filter) {
    if (!WellFormed(frame) || frame.width == 0 || frame.height == 0 || width <= 0 || height <= 0) {
        return {};
    }
    return Resampler(width, height, {frame.width, frame.height, filter}).Scale(frame);
}

CompareResult CompareScaledPyramid(const Image &actual, const FrameScaling &scaling,
                                   float angleDegrees) {
    if (actual.width == scaling.frameWidth && actual.height == scaling.frameHeight) {
        return ComparePyramid(actual, angleDegrees);
    }
    if (!WellFormed(actual) || actual.width == 0 || actual.height == 0 || scaling.frameWidth <= 0 ||
        scaling.frameHeight <= 0) {
        CompareResult none;
        none.sameSize = false;
        none.total = static_cast<int>(actual.rgba.size() / 4);
        none.differing = none.unexplained = none.total;
        none.maxChannelDiff = 255;
        return none;
    }
    const Resampler resampler(actual.width, actual.height, scaling);
    // As in ComparePyramid: the edge-shift colours are worth finding only
    // where the picture would otherwise fail on an unexplained pixel alone.
    const Image reference =
        RenderReferencePyramid(scaling.frameWidth, scaling.frameHeight, angleDegrees);
    const Image expected = resampler.Scale(reference);
    const CompareResult plain =
        CompareThroughFrame(actual, expected, reference, nullptr, resampler);
    if (PicturesMatch(plain) || plain.differing > kPictureEdgeBudget * plain.total) {
        return plain;
    }
    EdgeShiftColours shifts;
    RenderReferencePyramid(scaling.frameWidth, scaling.frameHeight, angleDegrees, &shifts);
    return CompareThroughFrame(actual, expected, reference, &shifts, resampler);
}

std::vector<int> AnglesNearestFirst(const Image &picture, int frameWidth, int frameHeight) {
    const int k = std::max(1, frameWidth / 100);
    const int width = std::max(1, frameWidth / k), height = std::max(1, frameHeight / k);
    const Image small = ScaleImage(picture, width, height, ScaleFilter::Bilinear);
    std::vector<long long> distance(360);
    for (int angle = 0; angle < 360; ++angle) {
        const Image reference = RenderReferencePyramid(width, height, static_cast<float>(angle));
        long long sum = 0;
        for (std::size_t i = 0; i < small.rgba.size() && i < reference.rgba.size(); ++i) {
            if (i % 4 != 3) {
                sum += std::abs(small.rgba[i] - reference.rgba[i]);
            }
        }
        distance[static_cast<std::size_t>(angle)] = sum;
    }
    std::vector<int> angles(360);
    std::iota(angles.begin(), angles.end(), 0);
    std::stable_sort(angles.begin(), angles.end(),
                     [&](int a, int b) { return distance[a] < distance[b]; });
    return angles;
}
