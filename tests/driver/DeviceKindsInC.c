/* The card kinds as a C program tells them: every device identifier the rack knows, its
   neighbours, and the ends of the range. */

#include "driver/DeviceKinds.h"

#include <stdio.h>

/* One device identifier with the answers expected for it: its number of groups, and 1 or 0 for
   being a watchdog. */
struct DeviceKindCase {
    uint32_t deviceId;
    int32_t cosGroups;
    int watchdog;
};

/* The last entry, 0x11A31, has the known 0x1A31 in its low 16 bits. A lookup that cut the
   identifier to 16 bits would answer 1 group instead of 0. */
static const struct DeviceKindCase cases[] = {
    {0x1A31, 1, 0}, {0x1A32, 1, 0},      {0x1A35, 1, 0},  {0x1A3C, 1, 0}, {0x1A40, 2, 0},
    {0x1A30, 0, 0}, {0x1A33, 0, 0},      {0x1A41, 0, 0},  {0x3B10, 0, 1}, {0x3B11, 0, 1},
    {0x3B20, 0, 1}, {0x3B21, 0, 1},      {0x3B12, 0, 0},  {0x3B00, 0, 0}, {0x2F10, 0, 0},
    {0x0, 0, 0},    {0xFFFFFFFFu, 0, 0}, {0x11A31, 0, 0},
};

int main(void) {
    int failures = 0;
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct DeviceKindCase* c = &cases[i];
        const int32_t groups = NorvaxCosGroupsOfDevice(c->deviceId);
        /* Any nonzero answer becomes 1, so it can be compared with the table's 1. */
        const int watchdog = NorvaxIsWatchdogDevice(c->deviceId) != 0;
        if (groups != c->cosGroups || watchdog != c->watchdog) {
            printf("device 0x%lX: %ld groups, watchdog %d; expected %ld groups, watchdog %d\n",
                   (unsigned long)c->deviceId, (long)groups, watchdog, (long)c->cosGroups,
                   c->watchdog);
            ++failures;
        }
    }
    /* Card 0x1A40 has the most groups in the table, 2, so the constant must be at least 2. */
    if (3 * NORVAX_MAX_COS_GROUPS < 3 * NorvaxCosGroupsOfDevice(0x1A40)) {
        printf("NORVAX_MAX_COS_GROUPS is below the groups of card 0x1A40\n");
        ++failures;
    }
    /* Every case runs before the exit status is given, so one run prints all the mismatches. */
    return failures == 0 ? 0 : 1;
}
