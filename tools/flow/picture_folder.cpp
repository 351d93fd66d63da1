// --images: for every frame its colour-coded flow, its flow magnitude and its validity mask as PNG or
// BMP (with --flow dense its confidence instead of the mask, and nothing for the first frame, which
// has no flow), and once the legend of the colours.
#include "build_features.h"
#include "frame_output.h"

#include <dravix/media/bmp_writer.h>
#include <dravix/media/flow_colour.h>
#ifdef DRAVIX_FLOW_FFMPEG
#include <dravix/media/png_writer.h>
#endif

namespace dravix::flow {
namespace {

// The legend's side in pixels.
constexpr std::int32_t legend_size = 256;

// The writers of one format.
struct PictureWriters {
    // Without the dot, which frame_file and legend_path add.
    const char* extension;
    // After the path: width, height, channels, pixels and the bytes from one row to the next.
    void (*picture)(
        const std::filesystem::path&, std::int32_t, std::int32_t, int, const std::uint8_t*, std::ptrdiff_t);
    void (*scaled)(const std::filesystem::path&, std::int32_t, std::int32_t, const float*, float);
};

PictureWriters writers_of(ImageFormat format) {
#ifdef DRAVIX_FLOW_FFMPEG
    if (format == ImageFormat::png) {
        return {"png", media::write_png, media::write_scaled_gray_png};
    }
#endif
    // Keeps the compiler quiet about an unread parameter when the PNG branch is not built.
    static_cast<void>(format);
    return {"bmp", media::write_bmp, media::write_scaled_gray_bmp};
}

class PictureFolder final : public FrameOutput {
  public:
    PictureFolder(const std::string& folder, ImageFormat format, FlowChoice flow)
        : folder_(folder), writers_(writers_of(format)), dense_(flow == FlowChoice::dense) {
        made_ = prepare_output_folder("--images", folder_);
        try {
            const media::RgbImage legend = media::colour_wheel_legend(legend_size);
            writers_.picture(
                legend_path(), legend.width, legend.height, 3, legend.pixels.data(), legend.width * 3);
        } catch (...) {
            discard_output_folder(made_);
            throw;
        }
    }

    void write(FrameResult& frame) override {
        const FlowImages& images = frame.images;
        if (!images.has_flow) {
            return;
        }
        const std::int32_t w = images.width;
        const std::int32_t h = images.height;
        const char* extension = writers_.extension;
        writers_.picture(frame_file(folder_, "flow", frame.index, extension),
                         w,
                         h,
                         3,
                         frame.pictures->colour().data(),
                         std::ptrdiff_t{w} * 3);
        writers_.scaled(frame_file(folder_, "magnitude", frame.index, extension),
                        w,
                        h,
                        images.get<ImageId::flowmagnitude>(),
                        frame.pictures->scale());
        if (dense_) {
            // The confidence runs from 0 to 1: black to white.
            writers_.scaled(
                frame_file(folder_, "confidence", frame.index, extension), w, h, images.confidence, 1.0f);
            return;
        }
        // The mask holds 0 and 255 already: a gray picture as it is.
        writers_.picture(frame_file(folder_, "valid", frame.index, extension),
                         w,
                         h,
                         1,
                         images.get<ImageId::validdatamask>(),
                         w);
    }

    ImageNeeds needs() const override {
        ImageNeeds needs{
            ImageId::horzflow, ImageId::vertflow, ImageId::validdatamask, ImageId::flowmagnitude};
        return dense_ ? needs.add_confidence() : needs;
    }

    void discard() override {
        std::error_code ignored;
        // The legend goes first, because discard_output_folder removes nothing once it meets a
        // file. Pictures of frames already written therefore keep the folder. A legend that is
        // gone already is no error.
        std::filesystem::remove(legend_path(), ignored);
        // made_ is empty when the folder was there before the run, and then nothing more is
        // removed.
        discard_output_folder(made_);
    }

  private:
    std::filesystem::path legend_path() const {
        return folder_ / (std::string("colour-wheel.") + writers_.extension);
    }

    std::filesystem::path folder_;
    PictureWriters writers_;
    bool dense_;
    std::filesystem::path made_;
};

} // namespace

std::unique_ptr<FrameOutput>
open_picture_folder(const std::string& folder, ImageFormat format, FlowChoice flow) {
    return std::make_unique<PictureFolder>(folder, format, flow);
}

} // namespace dravix::flow
