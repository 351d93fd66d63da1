// The dense flow: how close it comes to the true motion of a textured picture on small frames, its
// convention (earlier to later, at the earlier frame's pixels), each instruction set's kernels against
// the plain ones bit for bit, and the refusals.
#include "dense/dense_kernels.h"
#include "dense/dense_state.h"
#include "dense/plane.h"
#include "fast/band_pool.h"
#include "simd_levels.h"

#include <dravix/dense_flow.h>
#include <dravix/frame.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace dravix {
namespace {

using testing::levels_here;

// A texture defined everywhere, without the repeats that make a motion ambiguous: value noise (a
// random value at each point of an integer lattice, blended smoothly between them) at three scales.
double lattice(std::int64_t i, std::int64_t j, std::uint32_t seed) {
    // The casts wrap negative lattice points modulo 2^32 and the unsigned products wrap too, so
    // the hash is defined for the negative coordinates reached when a later frame looks up texture
    // left of or above the frame.
    std::uint32_t h =
        static_cast<std::uint32_t>(i) * 73856093u ^ static_cast<std::uint32_t>(j) * 19349663u ^ seed;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The low 16 bits, 0 to 65535, map onto -0.5 to 0.5, so the noise is centred on zero and
    // shifts the base grey of texture both ways.
    return static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5;
}
// Blends the four lattice values around (x, y), first along x on two rows, then along y. Floor,
// not truncation, picks the cell: x = -3 at spacing 5 gives -0.6, so cell -1 and fraction 0.4, and
// the blend stays within 0 to 1 left of the origin too.
double noise(double x, double y, double spacing, std::uint32_t seed) {
    const double gx = x / spacing;
    const double gy = y / spacing;
    const double fx = std::floor(gx);
    const double fy = std::floor(gy);
    // The curve has zero slope at 0 and 1, so neighbouring cells join without a crease; a fraction
    // of 0.4 becomes 0.16 * 2.2 = 0.352.
    const auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    const double tx = smooth(gx - fx);
    const double ty = smooth(gy - fy);
    const auto i = static_cast<std::int64_t>(fx);
    const auto j = static_cast<std::int64_t>(fy);
    const double top = lattice(i, j, seed) + tx * (lattice(i + 1, j, seed) - lattice(i, j, seed));
    const double bottom =
        lattice(i, j + 1, seed) + tx * (lattice(i + 1, j + 1, seed) - lattice(i, j + 1, seed));
    return top + ty * (bottom - top);
}
// The three scales swing by at most 75, 45 and 20 around 128, so the value can run from -12 to
// 268; gray clips the ends.
double texture(double x, double y) {
    return 128.0 + 150.0 * noise(x, y, 11.0, 1u) + 90.0 * noise(x, y, 5.0, 2u) + 40.0 * noise(x, y, 2.5, 3u);
}
// Samples the same noise with the axes exchanged, scaled and offset, so the window's pattern does
// not continue the background around it and the two layers can be told apart.
double other_texture(double x, double y) {
    return texture(1.7 * y + 11.0, 0.9 * x - 5.0);
}

// A motion: where the point at (x, y) of the earlier frame goes.
using Motion = std::function<std::array<double, 2>(double, double)>;

// A rendered pair and its exact flow, as row-major planes of width * height without padding. The
// descriptors are built on the vectors' own storage, so a Frames must outlive their use and its
// pixel vectors must not be resized meanwhile.
struct Frames {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> earlier;
    std::vector<std::uint8_t> later;
    // Displacement in pixels at the earlier frame's pixels, x to the right and y downward.
    std::vector<float> true_u;
    std::vector<float> true_v;

    FrameDescriptor first() const { return describe_frame(width, height, width, earlier.data()); }
    FrameDescriptor second() const { return describe_frame(width, height, width, later.data()); }
};

// Clamps before the conversion, since a value outside 0..255 would wrap in a byte: 268 becomes 255
// instead of 12, and -12 becomes 0.
std::uint8_t gray(double value) {
    return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

// The earlier frame shows the texture; the later one the texture moved by `inverse`'s inverse. A
// window (x0..x1, y0..y1 of the earlier frame) may show the other texture moving by its own motion.
struct Scene {
    // The two must undo each other: motion gives the true flow at the earlier pixels, inverse
    // finds what a later pixel shows. If they disagreed, the rendered picture would contradict its
    // own truth.
    Motion motion;
    Motion inverse;
    Motion window_motion; // null: one layer
    // Has to be set whenever window_motion is, because render tests only window_motion before
    // calling it, and calling an empty std::function throws.
    Motion window_inverse;
    // Half open: x0 and y0 belong to the window, x1 and y1 do not.
    std::array<double, 4> window{}; // x0, y0, x1, y1
};

// Draws both frames and the truth in one pass. The later frame is filled backwards: each of its
// pixels asks the inverse motion where it came from and samples the texture there. Fractional
// motions therefore leave no holes and need no image interpolation, the texture being defined at
// real coordinates.
Frames render(std::int32_t width, std::int32_t height, const Scene& scene) {
    Frames f;
    f.width = width;
    f.height = height;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    f.earlier.resize(n);
    f.later.resize(n);
    f.true_u.resize(n);
    f.true_v.resize(n);
    // False for a scene of one layer, whose empty window_motion fails the first test.
    const auto inside = [&](double x, double y) {
        return scene.window_motion && x >= scene.window[0] && x < scene.window[2] && y >= scene.window[1] &&
               y < scene.window[3];
    };
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const bool in_window = inside(x, y);
            f.earlier[i] = gray(in_window ? other_texture(x, y) : texture(x, y));
            // The layer seen in the earlier frame decides the truth, even at points that are
            // covered in the later frame.
            const auto to = in_window ? scene.window_motion(x, y) : scene.motion(x, y);
            f.true_u[i] = static_cast<float>(to[0] - x);
            f.true_v[i] = static_cast<float>(to[1] - y);
            const auto from_window =
                scene.window_motion ? scene.window_inverse(x, y) : std::array<double, 2>{};
            // The window is asked first, so it lies in front of the background. With x0 = 80 and a
            // window motion of -4 in x, later column 78 comes from 82, which is inside, and shows
            // the window; where the window has moved away, the background texture appears.
            if (scene.window_motion && inside(from_window[0], from_window[1])) {
                f.later[i] = gray(other_texture(from_window[0], from_window[1]));
            } else {
                const auto from = scene.inverse(x, y);
                f.later[i] = gray(texture(from[0], from[1]));
            }
        }
    }
    return f;
}

