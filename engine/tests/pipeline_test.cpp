// The whole pipeline through the engine: which images each mode writes, the composition of the
// steps on the engine's own images, when a threshold change acts, and the frames it refuses.
#include "engine_testing.h"
#include "products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace dravix {
namespace {

using testing::EngineTest;
using testing::Frame;
using testing::image_is_uniform;
using testing::images_equal;
using testing::make_frame;
using testing::Pixels;
using testing::snapshot;

using P16 = Pixels<std::int16_t>;
using P8 = Pixels<std::uint8_t>;
using P32 = Pixels<float>;

// Values no step can write into an image of that type: 12345 is neither a product nor a sum of two
// squares of derivatives, masks hold 0 or 255, and no flow value is that large.
constexpr std::int16_t sentinel16 = 12345;
constexpr std::uint8_t sentinel8 = 7;
constexpr float sentinel32 = -12345.0f;

// Picks the fill value at compile time from the pixel type. Any type other than the two integer
// ones falls through to the float sentinel, so an image with a new pixel type needs its own branch
// here.
template <typename T>
T sentinel_of() {
    if constexpr (std::is_same_v<T, std::int16_t>) {
        return sentinel16;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return sentinel8;
    } else {
        return sentinel32;
    }
}

// One table row with the pixel type erased. The served images hold 16-bit, 8-bit and float pixels,
// so the two callables hide the type and let one vector list them all. Both take the engine when
// called and look the image up again, so a row holds no view that a later configure could outdate.
struct ServedImage {
    const char* name;
    std::int32_t step;     // the bit of the step that writes it
    bool written_in_batch; // timesmooth belongs to the recursive method only
    std::function<void(FlowEngine&)> poison;
    // Counts pixels still at the sentinel: zero means the whole image was overwritten, the full
    // pixel count means it was left alone, and anything between means a partial write.
    std::function<std::size_t(FlowEngine&)> sentinels_left;
};

// Builds a row from a getter. The pixel type comes from the data pointer of the view the getter
// returns, with const and reference stripped; declval sits in an unevaluated context, so no engine
// is created. The getter is copied into both lambdas, so the row does not depend on the caller's
// lambda staying alive.
template <typename Get>
ServedImage served(const char* name, std::int32_t step, bool batch, Get get) {
    using T = std::remove_const_t<std::remove_reference_t<decltype(*get(std::declval<FlowEngine&>()).data)>>;
    return {name,
            step,
            batch,
            [get](FlowEngine& e) {
                // The fill has to land in the engine's own pixels, because sentinels_left later
                // reads them through the plain getter.
                const auto v = e.writable(get(e));
                std::fill(v.data, v.data + v.pixel_count(), sentinel_of<T>());
            },
            [get](FlowEngine& e) {
                const auto v = get(e);
                return static_cast<std::size_t>(
                    std::count(v.data, v.data + v.pixel_count(), sentinel_of<T>()));
            }};
}

// The sixteen images the component serves, with the step that writes each.
const std::vector<ServedImage>& served_images() {
    // Built on the first call and shared by later ones. The step value is tested against the flags
    // of a mode, so it must be the bit of the step that writes the image, not a running index.
    static const std::vector<ServedImage> images = {
        served("spacesmooth", 0x01, true, [](FlowEngine& e) { return e.spacesmooth(); }),
        served("timesmooth", 0x01, false, [](FlowEngine& e) { return e.timesmooth(); }),
        served("horzderiv", 0x01, true, [](FlowEngine& e) { return e.horzderiv(); }),
        served("vertderiv", 0x01, true, [](FlowEngine& e) { return e.vertderiv(); }),
        served("timederiv", 0x01, true, [](FlowEngine& e) { return e.timederiv(); }),
        served("squaredtimederiv", 0x02, true, [](FlowEngine& e) { return e.squaredtimederiv(); }),
        served("horzvertderiv", 0x04, true, [](FlowEngine& e) { return e.horzvertderiv(); }),
        served("horztimederiv", 0x04, true, [](FlowEngine& e) { return e.horztimederiv(); }),
        served("verttimederiv", 0x04, true, [](FlowEngine& e) { return e.verttimederiv(); }),
        served("squaredhorzderiv", 0x04, true, [](FlowEngine& e) { return e.squaredhorzderiv(); }),
        served("squaredvertderiv", 0x04, true, [](FlowEngine& e) { return e.squaredvertderiv(); }),
        served("squaredgradient", 0x08, true, [](FlowEngine& e) { return e.squaredgradient(); }),
        served("validdatamask", 0x10, true, [](FlowEngine& e) { return e.validdatamask(); }),
        served("flowmagnitude", 0x20, true, [](FlowEngine& e) { return e.flowmagnitude(); }),
        served("horzflow", 0x40, true, [](FlowEngine& e) { return e.horzflow(); }),
        served("vertflow", 0x40, true, [](FlowEngine& e) { return e.vertflow(); }),
    };
    return images;
}

// A sawtooth pattern moving one column to the left per frame: strong gradients, real motion.
Frame moving_frame(std::int32_t n) {
    // The remainder is 0 to 63, so pixels run from 20 to 209 and fit a byte. One column adds 21
    // grey levels until the pattern wraps. At x = 0, y = 0, frame 1 gives 7 * 3 + 20 = 41, the
    // value frame 0 has at x = 1.
    return make_frame(
        32, 12, [n](std::int32_t x, std::int32_t y) { return ((x + n) * 7 + y * 3) % 64 * 3 + 20; });
}

using WholePipeline = EngineTest;

// Fills the served images with sentinels, feeds one frame and counts what is left, for each
// temporal filter and mode. It fails both when a step of the mode does not run and when a step
// outside it does.
TEST_P(WholePipeline, EachModeWritesTheImagesOfItsSteps) {
    for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
        for (const testing::ModeSteps& mode : testing::mode_steps) {
            configure(code, mode.flag, 32, 12);
            // The expectations below are derived from mode.closed, not from the flag passed in, so
            // a difference here would make them meaningless; ASSERT ends the test at once.
            ASSERT_EQ(core_of(engine).computation_flags(), mode.closed);
            for (const ServedImage& image : served_images()) {
                // Poisoning comes after configure and before the frame, so a missing sentinel can
                // be put down to the frame alone.
                image.poison(engine);
            }
            feed(moving_frame(1));
            for (const ServedImage& image : served_images()) {
                // With closed flags of 0x03 and the batch filter, spacesmooth and squaredtimederiv
                // must be written, while timesmooth must stay untouched although its bit 0x01 is
                // set.
                const bool written = (mode.closed & image.step) != 0 &&
                                     (code == TemporalFilter::recursive || image.written_in_batch);
                const std::size_t left = image.sentinels_left(engine);
                // The count must be exactly 0 or 384, so an image written only in part, such as
                // one with its border left out, fails either way.
                EXPECT_EQ(left, written ? 0u : 32u * 12u)
                    << image.name << " in mode " << mode.flag << ", code " << code
                    << (written ? ": not written" : ": written");
            }
        }
    }
}

