// --flo: the flow of every frame as a Middlebury .flo file, exactly the engine's components (or with
// --flow dense the dense flow from the frame taken before, at the pixels of that frame).
#include "frame_output.h"

#include <dravix/media/flo_file.h>

namespace dravix::flow {
namespace {

class FloFolder final : public FrameOutput {
  public:
    explicit FloFolder(const std::string& folder) : folder_(folder) {
        made_ = prepare_output_folder("--flo", folder_);
    }

    void write(FrameResult& frame) override {
        const FlowImages& images = frame.images;
        if (!images.has_flow) {
            return;
        }
        media::write_flo(frame_file(folder_, "flow", frame.index, "flo"),
                         images.width,
                         images.height,
                         images.get<ImageId::horzflow>(),
                         images.get<ImageId::vertflow>());
    }

    ImageNeeds needs() const override { return {ImageId::horzflow, ImageId::vertflow}; }

    void discard() override { discard_output_folder(made_); }

  private:
    std::filesystem::path folder_;
    // Empty when the folder was already there, so discard() removes only what this output made.
    std::filesystem::path made_;
};

} // namespace

std::unique_ptr<FrameOutput> open_flo_folder(const std::string& folder) {
    return std::make_unique<FloFolder>(folder);
}

} // namespace dravix::flow
