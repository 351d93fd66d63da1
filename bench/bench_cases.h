// The cases every benchmark family sweeps, so that engine, floor and OpenCV rows line up in one table.
#pragma once

#include "engine_peer.h"

#include <cstdint>

namespace dravix::bench {

struct FrameSize {
    std::int32_t columns;
    std::int32_t lines;
};

inline constexpr FrameSize frame_sizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};

struct ModeCase {
    const char* name;
    ComputationMode mode;
    // Bytes the mode stores per pixel per frame, summed over the images it writes, as the image table
    // says (the same for both temporal methods: recursive writes timesmooth and prevtimesmooth, batch
    // two ring slots).
    int bytes_per_pixel;
};

constexpr int bytes_of(ComputationMode mode) {
    return static_cast<int>(bytes_written_per_pixel(steps_of(mode), TemporalFilter::recursive));
}
static_assert(bytes_written_per_pixel(steps_of(ComputationMode::all), TemporalFilter::batch) ==
              bytes_written_per_pixel(steps_of(ComputationMode::all), TemporalFilter::recursive));

inline constexpr ModeCase mode_cases[] = {
    {"all", ComputationMode::all, bytes_of(ComputationMode::all)},
    {"flowmagnitude", ComputationMode::flowmagnitude, bytes_of(ComputationMode::flowmagnitude)},
    {"spacetimederivatives",
     ComputationMode::spacetimederivatives,
     bytes_of(ComputationMode::spacetimederivatives)},
};
static_assert(mode_cases[0].bytes_per_pixel == 47 && mode_cases[1].bytes_per_pixel == 39 &&
              mode_cases[2].bytes_per_pixel == 14);

struct TemporalCase {
    const char* name;
    TemporalFilter filter;
};

inline constexpr TemporalCase temporal_cases[] = {{"recursive", TemporalFilter::recursive},
                                                  {"batch", TemporalFilter::batch}};

} // namespace dravix::bench
