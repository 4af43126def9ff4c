#pragma once

#include <string>

// The trace file that this test process's rack writes.
const std::string& traceFilePath();
