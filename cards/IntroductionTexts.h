#pragma once
// The text a card's log starts with, one per kind of card.

#include "cards/CardTable.h"

#include <string_view>

// For a change-of-state card (COSGroups not 0), else a watchdog card, else a generic one.
std::string_view introductionText(const TCardData& card);
