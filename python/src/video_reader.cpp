/*
 * Presents a media frame source to Python as an iterator of arrays. Opening, decoding and closing
 * run without the GIL, and a decoding error travels as a string until the GIL is back and it can
 * be raised. Each decoded frame's pixels move from frame_ into a vector that the returned array
 * owns, so nothing is copied and later frames leave earlier arrays alone. Closing drops the source
 * but leaves the properties readable.
 */
#include "video_reader.h"

#include "checked_self.h"
#include "python_types.h"

#include <dravix/media/error.h>
#include <dravix/media/frame_source.h>
#include <dravix/media/sources.h>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravix::python {

namespace py = pybind11;

namespace {

// A reader may be reached from several Python threads: next() and close() take turns on `busy_`,
// and what the properties show is fixed at the open or kept in atomics, so no property reads what
// another thread's next() is writing.
class VideoReader {
  public:
    explicit VideoReader(const std::filesystem::path& path) : path_(path.string()) {
        std::optional<std::string> failure;
        {
            const py::gil_scoped_release unlocked; // the open decodes the first frame
            failure = guarded([&] { source_ = media::open_video(path); });
        }
        // Throws if the open failed, so source_ can be dereferenced below.
        raise_if(failure);
        width_ = source_->width();
        height_ = source_->height();
        frame_rate_ = source_->frame_rate();
        frame_count_ = source_->frame_count();
    }

