// The outputs of a run, one object each: made before the first frame (so that a folder or file that
// cannot be written stops the run before any work), handed every frame, completed at the end.
#pragma once

#include "flow_images.h"
#include "flow_pictures.h"
#include "frame_record.h"
#include "options.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace dravix::flow {

// One processed frame, as the outputs see it.
struct FrameResult {
    std::int64_t sequence;     // 0, 1, 2, ... in the order of the run
    std::int64_t index;        // the frame's place in the input
    const FrameRecord* record; // its statistics: for the record outputs
    FlowImages images;         // what the output's needs() asked for
    FlowPictures* pictures;    // the frame's pictures: for the outputs that have needs()
};

// An output either keeps records (needs_record(): written on the main thread, in order, as each
// frame is done) or reads images (needs(): written by the output threads from a copy of them, a few
// frames at once and in any order unless the output keeps its own).
class FrameOutput {
  public:
    virtual ~FrameOutput() = default;
    // Writes what the output keeps of the frame. Throws media::Error.
    virtual void write(FrameResult& frame) = 0;
    // For an output that keeps frames in order (the video): the frame of `sequence` will not come
    // (an output before it failed), so that the next is not kept waiting.
    virtual void skip(std::int64_t sequence) { static_cast<void>(sequence); }
    // Completes the output after the last frame; an output destroyed without it keeps what the
    // frames before wrote, except a video, which is removed (it cannot be complete).
    virtual void finish() {}
    // Removes what the output made (its file, its folder when it made it), for a run that stops
    // before its first frame: such a run leaves nothing behind.
    virtual void discard() {}
    virtual bool needs_record() const { return false; }
    virtual ImageNeeds needs() const { return {}; }
};

enum class RecordStyle { csv, json_lines };

// With --flow dense the records gain the dense flow's columns.
std::unique_ptr<FrameOutput>
open_record_output(const std::string& path, RecordStyle style, ComputationMode mode, FlowChoice flow);
// --images: the colour wheel is written at once, which shows that the folder takes files. With
// --flow dense the third picture of a frame is its confidence (confidence-N) instead of the normal
// flow's mask (valid-N).
std::unique_ptr<FrameOutput>
open_picture_folder(const std::string& folder, ImageFormat format, FlowChoice flow);
// Frames without a flow (the first with --flow dense) have no file.
std::unique_ptr<FrameOutput> open_flo_folder(const std::string& folder);
std::unique_ptr<FrameOutput>
open_video_output(const std::string& path, std::int32_t width, std::int32_t height, double frame_rate);

// The file of frame `index` in an output folder: prefix-000123.extension (six digits at least).
std::filesystem::path frame_file(const std::filesystem::path& folder,
                                 const char* prefix,
                                 std::int64_t index,
                                 const char* extension);

// Makes `folder` when missing and checks that a file can be created in it. Returns the outermost
// folder it made (for discard_output_folder), empty when the folder was there. Throws media::Error
// naming the option and the folder.
std::filesystem::path prepare_output_folder(const std::string& option, const std::filesystem::path& folder);

// Removes `made` (what prepare_output_folder returned) when the folders under it hold no file.
void discard_output_folder(const std::filesystem::path& made);

} // namespace dravix::flow
