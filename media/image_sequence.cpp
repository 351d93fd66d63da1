// The image-sequence source: one image file per frame, all of the first one's size.
#include "dravix/media/error.h"
#include "dravix/media/sources.h"
#include "image_file.h"

#include <limits>
#include <string>
#include <utility>

namespace dravix::media {
namespace {

// Walks paths_ with next_, which is both the position in the list and the index of the coming
// frame. The constructor decodes the first picture ahead of time and parks it in first_; next()
// hands it over or skip() drops it, and later files are read when next() reaches them. Setting
// next_ to paths_.size() is the end state, used for a failure too.
class ImageSequence final : public FrameSource {
  public:
    explicit ImageSequence(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {
        if (paths_.empty()) {
            throw Error("an image sequence needs at least one file");
        }
        description_ = paths_.front().string();
        // The first image is read now, so that the size is known and a bad first file fails the open.
        detail::read_image_file(paths_.front(), first_);
        width_ = first_.width;
        height_ = first_.height;
    }

    bool next(GrayFrame& frame) override {
        if (next_ >= paths_.size()) {
            return false;
        }
        const std::filesystem::path& path = paths_[next_];
        if (next_ == 0) {
            frame.width = first_.width;
            frame.height = first_.height;
            // Hands the decoded pixels over without a copy. The caller's old buffer lands in
            // first_ and is released by the reset that follows.
            frame.pixels.swap(first_.pixels);
            first_ = GrayFrame{};
        } else {
            try {
                detail::read_image_file(path, frame);
            } catch (const Error&) {
                // Ends the sequence before rethrowing, so a caller that carries on after the error
                // gets false from next() and skip() instead of the same failure again.
                next_ = paths_.size();
                throw;
            }
            if (frame.width != width_ || frame.height != height_) {
                // The index has to be taken before next_ jumps to the end: if the third of five
                // files differs, the message must say frame 2, not 5.
                const std::int64_t index = frame_index();
                next_ = paths_.size();
                throw Error(path.string() + ": frame " + std::to_string(index) + " is " +
                            std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                            ", but the sequence began with " + std::to_string(width_) + "x" +
                            std::to_string(height_) + " (" + description_ + ")");
            }
        }
        // Skipped frames keep their numbers: after two calls of skip(), the next frame delivered
        // has index 2.
        frame.index = frame_index();
        frame.timestamp = std::numeric_limits<double>::quiet_NaN();
        frame.name = path.string();
        ++next_;
        return true;
    }

    // Passes over a frame without opening its file, so an unreadable or wrongly sized picture goes
    // unnoticed when skipped. The first file is the exception, as the constructor has already read
    // it.
    bool skip() override {
        if (next_ >= paths_.size()) {
            return false;
        }
        if (next_ == 0) {
            // The parked picture will not be asked for again, so its memory is released now.
            first_ = GrayFrame{};
        }
        ++next_;
        return true;
    }

    // The total number of files, not how many are left; skipping or failing does not change it.
    std::optional<std::int64_t> frame_count() const override {
        return static_cast<std::int64_t>(paths_.size());
    }
    std::optional<double> frame_rate() const override { return std::nullopt; }
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    const std::string& description() const override { return description_; }

  private:
    std::int64_t frame_index() const { return static_cast<std::int64_t>(next_); }

    std::vector<std::filesystem::path> paths_;
    std::string description_;
    // Holds pixels only between construction and the first next() or skip().
    GrayFrame first_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t next_ = 0;
};

} // namespace

std::unique_ptr<FrameSource> open_image_sequence(std::vector<std::filesystem::path> paths) {
    return std::make_unique<ImageSequence>(std::move(paths));
}

} // namespace dravix::media