// The inverse subtracts what the motion adds: with dx = 1.7, later column 10 shows the texture at
// 8.3.
Scene shift(double dx, double dy) {
    Scene s;
    s.motion = [=](double x, double y) { return std::array<double, 2>{x + dx, y + dy}; };
    s.inverse = [=](double x, double y) { return std::array<double, 2>{x - dx, y - dy}; };
    return s;
}

// Turns about (cx, cy). As y runs downward, a positive angle is clockwise on screen: a point right
// of the centre moves down. The inverse is the same turn with the sign of the sine reversed.
Scene rotation(double degrees, double cx, double cy) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    Scene scene;
    scene.motion = [=](double x, double y) {
        return std::array<double, 2>{cx + c * (x - cx) - s * (y - cy), cy + s * (x - cx) + c * (y - cy)};
    };
    scene.inverse = [=](double x, double y) {
        return std::array<double, 2>{cx + c * (x - cx) + s * (y - cy), cy - s * (x - cx) + c * (y - cy)};
    };
    return scene;
}

// The window's motion (wx, wy) is absolute, not added to the background's (bx, by).
Scene two_layers(double bx, double by, double wx, double wy, std::array<double, 4> window) {
    Scene s = shift(bx, by);
    s.window_motion = [=](double x, double y) { return std::array<double, 2>{x + wx, y + wy}; };
    s.window_inverse = [=](double x, double y) { return std::array<double, 2>{x - wx, y - wy}; };
    s.window = window;
    return s;
}

// Mean endpoint error over the pixels at least `margin` from the frame's edges and, with a window,
// from its edges in either frame (where the layers occlude each other).
double mean_epe(const DenseFlow& flow, const Frames& f, std::int32_t margin, const Scene& scene) {
    double sum = 0.0;
    int count = 0;
    for (std::int32_t y = margin; y < f.height - margin; ++y) {
        for (std::int32_t x = margin; x < f.width - margin; ++x) {
            if (scene.window_motion) {
                // Pixels in a ring around the window's edges are left out, 6 px wide plus 8 px of
                // room. For a window of columns 80 to 220, columns strictly between 66 and 234
                // count as close; of these, only the ones strictly between 86 and 206 are used
                // after all, provided the row passes its own test.
                const double near = 6.0;
                const auto& w = scene.window;
                const bool close_x = x > w[0] - near - 8 && x < w[2] + near + 8;
                const bool close_y = y > w[1] - near - 8 && y < w[3] + near + 8;
                const bool far_inside =
                    x > w[0] + near && x < w[2] - near - 8 && y > w[1] + near && y < w[3] - near - 8;
                if (close_x && close_y && !far_inside) {
                    continue;
                }
            }
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + static_cast<std::size_t>(x);
            const double du = flow.u().data[i] - f.true_u[i];
            const double dv = flow.v().data[i] - f.true_v[i];
            sum += std::sqrt(du * du + dv * dv);
            ++count;
        }
    }
    // The margin must leave pixels to average, since the sum is divided by their count: 96 x 80
    // with a margin of 12 leaves 72 x 56.
    return sum / count;
}

struct AccuracyCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    Scene scene;
    double bound; // px
};

// The flow is judged against the rendered truth on average, not pixel by pixel, so single bad
// vectors pass as long as they do not lift the mean to the bound. The rotation turns about (63.5,
// 47.5), the midpoint of a 128 x 96 pixel grid.
TEST(DenseFlow, FollowsKnownMotionsWithinTheirBounds) {
    const AccuracyCase cases[] = {
        {"sub-pixel shift", 96, 80, shift(0.4, -0.3), 0.05},
        {"shift", 96, 80, shift(1.7, -0.8), 0.05},
        {"rotation by 2 degrees", 128, 96, rotation(2.0, 63.5, 47.5), 0.06},
        {"large motion", 160, 120, shift(9.0, -5.0), 0.05},
        {"two layers", 320, 240, two_layers(1.0, 0.5, -4.0, 3.0, {80.0, 60.0, 220.0, 180.0}), 0.12},
    };
    for (const AccuracyCase& c : cases) {
        const Frames f = render(c.width, c.height, c.scene);
        DenseFlow flow;
        ASSERT_TRUE(flow.compute(f.first(), f.second())) << c.name << ": " << flow.error();
        EXPECT_LT(mean_epe(flow, f, 12, c.scene), c.bound) << c.name;
    }
}

