#pragma once
// A limit tried at its last allowed value and one step past it (BoundsTest.cpp): the cases of
// the rack, its channel and norvax-bench, and those of the recorder and the recordings, are
// instantiated apart, as the latter are built with the program only.

#include "RackTestSupport.h"

#include <functional>
#include <ostream>
#include <string>

namespace boundtest {

using racktest::RackWithChannelTest;

// What a probe saw: the value was taken as within the limit, treated as beyond it, or
// neither (a fault of its own, which detail tells).
enum class Seen { Within, Beyond, Neither };

inline std::ostream& operator<<(std::ostream& out, Seen seen) {
    return out << (seen == Seen::Within ? "within" : seen == Seen::Beyond ? "beyond" : "neither");
}

struct Outcome {
    Seen seen;
    std::string detail;
};

class BoundTest;

struct Bound {
    const char* name;
    std::string at;   // the last value the limit allows
    std::string past; // one step beyond it
    std::function<Outcome(BoundTest& test, const std::string& value)> probe;
};

inline void PrintTo(const Bound& bound, std::ostream* out) {
    *out << bound.name;
}

class BoundTest : public RackWithChannelTest, public ::testing::WithParamInterface<Bound> {
public:
    const std::string& channel() const { return socketPath; }
    std::string file(const std::string& name) const { return directory.file(name); }
    // A path of exactly size bytes in the test's directory.
    std::string pathOfSize(std::size_t size, char fill) const {
        const std::string start = directory.path() + "/";
        return start + std::string(size - start.size(), fill);
    }
};

inline std::size_t sizeOf(const std::string& value) {
    return static_cast<std::size_t>(std::stoull(value));
}

inline bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

} // namespace boundtest
