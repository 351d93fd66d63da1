/*
 * Turns the tool's output files back into plain values that a test can compare. Text files are
 * loaded whole by text_of and then parsed by parse_csv or parse_json_lines, which share one
 * splitter and know no quoting. Pictures go through ImageMagick's convert into PGM or PPM, whose
 * short header is parsed here.
 */
#include "record_text.h"

#include "media_testing.h"

#include <algorithm>
#include <sstream>
#include <system_error>

namespace dravix::flow::testing {
namespace {

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) {
        fields.push_back(field);
    }
    // getline yields no field after a final separator, so "a," would give one field; this adds the
    // empty second one. An empty line still gives no fields at all.
    if (!line.empty() && line.back() == separator) {
        fields.emplace_back();
    }
    return fields;
}

} // namespace

// The first line that has a field becomes the header and the later ones rows; their lengths are
// not compared. Empty text counts as complete, with no header and no rows.
Table parse_csv(const std::string& text, bool* complete) {
    Table table;
    std::size_t at = 0;
    bool whole = true;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            whole = false;
            // The unfinished line is still parsed, and `at` then lands one past the end, which
            // stops the loop.
            end = text.size();
        }
        const std::vector<std::string> fields = split(text.substr(at, end - at), ',');
        if (table.header.empty()) {
            table.header = fields;
        } else {
            table.rows.push_back(fields);
        }
        at = end + 1;
    }
    if (complete != nullptr) {
        *complete = whole;
    }
    return table;
}

std::vector<std::vector<std::pair<std::string, std::string>>> parse_json_lines(const std::string& text) {
    std::vector<std::vector<std::pair<std::string, std::string>>> objects;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::pair<std::string, std::string>> object;
        if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
            // A malformed line or member is kept under a marker name instead of being dropped, so
            // it shows up in the comparison and the object count still equals the line count.
            objects.push_back({{"<not an object>", line}});
            continue;
        }
        // The tool's names hold no quote or comma, and its values are bare words and numbers.
        for (const std::string& member : split(line.substr(1, line.size() - 2), ',')) {
            const std::size_t colon = member.find(':');
            if (colon == std::string::npos || colon < 2 || member.front() != '"' ||
                member[colon - 1] != '"') {
                object.emplace_back("<bad member>", member);
                continue;
            }
            // For "u":1.5 the colon is at 3, so the name is the one character from position 1 and
            // the value is 1.5.
            object.emplace_back(member.substr(1, colon - 2), member.substr(colon + 1));
        }
        objects.push_back(object);
    }
    return objects;
}

std::vector<std::string> entries_of(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With an error code the iterator for a missing folder equals the end iterator instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so tests could not rely on it unsorted.
    std::sort(names.begin(), names.end());
    return names;
}

std::string text_of(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = media::testing::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::optional<Decoded> decode_picture(const std::filesystem::path& path, int channels) {
    // PPM and PGM out of convert: a text header, then the samples.
    const std::filesystem::path out = path.string() + (channels == 3 ? ".ppm" : ".pgm");
    const auto made =
        media::testing::run({media::testing::convert_program(), path.string(), "-depth", "8", out.string()});
    if (made.status != 0) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes = media::testing::read_file(out);
    std::filesystem::remove(out);
    std::string header(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 64)));
    std::istringstream in(header);
    std::string magic;
    Decoded d;
    int maxval = 0;
    in >> magic >> d.width >> d.height >> maxval;
    if (magic != (channels == 3 ? "P6" : "P5") || maxval != 255 || !in) {
        return std::nullopt;
    }
    // One whitespace byte separates the maximum from the samples. After "P5\n32 24\n255" the
    // position is 12, so the samples start at 13; skipping more could swallow samples that look
    // like spaces.
    const auto start = static_cast<std::size_t>(in.tellg()) + 1;
    const std::size_t count = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) *
                              static_cast<std::size_t>(channels);
    if (bytes.size() < start + count) {
        return std::nullopt;
    }
    d.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                    bytes.begin() + static_cast<std::ptrdiff_t>(start + count));
    return d;
}

} // namespace dravix::flow::testing
