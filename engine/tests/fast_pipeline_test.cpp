// The fast pipeline against the reference composition, bit for bit, on every image the engine holds:
// all computation modes and both temporal methods, sizes down to one pixel and widths that fill no
// vector chunk, long sequences through the batch warm-up and many ring turns, content that saturates,
// vanishes or stays uniform, thresholds changed between frames, and every instruction set and store
// kind the fast pipeline can take.
#include "engine_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace dravix {
namespace {

using testing::ask_all_six;
using testing::fast_variants;
using testing::FastVariant;
using testing::Frame;
using testing::images_equal;
using testing::make_frame;
using testing::scrambled_frame;

// Every image of the engine, served or internal, by name: one per row of the image table.
struct NamedImage {
    const char* name;
    std::function<::testing::AssertionResult(const FlowEngine&, const FlowEngine&)> compare;
};

template <typename T>
ImageView<const T> typed(const ImageBlock& block) {
    return {block.width, block.height, static_cast<const T*>(block.data)};
}

std::vector<NamedImage> every_image() {
    std::vector<NamedImage> images;
    for (const ImageInfo& info : image_table) {
        const ImageId id = info.id;
        images.push_back({info.name.data(), [id](const FlowEngine& a, const FlowEngine& b) {
                              const ImageBlock x = core_of(a).image_block(id);
                              const ImageBlock y = core_of(b).image_block(id);
                              switch (info_of(id).element) {
                              case ElementType::u8:
                                  return images_equal(typed<std::uint8_t>(x), typed<std::uint8_t>(y));
                              case ElementType::s16:
                                  return images_equal(typed<std::int16_t>(x), typed<std::int16_t>(y));
                              case ElementType::f32:
                                  break;
                              }
                              return images_equal(typed<float>(x), typed<float>(y));
                          }});
    }
    return images;
}

// Frame content, chosen per frame so that one sequence mixes all of them.
enum class Content { random, low_contrast, uniform, blocks, drifting, flashing };
const Content content_cycle[] = {Content::random,
                                 Content::blocks,
                                 Content::drifting,
                                 Content::uniform,
                                 Content::flashing,
                                 Content::low_contrast,
                                 Content::drifting,
                                 Content::blocks};

// A frame as the component hands it over: rows of width bytes, each starting a multiple of 4 bytes
// after the previous one. The bytes between rows hold a value no row has, so that reading them shows.
struct StridedFrame {
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::vector<std::uint8_t> bytes;

