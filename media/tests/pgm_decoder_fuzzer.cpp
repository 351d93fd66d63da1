// libFuzzer target for the PGM reader: any bytes must give a clean refusal (an Error, the frame left
// as it was) or a picture within the caps, with no read outside the input (AddressSanitizer) and no
// undefined behaviour (UBSan).
#include "dravix/media/error.h"
#include "pgm_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravix::media;
    GrayFrame frame;
    frame.width = -7;
    try {
        detail::decode_pgm(data, size, "fuzz input", frame);
    } catch (const Error&) {
        if (frame.width != -7 || !frame.pixels.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::int64_t pixels = std::int64_t{frame.width} * frame.height;
    if (frame.width <= 0 || frame.height <= 0 || pixels > max_frame_pixels ||
        frame.pixels.size() != static_cast<std::size_t>(pixels)) {
        std::abort();
    }
    // Touch every pixel, so that the sanitizers see the whole picture.
    unsigned sum = 0;
    for (std::uint8_t p : frame.pixels) {
        sum += p;
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
