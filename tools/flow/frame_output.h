// The outputs of a run, one object each: made before the first frame (so that a folder or file that
// cannot be written stops the run before any work), handed every frame, completed at the end.
#pragma once

#include "engine_run.h"
#include "flow_pictures.h"
#include "frame_record.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace dravix::flow {

// One processed frame, as the outputs see it.
struct FrameResult {
    std::int64_t index;        // the frame's place in the input
    const FrameRecord* record; // its statistics, when a record output asked for them
    EngineRun& run;
    FlowPictures& pictures;
};

class FrameOutput {
  public:
    virtual ~FrameOutput() = default;
    // Writes what the output keeps of the frame. Throws media::Error.
    virtual void write(FrameResult& frame) = 0;
    // Completes the output after the last frame; an output destroyed without it keeps what the
    // frames before wrote, except a video, which is removed (it cannot be complete).
    virtual void finish() {}
    // Removes what the output made (its file, its folder when it made it), for a run that stops
    // before its first frame: such a run leaves nothing behind.
    virtual void discard() {}
    // Whether write() needs the frame's statistics.
    virtual bool needs_record() const { return false; }
};

enum class RecordStyle { csv, json_lines };

std::unique_ptr<FrameOutput>
open_record_output(const std::string& path, RecordStyle style, ComputationMode mode);
// --images: the colour wheel is written at once, which shows that the folder takes files.
std::unique_ptr<FrameOutput> open_picture_folder(const std::string& folder);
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
