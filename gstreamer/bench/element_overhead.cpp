// The element's cost over the engine alone: 1920x1080 frames through appsrc ! dravixflow (show=input,
// messages on, the engine's recursive filter) ! fakesink, against the same frames through the engine and the
// same statistics in a plain loop (and through the engine without them), in interleaved rounds in one
// process. Prints each round's milliseconds per frame and the ratio, then the median and range of the ratios.
//
//   dravixflow_overhead [rounds [frames]]      (5 rounds of 100 frames by default)
#include "dravix_flow_element.h"
#include "engine_settings.h"
#include "frame_statistics.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fixed frame size shared by the engine, the caps and the wrapped buffers. One frame is 1920 *
// 1080 = 2,073,600 bytes, with rows that follow each other without padding.
constexpr std::int32_t width = 1920;
constexpr std::int32_t height = 1080;
// Distinct frames, played in a loop: a texture moving about a pixel a frame.
constexpr int distinct_frames = 12;

using Clock = std::chrono::steady_clock;

// Builds the frames once, before anything is timed, so drawing the texture costs neither contender
// anything.
std::vector<std::vector<std::uint8_t>> make_frames() {
    constexpr std::size_t columns = width;
    constexpr std::size_t lines = height;
    std::vector<std::vector<std::uint8_t>> frames(distinct_frames);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        frames[k].resize(columns * lines);
        for (std::size_t y = 0; y < lines; ++y) {
            for (std::size_t x = 0; x < columns; ++x) {
                // Frame k shows the pattern shifted 0.9 columns right and 0.4 rows up per step,
                // about 0.98 pixels. Playing the loop jumps back from frame 11 to frame 0, a shift
                // of 9.9 columns and 4.4 rows at once.
                const double u = static_cast<double>(x) - 0.9 * static_cast<double>(k);
                const double v = static_cast<double>(y) + 0.4 * static_cast<double>(k);
                const double value =
                    128 + 40 * std::sin(0.11 * u + 0.05 * v) + 30 * std::sin(0.07 * v - 0.03 * u);
                // The two sines add at most 70 to either side of 128, so the value stays between
                // 58 and 198 and the cast only drops the fraction.
                frames[k][y * columns + x] = static_cast<std::uint8_t>(value);
            }
        }
    }
    return frames;
}

// Milliseconds a frame for the engine (and the statistics) alone, after one frame of warm-up.
double engine_alone(const std::vector<std::vector<std::uint8_t>>& frames, int count, bool statistics) {
    // Each call makes its own engine, so no filter history carries over from an earlier round or
    // from the run without statistics.
    dravix::FlowEngine engine;
    if (!dravix::gst::configure_engine(engine,
                                       width,
                                       height,
                                       dravix::ComputationMode::all,
                                       dravix::TemporalFilter::recursive,
                                       dravix::Settings{})) {
        std::fprintf(stderr, "the engine cannot take %dx%d frames\n", width, height);
        std::exit(1);
    }
    dravix::gst::FrameStatistics record;
    // One frame's work, shared by the warm-up and the timed loop. The modulo replays the set: n =
    // 13 takes frame 1.
    const auto run = [&](int n) {
        const auto& frame = frames[static_cast<std::size_t>(n % distinct_frames)];
        engine.process_frame(dravix::describe_frame(width, height, width, frame.data()));
        if (statistics) {
            // The recursive filter's motion is the frame's own.
            record.motion_index = n;
            // Measuring falls inside the timed span, since the element does the same work for its
            // messages.
            dravix::gst::measure_frame(engine, dravix::ComputationMode::all, record);
        }
    };
    // Frame 0 goes through before the clock starts, as in the pipeline's measurement, so
    // first-frame costs stay out of both averages.
    run(0);
    const auto start = Clock::now();
    for (int n = 1; n <= count; ++n) {
        run(n);
    }
    // The warm-up frame is not in the divisor. main keeps count at 1 or more, so the division is
    // defined.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

// The buffer only points into the vector, so the vector must outlive it; main holds the frames
// until the program ends. The read-only flag is what makes the const_cast acceptable, since
// elements must then copy before writing.
GstBuffer* wrapped(const std::vector<std::uint8_t>& frame, int n) {
    // The frames stay ours: no copy, nothing freed.
    GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY,
                                                    const_cast<std::uint8_t*>(frame.data()),
                                                    frame.size(),
                                                    0,
                                                    frame.size(),
                                                    nullptr,
                                                    nullptr);
    // Timestamps at 25 frames a second: frame 3 gets 3 * 1 s / 25 = 120 ms. The multiplication
    // comes first, in 64 bits, so nothing is rounded off.
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(n) * GST_SECOND / 25;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
    return buffer;
}

// Waits for the next "dravix" message (or the end); false on an error or the end of stream.
bool next_statistics(GstBus* bus, bool& ended) {
    // Element messages of another name are dropped and the wait goes on; statistics, end of stream
    // or an error leave the loop.
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus,
            GST_CLOCK_TIME_NONE,
            static_cast<GstMessageType>(GST_MESSAGE_ELEMENT | GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        const GstStructure* structure = gst_message_get_structure(message);
        // The structure may be null, and it belongs to the message, so the name is tested here,
        // before the message is released.
        const bool statistics = type == GST_MESSAGE_ELEMENT && structure != nullptr &&
                                gst_structure_has_name(structure, dravix::gst::message_name);
        // Set anew for each message, so after a false return it tells a normal end of stream
        // (true) from an error (false).
        ended = type == GST_MESSAGE_EOS;
        if (type == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            std::fprintf(stderr, "pipeline error: %s\n", error->message);
            g_error_free(error);
        }
        gst_message_unref(message);
        if (statistics) {
            return true;
        }
        if (type != GST_MESSAGE_ELEMENT) {
            return false;
        }
    }
}

