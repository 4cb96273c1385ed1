// The Windows host: the key read from the console without echo and
// without Enter, and the echo written straight to the console.
#include "platform/windows/shared.h"

#include "platform/platform.h"

#include <atomic>
#include <conio.h>
#include <cstdio>

namespace prixfer::platform {

namespace {

using windows::usable;

// Whether standard input is a console rather than a pipe, a file or NUL
// (which _isatty would also call a device).
bool stdin_is_console() {
    DWORD mode = 0;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    return usable(in) && ::GetConsoleMode(in, &mode) != 0;
}

// The console's input mode to put back, also when the wait is ended; set
// before key_awaited, which the console's handler reads on its own thread.
HANDLE key_console = nullptr;
DWORD saved_mode = 0;
std::atomic<bool> key_awaited{false};

} // namespace

bool windows::taken_as_key(DWORD event) {
    if (!key_awaited.load())
        return false;
    if (event == CTRL_C_EVENT) {
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = 'C';
        key.Event.KeyEvent.uChar.AsciiChar = 3;
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        DWORD written = 0;
        ::WriteConsoleInputA(key_console, &key, 1, &written);
        return true;
    }
    ::SetConsoleMode(key_console, saved_mode);
    return false;
}

int read_key() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!usable(in) || ::GetConsoleMode(in, &mode) == 0) {
        // A pipe or a file: its next byte, as it stands.
        unsigned char c = 0;
        DWORD got = 0;
        return usable(in) && ::ReadFile(in, &c, 1, &got, nullptr) != 0 && got == 1 ? c : -1;
    }
    // Without processed input Ctrl-C is a key like any other and raises no
    // interrupt; keys typed ahead stay in the console's buffer.
    key_console = in;
    saved_mode = mode;
    key_awaited.store(true);
    constexpr DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    ::SetConsoleMode(in, mode & ~cooked);
    int key = ::_getch();
    ::SetConsoleMode(in, mode);
    key_awaited.store(false);
    // The runtime answers EOF only when the console cannot be read.
    return key == EOF ? -1 : key & 0xFF;
}

void console_put(char c) {
    static HANDLE console = nullptr;
    static bool looked = false;
    if (!looked) {
        looked = true;
        if (stdin_is_console())
            console = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    }
    DWORD written = 0;
    if (usable(console) && ::WriteConsoleA(console, &c, 1, &written, nullptr) != 0 && written == 1)
        return;
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (usable(err))
        ::WriteFile(err, &c, 1, &written, nullptr);
}

} // namespace prixfer::platform
