/*
 * Picks a card's opening log text from three fixed texts by the kind stored in its record. Each
 * text ends with the same blank line that AddLog puts after a message, so the first message added
 * later stands apart from it.
 */
#include "cards/IntroductionTexts.h"

namespace {

constexpr std::string_view cosIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards and special IRQ-handling "
    "functions for COS cards like this one.\r\n\r\n"
    "Click \"Detect Generic IRQs\" to handle IRQs generically for the card selected above, or "
    "\"Detect COS IRQs\" to handle IRQs for the card selected above by updating COS "
    "data.\r\n\r\n";

constexpr std::string_view watchdogIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards and special functions for "
    "watchdog cards like this one.\r\n\r\n"
    "Click \"Detect Generic IRQs\" to handle IRQs generically for the card selected above, or "
    "\"Handle Watchdog IRQ\" to handle the next IRQ for the card selected above with the "
    "selected action.\r\n\r\n"
    "You can also click \"Test Watchdog Timing\" to set the watchdog timer, pet it a few "
    "times, then let it time out, \"Read Temp\" to read the temperature(if installed), \"Read "
    "Status\" to read the card's status byte, or \"Reboot\" to quickly reboot your "
    "computer.\r\n\r\n";

constexpr std::string_view genericIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards.\r\n\r\n"
    "Click \"Detect Generic IRQs\" to handle IRQs for the card selected above.\r\n\r\n";

} // namespace

// The kind must already be set in the record: one still at its defaults gets the generic text. The
// view returned refers to a string literal, so it stays valid for the whole run and does not
// depend on the card.
std::string_view introductionText(const TCardData& card) {
    if (card.COSGroups != 0)
        return cosIntroduction;
    if (card.IsWDG)
        return watchdogIntroduction;
    return genericIntroduction;
}
