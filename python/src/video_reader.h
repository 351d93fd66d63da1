// dravix.read_video: the frames of a video file through the media library's one FFmpeg reader
// (dravix::media::open_video), as new uint8 arrays, with its errors as dravix.VideoError.
#pragma once

#include <pybind11/pybind11.h>

namespace dravix::python {

void bind_video_reader(pybind11::module_& module);

} // namespace dravix::python
