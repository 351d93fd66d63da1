#include "normalise.h"

#include <cmath>

namespace dravix::driver {

namespace {

bool is_finite(float value) {
    return std::isfinite(value);
}
bool is_finite(std::int16_t) {
    return true;
}

bool region_fits(std::int32_t width, std::int32_t height, const Region& region) {
    // Ends are formed in 64 bits: any two 32-bit values may come in, a view's size included.
    return region.width > 0 && region.height > 0 && region.left >= 0 && region.top >= 0 &&
           std::int64_t{region.left} + region.width <= width &&
           std::int64_t{region.top} + region.height <= height;
}

// Maps an offset from the minimum, already scaled to 0..255, to a byte: nearest, halves up, clamped
// because the scaled maximum may land an ulp above 255.
std::uint8_t to_display_byte(double scaled) {
    const double rounded = std::floor(scaled + 0.5);
    if (rounded <= 0.0) {
        return 0;
    }
    if (rounded >= 255.0) {
        return 255;
    }
    return static_cast<std::uint8_t>(rounded);
}

template <typename T>
bool convert(const BorrowedView<T>& source, const Region& region, DisplayImage& target) {
    if (source.data() == nullptr || !region_fits(source.width(), source.height(), region) || target.empty() ||
        target.width() != region.width || target.height() != region.height) {
        return false;
    }

    bool any_finite = false;
    double low = 0.0;
    double high = 0.0;
    for (std::int32_t y = 0; y < region.height; ++y) {
        const T* in = source.row(region.top + y) + region.left;
        for (std::int32_t x = 0; x < region.width; ++x) {
            if (!is_finite(in[x])) {
                continue;
            }
            const double value = static_cast<double>(in[x]);
            if (!any_finite) {
                low = high = value;
                any_finite = true;
            } else if (value < low) {
                low = value;
            } else if (value > high) {
                high = value;
            }
        }
    }

    // In double, high - low is exact for every pair of int16 values and cannot overflow for floats.
    const double scale = (any_finite && high > low) ? 255.0 / (high - low) : 0.0;
    for (std::int32_t y = 0; y < region.height; ++y) {
        const T* in = source.row(region.top + y) + region.left;
        std::uint8_t* out = target.row(y);
        for (std::int32_t x = 0; x < region.width; ++x) {
            out[x] = (scale != 0.0 && is_finite(in[x]))
                         ? to_display_byte((static_cast<double>(in[x]) - low) * scale)
                         : std::uint8_t{0};
        }
    }
    return true;
}

} // namespace

bool convert_to_display(const FloatView& source, const Region& region, DisplayImage& target) {
    return convert(source, region, target);
}

bool convert_to_display(const ShortView& source, const Region& region, DisplayImage& target) {
    return convert(source, region, target);
}

} // namespace dravix::driver
