#include "Terminal.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

bool outputIsTerminal() {
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0)
        return false;
    // A console that takes escape sequences once asked to (Windows 10 and later, Windows
    // Terminal); an older one, or output to a file or pipe, gets plain text.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::optional<std::size_t> terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &console))
        return std::nullopt;
    const int columns = console.srWindow.Right - console.srWindow.Left + 1;
    if (columns <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(columns);
}

void holdClosedStandardStreams() {
    // A closed standard handle is never reused for a pipe or file the program opens.
}