// Runs the product steps on the engine's own derivative images and compares every result: the
// pipeline hands each step the right images, in the right order.
void expect_products_of_own_derivatives(const FlowEngine& e) {
    const std::int32_t w = e.columns();
    const std::int32_t h = e.lines();
    P16 hv(w, h), ht(w, h), vt(w, h), sh(w, h), sv(w, h), st(w, h), sg(w, h), scaled(w, h), margin(w, h);
    P8 timemask(w, h), gradmask(w, h), valid(w, h);
    P32 magnitude(w, h), horz(w, h), vert(w, h);
    // Only the three derivative images come from the engine; later calls read local results. The
    // order therefore matters: sh and sv are filled before compute_squaredgradient, st and sg
    // before validate_flow, and valid before both flow steps.
    compute_squaredtimederiv(e.timederiv(), st.view());
    // The five destinations share one type, so swapping two of them still compiles and shows up
    // only in the image comparisons.
    compute_cross_products(
        e.horzderiv(), e.vertderiv(), e.timederiv(), {hv.view(), ht.view(), vt.view(), sh.view(), sv.view()});
    compute_squaredgradient(sh.view(), sv.view(), sg.view());
    // The thresholds are derived from the settings as they stand now, so this check holds only if
    // no setting has changed since the last frame was fed.
    validate_flow(st.view(),
                  sg.view(),
                  derive_validation_thresholds(e.settings().minvalidtimederiv,
                                               e.settings().minvalidgrad,
                                               e.settings().minvalidflowmag),
                  {scaled.view(), margin.view(), timemask.view(), gradmask.view(), valid.view()});
    compute_flowmagnitude(valid.view(), e.timederiv(), sg.view(), magnitude.view());
    compute_flow_components(valid.view(), ht.view(), vt.view(), sg.view(), horz.view(), vert.view());

    EXPECT_TRUE(images_equal(e.squaredtimederiv(), st));
    EXPECT_TRUE(images_equal(e.horzvertderiv(), hv));
    EXPECT_TRUE(images_equal(e.horztimederiv(), ht));
    EXPECT_TRUE(images_equal(e.verttimederiv(), vt));
    EXPECT_TRUE(images_equal(e.squaredhorzderiv(), sh));
    EXPECT_TRUE(images_equal(e.squaredvertderiv(), sv));
    EXPECT_TRUE(images_equal(e.squaredgradient(), sg));
    // These four intermediate images are not in the served table, so they are read from the core
    // by id.
    EXPECT_TRUE(images_equal(core_of(e).view<ImageId::scaledsquaredtimederiv>(), scaled));
    EXPECT_TRUE(images_equal(core_of(e).view<ImageId::flowmagmargin>(), margin));
    EXPECT_TRUE(images_equal(core_of(e).view<ImageId::timederivmask>(), timemask));
    EXPECT_TRUE(images_equal(core_of(e).view<ImageId::gradmask>(), gradmask));
    EXPECT_TRUE(images_equal(e.validdatamask(), valid));
    EXPECT_TRUE(images_equal(e.flowmagnitude(), magnitude));
    EXPECT_TRUE(images_equal(e.horzflow(), horz));
    EXPECT_TRUE(images_equal(e.vertflow(), vert));
}

