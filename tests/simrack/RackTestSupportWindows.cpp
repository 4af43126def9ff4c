// What differs by platform in the tests' support, on Windows: private directories and the
// environment. The tests that start child processes run on POSIX only.

#include "RackTestSupport.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace racktest {

TemporaryDirectory::TemporaryDirectory() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    static unsigned next = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            base / ("simrack-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(next++));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a directory in " + base.string());
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

} // namespace racktest