    FrameDescriptor descriptor() const { return testing::describe_word_rows(columns, lines, bytes.data()); }
};

StridedFrame strided(const Frame& f) {
    const FrameDescriptor d = testing::describe_word_rows(f.columns, f.lines, nullptr);
    StridedFrame s{
        f.columns, f.lines, std::vector<std::uint8_t>(static_cast<std::size_t>(d.total_size), 0xA5)};
    for (std::int32_t y = 0; y < f.lines; ++y) {
        for (std::int32_t x = 0; x < f.columns; ++x) {
            s.bytes[static_cast<std::size_t>(y * d.row_stride + x)] =
                f.pixels[static_cast<std::size_t>(y * f.columns + x)];
        }
    }
    return s;
}

StridedFrame frame_of(Content content, std::int32_t columns, std::int32_t lines, int index) {
    const auto seed = static_cast<std::uint32_t>(index * 7919 + columns * 31 + lines);
    const auto value = [&](const std::function<std::int32_t(std::int32_t, std::int32_t)>& f) {
        return strided(make_frame(columns, lines, f));
    };
    switch (content) {
    case Content::random:
        return strided(scrambled_frame(columns, lines, 0, 255, seed));
    case Content::low_contrast:
        return strided(scrambled_frame(columns, lines, 120, 127, seed));
    case Content::uniform:
        return value([index](std::int32_t, std::int32_t) { return (index * 37) % 256; });
    case Content::blocks:
        // Full-range edges: the steepest gradients 8-bit frames allow, moving by one column per frame.
        return value(
            [index](std::int32_t x, std::int32_t y) { return ((x + index) / 3 + y / 4) % 2 == 0 ? 0 : 255; });
    case Content::drifting:
        return value([index](std::int32_t x, std::int32_t y) {
            const double u = x - 1.5 * index;
            const double v = y + 0.5 * index;
            return static_cast<std::int32_t>(127.5 + 127.5 * std::sin(u * 0.45) * std::cos(v * 0.3));
        });
    case Content::flashing:
        // Only the brightness changes: no spatial gradient, the largest time derivative.
        return value([index](std::int32_t, std::int32_t) { return index % 2 == 0 ? 255 : 0; });
    }
    return {};
}

// Validation settings, changed between frames. Each row: minvalidtimederiv, minvalidgrad,
// minvalidflowmag and what it exercises.
struct Thresholds {
    float timederiv;
    float grad;
    float flowmag;
};
const float nan_value = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();
const Thresholds threshold_cycle[] = {
    {2.0f, 10.0f, 0.1f},    // the defaults: tt 4, tg 100, s 99
    {0.5f, 0.5f, 0.5f},     // tt 0, tg 0: valid pixels without gradient, s 4
    {0.0f, 0.0f, 0.0f},     // every condition as loose as it gets, s 32767
    {1.0f, 3.0f, 0.3f},     // s 11
    {182.0f, 181.0f, 0.2f}, // tt beyond every value; tg 32761
    {2.0f, 182.0f, 1.5f},   // tg beyond every value, s 0
    {nan_value, nan_value, nan_value},
    {infinity, 1.0f, infinity}, // s 0
    {0.9f, 0.9f, 0.05f},        // s 399
};

// The value ranges the fast kernels rely on, on the reference's images.
template <typename T>
::testing::AssertionResult within(ImageView<const T> image, std::int32_t low, std::int32_t high) {
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            const std::int32_t v = image.at(x, y);
            if (v < low || v > high) {
                return ::testing::AssertionFailure() << v << " at (" << x << "," << y << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult values_in_range(const FlowEngine& e) {
    const struct {
        const char* name;
        ::testing::AssertionResult result;
    } checks[] = {
        {"spacesmooth", within(e.spacesmooth(), 0, 255)},
        {"timesmooth", within(e.timesmooth(), 0, 255)},
        {"prevtimesmooth", within(core_of(e).view<ImageId::prevtimesmooth>(), 0, 255)},
        {"framering 0", within(core_of(e).framering(0), 0, 255)},
        {"framering 1", within(core_of(e).framering(1), 0, 255)},
        {"framering 2", within(core_of(e).framering(2), 0, 255)},
        {"framering 3", within(core_of(e).framering(3), 0, 255)},
        {"framering 4", within(core_of(e).framering(4), 0, 255)},
        {"horzderiv", within(e.horzderiv(), -255, 255)},
        {"vertderiv", within(e.vertderiv(), -255, 255)},
        {"timederiv", within(e.timederiv(), -255, 255)},
    };
    for (const auto& c : checks) {
        if (!c.result) {
            return ::testing::AssertionFailure() << c.name << ": " << c.result.message();
        }
    }
    return ::testing::AssertionSuccess();
}

struct SequenceCase {
    std::int32_t columns;
    std::int32_t lines;
    int frames;
    float timesmoothdecay;
};

// The statistics called after each frame: none, flow_mean alone, or all six.
enum class Asking { nothing, flow_mean, all_six };

// Runs one sequence through the reference and every fast variant, comparing all images after every
// frame; stops at the first frame that differs.
// Through the core: the decays and thresholds go past the face's rules, and the configurations
// outside the component's (a union of modes, a filter of neither kind) past its enumerations.
void expect_same_sequence(const SequenceCase& c,
                          TemporalFilter code,
                          ComputationMode flag,
                          Asking asking = Asking::nothing) {
    const auto configure = [&](FlowEngine& engine) {
        set_setting(engine, &Settings::timesmoothdecay, c.timesmoothdecay);
        ASSERT_TRUE(core_of(engine).configure(c.columns, c.lines, flag, code));
    };
    FlowEngine reference;
    core_of(reference).set_pipeline(Pipeline::reference);
    configure(reference);
    std::vector<std::unique_ptr<FlowEngine>> fast;
    for (const FastVariant& v : fast_variants) {
        fast.push_back(std::make_unique<FlowEngine>());
        core_of(*fast.back()).set_fast_options(v.options);
        configure(*fast.back());
    }
    const std::vector<NamedImage> images = every_image();
    for (int i = 0; i < c.frames; ++i) {
        const Content content = content_cycle[static_cast<std::size_t>(i) % std::size(content_cycle)];
        const Thresholds& t = threshold_cycle[static_cast<std::size_t>(i / 2) % std::size(threshold_cycle)];
        const StridedFrame frame = frame_of(content, c.columns, c.lines, i);
        const auto feed = [&](FlowEngine& engine) {
            set_setting(engine, &Settings::minvalidtimederiv, t.timederiv);
            set_setting(engine, &Settings::minvalidgrad, t.grad);
            set_setting(engine, &Settings::minvalidflowmag, t.flowmag);
            ASSERT_TRUE(engine.process_frame(frame.descriptor()));
            if (asking == Asking::all_six) {
                ask_all_six(engine);
            } else if (asking == Asking::flow_mean) {
                double a = 0;
                double b = 0;
                const FlowEngine& r = engine;
                engine.flow_mean(r.horzflow(), r.vertflow(), a, b);
            }
        };
        feed(reference);
        ASSERT_TRUE(values_in_range(reference))
            << c.columns << "x" << c.lines << ", code " << code << ", frame " << i + 1;
        for (std::size_t v = 0; v < fast.size(); ++v) {
            feed(*fast[v]);
            ASSERT_EQ(fast[v]->framecount(), reference.framecount());
            for (std::size_t n = 0; n < images.size(); ++n) {
                const NamedImage& named = images[n];
                // The squares of the flow are the variances' scratch: written by a pass over the
                // images, left alone when the frame summed them.
                const ImageInfo& info = image_table[n];
                if (asking != Asking::nothing && info.squares != info.id) {
                    continue;
                }
                const ::testing::AssertionResult same = named.compare(*fast[v], reference);
                ASSERT_TRUE(same) << named.name << ", " << fast_variants[v].name << ", " << c.columns << "x"
                                  << c.lines << ", code " << code << ", flag " << flag << ", frame " << i + 1;
            }
        }
    }
}

const ComputationMode every_mode[] = {ComputationMode::spacetimederivatives,
                                      ComputationMode::changedetection,
                                      ComputationMode::crossproducts,
                                      ComputationMode::squaredgradient,
                                      ComputationMode::flowvalidation,
                                      ComputationMode::flowmagnitude,
                                      ComputationMode::dravix,
                                      ComputationMode::all};
const TemporalFilter every_method[] = {TemporalFilter::recursive, TemporalFilter::batch};

TEST(FastPipeline, MatchesReferenceInEveryModeAndSize) {
    // Widths below one chunk, between chunks and with a tail; heights below the five rows of a ring.
    const SequenceCase cases[] = {
        {644, 37, 14, 0.5f},
        {4, 1, 12, 0.5f},
        {8, 3, 12, 1.0f},
        {5, 7, 12, 0.25f},
        {1, 1, 12, 0.5f},
        {16, 2, 12, 0.0f},
        {35, 6, 12, 0.9f},
    };
    for (const SequenceCase& c : cases) {
        for (const TemporalFilter code : every_method) {
            for (const ComputationMode flag : every_mode) {
                expect_same_sequence(c, code, flag);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(FastPipeline, MatchesReferenceWhileFramesTakeTheStatisticsSums) {
    // The images the sums read go through rows of the pass's own when the others stream: every mode,
    // so that the images a mode does not write stay as they are, and widths with and without whole
    // stream blocks.
    const SequenceCase cases[] = {{644, 13, 8, 0.5f}, {35, 6, 8, 0.9f}, {200, 9, 8, 0.25f}};
    for (const SequenceCase& c : cases) {
        for (const Asking asking : {Asking::flow_mean, Asking::all_six}) {
            for (const TemporalFilter code : every_method) {
                for (const ComputationMode flag : every_mode) {
                    expect_same_sequence(c, code, flag, asking);
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(FastPipeline, MatchesReferenceOverLongSequences) {
    // Forty frames: the batch warm-up, eight turns of the ring and the recursive filter settling.
    const SequenceCase cases[] = {{96, 20, 40, 0.5f}, {52, 9, 40, 1.0f}};
    for (const SequenceCase& c : cases) {
        for (const TemporalFilter code : every_method) {
            expect_same_sequence(c, code, ComputationMode::all);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(FastPipeline, FollowsTheReferenceOutsideTheComponentsConfigurations) {
    // An unknown method, no step, a bit outside the table and a union of modes: the core takes
    // them (the face's enumerations name none of them), and the fast pipeline must still match.
    const struct {
        TemporalFilter code;
        ComputationMode flag;
    } cases[] = {{static_cast<TemporalFilter>(7), ComputationMode::all},
                 {TemporalFilter::recursive, static_cast<ComputationMode>(0)},
                 {TemporalFilter::batch, static_cast<ComputationMode>(0x100)},
                 {TemporalFilter::batch, static_cast<ComputationMode>(0x24)}};
    for (const auto& c : cases) {
        expect_same_sequence({21, 6, 7, 0.5f}, c.code, c.flag);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace dravix
