#include "key_wait.h"

#include <windows.h>

namespace dravix::driver {

namespace {

// How long to sleep between polls of the console, unless input or a window message arrives first.
constexpr DWORD poll_interval_ms = 20;

bool is_modifier(WPARAM key) {
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// Dispatches every waiting message. True when one of them was a key press in a window of this thread.
bool pump_messages() {
    bool pressed = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
            !is_modifier(message.wParam)) {
            pressed = true;
        }
        DispatchMessageW(&message);
    }
    return pressed;
}

// Consumes waiting console events. True at a key press, or when the console can no longer be read.
bool console_key_pressed(HANDLE input) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input, &waiting)) {
        return true;
    }
    for (; waiting > 0; --waiting) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) {
            return true;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
            return true;
        }
    }
    return false;
}

void wait_for_console_key(HANDLE input) {
    while (!pump_messages() && !console_key_pressed(input)) {
        // Wakes for console input or a window message, whichever comes first.
        MsgWaitForMultipleObjects(1, &input, FALSE, poll_interval_ms, QS_ALLINPUT);
    }
}

// Runs on its own thread: blocks until one byte arrives or the input ends. It touches nothing but the
// handle and its own stack, so it can be abandoned at process exit if the wait ended another way.
DWORD WINAPI read_one_byte(LPVOID input) {
    char byte;
    DWORD read = 0;
    ReadFile(static_cast<HANDLE>(input), &byte, 1, &read, nullptr);
    return 0;
}

// A pipe cannot be polled everywhere (Wine's pipes from the host refuse PeekNamedPipe, and their reads
// block even when overlapped), so the byte is read on a second thread while this one pumps messages.
void wait_for_byte(HANDLE input) {
    const HANDLE reader = CreateThread(nullptr, 0, &read_one_byte, input, 0, nullptr);
    if (reader == nullptr) {
        read_one_byte(input); // no thread: the windows keep what they last painted meanwhile
        return;
    }
    while (!pump_messages()) {
        if (MsgWaitForMultipleObjects(1, &reader, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) {
            break;
        }
    }
    CloseHandle(reader);
}

} // namespace

void wait_for_key() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        wait_for_console_key(input);
        return;
    }
    // A pipe, a file or a device other than a console.
    if (GetFileType(input) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR) {
        wait_for_byte(input);
    }
}

} // namespace dravix::driver
