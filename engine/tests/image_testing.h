// Test fixtures and comparisons for engine images. Comparisons return an AssertionResult, so a
// failure is reported at the caller's EXPECT line, with the first mismatch as
// "difference at (x,y): actual expected".
#pragma once

#include "image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <type_traits>
#include <vector>

namespace dravix::testing {

// A small owning image for fixtures, filled row after row from the top row.
template <typename T>
struct Pixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Row-major without padding: pixel (x, y) is element y * width + x, the layout that view()
    // relies on.
    std::vector<T> values;

    Pixels() = default;
    // The factors are widened before multiplying, so a large area doesn't overflow 32-bit
    // arithmetic; neither dimension may be negative.
    Pixels(std::int32_t w, std::int32_t h, T fill = T{})
        : width(w), height(h), values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
    Pixels(std::int32_t w, std::int32_t h, std::initializer_list<T> rows)
        : width(w), height(h), values(rows) {
        // A wrong count is a non-fatal failure, so construction continues and the next step must
        // still make the buffer fit its dimensions.
        EXPECT_EQ(values.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) << "fixture size";
        // Pads with T{} or drops the excess: five values given for 3 x 2 gain a sixth of zero, so
        // views never run past the buffer.
        values.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    }

    // The view borrows the vector's storage, so it must not outlive the fixture or a reallocation
    // of values.
    ImageView<T> view() { return {width, height, values.data()}; }
    ImageView<const T> view() const { return {width, height, values.data()}; }
    T& at(std::int32_t x, std::int32_t y) { return view().at(x, y); }
};

// Small deterministic pseudo-random values in [low, high], the same on every platform.
template <typename T>
Pixels<T> scrambled(std::int32_t w, std::int32_t h, std::int32_t low, std::int32_t high, std::uint32_t seed) {
    Pixels<T> p(w, h);
    std::uint32_t state = seed;
    for (T& v : p.values) {
        // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence identical everywhere.
        state = state * 1664525u + 1013904223u;
        // Needs high >= low, and a range whose size fits in 32 signed bits.
        const std::uint32_t span = static_cast<std::uint32_t>(high - low + 1);
        // The low eight bits are dropped because they repeat with short periods in a power-of-two
        // generator. With seed 0 and range -5 to 4, the first state 1013904223 shifts to 3960563,
        // modulo 10 is 3, giving -2.
        v = static_cast<T>(low + static_cast<std::int32_t>((state >> 8) % span));
    }
    return p;
}

// Floats are equal only when their bits are: +0.0 and -0.0 differ.
template <typename T>
bool same_value(T a, T b) {
    if constexpr (std::is_same_v<std::remove_const_t<T>, float>) {
        // Unlike ==, this also makes a NaN equal to a NaN with the same bits.
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    } else {
        return a == b;
    }
}

template <typename T>
std::string show(T value) {
    std::ostringstream out;
    if constexpr (std::is_floating_point_v<T>) {
        // Nine significant digits are enough to tell any two distinct finite floats apart.
        out << std::setprecision(9) << value;
    } else {
        // Unary plus promotes 8-bit pixels to int, so 65 prints as a number and not as the letter
        // A.
        out << +value;
    }
    return out.str();
}

// Template deduction ignores conversions, so the const view is built explicitly here to let
// compare_images deduce one T from both arguments.
template <typename T>
ImageView<const std::remove_const_t<T>> const_view(ImageView<T> v) {
    return {v.width, v.height, v.data};
}
template <typename T>
ImageView<const T> const_view(const Pixels<T>& p) {
    return p.view();
}

template <typename T>
::testing::AssertionResult compare_images(ImageView<const T> actual, ImageView<const T> expected) {
    // Must come first: the loops take their bounds from actual but index expected too.
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << " vs "
                                             << expected.width << "x" << expected.height;
    }
    for (std::int32_t y = 0; y < actual.height; ++y) {
        for (std::int32_t x = 0; x < actual.width; ++x) {
            if (!same_value(actual.at(x, y), expected.at(x, y))) {
                return ::testing::AssertionFailure()
                       << "difference at (" << x << "," << y << "): " << show(actual.at(x, y)) << " "
                       << show(expected.at(x, y));
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Either argument may be an ImageView or a Pixels fixture.
template <typename A, typename B>
::testing::AssertionResult images_equal(const A& actual, const B& expected) {
    return compare_images(const_view(actual), const_view(expected));
}

template <typename A, typename V>
::testing::AssertionResult image_is_uniform(const A& image, V value) {
    const auto actual = const_view(image);
    // Converts to the pixel type so same_value sees one type and a plain 0 works for any depth; a
    // value outside that type's range changes before the comparison.
    const auto expected =
        static_cast<std::remove_const_t<std::remove_pointer_t<decltype(actual.data)>>>(value);
    for (std::int32_t y = 0; y < actual.height; ++y) {
        for (std::int32_t x = 0; x < actual.width; ++x) {
            if (!same_value(actual.at(x, y), expected)) {
                return ::testing::AssertionFailure()
                       << "difference at (" << x << "," << y << "): " << show(actual.at(x, y)) << " "
                       << show(expected);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace dravix::testing
