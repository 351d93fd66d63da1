/*
 * Bridges a C++ optical flow engine to JavaScript, handing results over as numbers, strings or
 * typed arrays. The constructor checks the options, sets the engine up and records where its
 * images lie. A script then writes a frame through frame_buffer, calls process, and reads images,
 * digests, statistics or colours. Image, frame and colour views alias module memory, so they show
 * later changes until the script copies them; the colour wheel is returned as a copy.
 */
#include "wasm_engine.h"

#include "image_digest.h"

#include <dravix/frame.h>
#include <dravix/media/flow_colour.h>

#include <emscripten/val.h>

#include <cmath>
#include <utility>

namespace dravix::wasm {

namespace {

using emscripten::typed_memory_view;
using emscripten::val;

// Expands at compile time to one assignment per served image, because view takes the image as a
// template argument. Rows that are not served keep the null pointer, which image_view and
// image_digest test for.
template <std::size_t... K>
std::array<const void*, image_count> served_data(const FlowEngine& engine, std::index_sequence<K...>) {
    std::array<const void*, image_count> data{};
    ((data[index_of(served_images[K])] = engine.view<served_images[K]>().data), ...);
    return data;
}

template <typename T, std::size_t N>
val numbers(const std::array<T, N>& values) {
    val array = val::array();
    for (const T value : values) {
        array.call<void>("push", static_cast<double>(value));
    }
    return array;
}

} // namespace

std::array<double, setting_count> setting_values(const val& settings) {
    std::array<double, setting_count> values{};
    for (std::size_t i = 0; i < setting_count; ++i) {
        // The JavaScript layer passes numbers only; anything else reads as NaN, which every rule refuses.
        const val value = settings[i];
        values[i] = value.isNumber() ? value.as<double>() : std::nan("");
    }
    return values;
}

WasmEngine::WasmEngine(std::int32_t columns,
                       std::int32_t lines,
                       const std::string& mode,
                       const std::string& temporal,
                       const val& settings)
    : columns_(columns), lines_(lines) {
    // The && chain stops at the first failure: a refused size means the settings are not read, and
    // refused options mean the engine is not configured.
    const bool checked = checked_size(columns, lines).empty() &&
                         checked_options(mode, temporal, setting_values(settings), options_).empty();
    configured_ = checked && configure_engine(engine_, columns, lines, options_);
    if (configured_) {
        // These addresses are taken once and reused by image_view and image_digest, so the
        // engine's images must stay in place afterwards.
        image_data_ = served_data(engine_, std::make_index_sequence<served_image_count>{});
        // One byte per pixel without row padding. An unconfigured engine keeps an empty frame_, so
        // frame_buffer then gives a zero-length view.
        frame_.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines));
    }
}

double WasmEngine::setting(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= setting_count) {
        return std::nan("");
    }
    return static_cast<double>(options_.settings.*settings_table[static_cast<std::size_t>(index)].member);
}

val WasmEngine::frame_buffer() {
    return val(typed_memory_view(frame_.size(), frame_.data()));
}

bool WasmEngine::process() {
    return configured_ && engine_.process_frame(describe_frame(columns_, lines_, columns_, frame_.data()));
}

val WasmEngine::image_view(std::int32_t index) const {
    const std::size_t count = frame_.size();
    const auto at = static_cast<std::size_t>(index);
    // A negative index turns into a huge unsigned value in the cast, so the signed original is
    // tested as well.
    if (index < 0 || at >= image_count || image_data_[at] == nullptr) {
        return val::null();
    }
    const void* data = image_data_[at];
    switch (image_table[at].element) {
    case ElementType::u8:
        // The view's length counts elements, not bytes, so the same pixel count fits each element
        // type.
        return val(typed_memory_view(count, static_cast<const std::uint8_t*>(data)));
    case ElementType::s16:
        return val(typed_memory_view(count, static_cast<const std::int16_t*>(data)));
    case ElementType::f32:
        break;
    }
    return val(typed_memory_view(count, static_cast<const float*>(data)));
}

