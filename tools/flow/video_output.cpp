// --video: the colour-coded flow of every frame, encoded through FFmpeg's libraries. The output
// threads colour the frames side by side; the encoder takes them one at a time, in order.
#include "frame_output.h"

#include <dravix/media/video_writer.h>

#include <condition_variable>
#include <mutex>

namespace dravix::flow {
namespace {

class VideoOutput final : public FrameOutput {
  public:
    VideoOutput(const std::string& path, std::int32_t width, std::int32_t height, double frame_rate)
        : writer_(path, width, height, frame_rate) {}

    void write(FrameResult& frame) override {
        const std::uint8_t* rgb = nullptr;
        try {
            rgb = frame.pictures->colour().data();
        } catch (...) {
            skip(frame.sequence);
            throw;
        }
        const Turn turn(*this, frame.sequence);
        writer_.write_rgb(rgb, std::ptrdiff_t{frame.images.width} * 3);
    }

    void skip(std::int64_t sequence) override { const Turn turn(*this, sequence); }

    // Without finish() the writer removes its temporary file: a video cut short is not left behind.
    void finish() override { writer_.finish(); }

    ImageNeeds needs() const override {
        return {ImageId::horzflow, ImageId::vertflow, ImageId::validdatamask};
    }

  private:
    // Frame `sequence`'s turn at the encoder: waits for the frames before it, lets the next one go
    // when it ends, whatever happened meanwhile.
    class Turn {
      public:
        Turn(VideoOutput& video, std::int64_t sequence) : video_(video), sequence_(sequence) {
            std::unique_lock<std::mutex> lock(video_.mutex_);
            video_.changed_.wait(lock, [this] { return video_.next_ == sequence_; });
        }
        ~Turn() {
            {
                const std::lock_guard<std::mutex> lock(video_.mutex_);
                video_.next_ = sequence_ + 1;
            }
            video_.changed_.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        VideoOutput& video_;
        std::int64_t sequence_;
    };

    media::VideoWriter writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;
};

} // namespace

std::unique_ptr<FrameOutput>
open_video_output(const std::string& path, std::int32_t width, std::int32_t height, double frame_rate) {
    return std::make_unique<VideoOutput>(path, width, height, frame_rate);
}

} // namespace dravix::flow
