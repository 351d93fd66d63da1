// expected_display BITMAP FLOW.pgm HORZ.pgm: the two pictures seqrun should show for BITMAP, computed
// without COM and without seqrun: the engine is configured as the component configures it for seqrun's
// settings, runs the same frame twice, and its flow magnitude and horizontal derivative go through the
// driver's conversion over the bitmap's own columns. Written as binary PGM files for the end-to-end test.
#include "borrowed_view.h"
#include "display_image.h"
#include "frame_padding.h"
#include "normalise.h"

#include <dravix/flow_engine.h>
#include <dravix/frame.h>
#include <dravix/media/bitmap_reader.h>
#include <dravix/media/gray_image.h>

#include <cstdio>

namespace {

using namespace dravix::driver;
using namespace dravix::media;

bool write_pgm(const char* path, const DisplayImage& image) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fprintf(file, "P5\n%d %d\n255\n", image.width(), image.height()) > 0;
    for (std::int32_t y = 0; ok && y < image.height(); ++y) {
        ok = std::fwrite(image.row(y), 1, static_cast<std::size_t>(image.width()), file) ==
             static_cast<std::size_t>(image.width());
    }
    return std::fclose(file) == 0 && ok;
}

int fail(const char* what) {
    std::fprintf(stderr, "expected_display: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return fail("usage: expected_display BITMAP FLOW.pgm HORZ.pgm");
    }
    GrayImage frame;
    BitmapStatus status = BitmapStatus::ok;
    if (!read_bitmap_file(argv[1], frame, &status)) {
        return fail(describe(status));
    }
    const std::int32_t bitmap_columns = frame.width();
    if (!pad_to_whole_words(frame)) {
        return fail("cannot pad the frame");
    }

    // seqrun's settings, as the component hands them to the engine.
    dravix::Settings settings;
    settings.minvalidgrad = 3.0f;
    settings.minvalidtimederiv = 1.0f;
    settings.minvalidflowmag = 0.01f;
    dravix::FlowEngine engine;
    if (!engine.configure(frame.width(),
                          frame.height(),
                          dravix::ComputationMode::all,
                          dravix::TemporalFilter::recursive,
                          settings)) {
        return fail("cannot configure the engine");
    }
    // The padded rows are whole words, so the stride is the padded width.
    const dravix::FrameDescriptor descriptor =
        dravix::describe_frame(frame.width(), frame.height(), frame.width(), frame.data());
    if (!engine.process_frame(descriptor) || !engine.process_frame(descriptor)) {
        return fail("the engine refused the frame");
    }

    const dravix::ImageView<const float> flow =
        static_cast<const dravix::FlowEngine&>(engine).flowmagnitude();
    const dravix::ImageView<const std::int16_t> horz =
        static_cast<const dravix::FlowEngine&>(engine).horzderiv();
    const Region shown{0, 0, bitmap_columns, frame.height()};
    DisplayImage flow_display;
    DisplayImage horz_display;
    if (!flow_display.allocate(bitmap_columns, frame.height()) ||
        !horz_display.allocate(bitmap_columns, frame.height()) ||
        !convert_to_display(FloatView(flow.width, flow.height, flow.data), shown, flow_display) ||
        !convert_to_display(ShortView(horz.width, horz.height, horz.data), shown, horz_display)) {
        return fail("cannot convert the results");
    }
    if (!write_pgm(argv[2], flow_display) || !write_pgm(argv[3], horz_display)) {
        return fail("cannot write the pictures");
    }
    return 0;
}
