#include "pgm_decoder.h"

#include "dravix/media/error.h"
#include "gray_rules.h"

#include <string>
#include <vector>

namespace dravix::media::detail {
namespace {

bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// Walks the header and the ASCII raster: whitespace and comments between decimal numbers.
class Tokens {
  public:
    Tokens(const std::uint8_t* data, std::size_t size, const std::string& name)
        : data_(data), size_(size), name_(name) {}

    // Skips whitespace and comments ('#' to the end of the line). Returns whether anything was
    // skipped.
    bool skip_separators() {
        const std::size_t start = at_;
        while (at_ < size_) {
            if (is_space(data_[at_])) {
                ++at_;
            } else if (data_[at_] == '#') {
                while (at_ < size_ && data_[at_] != '\n' && data_[at_] != '\r') {
                    ++at_;
                }
            } else {
                break;
            }
        }
        return at_ != start;
    }

    // A decimal number after at least one separator. Values above `limit` are refused as too large
    // before they can overflow.
    std::uint32_t number(const char* what, std::uint32_t limit) {
        if (!skip_separators() && at_ < size_) {
            fail(std::string("PGM header has no space before the ") + what);
        }
        if (at_ >= size_) {
            fail(std::string("PGM file ends before the ") + what);
        }
        if (!is_digit(data_[at_])) {
            fail(std::string("PGM ") + what + " is not a decimal number");
        }
        std::uint64_t value = 0;
        while (at_ < size_ && is_digit(data_[at_])) {
            value = value * 10 + (data_[at_] - '0');
            if (value > limit) {
                fail(std::string("PGM ") + what + " is above " + std::to_string(limit));
            }
            ++at_;
        }
        return static_cast<std::uint32_t>(value);
    }

    [[noreturn]] void fail(const std::string& what) const { throw Error(name_ + ": " + what); }

    std::size_t position() const { return at_; }
    void advance(std::size_t count) { at_ += count; }
    bool at_end() const { return at_ >= size_; }
    std::uint8_t peek() const { return data_[at_]; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    const std::string& name_;
    std::size_t at_ = 0;
};

// Sides are capped below the pixel cap, so that width * height is computed in 64 bits without
// overflow before it is compared.
constexpr std::uint32_t max_side = static_cast<std::uint32_t>(max_frame_pixels);

} // namespace

bool looks_like_pgm(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 'P' && (data[1] == '5' || data[1] == '2') && is_space(data[2]);
}

void decode_pgm(const std::uint8_t* data, std::size_t size, const std::string& name, GrayFrame& frame) {
    Tokens tokens(data, size, name);
    if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '2')) {
        tokens.fail("is not a PGM file (no P5 or P2 signature)");
    }
    const bool binary = data[1] == '5';
    tokens.advance(2);
    const std::uint32_t width = tokens.number("width", max_side);
    const std::uint32_t height = tokens.number("height", max_side);
    const std::uint32_t maxval = tokens.number("maxval", 65535);
    if (width == 0 || height == 0) {
        tokens.fail("PGM size " + std::to_string(width) + "x" + std::to_string(height) + " has a zero side");
    }
    if (maxval == 0) {
        tokens.fail("PGM maxval is 0; it must be 1 to 65535");
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > static_cast<std::uint64_t>(max_frame_pixels)) {
        tokens.fail("PGM size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is above the limit of " + std::to_string(max_frame_pixels) + " pixels");
    }

    // The raster's length is checked before the picture is allocated, so that a short file cannot
    // make the reader claim the memory of a large picture.
    std::vector<std::uint8_t> pixels_out;
    if (binary) {
        // Exactly one whitespace character separates maxval from the raster, which may itself start
        // with bytes that look like whitespace.
        if (tokens.at_end() || !is_space(tokens.peek())) {
            tokens.fail("PGM maxval is not followed by a whitespace character");
        }
        tokens.advance(1);
        const std::uint64_t sample_bytes = maxval > 255 ? 2 : 1;
        const std::uint64_t needed = pixels * sample_bytes;
        const std::uint64_t available = size - tokens.position();
        if (available < needed) {
            tokens.fail("PGM raster ends early: " + std::to_string(available) + " of " +
                        std::to_string(needed) + " bytes");
        }
        const std::uint8_t* raster = data + tokens.position();
        pixels_out.resize(static_cast<std::size_t>(pixels));
        for (std::uint64_t i = 0; i < pixels; ++i) {
            const std::uint32_t sample =
                sample_bytes == 2 ? (std::uint32_t{raster[2 * i]} << 8) | raster[2 * i + 1] : raster[i];
            if (sample > maxval) {
                tokens.fail("PGM sample " + std::to_string(sample) + " at (" + std::to_string(i % width) +
                            "," + std::to_string(i / width) + ") is above the maxval " +
                            std::to_string(maxval));
            }
            // i is below pixels, which is at most max_frame_pixels: it fits in size_t on 32-bit builds.
            pixels_out[static_cast<std::size_t>(i)] =
                maxval == 255 ? static_cast<std::uint8_t>(sample) : scale_to_8_bits(sample, maxval);
        }
    } else {
        // Every sample takes at least one character.
        const std::uint64_t available = size - tokens.position();
        if (available < pixels) {
            tokens.fail("PGM raster ends early: " + std::to_string(available) + " bytes cannot hold " +
                        std::to_string(pixels) + " samples");
        }
        pixels_out.resize(static_cast<std::size_t>(pixels));
        for (std::uint64_t i = 0; i < pixels; ++i) {
            tokens.skip_separators();
            if (tokens.at_end()) {
                tokens.fail("PGM raster ends early: " + std::to_string(i) + " of " + std::to_string(pixels) +
                            " samples");
            }
            if (!is_digit(tokens.peek())) {
                tokens.fail("PGM sample " + std::to_string(i) + " is not a decimal number");
            }
            std::uint32_t sample = 0;
            while (!tokens.at_end() && is_digit(tokens.peek())) {
                sample = sample * 10 + static_cast<std::uint32_t>(tokens.peek() - '0');
                if (sample > maxval) {
                    tokens.fail("PGM sample at (" + std::to_string(i % width) + "," +
                                std::to_string(i / width) + ") is above the maxval " +
                                std::to_string(maxval));
                }
                tokens.advance(1);
            }
            // i is below pixels, which is at most max_frame_pixels: it fits in size_t on 32-bit builds.
            pixels_out[static_cast<std::size_t>(i)] =
                maxval == 255 ? static_cast<std::uint8_t>(sample) : scale_to_8_bits(sample, maxval);
        }
    }
    frame.width = static_cast<std::int32_t>(width);
    frame.height = static_cast<std::int32_t>(height);
    frame.pixels = std::move(pixels_out);
}

} // namespace dravix::media::detail
