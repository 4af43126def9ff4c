#include "RecordingFile.h"

#include <cstdio>
#include <cstdlib>

namespace recorder {

void refuseRecordingFile(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "NORVAX_RECORD_FILE: %s: %s\n", path.c_str(), reason.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace recorder
