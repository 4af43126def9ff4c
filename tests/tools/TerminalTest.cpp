// What norvax-bench reads of its locale: whether its characters are UTF-8, which picks the
// watch's trend characters.

#include "Terminal.h"

#include "RackTestSupport.h"

#include <gtest/gtest.h>

namespace {

using racktest::setEnvironment;

// An empty optional means the variable is not set, which is distinct from being set to an empty
// string.
struct LocaleCase {
    std::optional<std::string> all, ctype, lang;
    bool utf8;
};

TEST(Terminal, TellsAUtf8LocaleAsTheCVariablesOrderThem) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    // Copied into strings because the pointer getenv returns may not survive later changes to the
    // environment; a variable that was unset stays nullopt.
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* value = std::getenv(names[i]))
            saved[i] = value;
    }
    for (const LocaleCase& c : {
             // The first non-empty value in the order LC_ALL, LC_CTYPE, LANG decides alone: in the
             // third row the ISO-8859-1 of LC_CTYPE outweighs the UTF-8 of LANG.
             LocaleCase{"C.UTF-8", std::nullopt, std::nullopt, true},
             LocaleCase{std::nullopt, std::nullopt, "de_DE.utf8", true},
             LocaleCase{std::nullopt, "en_GB.ISO-8859-1", "en_GB.UTF-8", false},
             LocaleCase{"C", std::nullopt, "en_US.UTF-8", false},
             LocaleCase{"", "", "en_US.UTF-8", true}, // empty ones do not count
             LocaleCase{std::nullopt, std::nullopt, std::nullopt, false},
             LocaleCase{std::nullopt, std::nullopt, "POSIX", false},
         }) {
        // Each row writes all three, so nothing carries over from the row before or the caller's
        // environment.
        setEnvironment("LC_ALL", c.all);
        setEnvironment("LC_CTYPE", c.ctype);
        setEnvironment("LANG", c.lang);
        // EXPECT, not ASSERT: a failing row must still reach the restore below.
        EXPECT_EQ(charactersAreUtf8(), c.utf8)
            << c.all.value_or("-") << " " << c.ctype.value_or("-") << " " << c.lang.value_or("-");
    }
    for (int i = 0; i < 3; ++i)
        setEnvironment(names[i], saved[i]);
}

} // namespace
