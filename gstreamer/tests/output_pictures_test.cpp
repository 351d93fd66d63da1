// The pictures drawn into GStreamer's frames at widths whose rows are padded (RGB and GRAY8 rows are
// whole 32-bit words): the colour-coded flow row by row equal, byte for byte, to the media library's
// coding of the whole field, and the mask equal to the engine's; the bytes past each row untouched.
#include "engine_settings.h"
#include "output_pictures.h"

#include <dravix/flow_engine.h>
#include <dravix/media/flow_colour.h>

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using dravix::gst::Show;

constexpr std::uint8_t untouched = 0x5A;

// An engine that has seen a few frames of a moving texture of width x height.
void run_frames(dravix::FlowEngine& engine, std::int32_t width, std::int32_t height) {
    ASSERT_TRUE(dravix::gst::configure_engine(engine,
                                              width,
                                              height,
                                              dravix::ComputationMode::all,
                                              dravix::TemporalFilter::recursive,
                                              dravix::Settings{}));
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int k = 0; k < 4; ++k) {
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                const double u = x - 0.7 * k;
                const double v = y + 0.3 * k;
                frame[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(
                    128 + 50 * std::sin(0.3 * u + 0.2 * v) + 40 * std::sin(0.25 * v - 0.1 * u));
            }
        }
        ASSERT_TRUE(engine.process_frame(dravix::describe_frame(width, height, width, frame.data())));
    }
    // Colours to compare, not a field of black.
    const auto mask = engine.validdatamask();
    std::size_t valid = 0;
    for (std::size_t i = 0; i < mask.pixel_count(); ++i) {
        valid += mask.data[i] != 0 ? 1 : 0;
    }
    ASSERT_GT(valid, mask.pixel_count() / 10);
}

// A mapped output frame of GStreamer's layout, every byte set to `untouched` first.
struct OutputFrame {
    GstVideoInfo info;
    GstBuffer* buffer = nullptr;
    GstVideoFrame frame;

    OutputFrame(GstVideoFormat format, std::int32_t width, std::int32_t height) {
        gst_video_info_set_format(&info, format, static_cast<guint>(width), static_cast<guint>(height));
        buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        gst_buffer_memset(buffer, 0, untouched, GST_VIDEO_INFO_SIZE(&info));
        gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE);
    }
    ~OutputFrame() {
        gst_video_frame_unmap(&frame);
        gst_buffer_unref(buffer);
    }
    const std::uint8_t* row(std::int32_t y) const {
        return static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
               static_cast<std::ptrdiff_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    }
    std::int32_t stride() const { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0); }
};

// Compares `width * channels` bytes of each row with `expected` (rows contiguous), and checks that
// the bytes past them are untouched; reports the first difference.
void expect_rows(const OutputFrame& out,
                 const std::uint8_t* expected,
                 std::int32_t width,
                 std::int32_t height,
                 int channels) {
    const std::int32_t row_bytes = width * channels;
    ASSERT_GT(out.stride(), row_bytes) << "the case needs padded rows";
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t i = 0; i < out.stride(); ++i) {
            const int got = out.row(y)[i];
            const int want =
                i < row_bytes ? expected[static_cast<std::size_t>(y * row_bytes + i)] : untouched;
            ASSERT_EQ(got, want) << "difference at byte " << i << " of row " << y;
        }
    }
}

class PaddedRows : public testing::TestWithParam<std::int32_t> {};

TEST_P(PaddedRows, FlowRowByRowEqualsTheWholeFieldCoded) {
    const std::int32_t width = GetParam();
    const std::int32_t height = 23;
    dravix::FlowEngine engine;
    run_frames(engine, width, height);
    for (const float max_flow : {0.0f, 0.75f}) {
        SCOPED_TRACE(max_flow);
        const float scale = dravix::gst::picture_scale(engine, max_flow);
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(width * height * 3));
        dravix::media::colour_code_flow(engine.horzflow().data,
                                        engine.vertflow().data,
                                        engine.validdatamask().data,
                                        width,
                                        height,
                                        scale,
                                        expected.data());
        OutputFrame out(GST_VIDEO_FORMAT_RGB, width, height);
        dravix::gst::draw_picture(engine, Show::flow, max_flow, out.frame);
        expect_rows(out, expected.data(), width, height, 3);
    }
}

TEST_P(PaddedRows, MaskIsTheEngineMask) {
    const std::int32_t width = GetParam();
    const std::int32_t height = 23;
    dravix::FlowEngine engine;
    run_frames(engine, width, height);
    OutputFrame out(GST_VIDEO_FORMAT_GRAY8, width, height);
    dravix::gst::draw_picture(engine, Show::mask, 0.0f, out.frame);
    expect_rows(out, engine.validdatamask().data, width, height, 1);
}

// Widths whose RGB and GRAY8 rows both carry padding.
INSTANTIATE_TEST_SUITE_P(Widths, PaddedRows, testing::Values(33, 90, 101));

} // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
