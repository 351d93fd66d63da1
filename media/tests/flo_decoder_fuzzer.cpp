// libFuzzer target for the .flo reader: any bytes must give a clean refusal or a field whose size
// matches its header and the caps, with no read outside the input and no undefined behaviour.
#include "dravix/media/error.h"
#include "flo_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravix::media;
    FlowField flow;
    try {
        flow = detail::decode_flo(data, size, "fuzz input");
    } catch (const Error&) {
        return 0;
    }
    const std::int64_t pixels = std::int64_t{flow.width} * flow.height;
    if (flow.width <= 0 || flow.height <= 0 || pixels > max_frame_pixels ||
        flow.u.size() != static_cast<std::size_t>(pixels) || flow.v.size() != flow.u.size() ||
        size != detail::flo_header_bytes + 8 * static_cast<std::size_t>(pixels)) {
        std::abort();
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i < flow.u.size(); ++i) {
        sum += flow.u[i] + flow.v[i];
    }
    volatile float sink = sum;
    (void)sink;
    return 0;
}