// The flow goes from the earlier frame to the later one, at the earlier frame's pixels: the later
// frame shows the texture 3 px to the right and 1 px down, so u is +3 and v is +1. Swapping the sign
// or the frames gives -3, -1; measuring at the later frame's pixels moves the layer's boundary.
TEST(DenseFlow, FlowsFromTheEarlierFrameToTheLaterAtTheEarlierPixels) {
    // The background rests and the window moves by (3, 1), so the window covers columns 64 to 191
    // in the earlier frame and 67 to 194 in the later one.
    const Scene scene = two_layers(0.0, 0.0, 3.0, 1.0, {64.0, 64.0, 192.0, 192.0});
    const Frames f = render(256, 256, scene);
    DenseFlow flow;
    ASSERT_TRUE(flow.compute(f.first(), f.second())) << flow.error();
    // Inside the window, away from its edges (which the smoothing blurs over a few pixels).
    double u_sum = 0.0;
    double v_sum = 0.0;
    int n = 0;
    // These 40 x 64 pixels average signed components, not lengths, so a reversed flow would show
    // up as -3 and -1 instead of passing.
    for (std::int32_t y = 110; y < 150; ++y) {
        for (std::int32_t x = 96; x < 160; ++x) {
            u_sum += flow.u().at(x, y);
            v_sum += flow.v().at(x, y);
            ++n;
        }
    }
    EXPECT_NEAR(u_sum / n, 3.0, 0.1);
    EXPECT_NEAR(v_sum / n, 1.0, 0.1);
    // The background, outside the window in both frames, stands still.
    EXPECT_NEAR(flow.u().at(24, 24), 0.0, 0.1);
    // In the later frame the window ends before column 195 and row 193, so (230, 230) is
    // background in both frames.
    EXPECT_NEAR(flow.v().at(230, 230), 0.0, 0.1);
    // A sequence gives the same flow as the pair.
    DenseFlow sequence;
    // One frame has no partner yet, so this push succeeds without giving a flow; the second push
    // pairs its frame with this one.
    ASSERT_TRUE(sequence.push(f.first()));
    EXPECT_FALSE(sequence.has_flow());
    ASSERT_TRUE(sequence.push(f.second()));
    ASSERT_TRUE(sequence.has_flow());
    // Compared as bytes: the sequence has to reproduce the pair's result exactly, not just come
    // close to it.
    EXPECT_EQ(std::memcmp(sequence.u().data, flow.u().data, flow.u().pixel_count() * sizeof(float)), 0);
    // The next pair of the sequence, back to the first frame, flows the other way.
    ASSERT_TRUE(sequence.push(f.first()));
    EXPECT_NEAR(sequence.u().at(24, 24), 0.0, 0.1);
    // The third push pairs the second frame with the first, so the window now travels by -3; (130,
    // 130) lies inside it in both frames.
    EXPECT_LT(sequence.u().at(130, 130), -2.5);
}

// Overwrites columns 0 to 39 of both frames with one grey, where no motion can be seen, and
// samples the confidence well away from the seam at column 40: column 10 lies 30 px to its left,
// column 80 lies 40 px to its right.
TEST(DenseFlow, ConfidenceLiesInZeroToOneAndIsLowOnAFlatPicture) {
    Frames f = render(96, 80, shift(1.0, 0.0));
    // The left half flat.
    for (std::int32_t y = 0; y < f.height; ++y) {
        for (std::int32_t x = 0; x < 40; ++x) {
            f.earlier[static_cast<std::size_t>(y * f.width + x)] = 90;
            f.later[static_cast<std::size_t>(y * f.width + x)] = 90;
        }
    }
    DenseFlow flow;
    ASSERT_TRUE(flow.compute(f.first(), f.second()));
    const ImageView<const float> c = flow.confidence();
    for (std::size_t i = 0; i < c.pixel_count(); ++i) {
        // A NaN confidence fails here too, since both comparisons are false for it.
        ASSERT_TRUE(c.data[i] >= 0.0f && c.data[i] <= 1.0f) << "pixel " << i << ": " << c.data[i];
        ASSERT_TRUE(std::isfinite(flow.u().data[i]) && std::isfinite(flow.v().data[i])) << "pixel " << i;
    }
    EXPECT_LT(c.at(10, 40), 0.05f);
    EXPECT_GT(c.at(80, 40), 0.3f);
}

// Any size, any stride, down to a single pixel: every pixel is filled with a finite vector.
TEST(DenseFlow, TakesAnySizeAndStride) {
    const std::int32_t sizes[][2] = {{1, 1}, {7, 3}, {9, 17}, {33, 12}, {250, 7}, {101, 77}};
    for (const auto& size : sizes) {
        const std::int32_t w = size[0];
        const std::int32_t h = size[1];
        // Five unused bytes, left at 0, follow each row: at 9 x 17 the stride is 14 and the block
        // 238 bytes. Stepping by the width instead of the stride would mix that padding into the
        // picture.
        const std::int64_t stride = w + 5;
        std::vector<std::uint8_t> a(static_cast<std::size_t>(stride * h), 0);
        std::vector<std::uint8_t> b(a.size(), 0);
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                a[static_cast<std::size_t>(y * stride + x)] = gray(texture(x, y));
                b[static_cast<std::size_t>(y * stride + x)] = gray(texture(x - 1.0, y));
            }
        }
        DenseFlow flow;
        ASSERT_TRUE(
            flow.compute(describe_frame(w, h, stride, a.data()), describe_frame(w, h, stride, b.data())))
            << w << "x" << h << ": " << flow.error();
        // The flow takes the frame's width, not its stride, which describes the input alone.
        ASSERT_EQ(flow.u().width, w);
        ASSERT_EQ(flow.u().height, h);
        for (std::size_t i = 0; i < flow.u().pixel_count(); ++i) {
            ASSERT_TRUE(std::isfinite(flow.u().data[i]) && std::isfinite(flow.v().data[i])) << w << "x" << h;
        }
    }
}

