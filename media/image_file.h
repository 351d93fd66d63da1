// One image file to a gray frame, its format told by its first bytes: BMP, PNG and PGM through the
// readers beside this file.
#pragma once

#include "dravix/media/frame_source.h"

#include <filesystem>

namespace dravix::media::detail {

// Sets frame.width, height and pixels. Throws Error naming the file; `frame` is then left as it was.
void read_image_file(const std::filesystem::path& path, GrayFrame& frame);

} // namespace dravix::media::detail