std::string WasmEngine::image_digest(std::int32_t index) const {
    const auto at = static_cast<std::size_t>(index);
    if (index < 0 || at >= image_count || image_data_[at] == nullptr) {
        return {};
    }
    // The digest takes a length in bytes, hence the element size factor. The namespace qualifier
    // is needed because the plain name would find this member function first.
    return wasm::image_digest(image_data_[at], frame_.size() * element_size(image_table[at].element));
}

val WasmEngine::flow_mean() {
    std::array<double, 2> m{};
    engine_.flow_mean(engine_.horzflow(), engine_.vertflow(), m[0], m[1]);
    return numbers(m);
}

val WasmEngine::flow_variance() {
    std::array<double, 2> m{};
    engine_.flow_variance(engine_.horzflow(), engine_.vertflow(), m[0], m[1]);
    return numbers(m);
}

val WasmEngine::spatial_mean() {
    std::array<double, 2> m{};
    engine_.spatial_mean(engine_.flowmagnitude(), m[0], m[1]);
    return numbers(m);
}

val WasmEngine::spatial_variance() {
    std::array<double, 2> m{};
    engine_.spatial_variance(engine_.flowmagnitude(), m[0], m[1]);
    return numbers(m);
}

val WasmEngine::energy_statistics() {
    std::array<double, 6> s{};
    engine_.energy_statistics(s);
    return numbers(s);
}

val WasmEngine::fit_affine() {
    std::array<float, 6> p{};
    const bool fitted = engine_.fit_affine_model(p);
    val array = numbers(p);
    // The flag follows the six coefficients at index 6. The coefficients are passed on even when
    // the fit fails, so the script must look at the flag.
    array.call<void>("push", fitted ? 1 : 0);
    return array;
}

double WasmEngine::flow_scale(double quantile) const {
    // Written as a negated range test so that a NaN quantile, which fails both comparisons, also
    // gives 1.
    if (!configured_ || !(quantile > 0.0 && quantile <= 1.0)) {
        return 1.0;
    }
    return media::robust_max_radius(engine_.horzflow().data,
                                    engine_.vertflow().data,
                                    engine_.validdatamask().data,
                                    columns_,
                                    lines_,
                                    static_cast<float>(quantile));
}

val WasmEngine::flow_colours(double max_radius) {
    // The radius is tested after narrowing, since a tiny positive double such as 1e-60 becomes 0
    // as a float.
    const auto radius = static_cast<float>(max_radius);
    const std::size_t count = frame_.size();
    // Resets the whole picture to opaque white, which is what the script gets when the coding
    // below is skipped.
    rgba_.assign(count * 4, 255);
    // The coding's own checks, made here: the JavaScript layer passes only positive finite radii.
    if (configured_ && radius > 0.0f && std::isfinite(radius)) {
        rgb_.resize(count * 3);
        media::colour_code_flow(engine_.horzflow().data,
                                engine_.vertflow().data,
                                engine_.validdatamask().data,
                                columns_,
                                lines_,
                                radius,
                                rgb_.data());
        // Spreads three bytes per pixel to four, leaving alpha at 255: pixel 2 moves from bytes 6
        // to 8 into bytes 8 to 10, and byte 11 stays opaque.
        for (std::size_t i = 0; i < count; ++i) {
            rgba_[4 * i] = rgb_[3 * i];
            rgba_[4 * i + 1] = rgb_[3 * i + 1];
            rgba_[4 * i + 2] = rgb_[3 * i + 2];
        }
    }
    return val(typed_memory_view(rgba_.size(), rgba_.data()));
}

val colour_wheel(std::int32_t size) {
    // Clamps the size to 32 to 4096, so 10 gives 32 and 5000 gives 4096; the script should take
    // the dimensions from the result's length.
    const media::RgbImage legend = media::colour_wheel_legend(size < 32 ? 32 : size > 4096 ? 4096 : size);
    const std::size_t count = legend.pixels.size() / 3;
    std::vector<std::uint8_t> rgba(count * 4, 255);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            rgba[4 * i + c] = legend.pixels[3 * i + c];
        }
    }
    // The slice copies the bytes into a JavaScript-owned array before the local vector is freed on
    // return; a bare view would point at released memory.
    return val(typed_memory_view(rgba.size(), rgba.data())).call<val>("slice");
}

} // namespace dravix::wasm