// The whole estimator gives the same bits on every instruction set.
TEST(DenseFlow, EveryInstructionSetGivesTheSameFlow) {
    const Frames f = render(150, 101, rotation(3.0, 70.0, 50.0));
    std::vector<float> reference;
    // The scalar level has to come first in levels_here(): its run at finest level 0 fills
    // reference, and the other levels' runs at that setting are compared with it.
    for (const SimdLevel level : levels_here()) {
        for (const std::int32_t finest : {0, 1}) {
            DenseFlowOptions options;
            options.finest_level = finest;
            DenseFlow flow(options);
            // Configuring up front lets the test replace the kernel table before the first
            // compute; a flow that was not configured would be sized inside compute itself.
            ASSERT_TRUE(flow.configure(f.width, f.height));
            DenseFlowPeer::estimator(flow).kernels = &dense::dense_kernels(level);
            ASSERT_TRUE(flow.compute(f.first(), f.second()));
            // The flow's two components and the confidence are laid end to end in one vector, so a
            // single memcmp covers the three images.
            std::vector<float> out(flow.u().data, flow.u().data + flow.u().pixel_count());
            out.insert(out.end(), flow.v().data, flow.v().data + flow.v().pixel_count());
            out.insert(
                out.end(), flow.confidence().data, flow.confidence().data + flow.confidence().pixel_count());
            if (level == SimdLevel::scalar && finest == 0) {
                reference = out;
            } else if (finest == 0) {
                ASSERT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)), 0)
                    << "level " << static_cast<int>(level);
            }
        }
    }
}

// What a flow gives, to compare bit for bit: u, v, confidence and the affine fit.
struct FlowBits {
    // The three images lie end to end with width * height values each, so position * 3 / size
    // names the image as 0, 1 or 2.
    std::vector<float> images;
    // Kept beside the parameters, so a fit refused on one thread must be refused on several
    // threads too.
    bool fitted = false;
    std::array<float, 6> params{};
};

// Copies the values out, since the next push of a sequence replaces the flow they are read from.
// The fit then works on the same flow that was just copied.
FlowBits bits_of(DenseFlow& flow) {
    FlowBits b;
    for (const ImageView<const float>& image : {flow.u(), flow.v(), flow.confidence()}) {
        b.images.insert(b.images.end(), image.data, image.data + image.pixel_count());
    }
    b.fitted = flow.fit_affine(b.params);
    return b;
}

// Compares bytes rather than values, so +0 and -0 differ and a NaN equals an identical NaN. The
// size check comes first because the loop indexes both vectors. A failed ASSERT ends this function
// only, and the caller carries on. At 96 x 80, index 7680 of 23040 is reported as image 1, the
// first value of the second image.
void expect_same_bits(const FlowBits& got, const FlowBits& expected, const std::string& at) {
    ASSERT_EQ(got.images.size(), expected.images.size()) << at;
    for (std::size_t i = 0; i < got.images.size(); ++i) {
        ASSERT_EQ(std::memcmp(&got.images[i], &expected.images[i], sizeof(float)), 0)
            << at << ": difference at " << i << " (image " << i * 3 / got.images.size()
            << "): " << got.images[i] << " on one thread " << expected.images[i];
    }
    EXPECT_EQ(got.fitted, expected.fitted) << at;
    EXPECT_EQ(std::memcmp(got.params.data(), expected.params.data(), sizeof(got.params)), 0) << at;
}

struct ThreadCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    Scene scene;
    DenseFlowOptions options;
};

// Takes the finest level, the patch stride and the smoothing in that order; threads keeps its
// default here and is set for each run.
DenseFlowOptions with(std::int32_t finest, std::int32_t stride, std::int32_t smoothing) {
    DenseFlowOptions o;
    o.finest_level = finest;
    o.patch_stride = stride;
    o.smoothing = smoothing;
    return o;
}

