/* The low-level-init applet: makes the chip safe for the flash applet's long
 * runs by disabling the watchdog. It changes no clock: the ROM monitor's USB
 * connection to the host runs on the clocks the monitor set up. */
#include "applet.h"

/* WDT_MR: WDDIS (bit 15) disables the watchdog. The register takes one write
 * after a reset and ignores later ones, so a second run is harmless, but a
 * monitor (or a firmware that jumped to it) that wrote it first has the last
 * word: the read-back tells whether the watchdog is really off, and a running
 * one would reset the chip in the middle of the flash applet's writes. */
#define WDT_MR REG(0x400E1454u)
#define WDT_MR_WDDIS (1u << 15)

void applet_main(void);

APPLET_MAILBOX;
APPLET_VECTORS(applet_main, 0);

static uint32_t run(uint32_t command)
{
    if (!chip_is_ours())
        return STATUS_DEVICE_UNKNOWN;
    if (command != COMMAND_INIT)
        return STATUS_FAIL;
    WDT_MR = WDT_MR_WDDIS;
    return (WDT_MR & WDT_MR_WDDIS) ? STATUS_SUCCESS : STATUS_WATCHDOG_RUNNING;
}

void applet_main(void)
{
    const uint32_t primask = mask_interrupts();
    const uint32_t command = applet_mailbox.command;
    finish(command, run(command));
    restore_interrupts(primask);
}
