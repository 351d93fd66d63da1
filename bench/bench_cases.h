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
    std::int32_t flag;
    // Bytes the mode stores per pixel per frame, summed over the images it writes (the same for both
    // temporal methods: recursive writes timesmooth and prevtimesmooth, batch two ring slots).
    int bytes_per_pixel;
};

// Keep in sync with the image table: gray16s, spacesmooth, two temporal images and the three derivatives
// are 14 bytes; the squared time derivative 2; five products 10; squared gradient 2; validation 2 + 2 +
// 3 masks; flow magnitude 4; flow components 8.
inline constexpr ModeCase mode_cases[] = {
    {"all", MODE_ALL, 47},
    {"flowmagnitude", MODE_FLOWMAGNITUDE, 39},
    {"spacetimederivatives", MODE_SPACETIMEDERIVATIVES, 14},
};

struct TemporalCase {
    const char* name;
    std::int32_t code;
};

inline constexpr TemporalCase temporal_cases[] = {{"recursive", TIMEDERIV_RECURSIVE},
                                                  {"batch", TIMEDERIV_BATCH}};

} // namespace dravix::bench
