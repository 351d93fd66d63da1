/*
 * Keeps drawn frame sequences on disk, one raw file per frame size, so that a later call can load
 * them. cached_sequence tries read_frames first; when that fails for whatever reason, it draws the
 * sequence, hands it to write_frames and returns it whether or not the write succeeded. The file
 * holds nothing but the frames' bytes back to back, so size and frame count show only in its name
 * and length.
 */
#include "frame_cache.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace dravix::bench {

namespace {

constexpr int frame_count = 8;

struct FileCloser {
    // unique_ptr skips its deleter for null, so fclose is not reached after a failed fopen.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string file_name(const std::string& folder, FrameSize size) {
    // The frame count is part of the name, so another count looks for another file: 640 by 480
    // gives frames-640x480-8.bin.
    return folder + "/frames-" + std::to_string(size.columns) + "x" + std::to_string(size.lines) + "-" +
           std::to_string(frame_count) + ".bin";
}

bool read_frames(const std::string& path,
                 std::size_t frame_bytes,
                 std::vector<std::vector<std::uint8_t>>& frames) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        return false;
    }
    frames.assign(frame_count, std::vector<std::uint8_t>(frame_bytes));
    for (std::vector<std::uint8_t>& frame : frames) {
        if (std::fread(frame.data(), 1, frame_bytes, file.get()) != frame_bytes) {
            return false;
        }
    }
    // Exactly the frames and nothing after them: anything else is a file of another kind.
    return std::fgetc(file.get()) == EOF;
}

void write_frames(const std::string& path, std::size_t frame_bytes, const SyntheticSequence& sequence) {
    // Written beside and renamed into place, so that a reader never sees half a file.
    const std::string partial = path + ".partial";
    bool written = false;
    {
        // The inner block closes the file before the rename, which Windows refuses while it is
        // open.
        const File file(std::fopen(partial.c_str(), "wb"));
        if (file == nullptr) {
            return;
        }
        written = true;
        for (int k = 0; k < frame_count && written; ++k) {
            written = std::fwrite(sequence.frame(k), 1, frame_bytes, file.get()) == frame_bytes;
        }
        // Buffered bytes may fail only here, and the closer drops the result of fclose.
        written = written && std::fflush(file.get()) == 0;
    }
    std::remove(path.c_str()); // rename does not replace a file on Windows
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
    }
}

} // namespace

SyntheticSequence cached_sequence(const std::string& folder, FrameSize size) {
    const std::size_t frame_bytes =
        static_cast<std::size_t>(size.columns) * static_cast<std::size_t>(size.lines);
    const std::string path = file_name(folder, size);
    std::vector<std::vector<std::uint8_t>> frames;
    if (read_frames(path, frame_bytes, frames)) {
        return SyntheticSequence(std::move(frames));
    }
    SyntheticSequence drawn(size.columns, size.lines, frame_count);
    write_frames(path, frame_bytes, drawn);
    return drawn;
}

} // namespace dravix::bench
