// std::bit_cast for emscripten 3.1.6, whose libc++ (13) lacks it: the engine's tests use it, and the
// compiler's builtin does the same. Forced into the wasm build of the tests only (wasm/CMakeLists.txt).
#pragma once

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
