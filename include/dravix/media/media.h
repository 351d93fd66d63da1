// The Dravix media library: frames in from video, image files and raw streams; flow pictures, .flo
// files and videos out. Link the CMake target dravix_media.
#pragma once

#include "bitmap_reader.h"
#include "bmp_writer.h"
#include "error.h"
#include "flo_file.h"
#include "flow_colour.h"
#include "frame_source.h"
#include "gray_image.h"
#include "png_writer.h"
#include "sources.h"
#include "video_writer.h"