// Every stage cut into bands of rows gives the flow of one thread, bit for bit: the motion cases at
// their sizes and at small and odd ones (bands of a few rows; fewer rows than threads, down to levels
// lower than a patch), pairs and a sequence, on every instruction set.
TEST(DenseFlowThreads, EveryThreadCountGivesTheFlowOfOneThread) {
    // Seven rows equal the largest thread count tried, while five rows and a single row fall short
    // of it. The options vary finest level, stride and smoothing, including a smoothing of 0, so
    // the bands are cut through different patch layouts.
    const ThreadCase cases[] = {
        {"sub-pixel shift", 96, 80, shift(0.4, -0.3), DenseFlowOptions{}},
        {"shift, full resolution, stride 1", 96, 80, shift(1.7, -0.8), with(0, 1, 8)},
        {"rotation by 2 degrees, finest level 2, stride 3",
         128,
         97,
         rotation(2.0, 63.5, 47.5),
         with(2, 3, 5)},
        {"large motion, unsmoothed", 160, 120, shift(9.0, -5.0), with(1, 4, 0)},
        {"two layers",
         320,
         240,
         two_layers(1.0, 0.5, -4.0, 3.0, {80.0, 60.0, 220.0, 180.0}),
         DenseFlowOptions{}},
        {"odd size", 101, 77, rotation(3.0, 50.0, 38.0), with(0, 5, 16)},
        {"a few rows", 250, 7, shift(1.0, 0.0), with(0, 4, 8)},
        {"fewer rows than threads", 37, 5, shift(-0.6, 0.2), with(0, 2, 3)},
        {"thirteen rows", 61, 13, shift(0.5, 0.5), DenseFlowOptions{}},
        {"one pixel", 1, 1, shift(0.0, 0.0), DenseFlowOptions{}},
    };
    for (const ThreadCase& c : cases) {
        const Frames f = render(c.width, c.height, c.scene);
        // Every stage cut into as many bands as it has rows, and the bands the estimator chooses (none
        // for the small levels).
        for (const std::int64_t band_work : {std::int64_t{1}, dense::Estimator::default_band_work})
            for (const SimdLevel level : levels_here()) {
                // A pair, then a sequence of three frames (two flows).
                const auto run = [&](std::int32_t threads) {
                    // The runs that get compared differ in the thread count alone; scene, kernels
                    // and band_work are the same, so a difference points to how the work was
                    // split.
                    DenseFlowOptions options = c.options;
                    options.threads = threads;
                    std::vector<FlowBits> out;
                    DenseFlow pair(options);
                    EXPECT_TRUE(pair.configure(f.width, f.height)) << pair.error();
                    // A build without threads still runs the comparison, but its band count is not
                    // checked against the request.
                    if (fast::threads_available) {
                        // The band count has to follow the request even for the 1 x 1 frame; how
                        // finely a stage is really cut depends on band_work as well.
                        EXPECT_EQ(DenseFlowPeer::estimator(pair).bands(), threads);
                    }
                    DenseFlowPeer::estimator(pair).kernels = &dense::dense_kernels(level);
                    DenseFlowPeer::estimator(pair).band_work = band_work;
                    EXPECT_TRUE(pair.compute(f.first(), f.second())) << pair.error();
                    out.push_back(bits_of(pair));
                    DenseFlow sequence(options);
                    EXPECT_TRUE(sequence.configure(f.width, f.height)) << sequence.error();
                    DenseFlowPeer::estimator(sequence).kernels = &dense::dense_kernels(level);
                    DenseFlowPeer::estimator(sequence).band_work = band_work;
                    // The first push gives no flow, so a run collects three entries: the pair at
                    // index 0 and the sequence's two flows at 1 and 2. The last one goes
                    // backwards, from the second frame to the first, so anything wrongly left over
                    // from the earlier push would show.
                    for (const FrameDescriptor& frame : {f.first(), f.second(), f.first()}) {
                        EXPECT_TRUE(sequence.push(frame)) << sequence.error();
                        if (sequence.has_flow()) {
                            out.push_back(bits_of(sequence));
                        }
                    }
                    return out;
                };
                // The one-thread result is made anew for each level and band_work, so this test
                // compares thread counts only; agreement between instruction sets is tested
                // separately.
                const std::vector<FlowBits> one = run(1);
                // Counts such as 3 and 7 do not divide the rows evenly: 80 rows on 7 threads leave
                // a remainder of 3.
                for (const std::int32_t threads : {2, 3, 4, 7}) {
                    const std::vector<FlowBits> many = run(threads);
                    ASSERT_EQ(many.size(), one.size());
                    for (std::size_t k = 0; k < one.size(); ++k) {
                        expect_same_bits(many[k],
                                         one[k],
                                         std::string(c.name) + ", band work " + std::to_string(band_work) +
                                             ", level " + std::to_string(static_cast<int>(level)) + ", " +
                                             std::to_string(threads) + " threads, " +
                                             (k == 0 ? "pair" : "sequence flow " + std::to_string(k)));
                    }
                }
            }
    }
}

