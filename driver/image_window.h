// ImageWindow: a top-level window that shows one DisplayImage at its own size through a gray palette.
// It stays open until the object is destroyed: closing it from the window itself is ignored. Painting
// happens whenever the thread pumps its messages (see key_wait.h).
#pragma once

#include "display_image.h"

#include <windows.h>

namespace dravix::driver {

// The window class, so that tools and tests can find these windows by their handles.
inline constexpr wchar_t image_window_class[] = L"DravixImageWindow";

class ImageWindow {
  public:
    // Opens a window whose client area is exactly `image`, its outer top-left corner at (x, y) on the
    // screen, without taking the focus from the console. `image` must outlive the window.
    ImageWindow(const DisplayImage& image, const wchar_t* title, int x, int y);
    ~ImageWindow();
    ImageWindow(const ImageWindow&) = delete;
    ImageWindow& operator=(const ImageWindow&) = delete;

    bool is_open() const { return window_ != nullptr; }
    // The outer rectangle on the screen, for placing another window beside this one.
    RECT outer_rect() const;

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void paint();

    // A device-independent bitmap header with its colour table: 256 grays.
    struct GrayBitmapInfo {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    };

    const DisplayImage& image_;
    GrayBitmapInfo info_{};
    HWND window_ = nullptr;
};

} // namespace dravix::driver
