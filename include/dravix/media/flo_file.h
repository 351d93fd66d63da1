// Flow fields as Middlebury .flo files: the float32 tag 202021.25 (the bytes "PIEH"), int32 width,
// int32 height, then width * height pairs (u, v) row by row, top row first, all little-endian.
// u is the motion to the right and v the motion downwards, in pixels.
#pragma once

#include "frame_source.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace dravix::media {

struct FlowField {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // width * height values each, rows contiguous, top row first.
    std::vector<float> u;
    std::vector<float> v;
};

// Reads a .flo file. Refused, with the reason in the Error: a wrong tag, a width or height that is not
// positive or a field above max_frame_pixels, a file that ends early or carries bytes after the field.
// Values are returned as stored (the format marks unknown flow with magnitudes above 1e9).
FlowField read_flo(const std::filesystem::path& path);

// Writes a .flo file from width * height values of u and of v (written atomically, as the PNG
// writers do).
void write_flo(const std::filesystem::path& path,
               std::int32_t width,
               std::int32_t height,
               const float* u,
               const float* v);
void write_flo(const std::filesystem::path& path, const FlowField& flow);

} // namespace dravix::media
