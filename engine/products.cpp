/*
 * Turns the derivative images into squares and products, then into a validity mask and
 * floating-point flow. The integer steps hand whole images to the imaging routines, while the two
 * flow steps loop over the pixels themselves. Validation compares squared quantities with integer
 * thresholds derived beforehand, so it needs no root or division per pixel. Its mask then decides
 * where the flow steps divide and where they store zero.
 */
#include "products.h"

#include "imaging/imaging.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace dravix {

namespace {

// A threshold of 32768 lets no 16-bit value through; the largest scale saturates every nonzero product.
constexpr std::int32_t threshold_above_range = 32768;
constexpr std::int32_t largest_scale = 32767;

// trunc(square), clamped first so that NaN and values past 32767 never reach a float-to-int conversion.
std::int32_t threshold_of_square(double square) {
    // Written as a negation because a comparison with NaN is false, which sends NaN into this
    // branch. A setting of 181 squares to 32761 and passes; 182 gives 33124 and becomes 32768.
    if (!(square <= 32767.0)) {
        return threshold_above_range;
    }
    return static_cast<std::int32_t>(square);
}

std::int32_t scale_of(double scale) {
    if (std::isnan(scale)) {
        return 0;
    }
    if (scale > 32767.0) {
        return largest_scale;
    }
    // Truncation makes the scale 0 for a setting above 1: 2 gives 0.25, then 0.
    return static_cast<std::int32_t>(scale);
}

// Widening before the multiplication keeps the square exact, and a tiny nonzero setting does not
// underflow to 0.
double squared(float value) {
    return static_cast<double>(value) * static_cast<double>(value);
}

} // namespace

// Squaring drops the sign, so -5 acts like 5. Settings of 5, 4 and 0.25 give thresholds of 25 and
// 16 and a scale of 16.
ValidationThresholds
derive_validation_thresholds(float minvalidtimederiv, float minvalidgrad, float minvalidflowmag) {
    ValidationThresholds t;
    t.timederiv = threshold_of_square(squared(minvalidtimederiv));
    t.gradient = threshold_of_square(squared(minvalidgrad));
    // A zero setting gives 1 / 0 = +inf, the largest scale; an infinite one gives 0.
    t.flowmag_scale = scale_of(1.0 / squared(minvalidflowmag));
    return t;
}

void compute_squaredtimederiv(ImageView<const std::int16_t> timederiv,
                              ImageView<std::int16_t> squaredtimederiv) {
    imaging::square(timederiv, squaredtimederiv);
}

void compute_cross_products(ImageView<const std::int16_t> horzderiv,
                            ImageView<const std::int16_t> vertderiv,
                            ImageView<const std::int16_t> timederiv,
                            const CrossProductImages& products) {
    imaging::multiply(horzderiv, vertderiv, products.horzvertderiv);
    imaging::multiply(timederiv, horzderiv, products.horztimederiv);
    imaging::multiply(timederiv, vertderiv, products.verttimederiv);
    imaging::square(horzderiv, products.squaredhorzderiv);
    imaging::square(vertderiv, products.squaredvertderiv);
}

void compute_squaredgradient(ImageView<const std::int16_t> squaredhorzderiv,
                             ImageView<const std::int16_t> squaredvertderiv,
                             ImageView<std::int16_t> squaredgradient) {
    imaging::add(squaredhorzderiv, squaredvertderiv, squaredgradient);
}

void validate_flow(ImageView<const std::int16_t> squaredtimederiv,
                   ImageView<const std::int16_t> squaredgradient,
                   const ValidationThresholds& thresholds,
                   const ValidationImages& images) {
    // Saturation here cannot turn a pass into a failure, since squaredgradient is itself at most
    // 32767. With a scale of 16, a squared time derivative of 9 gives 144: a squared gradient of
    // 100 leaves a margin of 44 and passes, 150 leaves -6 and fails.
    imaging::multiply_by(squaredtimederiv, thresholds.flowmag_scale, images.scaledsquaredtimederiv);
    imaging::subtract(images.scaledsquaredtimederiv, squaredgradient, images.flowmagmargin);
    imaging::threshold(squaredtimederiv, thresholds.timederiv, images.timederivmask);
    imaging::threshold(squaredgradient, thresholds.gradient, images.gradmask);
    // validdatamask holds only the margin test at this point; the two in-place ANDs below narrow
    // it to all three conditions.
    imaging::threshold(images.flowmagmargin, 0, images.validdatamask);
    imaging::bitwise_and(images.timederivmask, images.validdatamask, images.validdatamask);
    imaging::bitwise_and(images.gradmask, images.validdatamask, images.validdatamask);
}

void compute_flowmagnitude(ImageView<const std::uint8_t> validdatamask,
                           ImageView<const std::int16_t> timederiv,
                           ImageView<const std::int16_t> squaredgradient,
                           ImageView<float> flowmagnitude) {
    const std::size_t count = flowmagnitude.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t gradient = squaredgradient.data[i];
        // The mask alone does not rule out a zero divisor: with a gradient threshold of 0, a pixel
        // with zero squared gradient can be valid.
        if (validdatamask.data[i] != 0 && gradient > 0) {
            // |It| in 32 bits: the magnitude of -32768 does not fit in 16.
            const std::int32_t magnitude = std::abs(std::int32_t{timederiv.data[i]});
            flowmagnitude.data[i] =
                static_cast<float>(static_cast<double>(magnitude) / std::sqrt(static_cast<double>(gradient)));
        } else {
            flowmagnitude.data[i] = 0.0f;
        }
    }
}

void compute_flow_components(ImageView<const std::uint8_t> validdatamask,
                             ImageView<const std::int16_t> horztimederiv,
                             ImageView<const std::int16_t> verttimederiv,
                             ImageView<const std::int16_t> squaredgradient,
                             ImageView<float> horzflow,
                             ImageView<float> vertflow) {
    const std::size_t count = horzflow.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t gradient = squaredgradient.data[i];
        if (validdatamask.data[i] != 0 && gradient > 0) {
            const double g = static_cast<double>(gradient);
            // The quotient is negated, not the integer numerator: an integer has no negative zero,
            // so the sign of a zero result would change. A product of 50 over a squared gradient
            // of 100 gives -0.5.
            horzflow.data[i] = static_cast<float>(-(static_cast<double>(horztimederiv.data[i]) / g));
            vertflow.data[i] = static_cast<float>(-(static_cast<double>(verttimederiv.data[i]) / g));
        } else {
            // Both outputs are written at invalid pixels too, so no flow from an earlier frame
            // survives where the mask is now clear.
            horzflow.data[i] = 0.0f;
            vertflow.data[i] = 0.0f;
        }
    }
}

} // namespace dravix
