/* Flash-controller commands with bounded waits. */
#include "eefc.h"

#define EEFC_KEY (0x5Au << 24)

/* FRDY polls before giving up: far longer than any command this applet
 * issues takes (an 8 KB erase is about 80 ms; this is some hundreds of ms at
 * the chips' clock rates), so only a controller that hangs reaches it. A
 * hung controller then gives a failure status instead of a silent monitor. */
#define WAIT_POLLS 0x00800000u

static uint32_t wait_ready(void)
{
    for (uint32_t polls = 0; polls < WAIT_POLLS; ++polls) {
        const uint32_t fsr = EEFC_FSR;
        if (fsr & FSR_FRDY)
            return fsr & FSR_ERRORS;
    }
    return FSR_TIMEOUT;
}

uint32_t eefc_command(uint32_t command, uint32_t argument)
{
    /* A command written while the controller is busy is lost. */
    if (wait_ready() & FSR_TIMEOUT)
        return FSR_TIMEOUT;
    /* The latch stores before must reach the flash before the command does. */
    __asm__ volatile("dsb" ::: "memory");
    EEFC_FCR = EEFC_KEY | (argument & 0xFFFFu) << 8 | command;
    return wait_ready();
}

/* FRDY falls once the identifier can be read, and rises again only after
 * Stop Read Unique Identifier: no command may be waited for in between. Stop
 * is sent whatever happened, so that the flash is never left hidden. */
uint32_t eefc_read_unique_id(volatile uint32_t *id)
{
    if (wait_ready() & FSR_TIMEOUT)
        return FSR_TIMEOUT;
    __asm__ volatile("dsb" ::: "memory");
    EEFC_FCR = EEFC_KEY | EEFC_START_READ_UNIQUE_ID;
    uint32_t shown = 0;
    for (uint32_t polls = 0; polls < WAIT_POLLS && !shown; ++polls)
        shown = (EEFC_FSR & FSR_FRDY) == 0;
    const volatile uint32_t *flash = (const volatile uint32_t *)FLASH_BASE;
    for (uint32_t i = 0; i < 4; ++i)
        id[i] = shown ? flash[i] : 0;
    __asm__ volatile("dsb" ::: "memory");
    EEFC_FCR = EEFC_KEY | EEFC_STOP_READ_UNIQUE_ID;
    const uint32_t errors = wait_ready();
    return shown ? errors : FSR_TIMEOUT;
}

/* Get-lock-bits leaves one word per 32 regions in FRR, read in turn. */
int eefc_region_locked(uint32_t region)
{
    if (eefc_command(EEFC_GET_LOCKS, 0) != 0)
        return -1;
    uint32_t word = EEFC_FRR;
    for (uint32_t i = 0; i < region / 32; ++i)
        word = EEFC_FRR;
    return (int)(word >> (region % 32) & 1);
}

int eefc_gpnvm_bits(void)
{
    if (eefc_command(EEFC_GET_GPNVM, 0) != 0)
        return -1;
    return (int)(EEFC_FRR & 0xFFFFu);
}

/* FRR gives the descriptor a word per read: the flash id, its size, the page
 * size, the number of planes and each plane's size, the number of lock
 * regions and each region's size. */
int eefc_geometry(struct flash_geometry *geometry)
{
    if (eefc_command(EEFC_GET_DESCRIPTOR, 0) != 0)
        return EEFC_NO_ANSWER;
    (void)EEFC_FRR; /* flash id */
    geometry->flash_size = EEFC_FRR;
    geometry->page_size = EEFC_FRR;
    const uint32_t planes = EEFC_FRR;
    if (planes == 0 || planes > 2)
        return EEFC_UNUSABLE;
    for (uint32_t plane = 0; plane < planes; ++plane)
        (void)EEFC_FRR;
    geometry->region_count = EEFC_FRR;
    geometry->region_size = geometry->region_count != 0 ? EEFC_FRR : 0;
    /* Lock commands name a page of the region: whole pages, and a count
     * that covers the flash. */
    if (geometry->page_size == 0 || geometry->region_size == 0 || geometry->region_size % geometry->page_size != 0 ||
        geometry->region_size > 0xFFFFu || geometry->region_count > geometry->flash_size / geometry->region_size)
        return EEFC_UNUSABLE;
    return 0;
}

uint32_t eefc_begin_programming(void)
{
    const uint32_t mode = EEFC_FMR;
    EEFC_FMR = (mode & ~FMR_FWS_MASK) | FMR_FWS_PROGRAMMING;
    return mode;
}

void eefc_end_programming(uint32_t mode)
{
    EEFC_FMR = mode;
}
