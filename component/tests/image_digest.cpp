/*
 * Reduces a whole set of images to one 64-bit number by chaining each through fold, in table order
 * and from a common start, so equal pixels give equal digests from either source.
 */
#include "image_digest.h"

#include "result_images.h"

#include <cstring>

namespace dravix::test {

std::uint64_t fold(std::uint64_t digest, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    const auto mix = [&digest](std::uint64_t word) {
        digest = (digest ^ word) * 0x9E3779B97F4A7C15ull;
        // Multiplication carries changes only towards higher bits; this shift brings them back
        // down before the next word.
        digest ^= digest >> 29;
    };
    for (; bytes >= 8; bytes -= 8, p += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        mix(word);
    }
    // Seeding with the 0 to 7 bytes left keeps tails of different length apart: 01 02 gives
    // 0x020102.
    std::uint64_t tail = bytes;
    for (std::size_t i = 0; i < bytes; ++i) {
        tail = tail << 8 | p[i];
    }
    mix(tail);
    return digest;
}

std::uint64_t served_digest(_IDravix* raw, LONG columns, LONG lines) {
    // The lent pointers carry no size, so columns and lines must match the component's current
    // ones.
    const std::size_t pixels = static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines);
    std::uint64_t digest = digest_start;
    for (const ResultImage& row : result_images) {
        void* image = nullptr;
        if (FAILED(row.raw(raw, &image)) || image == nullptr) {
            return 0;
        }
        digest = fold(digest, image, pixels * row.element_size);
    }
    return digest;
}

std::uint64_t engine_digest(const FlowEngine& engine) {
    const std::size_t pixels =
        static_cast<std::size_t>(engine.columns()) * static_cast<std::size_t>(engine.lines());
    std::uint64_t digest = digest_start;
    for (const ResultImage& row : result_images) {
        const void* image = row.engine_image(engine);
        if (image == nullptr) {
            return 0;
        }
        digest = fold(digest, image, pixels * row.element_size);
    }
    return digest;
}

} // namespace dravix::test
