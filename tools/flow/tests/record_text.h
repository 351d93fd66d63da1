// Reading back what the tool wrote: CSV rows and JSON lines as names and values, pictures through an
// independent decoder (ImageMagick's convert).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dravix::flow::testing {

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// Comma-separated lines, each ended by a line feed; a last line without one is reported by
// `complete` false.
Table parse_csv(const std::string& text, bool* complete = nullptr);

// One flat JSON object per line with numbers, true, false and null as values: the names in their
// order and the values as text (null as "null").
std::vector<std::vector<std::pair<std::string, std::string>>> parse_json_lines(const std::string& text);

// The names in a folder, sorted; empty when it does not exist.
std::vector<std::string> entries_of(const std::filesystem::path& folder);

// The file as text ("" when missing).
std::string text_of(const std::filesystem::path& path);

// An 8-bit picture read by ImageMagick: `channels` 1 (gray) or 3 (RGB) bytes a pixel, rows top first.
struct Decoded {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};
std::optional<Decoded> decode_picture(const std::filesystem::path& path, int channels);

} // namespace dravix::flow::testing
