#include "engine_target.h"

#include <utility>

namespace dravix::bench {

namespace {

template <typename T>
ImageBytes bytes_of(ImageView<T> image) {
    return {image.data, image.pixel_count() * sizeof(T)};
}

// The served images in the raw interface's slot order (raw_method_order), as ComRawTarget lists them.
template <std::size_t... K>
ServedImages served_in_raw_order(const FlowEngine& e, std::index_sequence<K...>) {
    return {bytes_of(e.view<raw_method_order[K]>())...};
}

} // namespace

bool EngineTarget::configure(FrameSize size,
                             const ModeCase& mode,
                             const TemporalCase& temporal,
                             const TuningValues& tuning,
                             const FastOptions& options) {
    size_ = size;
    core_of(engine_).set_fast_options(options);
    // What the component configures at create_dravix.
    return engine_.configure(size.columns, size.lines, mode.mode, temporal.filter, tuning);
}

bool EngineTarget::process(const std::uint8_t* frame) {
    // Rows of whole 32-bit words, as the component hands frames over.
    const std::int64_t stride = (std::int64_t{size_.columns} + 3) / 4 * 4;
    return engine_.process_frame(describe_frame(size_.columns, size_.lines, stride, frame));
}

ServedImages EngineTarget::served_images() {
    return served_in_raw_order(engine_, std::make_index_sequence<served_image_count>{});
}

} // namespace dravix::bench
