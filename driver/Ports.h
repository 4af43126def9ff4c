#ifndef NORVAX_PORTS_H
#define NORVAX_PORTS_H
/* The I/O ports the program reads and writes through InPortB and OutPortB, and what they
   answer. Plain C, like the rest of the driver interface. */

/* The PC's system control port. It reads NORVAX_NO_PORT_DRIVER_ANSWER when the kernel port
   driver is not loaded. */
#define NORVAX_PORT_DRIVER_PROBE_PORT 0x61u
#define NORVAX_NO_PORT_DRIVER_ANSWER 0xAA55u

/* A watchdog card's status port is Base + 4; its bit 0 is set while the watchdog runs. */
#define NORVAX_WATCHDOG_STATUS_OFFSET 4u
#define NORVAX_WATCHDOG_RUNNING_BIT 0x01u

/* A change-of-state card's refresh port is Base + 0x0B; the program writes it with 0 on every
   refresh of the card's view. */
#define NORVAX_COS_REFRESH_OFFSET 0x0Bu

#endif /* NORVAX_PORTS_H */
