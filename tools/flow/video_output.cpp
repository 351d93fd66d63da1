// --video: the colour-coded flow of every frame, encoded through FFmpeg's libraries.
#include "frame_output.h"

#include <dravix/media/video_writer.h>

namespace dravix::flow {
namespace {

class VideoOutput final : public FrameOutput {
  public:
    VideoOutput(const std::string& path, std::int32_t width, std::int32_t height, double frame_rate)
        : writer_(path, width, height, frame_rate) {}

    void write(FrameResult& frame) override {
        writer_.write_rgb(frame.pictures.colour().data(), std::ptrdiff_t{frame.run.width()} * 3);
    }

    // Without finish() the writer removes its temporary file: a video cut short is not left behind.
    void finish() override { writer_.finish(); }

  private:
    media::VideoWriter writer_;
};

} // namespace

std::unique_ptr<FrameOutput>
open_video_output(const std::string& path, std::int32_t width, std::int32_t height, double frame_rate) {
    return std::make_unique<VideoOutput>(path, width, height, frame_rate);
}

} // namespace dravix::flow
