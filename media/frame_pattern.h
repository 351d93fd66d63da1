// Numbered file names from a printf-style pattern ("frames/%04d.png"), parsed here rather than handed
// to printf, so that no other conversion can ever reach a format function.
#pragma once

#include <cstdint>
#include <string>

namespace dravix::media::detail {

class FramePattern {
  public:
    // Throws Error naming the pattern when it holds no frame-number conversion, more than one, or any
    // conversion other than %d, %0Nd (1 <= N <= 18) and %%.
    explicit FramePattern(const std::string& pattern);

    // The name of frame number n (n >= 0), zero-padded to the pattern's width as printf would.
    std::string name(std::int64_t n) const;

  private:
    std::string before_;
    std::string after_;
    int digits_ = 0;
};

} // namespace dravix::media::detail
