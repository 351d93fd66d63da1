// std::bit_cast for emscripten 3.1.6, whose libc++ (13) lacks it: the engine's tests and the bitmap
// reader use it, and the compiler's builtin does the same. Forced into every C++ unit of the wasm build
// (CMakeLists.txt); a libc++ that has it keeps its own.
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
