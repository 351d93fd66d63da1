#include "engine_target.h"

namespace dravix::bench {

namespace {

template <typename T>
ImageBytes bytes_of(ImageView<T> image) {
    return {image.data, image.pixel_count() * sizeof(T)};
}

} // namespace

TuningValues default_tuning() {
    const FlowEngine defaults;
    return {defaults.minvalidtimederiv,
            defaults.minvalidgrad,
            defaults.minvalidflowmag,
            defaults.timesmoothdecay};
}

bool EngineTarget::configure(FrameSize size,
                             const ModeCase& mode,
                             const TemporalCase& temporal,
                             const TuningValues& tuning,
                             const FastOptions& options) {
    size_ = size;
    engine_.minvalidtimederiv = tuning.minvalidtimederiv;
    engine_.minvalidgrad = tuning.minvalidgrad;
    engine_.minvalidflowmag = tuning.minvalidflowmag;
    engine_.timesmoothdecay = tuning.timesmoothdecay;
    core_of(engine_).set_fast_options(options);
    // The arguments the component passes at create_dravix.
    return engine_.configure(
        size.columns, size.lines, BORDER_REPLICATE, BORDER_SIDE_ALL, 0, temporal.code, mode.flag);
}

bool EngineTarget::process(const std::uint8_t* frame) {
    return engine_.process_frame(describe_frame(size_.columns, size_.lines, frame));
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
