// What --flow dense should write, computed here with DenseFlow directly: the frames pushed one by one,
// as the tool takes them, and for each the flow from the frame before, its mean over every pixel (in
// row order, in double) and its affine fit.
#pragma once

#include "test_material.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace dravix::flow::testing {

struct DenseReference {
    std::vector<float> u;
    std::vector<float> v;
    std::vector<float> confidence;
    std::array<double, 2> mean{};
    std::array<float, 6> affine{};
    bool singular = false;
};

// One entry per frame; none for the first, which has no frame before it.
std::vector<std::optional<DenseReference>>
dense_reference_run(const std::vector<Picture>& frames, std::int32_t width, std::int32_t height);

// The dense flow's columns of the record files, in order (the README's list).
std::vector<std::string> dense_record_columns();

} // namespace dravix::flow::testing
