// Long runs on one object: frames through the raw door, then frames through process_data with
// every result property and statistic read after each, the process's heap and committed memory
// sampled before and after; then object and engine create/release cycles, after which the module
// can unload. The images always equal those of an engine of the test's own fed the same frames.
// DRAVIX_SOAK_RAW_FRAMES (10000), DRAVIX_SOAK_FRAMES (1000) and DRAVIX_SOAK_CYCLES (1000) set the
// lengths; scripts/stress runs 10^6, 10^5 and 10^4.
#include "frame_fixture.h"
#include "image_digest.h"
#include "process_memory.h"
#include "result_images.h"
#include "run_options.h"

#include <chrono>
#include <cinttypes>
#include <string>
#include <vector>

namespace dravix::test {
namespace {

// Memory may grow by this much over a run, whatever its length: what the runtime's caches of
// strings, arrays and error objects settle at after the warm-up.
constexpr std::size_t heap_slack = 256 * 1024;
constexpr std::size_t committed_slack = 2 * 1024 * 1024;

Configuration soak_setup() {
    Configuration setup;
    setup.columns = 64;
    setup.lines = 48;
    return setup;
}

// Frames that differ one from the next, drawn once.
std::vector<Frame> frame_cycle(const Configuration& setup) {
    std::vector<Frame> frames;
    for (int t = 0; t < 8; ++t) {
        frames.push_back(moving_frame(setup.columns, setup.lines, t));
    }
    return frames;
}

std::string flat_text(const MemorySample& before, const MemorySample& after) {
    return memory_text(before) + " before, " + memory_text(after) + " after";
}

void expect_flat(const MemorySample& before, const MemorySample& after) {
    EXPECT_LT(after.heap_bytes, before.heap_bytes + heap_slack) << flat_text(before, after);
    EXPECT_LT(after.committed_bytes, before.committed_bytes + committed_slack) << flat_text(before, after);
}

// Every result property and statistic once, each result released.
void read_every_result(IDravix* object) {
    for (const ResultImage& row : result_images) {
        Variant value;
        EXPECT_EQ((object->*row.property)(value.get()), S_OK) << row.name;
    }
    for (const StatisticMethod& method : statistic_methods) {
        Variant value;
        (object->*method.call)(value.get());
    }
    clear_error();
}

TEST(Soak, FramesOnOneObjectKeepMemoryFlatAndResultsRight) {
    const std::uint64_t raw_frames = option("DRAVIX_SOAK_RAW_FRAMES", 10000);
    const std::uint64_t frames = option("DRAVIX_SOAK_FRAMES", 1000);
    const Configuration setup = soak_setup();
    const std::vector<Frame> cycle = frame_cycle(setup);
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    Ref<_IDravix> raw = raw_of(object.get());
    FlowEngine engine;
    configure_like_component(engine, setup);
    // Warm-up: one of everything, so that what is allocated once is there before the first sample.
    for (int i = 0; i < 16; ++i) {
        const Frame& frame = cycle[static_cast<std::size_t>(i) % cycle.size()];
        SUBMIT(object.get(), frame);
        feed(engine, frame);
        read_every_result(object.get());
    }
    const MemorySample before = sample_memory();

    const auto raw_start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < raw_frames; ++n) {
        const Frame& frame = cycle[static_cast<std::size_t>(n % cycle.size())];
        ASSERT_EQ(raw->_process_data(const_cast<std::uint8_t*>(frame.pixels.data())), S_OK) << "frame " << n;
        feed(engine, frame);
    }
    const double raw_seconds = seconds_since(raw_start);
    EXPECT_EQ(served_digest(raw.get(), setup.columns, setup.lines), engine_digest(engine));
    const MemorySample after_raw = sample_memory();
    expect_flat(before, after_raw);

    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < frames; ++n) {
        const Frame& frame = cycle[static_cast<std::size_t>(n % cycle.size())];
        const SafeArray array = frame_array(frame);
        ASSERT_EQ(object->process_data(frame_variant(array)), S_OK) << "frame " << n;
        feed(engine, frame);
        read_every_result(object.get());
    }
    const double seconds = seconds_since(start);
    EXPECT_EQ(served_digest(raw.get(), setup.columns, setup.lines), engine_digest(engine));
    const MemorySample after = sample_memory();
    expect_flat(before, after);

    char line[200];
    std::snprintf(line,
                  sizeof line,
                  "%" PRIu64 " frames through _process_data in %.1f s, %" PRIu64
                  " through process_data with 22 results each in %.1f s (%dx%d)",
                  raw_frames,
                  raw_seconds,
                  frames,
                  seconds,
                  static_cast<int>(setup.columns),
                  static_cast<int>(setup.lines));
    print_figure("soak_frames", line);
    print_figure("soak_memory", flat_text(before, after));
}

TEST(Soak, RefusalsRecordTheirMessageEveryTime) {
    const std::uint64_t refusals = option("DRAVIX_SOAK_FRAMES", 1000) * 10;
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    const MemorySample before = sample_memory();
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < refusals; ++n) {
        ASSERT_EQ(object->put_lines(0), E_INVALIDARG);
    }
    const double seconds = seconds_since(start);
    EXPECT_RECORDED(msg::lines_not_positive);
    expect_flat(before, sample_memory());
    char line[120];
    std::snprintf(line,
                  sizeof line,
                  "%" PRIu64 " refusals with their error object in %.2f s, %.2f us each",
                  refusals,
                  seconds,
                  1e6 * seconds / static_cast<double>(refusals));
    print_figure("refusals", line);
}

TEST(Soak, CreateReleaseCyclesLeaveNothingAndTheModuleCanUnload) {
    const std::uint64_t cycles = option("DRAVIX_SOAK_CYCLES", 1000);
    const Configuration setup = soak_setup();
    const Frame frame = moving_frame(setup.columns, setup.lines, 0);
    const auto cycle = [&] {
        Ref<IDravix> object = created_object(setup);
        ASSERT_TRUE(object);
        Ref<_IDravix> raw = raw_of(object.get());
        ASSERT_EQ(raw->_process_data(const_cast<std::uint8_t*>(frame.pixels.data())), S_OK);
        // The engine made again on the same object, then left for the final release to free.
        ASSERT_EQ(object->destroy_dravix(), S_OK);
        ASSERT_EQ(object->create_dravix(), S_OK);
        ASSERT_EQ(raw->_process_data(const_cast<std::uint8_t*>(frame.pixels.data())), S_OK);
    };
    for (int i = 0; i < 16; ++i) {
        cycle();
    }
    const MemorySample before = sample_memory();
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < cycles && !::testing::Test::HasFatalFailure(); ++n) {
        cycle();
    }
    const double seconds = seconds_since(start);
    const MemorySample after = sample_memory();
    expect_flat(before, after);
    EXPECT_EQ(dravix_module().can_unload_now(), S_OK);
    char line[160];
    std::snprintf(line,
                  sizeof line,
                  "%" PRIu64
                  " cycles of CoCreateInstance, two engines and Release in %.1f s; DllCanUnloadNow %s",
                  cycles,
                  seconds,
                  dravix_module().can_unload_now() == S_OK ? "S_OK" : "S_FALSE");
    print_figure("soak_cycles", line);
    print_figure("soak_cycles_memory", flat_text(before, after));
}

} // namespace
} // namespace dravix::test
