// --images: for every frame its colour-coded flow, its flow magnitude and its validity mask as PNG,
// and once the legend of the colours.
#include "frame_output.h"

#include <dravix/media/flow_colour.h>
#include <dravix/media/png_writer.h>

namespace dravix::flow {
namespace {

// The legend's side in pixels.
constexpr std::int32_t legend_size = 256;

class PictureFolder final : public FrameOutput {
  public:
    explicit PictureFolder(const std::string& folder) : folder_(folder) {
        made_ = prepare_output_folder("--images", folder_);
        try {
            const media::RgbImage legend = media::colour_wheel_legend(legend_size);
            media::write_png(folder_ / "colour-wheel.png",
                             legend.width,
                             legend.height,
                             3,
                             legend.pixels.data(),
                             legend.width * 3);
        } catch (...) {
            discard_output_folder(made_);
            throw;
        }
    }

    void write(FrameResult& frame) override {
        const FlowImages& images = frame.images;
        const std::int32_t w = images.width;
        const std::int32_t h = images.height;
        media::write_png(frame_file(folder_, "flow", frame.index, "png"),
                         w,
                         h,
                         3,
                         frame.pictures->colour().data(),
                         std::ptrdiff_t{w} * 3);
        media::write_scaled_gray_png(frame_file(folder_, "magnitude", frame.index, "png"),
                                     w,
                                     h,
                                     images.flowmagnitude,
                                     frame.pictures->scale());
        // The mask holds 0 and 255 already: a gray picture as it is.
        media::write_png(frame_file(folder_, "valid", frame.index, "png"), w, h, 1, images.validdatamask, w);
    }

    ImageNeeds needs() const override { return {true, true, true}; }

    void discard() override {
        std::error_code ignored;
        std::filesystem::remove(folder_ / "colour-wheel.png", ignored);
        discard_output_folder(made_);
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::path made_;
};

} // namespace

std::unique_ptr<FrameOutput> open_picture_folder(const std::string& folder) {
    return std::make_unique<PictureFolder>(folder);
}

} // namespace dravix::flow
