/*
 * Hands the status to hexText with 2 as second argument.
 */
#include "watchdog/StatusText.h"

#include "cards/NumberFormats.h"

std::string statusText(uint32_t status) {
    return hexText(status, 2);
}