// Each kernel against the plain table on random inputs, bit for bit.
TEST(DenseFlowKernels, EqualThePlainKernels) {
    // The fixed seed repeats the same inputs from run to run. Another standard library may turn
    // the same random stream into other numbers, which does no harm, because results are compared
    // between kernel tables and not with stored values.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    // 37 leaves a remainder for vectors of 4, 8 or 16 floats: 1, 5 and 5.
    constexpr std::int32_t n = 37; // a chunk's tail too
    constexpr std::ptrdiff_t stride = 80;
    // 24 rows of 80 floats, 1920 in all.
    constexpr std::size_t block = stride * 24;
    const auto filled = [&](std::size_t size) {
        std::vector<float> v(size);
        for (float& x : v) {
            x = value(random);
        }
        return v;
    };
    const dense::DenseKernels& plain = dense::scalar_dense_kernels();
    for (const SimdLevel level : levels_here()) {
        const dense::DenseKernels& k = dense::dense_kernels(level);
        const std::string at = "level " + std::to_string(static_cast<int>(level));
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::uint8_t> bytes(n);
            for (auto& b : bytes) {
                b = static_cast<std::uint8_t>(byte(random));
            }
            const std::vector<float> a = filled(block);
            const std::vector<float> b = filled(block);
            const std::vector<float> c = filled(block);
            // Third input of window_ratio, overwritten inside run with |c| + 1 so that it is at
            // least 1. As c does not change, both runs write the same values.
            std::vector<float> c_positive(block, 1.0f);
            // Calls the kernels of one table in a fixed order and returns what they wrote. Each
            // output gets its own stretch of a zeroed vector and the whole vector is compared, so
            // a value that one table writes beyond a row's count and the other does not shows up
            // as well.
            const auto run = [&](const dense::DenseKernels& table) {
                std::vector<float> out(6 * block, 0.0f);
                float* o = out.data();
                table.widen_row(bytes.data(), o, n);
                // Working space for halve_row, entered 16 floats in; its content is not part of
                // the comparison.
                std::vector<float> scratch(block, 0.0f);
                table.halve_row({a.data() + 16, a.data() + 16 + stride, b.data() + 16, c.data() + 16},
                                scratch.data() + 16,
                                o + 48,
                                24);
                // The inputs start one float in, so reading the pixel left of the first one stays
                // inside the vectors.
                table.gradient_row(a.data() + 1, b.data() + 1, c.data() + 1, o + block, o + 2 * block, 48);
                table.double_row(a.data() + 8, b.data() + 8, o + 3 * block, 32, 2.0f);
                // patch_tensor fills the first three values, and patch_residual writes from the
                // fourth on.
                float sums[6];
                table.patch_tensor(a.data(), b.data(), stride, sums);
                // Three of the pointers start 3, 5 and 9 floats into their blocks, so a kernel
                // cannot count on aligned loads. The second field moves from 0.30 to 0.68 over the
                // twenty trials.
                dense::PatchWarp warp{a.data() + 3,
                                      0.3f + 0.02f * static_cast<float>(trial),
                                      0.71f,
                                      b.data() + 5,
                                      c.data(),
                                      a.data() + 9,
                                      stride};
                table.patch_residual(warp, sums + 3);
                // Five planes of one block each, drawn at random rather than zeroed, so patch_vote
                // meets votes that are already there, as it does where patches overlap.
                std::vector<float> votes = filled(5 * block);
                dense::PatchVote vote{votes.data(),
                                      votes.data() + block,
                                      votes.data() + 2 * block,
                                      votes.data() + 3 * block,
                                      votes.data() + 4 * block};
                // Weights and counts are positive where they are summed.
                for (std::size_t i = 2 * block; i < 3 * block; ++i) {
                    // The magnitude plus one is at least 1, so a division by these values cannot
                    // meet zero: -7.5 becomes 8.5.
                    votes[i] = std::fabs(votes[i]) + 1.0f;
                }
                for (std::size_t i = 4 * block; i < 5 * block; ++i) {
                    votes[i] = std::fabs(votes[i]) + 1.0f;
                }
                // The last two arguments are the first row and the row after the last, here the
                // whole patch.
                table.patch_vote(warp, vote, 1.25f, -0.5f, 0.75f, 0, dense::patch_size);
                // A band's share of a patch: its rows 3 .. 5.
                table.patch_vote(warp, vote, -0.75f, 2.0f, 0.25f, 3, 6);
                // The smoothing's kernels: weights, column sums of five rows, a window of reach 3.
                table.weigh_row(a.data(),
                                b.data(),
                                c.data(),
                                o + 4 * block,
                                o + 4 * block + 64,
                                o + 4 * block + 128,
                                40,
                                0.05f);
                const float* rows[5] = {
                    a.data() + 8, b.data() + 8, c.data() + 8, a.data() + 8 + stride, b.data() + 8 + stride};
                table.column_sums(rows, 5, o + 5 * block, 48);
                for (std::size_t i = 2 * block; i < 3 * block; ++i) {
                    c_positive[i - 2 * block] = std::fabs(c[i - 2 * block]) + 1.0f;
                }
                // The inputs start 8 floats in, which leaves room for a reach of 3 on both sides
                // of 40 values: indices 5 to 50 of an 80-float row.
                table.window_ratio(a.data() + 8,
                                   b.data() + 8,
                                   c_positive.data() + 8,
                                   o + 5 * block + 64,
                                   o + 5 * block + 128,
                                   3,
                                   40);
                // Comes after both votes because it works on the vote planes in place, on the
                // first 40 floats of each.
                table.resolve_row(votes.data(),
                                  votes.data() + block,
                                  votes.data() + 2 * block,
                                  votes.data() + 3 * block,
                                  votes.data() + 4 * block,
                                  40);
                // The result holds 11520 floats of row outputs, then 9600 of votes, then the six
                // sums, so the index in a failure message tells which group of kernels differs.
                out.insert(out.end(), votes.begin(), votes.end());
                out.insert(out.end(), sums, sums + 6);
                return out;
            };
            // The same random stream for both runs: the votes are drawn inside run.
            std::mt19937 saved = random;
            const std::vector<float> expected = run(plain);
            // Rewinds the generator to where the plain run began; without this the second run
            // would draw other votes and differ for that reason alone. Afterwards the generator
            // stands past those draws, so the next trial gets new numbers.
            random = saved;
            const std::vector<float> got = run(k);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(float)), 0)
                    << at << ", trial " << trial << ": difference at " << i << ": " << got[i] << " "
                    << expected[i];
            }
        }
    }
}