TEST_P(WholePipeline, MovingPatternGivesConsistentProductsMasksAndFlow) {
    for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
        configure(code, ComputationMode::all, 32, 12);
        // Counted over all eight frames of one temporal filter, not per frame, so a single frame
        // may lack either kind of pixel.
        std::size_t valid_seen = 0;
        std::size_t invalid_seen = 0;
        for (std::int32_t n = 1; n <= 8; ++n) {
            feed(moving_frame(n));
            // Adds the filter and frame number to failures, including those raised inside the
            // helper, until this iteration ends.
            SCOPED_TRACE(::testing::Message() << "code " << code << " frame " << n);
            expect_products_of_own_derivatives(engine);
            const ImageView<const std::uint8_t> valid = std::as_const(engine).validdatamask();
            for (std::size_t i = 0; i < valid.pixel_count(); ++i) {
                // The unary plus promotes the byte to int, so a failure prints a number rather
                // than a character.
                ASSERT_TRUE(valid.data[i] == 0 || valid.data[i] == 255) << +valid.data[i];
                // For a byte, only 0 and 255 leave no remainder on division by 255.
                ASSERT_TRUE(core_of(std::as_const(engine)).view<ImageId::gradmask>().data[i] % 255 == 0);
                ASSERT_TRUE(core_of(std::as_const(engine)).view<ImageId::timederivmask>().data[i] % 255 == 0);
                if (valid.data[i] == 0) {
                    ++invalid_seen;
                    // +0.0 exactly: the sign bit is clear too.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(engine.flowmagnitude().data[i]), 0u);
                    // A float comparison would accept -0.0, whose bits are 0x80000000, so the bits
                    // are compared instead.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(engine.horzflow().data[i]), 0u);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(engine.vertflow().data[i]), 0u);
                } else {
                    ++valid_seen;
                    ASSERT_GT(engine.flowmagnitude().data[i], 0.0f);
                }
            }
        }
        // Without both kinds of pixel, one branch above would never have run and its checks would
        // prove nothing.
        EXPECT_GT(valid_seen, 0u) << "code " << code;
        EXPECT_GT(invalid_seen, 0u) << "code " << code;
    }
}

