#pragma once
// The call and begin lines exactly as the recorder writes them, read without a JSON parser:
// a recording of millions of calls is read at the speed of its disk. Anything else (another
// key order, spaces, escapes, out-values, doubles, a value out of range) is left to the JSON
// reader, which checks it and says what is wrong.

#include "CallRecord.h"

#include <string_view>

namespace recording {

// True, with the record, for a line of that form whose every value the JSON reader would
// take; false tells nothing about the line.
bool readCanonicalCall(std::string_view line, CallRecord& record, int version);

} // namespace recording
