#pragma once
// Texts between the rack and Windows: a system error code in words, and a path or name in
// the process's code page (as the environment and fopen give them) in UTF-16 for the W calls.

#include <windows.h>

#include <string>

namespace protocol {

// The system's message for the code, without its closing period and line break.
std::string systemMessage(DWORD code);

// Empty when the text is not valid in the code page.
std::wstring widened(const std::string& text);

} // namespace protocol
