#pragma once
// What norvax-bench asks of the terminal it writes to. TerminalPosix.cpp answers for a POSIX
// terminal; the rest holds on every platform.

#include <cstddef>
#include <optional>
#include <string>

// A standard stream (input, output, errors) that was closed gets a descriptor that takes
// nothing, so that no socket or file opened later takes its number and receives what is meant
// for it; writing to it fails, as writing to the closed stream would (platform part).
void holdClosedStandardStreams();

// Standard output is a terminal that takes escape sequences (not TERM=dumb).
bool outputIsTerminal();

// The terminal's own width when standard output is one (platform part).
std::optional<std::size_t> terminalColumns();

// The width to fit lines to: COLUMNS when it holds a number, else the terminal's width when
// standard output is one, else none.
std::optional<std::size_t> outputColumns();

// Colour and other emphasis are wanted: NO_COLOR is unset or empty.
bool emphasisAllowed();

// The text with every control byte, which would act on a terminal, shown as '?'.
std::string printable(std::string text);

// The locale's characters are UTF-8 (LC_ALL, else LC_CTYPE, else LANG names it).
bool charactersAreUtf8();
