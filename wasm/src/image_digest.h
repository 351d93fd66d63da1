// The digest by which the wasm build's images are compared with the native engine's: 64-bit FNV-1a
// over the image's bytes, row after row, as 16 hex digits. The binding and the native digest program
// both use this header, so the two sides cannot differ in how they hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravix::wasm {

inline std::string image_digest(const void* data, std::size_t bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        hash = (hash ^ p[i]) * 0x100000001b3u;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        text[static_cast<std::size_t>(i)] = digits[hash & 0xF];
    }
    return text;
}

} // namespace dravix::wasm
