// Digests of the sixteen served images, so that long runs can compare whole results cheaply: the
// component's through the pointers _IDravix lends, and those of an engine of the test's own.
#pragma once

#include "com_test_support.h"

#include <dravix/flow_engine.h>

#include <cstddef>
#include <cstdint>

namespace dravix::test {

// Folds `bytes` at `data` into `digest` (a 64-bit multiply-xor hash, word by word).
std::uint64_t fold(std::uint64_t digest, const void* data, std::size_t bytes);

inline constexpr std::uint64_t digest_start = 0x6A09E667F3BCC908ull;

// The sixteen images of the component behind `raw`, of `columns` x `lines` elements each, in the
// order of result_images.h; 0 when an image cannot be lent.
std::uint64_t served_digest(_IDravix* raw, LONG columns, LONG lines);
// The same images of `engine`.
std::uint64_t engine_digest(const FlowEngine& engine);

} // namespace dravix::test
