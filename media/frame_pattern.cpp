/*
 * Splits a pattern once into the literal text before and after its frame number, then builds names
 * by putting a padded number between the two. expand_frame_pattern drives this: it parses the
 * pattern, probes the disk for frame 0 and then frame 1 to find where the numbering starts, and
 * collects names until one is missing. A malformed pattern throws before the disk is looked at.
 */
#include "frame_pattern.h"

#include "dravix/media/error.h"
#include "dravix/media/sources.h"

#include <filesystem>
#include <system_error>

namespace dravix::media {
namespace detail {

FramePattern::FramePattern(const std::string& pattern) {
    const auto fail = [&pattern](const std::string& what) {
        throw Error("frame pattern '" + pattern + "': " + what);
    };
    bool converted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Literal text goes to before_ until the conversion is met and to after_ from then on:
        // "a%02db%%" gives "a" and "b%", with digits_ 2.
        std::string& out = converted ? after_ : before_;
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %d or %0Nd: the flags and digits up to the conversion letter.
        std::size_t end = i + 1;
        while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9') {
            ++end;
        }
        const std::string digits = pattern.substr(i + 1, end - i - 1);
        if (end >= pattern.size() || pattern[end] != 'd') {
            const std::size_t shown = end < pattern.size() ? end + 1 : end;
            fail("unsupported conversion '" + pattern.substr(i, shown - i) +
                 "' (only %d, %0Nd and %% are allowed)");
        }
        int width = 0;
        if (!digits.empty()) {
            const std::string count = digits.substr(1);
            // The order of these tests matters: the length is checked before std::stoi, so a long
            // run of digits cannot make it throw its own exception. "%04d" gives count "4" and
            // width 4; "%4d" fails on its first digit, "%0d" on the empty count and "%019d" on the
            // upper bound.
            if (digits[0] != '0' || count.empty() || count.size() > 2 || std::stoi(count) < 1 ||
                std::stoi(count) > 18) {
                fail("unsupported conversion '%" + digits +
                     "d' (the width must be written %0Nd, N from 1 to 18)");
            }
            width = std::stoi(count);
        }
        if (converted) {
            fail("has more than one frame-number conversion");
        }
        converted = true;
        digits_ = width;
        // Leaves i on the 'd', which the loop's own increment then steps over.
        i = end;
    }
    if (!converted) {
        fail("has no %d or %0Nd conversion for the frame number");
    }
}

std::string FramePattern::name(std::int64_t n) const {
    std::string number = std::to_string(n);
    // Pads but never cuts: with digits_ 4, 7 becomes "0007" and 12345 stays as it is. A plain %d
    // leaves digits_ at 0, so nothing is inserted.
    if (number.size() < static_cast<std::size_t>(digits_)) {
        number.insert(0, static_cast<std::size_t>(digits_) - number.size(), '0');
    }
    return before_ + number + after_;
}

} // namespace detail

std::vector<std::filesystem::path> expand_frame_pattern(const std::string& pattern) {
    const detail::FramePattern names(pattern);
    const auto exists = [](const std::string& name) {
        std::error_code ignored;
        // The error_code overload does not throw for a path that cannot be examined; such a name
        // counts as missing.
        return std::filesystem::exists(name, ignored);
    };
    std::int64_t n = 0;
    if (!exists(names.name(0))) {
        if (!exists(names.name(1))) {
            throw Error("frame pattern '" + pattern + "': no file matches (neither " + names.name(0) +
                        " nor " + names.name(1) + " exists)");
        }
        n = 1;
    }
    std::vector<std::filesystem::path> paths;
    // The first gap ends the sequence: with frames 0, 1 and 3 on disk, the result holds 0 and 1.
    for (; exists(names.name(n)); ++n) {
        paths.emplace_back(names.name(n));
    }
    return paths;
}

} // namespace dravix::media