    // The next frame as a new array, which takes over the decoded pixels; StopIteration at the end.
    py::array next() {
        // These locals carry the outcome out of the locked block, because exceptions and arrays
        // can only be made once the GIL is held again.
        bool open = false;
        std::unique_ptr<std::vector<std::uint8_t>> pixels;
        std::optional<std::string> failure;
        {
            const py::gil_scoped_release unlocked;
            // Taken after the GIL is released, so a thread waiting for its turn does not stop the
            // rest of Python.
            const std::lock_guard<std::mutex> lock(busy_);
            // Noted under the lock: close() on another thread may reset source_ as soon as the
            // lock is freed.
            open = source_ != nullptr;
            bool more = false;
            if (open) {
                failure = guarded([&] { more = source_->next(frame_); });
            }
            if (more) {
                // Moving the pixels out gives this frame its own storage, so the next decode into
                // frame_ cannot alter an array already returned.
                pixels = std::make_unique<std::vector<std::uint8_t>>(std::move(frame_.pixels));
                // Both change only when a frame arrives; at the end or after an error they still
                // describe the last one returned.
                timestamp_ = frame_.timestamp;
                index_ = frame_.index;
            }
        }
        raise_if(failure);
        // Must precede the test for pixels: a closed reader has none either, and would otherwise
        // look like a video that has ended.
        if (!open) {
            throw py::value_error("the video " + path_ + " is closed");
        }
        if (!pixels) {
            throw py::stop_iteration();
        }
        // Read before release() empties the unique_ptr.
        const std::uint8_t* data = pixels->data();
        // The capsule becomes the array's base and deletes the vector when the last array using it
        // goes. Having a base also makes numpy use the pixels in place instead of copying them.
        const py::capsule owner(pixels.release(),
                                [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
        return py::array_t<std::uint8_t>({py::ssize_t{height_}, py::ssize_t{width_}}, data, owner);
    }

    // Waits for a next() in progress, so the source is not destroyed while it decodes. Closing
    // twice does no harm, as the second reset finds nothing to free.
    void close() {
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> lock(busy_);
        source_.reset();
    }

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::optional<double> frame_rate() const { return frame_rate_; }
    std::optional<std::int64_t> frame_count() const { return frame_count_; }
    const std::string& path() const { return path_; }
    std::optional<double> timestamp() const {
        // Loaded once, so the value tested is the value returned. NaN stands for no timestamp,
        // both before the first frame and when a frame carries NaN.
        const double seconds = timestamp_;
        return std::isnan(seconds) ? std::nullopt : std::optional<double>(seconds);
    }
    std::int64_t index() const { return index_; }

  private:
    // Runs `work` without the GIL: the media library's Error comes back as its message, to be
    // raised as VideoError once the GIL is held again.
    template <typename Work>
    static std::optional<std::string> guarded(Work&& work) {
        // Only the media library's own error becomes text. Any other exception passes through, and
        // unwinding takes the GIL back on the way.
        try {
            work();
        } catch (const media::Error& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }
    // Call it only with the GIL held, since it sets a Python exception.
    static void raise_if(const std::optional<std::string>& failure) {
        if (failure) {
            raise(python_types().video_error, *failure);
        }
    }

    std::string path_;
    std::unique_ptr<media::FrameSource> source_;
    media::GrayFrame frame_;
    // Guards source_ and frame_ once the constructor is done.
    std::mutex busy_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::optional<double> frame_rate_;
    std::optional<std::int64_t> frame_count_;
    std::atomic<double> timestamp_{std::nan("")};
    std::atomic<std::int64_t> index_{-1};
};

// Carries the class name as a type, because a string literal cannot be a template argument.
struct VideoName {
    static constexpr const char* name = "Video";
};

} // namespace

void bind_video_reader(py::module_& module) {
    py::class_<VideoReader> cls(module, "Video", R"(The frames of a video file, as read_video gives them.

An iterator of 2-D uint8 arrays (height, width), each a new array of its own. A context manager:
leaving the block closes the file.)");
    // Returns the object itself, so all loops over one Video share its position: a second loop
    // goes on where the first stopped.
    cls.def("__iter__", [](py::object self) {
        checked_self<VideoReader>(self, VideoName::name);
        return self;
    });
    cls.def("__next__", checked<VideoName>(&VideoReader::next));
    cls.def("close",
            checked<VideoName>(&VideoReader::close),
            "Closes the file; the iterator then raises ValueError.");
    cls.def("__enter__", [](py::object self) {
        checked_self<VideoReader>(self, VideoName::name);
        return self;
    });
    // Returns None whatever the arguments, so an exception raised inside the with block still
    // reaches the caller.
    cls.def("__exit__", [](py::handle reader, const py::args&) {
        checked_self<VideoReader>(reader, VideoName::name).close();
    });
    cls.def_property_readonly("width", checked<VideoName>(&VideoReader::width), "Pixels per row.");
    cls.def_property_readonly("height", checked<VideoName>(&VideoReader::height), "Rows per frame.");
    cls.def_property_readonly("frame_rate",
                              checked<VideoName>(&VideoReader::frame_rate),
                              "Frames per second, or None when the file does not say.");
    cls.def_property_readonly("frame_count",
                              checked<VideoName>(&VideoReader::frame_count),
                              "The number of frames, or None when the container does not say.");
    cls.def_property_readonly("path", checked<VideoName>(&VideoReader::path), "The file.");
    cls.def_property_readonly("index",
                              checked<VideoName>(&VideoReader::index),
                              "0-based position of the frame returned last; -1 before the first.");
    cls.def_property_readonly("timestamp",
                              checked<VideoName>(&VideoReader::timestamp),
                              "Seconds of the frame returned last, as the container states them, or None.");

    module.def("show_ffmpeg_messages",
               &media::show_ffmpeg_messages,
               py::arg("shown"),
               R"(Sets FFmpeg's process-wide log level: its errors and warnings on standard error when shown,
nothing otherwise. Left alone unless this is called; read_video's errors are exceptions either way.)");
    module.def(
        "read_video",
        [](const std::filesystem::path& path) { return std::make_unique<VideoReader>(path); },
        py::arg("path"),
        R"(Opens a video file for its frames: any file FFmpeg's libraries read, through the reader the
sequence tool uses (the first video stream's luma, full range). Returns a Video, an iterator of 2-D
uint8 arrays. VideoError (an OSError) when the file cannot be opened or a frame cannot be decoded,
naming the file and the frame.)");
}

} // namespace dravix::python