// One patch's search against the plain kernels, bit for bit, from a start that is off by more than a
// patch's side: the search must begin from whichever other start matches best.
TEST(DenseFlowKernels, PatchSearchStartsFromTheBestOfItsStarts) {
    constexpr std::int32_t side = 64;
    // Holds the storage of six planes laid over it one after the other, so it must live as long as
    // they are used and must not be resized.
    std::vector<float> block(6 * dense::Plane::floats_for(side, side), 0.0f);
    float* next = block.data();
    dense::Plane planes[6];
    for (dense::Plane& p : planes) {
        p = dense::Plane::over(next, side, side);
        next += dense::Plane::floats_for(side, side);
    }
    const dense::Plane& earlier = planes[0];
    const dense::Plane& later = planes[1];
    const dense::Plane& gx = planes[2];
    const dense::Plane& gy = planes[3];
    // The later frame shows the texture 3 px to the right and 2 px down.
    for (std::int32_t y = -dense::plane_border; y < side + dense::plane_border; ++y) {
        // The border is filled with true texture as well, so a patch displaced across the frame's
        // edge still meets the right picture.
        for (std::int32_t x = -dense::plane_border; x < side + dense::plane_border; ++x) {
            *earlier.at(x, y) = static_cast<float>(texture(x, y));
            *later.at(x, y) = static_cast<float>(texture(x - 3.0, y - 2.0));
        }
    }
    const dense::DenseKernels& plain = dense::scalar_dense_kernels();
    // Rows -1 and 64, which the first and last gradient rows need, come from the border filled
    // above.
    for (std::int32_t y = 0; y < side; ++y) {
        plain.gradient_row(
            earlier.row(y - 1), earlier.row(y), earlier.row(y + 1), gx.row(y), gy.row(y), side);
    }
    dense::PatchJob job;
    job.px = 24;
    job.py = 24;
    // This pointer and the two gradient pointers aim at the patch's corner, (24, 24), while later
    // is handed over from the plane's origin, because the search decides where in it to look.
    job.earlier = earlier.at(job.px, job.py);
    job.gx = gx.at(job.px, job.py);
    job.gy = gy.at(job.px, job.py);
    job.later = later.origin;
    job.stride = earlier.stride;
    job.width = side;
    job.height = side;
    float tensor[3];
    plain.patch_tensor(job.gx, job.gy, job.stride, tensor);
    job.a = tensor[0] + 64.0f;
    job.b = tensor[1];
    job.c = tensor[2] + 64.0f;
    job.certainty = 0.5f;
    job.iterations = 12;
    job.settled_step = 0.01f;
    // The true shift is (3, 2), so this start misses by 12 px across and 5 px down, a distance of
    // 13 px.
    job.u0 = -9.0f;
    job.v0 = 7.0f;
    // Three other starts, as pairs: (0, 0), (3.3, 1.8) and (12, -12). The second lies within 0.4
    // px of the true shift, while the last is even farther off than the main start.
    const float others[] = {0.0f, 0.0f, 3.3f, 1.8f, 12.0f, -12.0f};
    std::copy(std::begin(others), std::end(others), job.others);
    job.other_count = 3;
    const auto run = [&](const dense::DenseKernels& table) {
        // Planes 4 and 5 collect the votes, so they are emptied before a run; what the previous
        // table left there would otherwise carry into the next result.
        for (std::int32_t p = 4; p < 6; ++p) {
            dense::clear(planes[p]);
        }
        // The five targets share two planes: columns 0 and 16 from the patch's corner in plane 4,
        // and columns 0, 16 and 24 in plane 5. They stay apart as long as a patch is no wider than
        // 8.
        const dense::PatchVote vote{planes[4].at(job.px, job.py),
                                    planes[5].at(job.px, job.py),
                                    planes[5].at(job.px, job.py) + 16,
                                    planes[5].at(job.px, job.py) + 24,
                                    planes[4].at(job.px, job.py) + 16};
        float found[2];
        table.patch_search(job, found);
        table.patch_vote(dense::aimed(job, found[0], found[1]),
                         vote,
                         found[0],
                         found[1],
                         job.certainty,
                         0,
                         dense::patch_size);
        std::vector<float> out(found, found + 2);
        for (std::int32_t y = 0; y < dense::patch_size; ++y) {
            // Each patch row contributes 40 floats of plane 4 and then 40 of plane 5, columns 24
            // to 63, so stray writes to the right of a target are compared too.
            out.insert(out.end(), planes[4].at(job.px, job.py + y), planes[4].row(job.py + y) + side);
            out.insert(out.end(), planes[5].at(job.px, job.py + y), planes[5].row(job.py + y) + side);
        }
        return out;
    };
    const std::vector<float> expected = run(plain);
    // The plain search is held against the known shift first, since agreement between kernel
    // tables proves little if they agree on a wrong answer.
    EXPECT_NEAR(expected[0], 3.0, 0.05);
    EXPECT_NEAR(expected[1], 2.0, 0.05);
    // The vote's weighted u over its weight at the patch's corner: near the true 3 px.
    const float weight = expected[static_cast<std::size_t>((side - job.px) + 16 + 2)];
    // The layout of the result gives the indices: two found values, then 40 floats of plane 4,
    // then plane 5, where the target at column 16 begins, so the weight sits at 2 + 40 + 16 = 58.
    // Index 2 is the first float of plane 4.
    EXPECT_NEAR(expected[2] / weight, 3.0, 0.05);
    for (const SimdLevel level : levels_here()) {
        const std::vector<float> got = run(dense::dense_kernels(level));
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
            << "level " << static_cast<int>(level);
    }
}

// A call that must return false and leave an error containing message, while the flow it was tried
// on keeps its result and its sequence.
struct Refusal {
    const char* name;
    std::function<bool(DenseFlow&, const Frames&)> call;
    const char* message; // a part of the error
};

