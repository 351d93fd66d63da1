// The table of well-formed bitmaps, one of each kind the reader accepts, with the gray picture each must
// decode to. Shared by the reader's unit test and the fuzzer's seed corpus.
#pragma once

#include "bitmap_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dravix::media::testing {

struct ValidCase {
    std::string name;
    BitmapSpec spec;
    std::vector<std::uint8_t> expected; // top row first
};

std::vector<ValidCase> valid_cases();

} // namespace dravix::media::testing
