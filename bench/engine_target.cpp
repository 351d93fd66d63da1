#include "engine_target.h"

namespace dravix::bench {

namespace {

template <typename T>
ImageBytes bytes_of(ImageView<T> image) {
    return {image.data, image.pixel_count() * sizeof(T)};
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
    FlowEngine& e = engine_;
    return {bytes_of(e.flowmagnitude()),
            bytes_of(e.horzflow()),
            bytes_of(e.vertflow()),
            bytes_of(e.spacesmooth()),
            bytes_of(e.timesmooth()),
            bytes_of(e.horzderiv()),
            bytes_of(e.vertderiv()),
            bytes_of(e.timederiv()),
            bytes_of(e.horztimederiv()),
            bytes_of(e.verttimederiv()),
            bytes_of(e.horzvertderiv()),
            bytes_of(e.squaredhorzderiv()),
            bytes_of(e.squaredvertderiv()),
            bytes_of(e.squaredtimederiv()),
            bytes_of(e.squaredgradient()),
            bytes_of(e.validdatamask())};
}

} // namespace dravix::bench
