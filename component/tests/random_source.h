// A small seeded generator (splitmix64) for the fuzzing tests: the same seed gives the same inputs
// on every build, whatever the standard library's distributions do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace dravix::test {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // True with probability percent / 100.
    bool percent(std::uint32_t percent) { return below(100) < percent; }
    template <typename T>
    T pick(std::initializer_list<T> values) {
        return values.begin()[below(static_cast<std::uint32_t>(values.size()))];
    }
    template <typename T, std::size_t n>
    T pick(const T (&values)[n]) {
        return values[below(static_cast<std::uint32_t>(n))];
    }

  private:
    std::uint64_t state_;
};

} // namespace dravix::test
