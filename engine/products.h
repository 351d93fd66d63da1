// The steps after intake: squared time derivative, squares and cross products, squared gradient,
// validation, flow magnitude and flow components. Free functions on images, so that each step can be
// run on images a caller writes itself (any derivative values, not only those smoothing allows); the
// engine's pipeline calls the same functions. All 16-bit results saturate.
#pragma once

#include "image.h"

#include <cstdint>

namespace dravix {

// The integer thresholds of validation, derived from the three float settings.
struct ValidationThresholds {
    std::int32_t timederiv = 0;     // tt: squaredtimederiv must reach it
    std::int32_t gradient = 0;      // tg: squaredgradient must reach it
    std::int32_t flowmag_scale = 0; // s: squaredtimederiv x s must reach squaredgradient
};

// tt = trunc(minvalidtimederiv^2), tg = trunc(minvalidgrad^2), s = trunc(1 / minvalidflowmag^2), each
// formed in double precision and clamped before conversion: a square above 32767 (or NaN) gives 32768,
// which no 16-bit value reaches; a scale above 32767 (or +inf) gives 32767; a NaN scale gives 0.
ValidationThresholds
derive_validation_thresholds(float minvalidtimederiv, float minvalidgrad, float minvalidflowmag);

// squaredtimederiv = It^2.
void compute_squaredtimederiv(ImageView<const std::int16_t> timederiv,
                              ImageView<std::int16_t> squaredtimederiv);

struct CrossProductImages {
    ImageView<std::int16_t> horzvertderiv;    // Ix Iy
    ImageView<std::int16_t> horztimederiv;    // It Ix
    ImageView<std::int16_t> verttimederiv;    // It Iy
    ImageView<std::int16_t> squaredhorzderiv; // Ix^2
    ImageView<std::int16_t> squaredvertderiv; // Iy^2
};
void compute_cross_products(ImageView<const std::int16_t> horzderiv,
                            ImageView<const std::int16_t> vertderiv,
                            ImageView<const std::int16_t> timederiv,
                            const CrossProductImages& products);

// squaredgradient = Ix^2 + Iy^2.
void compute_squaredgradient(ImageView<const std::int16_t> squaredhorzderiv,
                             ImageView<const std::int16_t> squaredvertderiv,
                             ImageView<std::int16_t> squaredgradient);

struct ValidationImages {
    ImageView<std::int16_t> scaledsquaredtimederiv; // It^2 s
    ImageView<std::int16_t> flowmagmargin;          // It^2 s - (Ix^2 + Iy^2)
    ImageView<std::uint8_t> timederivmask;          // 255 where It^2 >= tt
    ImageView<std::uint8_t> gradmask;               // 255 where Ix^2 + Iy^2 >= tg
    ImageView<std::uint8_t> validdatamask;          // 255 where all three conditions hold
};
void validate_flow(ImageView<const std::int16_t> squaredtimederiv,
                   ImageView<const std::int16_t> squaredgradient,
                   const ValidationThresholds& thresholds,
                   const ValidationImages& images);

// |It| / sqrt(squaredgradient) at valid pixels, in double precision, stored as float; 0.0 elsewhere and
// at valid pixels without a positive squared gradient.
void compute_flowmagnitude(ImageView<const std::uint8_t> validdatamask,
                           ImageView<const std::int16_t> timederiv,
                           ImageView<const std::int16_t> squaredgradient,
                           ImageView<float> flowmagnitude);

// horzflow = -(It Ix / squaredgradient), vertflow = -(It Iy / squaredgradient) at valid pixels, in double
// precision, stored as float (a zero numerator gives -0.0); +0.0 elsewhere and at valid pixels without a
// positive squared gradient.
void compute_flow_components(ImageView<const std::uint8_t> validdatamask,
                             ImageView<const std::int16_t> horztimederiv,
                             ImageView<const std::int16_t> verttimederiv,
                             ImageView<const std::int16_t> squaredgradient,
                             ImageView<float> horzflow,
                             ImageView<float> vertflow);

} // namespace dravix
