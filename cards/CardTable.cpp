/*
 * Defines the one card table, which starts out empty.
 */
#include "cards/CardTable.h"

std::vector<TCardData> Cards;
