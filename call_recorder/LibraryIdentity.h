#pragma once
// Which library a recording was made with: its path, size and SHA-256, so that a developer can
// tell a recording of the maker's library from one of another version, or of the rack.

#include "RecordingLines.h"

#include <string>

namespace recorder {

recording::LibraryIdentity identifyLibrary(const std::string& path);

} // namespace recorder
