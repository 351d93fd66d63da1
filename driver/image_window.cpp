/*
 * Shows an 8-bit image in a fixed-size window by handing its pixels straight to GDI with a gray
 * colour table. The constructor fills the bitmap header, registers the class and creates the
 * window, passing the object along so that the window procedure can store it in the window's user
 * data. From then on messages reach the object through that pointer, and painting reads the image
 * afresh without a copy. The link is cut when the window is destroyed.
 */
#include "image_window.h"

namespace dravix::driver {

namespace {

// A caption to tell the windows apart and move them, and no close box: they close with the program.
constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION;

bool register_window_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    window_class.lpszClassName = image_window_class;
    // Each window registers the class again, so from the second one on the call fails with this
    // error, which counts as success.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

ImageWindow::ImageWindow(const DisplayImage& image, const wchar_t* title, int x, int y) : image_(image) {
    // With no pixels there is no window, and is_open() stays false.
    if (image.empty()) {
        return;
    }
    info_.header.biSize = sizeof(BITMAPINFOHEADER);
    info_.header.biWidth = image.width();
    info_.header.biHeight = -image.height(); // top row first
    info_.header.biPlanes = 1;
    info_.header.biBitCount = 8;
    info_.header.biCompression = BI_RGB;
    // Counts the padding too: GDI derives the same 4-byte row alignment from biWidth, so the
    // stride needs no field of its own.
    info_.header.biSizeImage = static_cast<DWORD>(image.stride() * static_cast<std::size_t>(image.height()));
    info_.header.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<BYTE>(i);
        info_.colours[i] = RGBQUAD{level, level, level, 0};
    }

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!register_window_class(instance, &ImageWindow::procedure)) {
        return;
    }
    RECT outer{0, 0, image.width(), image.height()};
    // Grows the client rectangle outwards by the frame and caption; left and top turn negative, so
    // the outer size is taken as differences below.
    AdjustWindowRectEx(&outer, window_style, FALSE, 0);
    window_ = CreateWindowExW(0,
                              image_window_class,
                              title,
                              window_style,
                              x,
                              y,
                              outer.right - outer.left,
                              outer.bottom - outer.top,
                              nullptr,
                              nullptr,
                              instance,
                              this);
    if (window_ != nullptr) {
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_); // paint now, before the program goes on to wait
    }
}

ImageWindow::~ImageWindow() {
    if (window_ != nullptr) {
        // Must run on the thread that created the window. WM_NCDESTROY arrives during this call,
        // while the object still exists, and clears window_.
        DestroyWindow(window_);
    }
}

RECT ImageWindow::outer_rect() const {
    RECT rect{0, 0, 0, 0};
    if (window_ != nullptr) {
        GetWindowRect(window_, &rect);
    }
    return rect;
}

void ImageWindow::paint() {
    PAINTSTRUCT paint_info;
    const HDC dc = BeginPaint(window_, &paint_info);
    if (dc != nullptr) {
        const int w = image_.width();
        const int h = image_.height();
        StretchDIBits(dc,
                      0,
                      0,
                      w,
                      h,
                      0,
                      0,
                      w,
                      h,
                      image_.data(),
                      reinterpret_cast<const BITMAPINFO*>(&info_),
                      DIB_RGB_COLORS,
                      SRCCOPY);
    }
    // Pairs with BeginPaint, which marks the area as painted; without that WM_PAINT would keep
    // coming.
    EndPaint(window_, &paint_info);
}

LRESULT CALLBACK ImageWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<ImageWindow*>(creation->lpCreateParams);
        // Set here because messages arrive before CreateWindowExW returns, and paint() needs the
        // handle.
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ImageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, or after WM_NCDESTROY, find no object and get default
    // handling.
    if (self != nullptr) {
        switch (message) {
        case WM_PAINT:
            self->paint();
            return 0;
        case WM_ERASEBKGND:
            return 1; // the bitmap covers the whole client area
        case WM_CLOSE:
            return 0; // open until the object is destroyed
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->window_ = nullptr;
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace dravix::driver
