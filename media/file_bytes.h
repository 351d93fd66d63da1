// Whole files into memory, for the image and .flo readers, with a cap on the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace dravix::media::detail {

// Largest image or .flo file read: a capped frame with generous room for headers, or for 16-bit
// ASCII PGM, whose samples take up to six characters each.
inline constexpr std::uint64_t max_input_file_bytes = std::uint64_t{1} << 30;

// The file's bytes. Throws Error naming the file when it is missing, a folder, unreadable or larger
// than `limit`.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path,
                                          std::uint64_t limit = max_input_file_bytes);

// Up to `count` first bytes of the file (fewer for a shorter file), with the same refusals.
std::vector<std::uint8_t> read_file_start(const std::filesystem::path& path, std::size_t count);

} // namespace dravix::media::detail
