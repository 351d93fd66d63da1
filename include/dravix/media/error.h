// dravix::media::Error: the one exception type of the media library. Its message is a single English
// line that names the file (and the frame, where there is one) and says what is wrong, fit to be shown
// to a user as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace dravix::media {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace dravix::media
