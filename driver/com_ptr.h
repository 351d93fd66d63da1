// ComPtr: owns one reference to a COM interface and releases it when reset or destroyed, so that every
// way out of a client, failures included, gives back what it holds. Moves hand the reference over;
// copies are not allowed, so no AddRef is ever needed.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

namespace dravix::driver {

template <typename Interface>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // Releases the reference held, if any.
    void reset() {
        if (Interface* held = std::exchange(pointer_, nullptr)) {
            held->Release();
        }
    }

    // The slot for a call that hands out a new reference (CoCreateInstance, QueryInterface), emptied
    // first so that nothing held before is lost.
    void** put_void() {
        reset();
        return reinterpret_cast<void**>(&pointer_);
    }

  private:
    Interface* pointer_ = nullptr;
};

} // namespace dravix::driver