// Milliseconds a frame for the pipeline, after one frame of warm-up (caps, the engine's images).
double element_in_pipeline(const std::vector<std::vector<std::uint8_t>>& frames, int count) {
    GError* error = nullptr;
    // sync=false keeps the sink from waiting for the timestamps. Paced by the clock, frames would
    // take 40 ms each whatever the element costs.
    GstElement* pipeline = gst_parse_launch("appsrc name=src format=time ! dravixflow show=input "
                                            "temporal=recursive post-messages=true ! fakesink "
                                            "sync=false",
                                            &error);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "no pipeline: %s\n", error->message);
        std::exit(1);
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstCaps* caps = gst_caps_new_simple("video/x-raw",
                                        "format",
                                        G_TYPE_STRING,
                                        "GRAY8",
                                        "width",
                                        G_TYPE_INT,
                                        width,
                                        "height",
                                        G_TYPE_INT,
                                        height,
                                        "framerate",
                                        GST_TYPE_FRACTION,
                                        25,
                                        1,
                                        nullptr);
    // A max-bytes of 0 lifts the limit on appsrc's queue, because the timed loop pushes its frames
    // without waiting for any to be processed. The property holds its own reference to the caps,
    // so ours is released next.
    g_object_set(src, "caps", caps, "max-bytes", static_cast<guint64>(0), nullptr);
    gst_caps_unref(caps);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    bool ended = false;
    GstFlowReturn pushed = GST_FLOW_OK;
    g_signal_emit_by_name(src, "push-buffer", wrapped(frames[0], 0), &pushed);
    // Waiting for the first frame's message puts negotiation and the engine's setup before the
    // start of the clock.
    int posted = next_statistics(bus, ended) ? 1 : 0;
    const auto start = Clock::now();
    for (int n = 1; n <= count; ++n) {
        GstBuffer* buffer = wrapped(frames[static_cast<std::size_t>(n % distinct_frames)], n);
        g_signal_emit_by_name(src, "push-buffer", buffer, &pushed);
        // The push-buffer signal does not take over the caller's reference, so it is dropped here;
        // appsrc keeps its own while the buffer is queued.
        gst_buffer_unref(buffer);
    }
    g_signal_emit_by_name(src, "end-of-stream", &pushed);
    // The end of stream reaches the bus only after the sink has received it behind the last frame,
    // so draining until then counts the remaining messages and also makes the clock cover the last
    // frame.
    while (next_statistics(bus, ended)) {
        ++posted;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
    // A run counts only if it ended normally with one message per frame, warm-up included: 100
    // timed frames need 101 messages. Otherwise the time would be for a different amount of work.
    if (!ended || posted != count + 1) {
        std::fprintf(stderr, "the pipeline posted %d messages for %d frames\n", posted, count + 1);
        std::exit(1);
    }
    // Elements must be in the NULL state before their last reference goes; this also stops the
    // streaming threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return ms;
}

// Takes a copy because sorting reorders it. The list must not be empty, which main ensures with at
// least one round. Five values give the one at index 2, four give the mean of those at 1 and 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // Runs before the arguments are read, because it removes GStreamer's own options from argv and
    // leaves rounds and frames in their places.
    gst_init(&argc, &argv);
    // Text that is not a number reads as 0 and is raised to 1, as are negative values.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    // The element registered from this program: no plugin search.
    if (!GST_ELEMENT_REGISTER(dravixflow, nullptr)) {
        std::fprintf(stderr, "dravixflow could not be registered\n");
        return 1;
    }
    const auto frames = make_frames();
    std::printf("%dx%d, %d rounds of %d frames; ms per frame\n", width, height, rounds, count);
    std::printf(
        "round  engine  engine+statistics  dravixflow  dravixflow/(engine+statistics)  dravixflow/engine\n");
    std::vector<double> ratios, plain_ratios;
    for (int round = 1; round <= rounds; ++round) {
        // The three measurements run back to back in each round, so a slow change in the machine's
        // speed affects them alike and mostly cancels in the round's ratios.
        const double engine = engine_alone(frames, count, false);
        const double measured = engine_alone(frames, count, true);
        const double element = element_in_pipeline(frames, count);
        ratios.push_back(element / measured);
        plain_ratios.push_back(element / engine);
        std::printf("%5d  %6.2f  %17.2f  %10.2f  %30.3f  %17.3f\n",
                    round,
                    engine,
                    measured,
                    element,
                    ratios.back(),
                    plain_ratios.back());
    }
    std::printf(
        "median dravixflow/(engine+statistics) %.3f (%.3f-%.3f); dravixflow/engine %.3f (%.3f-%.3f)\n",
        median(ratios),
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()),
        median(plain_ratios),
        *std::min_element(plain_ratios.begin(), plain_ratios.end()),
        *std::max_element(plain_ratios.begin(), plain_ratios.end()));
    return 0;
}
