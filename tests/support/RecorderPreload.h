#pragma once
// LD_PRELOAD for a program run under the recording library. A sanitizer's runtime that the
// tests were built with, and so the recorder too, must come first among the preloaded
// libraries: it is found in this process's own mappings.

#include <fstream>
#include <string>

inline std::string recorderPreload(const std::string& recorderLibrary) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && (line.find("/libasan.so", path) != std::string::npos ||
                                          line.find("/libtsan.so", path) != std::string::npos))
            return line.substr(path) + ":" + recorderLibrary;
    }
    return recorderLibrary;
}