TEST_P(WholePipeline, ThresholdChangeActsFromTheNextFrame) {
    configure(TemporalFilter::recursive, ComputationMode::all, 32, 12);
    feed(moving_frame(1));
    feed(moving_frame(2));
    // Snapshots own their pixels. A view would follow the engine's buffer and make the comparisons
    // after the setting change trivially true.
    const P8 mask = snapshot(engine.validdatamask());
    const P32 magnitude = snapshot(engine.flowmagnitude());
    // Some pixels must be valid first, or the all-zero mask expected later could not be credited
    // to the new threshold.
    ASSERT_GT(std::count(mask.values.begin(), mask.values.end(), std::uint8_t{255}), 0);

    // 182 squared is 33124, beyond the 32767 a 16-bit pixel can hold, whereas 181 squared, 32761,
    // still fits.
    set_setting(engine, &Settings::minvalidgrad, 182.0f); // tg 32768: nothing can pass
    EXPECT_TRUE(images_equal(engine.validdatamask(), mask));
    EXPECT_TRUE(images_equal(engine.flowmagnitude(), magnitude));
    feed(moving_frame(3));
    EXPECT_TRUE(image_is_uniform(engine.validdatamask(), 0));
    EXPECT_TRUE(image_is_uniform(engine.flowmagnitude(), 0.0f));
    EXPECT_TRUE(image_is_uniform(engine.horzflow(), 0.0f));
    EXPECT_TRUE(image_is_uniform(engine.vertflow(), 0.0f));

    // Lowering the setting must bring valid pixels back with the next frame, without another
    // configure in between.
    set_setting(engine, &Settings::minvalidgrad, 10.0f);
    feed(moving_frame(4));
    EXPECT_GT(
        std::count(engine.validdatamask().data, engine.validdatamask().data + 32 * 12, std::uint8_t{255}), 0);
}

INSTANTIATE_TEST_SUITE_P(Pipelines,
                         WholePipeline,
                         ::testing::Values(Pipeline::reference, Pipeline::fast),
                         testing::pipeline_name);

TEST(ProcessFrame, RefusesFramesThatDoNotFitAndChangesNothing) {
    FlowEngine engine;
    const Frame frame = moving_frame(1);
    EXPECT_FALSE(engine.process_frame(frame.descriptor())); // not configured
    ASSERT_TRUE(engine.configure(32, 12, ComputationMode::all, TemporalFilter::recursive));
    // One accepted frame gives the refusals something to disturb: a count of 1 and a filled
    // spacesmooth image.
    ASSERT_TRUE(engine.process_frame(frame.descriptor()));
    const P16 spacesmooth = snapshot(engine.spacesmooth());

    // Changes one field of a copy of the accepted descriptor, so each refusal can be traced to
    // that field alone.
    const auto with = [&](const std::function<void(FrameDescriptor&)>& change) {
        FrameDescriptor d = frame.descriptor();
        change(d);
        return d;
    };
    // Some cases sit just past a limit: a stride of 31 for 32 columns, or 383 bytes where 384 are
    // needed. The last stride, 2^62, overflows 64 bits when multiplied by 12 rows, so the size
    // check must not rely on that plain product.
    const FrameDescriptor refused[] = {
        with([](FrameDescriptor& d) { d.width = 28; }),
        with([](FrameDescriptor& d) { d.height = 13; }),
        with([](FrameDescriptor& d) { d.pixels = nullptr; }),
        with([](FrameDescriptor& d) { d.channels = 3; }),
        with([](FrameDescriptor& d) { d.row_stride = 31; }),
        with([](FrameDescriptor& d) { d.row_stride = -32; }),
        with([](FrameDescriptor& d) { d.total_size = 32 * 12 - 1; }),
        with([](FrameDescriptor& d) { d.row_stride = std::int64_t{1} << 62; }),
    };
    const Frame other = moving_frame(5);
    for (FrameDescriptor d : refused) {
        // Points the copy at a different picture, so a frame that was processed in spite of the
        // refusal would show in spacesmooth. The null case keeps its null pointer, which is what
        // it tests.
        d.pixels = d.pixels == nullptr ? nullptr : other.pixels.data();
        EXPECT_FALSE(engine.process_frame(d));
        EXPECT_EQ(engine.framecount(), 1);
        EXPECT_TRUE(images_equal(engine.spacesmooth(), spacesmooth));
    }
}

} // namespace
} // namespace dravix
