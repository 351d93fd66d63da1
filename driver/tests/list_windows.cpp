// list_windows: prints every visible image window of the driver, one line each, as
// "title<TAB>left<TAB>top<TAB>width<TAB>height": the client area in screen coordinates. The windows
// may belong to another process; their handles are found by window class.
#include "image_window.h"

#include <windows.h>

#include <cstdio>

namespace {

BOOL CALLBACK print_if_image_window(HWND window, LPARAM) {
    wchar_t class_name[64] = {};
    if (GetClassNameW(window, class_name, 64) == 0 ||
        lstrcmpW(class_name, dravix::driver::image_window_class) != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("%ls\t%ld\t%ld\t%ld\t%ld\n",
                title,
                static_cast<long>(origin.x),
                static_cast<long>(origin.y),
                static_cast<long>(client.right - client.left),
                static_cast<long>(client.bottom - client.top));
    return TRUE;
}

} // namespace

int main() {
    EnumWindows(&print_if_image_window, 0);
    std::fflush(stdout);
    return 0;
}