TEST(DenseFlow, RefusesBadInputWithAMessageAndChangesNothing) {
    const Frames f = render(64, 48, shift(1.0, 0.5));
    const Frames small = render(32, 48, shift(1.0, 0.5));
    // Several entries sit one step outside what is accepted, such as 0 and 65 threads for a range
    // of 1..64. The entry with too many pixels asks for 2^15 x 2^14, which is 536870912.
    const Refusal refusals[] = {
        {"sizes differ",
         [&](DenseFlow& d, const Frames&) { return d.compute(f.first(), small.first()); },
         "differ in size"},
        {"empty frame",
         [&](DenseFlow& d, const Frames&) { return d.compute(describe_frame(0, 0, 0, nullptr), f.second()); },
         "does not describe"},
        {"null pixels",
         [&](DenseFlow& d, const Frames&) {
             return d.compute(f.first(), describe_frame(64, 48, 64, nullptr));
         },
         "later frame"},
        {"short block",
         [&](DenseFlow& d, const Frames&) {
             FrameDescriptor short_block = f.second();
             // One row short: 3008 bytes for a frame that needs 3072.
             short_block.total_size = 64 * 47;
             return d.compute(f.first(), short_block);
         },
         "does not describe"},
        {"a sequence's frame of another size",
         [&](DenseFlow& d, const Frames&) { return d.push(small.first()); },
         "reset()"},
        {"too many pixels",
         [&](DenseFlow& d, const Frames&) { return d.configure(1 << 15, 1 << 14); },
         "more than"},
        {"options out of range",
         [&](DenseFlow& d, const Frames&) {
             DenseFlowOptions o;
             o.patch_stride = 0;
             return d.configure(64, 48, o);
         },
         "patch_stride"},
        {"no threads",
         [&](DenseFlow& d, const Frames&) {
             DenseFlowOptions o;
             o.threads = 0;
             return d.configure(64, 48, o);
         },
         "threads must lie in 1..64, not 0"},
        {"more threads than an engine runs",
         [&](DenseFlow& d, const Frames&) {
             DenseFlowOptions o;
             o.threads = 65;
             return d.configure(64, 48, o);
         },
         "threads must lie in 1..64, not 65"},
        {"no flow to fit",
         [&](DenseFlow&, const Frames&) {
             // A fresh object is used because the one passed in already has a flow to fit. The
             // lambda folds its own check into the result, returning false only if the fit is
             // refused with the expected words; the empty message in the table then matches
             // whatever error the passed flow holds.
             DenseFlow fresh;
             std::array<float, 6> p{};
             const bool fitted = fresh.fit_affine(p);
             return fitted || std::string(fresh.error()).find("no flow") == std::string::npos;
         },
         ""},
    };
    for (const Refusal& r : refusals) {
        DenseFlow flow;
        // Two pushes give the object a real flow and a sequence in progress, so a refused call has
        // something it could damage.
        ASSERT_TRUE(flow.push(f.first()));
        ASSERT_TRUE(flow.push(f.second()));
        const std::vector<float> before(flow.u().data, flow.u().data + flow.u().pixel_count());
        EXPECT_FALSE(r.call(flow, f)) << r.name;
        EXPECT_NE(std::string(flow.error()).find(r.message), std::string::npos)
            << r.name << ": " << flow.error();
        // Asserted before the memcmp, which would read past the image if a refused call had shrunk
        // it.
        ASSERT_EQ(flow.u().width, 64) << r.name;
        EXPECT_EQ(std::memcmp(flow.u().data, before.data(), before.size() * sizeof(float)), 0) << r.name;
        // The sequence goes on as before the refusal.
        EXPECT_TRUE(flow.push(f.first())) << r.name << ": " << flow.error();
    }
}

TEST(DenseFlow, FitsTheAffineModelOfTheBackgroundPastAForeground) {
    // A rotation of 2 degrees (counter-clockwise on screen: y downward, so w = -v) about the centre,
    // with a window moving by (-4, 3) over it.
    const std::int32_t w = 160;
    const std::int32_t h = 120;
    // The centre is (80, 60), half of each side, which is also the origin of the model's
    // coordinates, so both constant terms are expected to be 0. The angle is negative because a
    // positive one turns clockwise on screen.
    Scene scene = rotation(-2.0, w / 2.0, h / 2.0);
    scene.window_motion = [](double x, double y) { return std::array<double, 2>{x - 4.0, y + 3.0}; };
    scene.window_inverse = [](double x, double y) { return std::array<double, 2>{x + 4.0, y - 3.0}; };
    // The window covers 40 x 40 of 160 x 120 pixels, one twelfth of the frame, a minority the fit
    // has to withstand to find the background's model.
    scene.window = {20.0, 20.0, 60.0, 60.0};
    const Frames f = render(w, h, scene);
    DenseFlow flow;
    ASSERT_TRUE(flow.compute(f.first(), f.second()));
    std::array<float, 6> p{};
    ASSERT_TRUE(flow.fit_affine(p)) << flow.error();
    // A rotation by a about the centre, in x' right, y' up: u = cos a x' - sin a y' - x', w likewise.
    const double a = 2.0 * 3.14159265358979323846 / 180.0;
    // For 2 degrees the sine is about 0.0349 and the cosine less one about -0.0006.
    const double expected[6] = {std::cos(a) - 1.0, -std::sin(a), 0.0, std::sin(a), std::cos(a) - 1.0, 0.0};
    // The slopes get the tighter limit because they are multiplied by the distance from the
    // centre: an error of 0.003 over 80 px already amounts to 0.24 px.
    const double tolerance[6] = {0.003, 0.003, 0.15, 0.003, 0.003, 0.15};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(p[static_cast<std::size_t>(i)], expected[i], tolerance[i]) << "p" << i + 1;
    }
    // A flat picture has no confident pixel: the fit is singular and says so.
    Frames flat = f;
    std::fill(flat.earlier.begin(), flat.earlier.end(), std::uint8_t{100});
    std::fill(flat.later.begin(), flat.later.end(), std::uint8_t{100});
    ASSERT_TRUE(flow.compute(flat.first(), flat.second()));
    // The array still holds the successful fit from above, so the zeros expected below show that a
    // failed fit clears its output.
    EXPECT_FALSE(flow.fit_affine(p));
    EXPECT_NE(std::string(flow.error()).find("singular"), std::string::npos) << flow.error();
    EXPECT_EQ(p, (std::array<float, 6>{}));
}

} // namespace
} // namespace dravix
