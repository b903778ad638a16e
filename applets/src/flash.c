/* The flash applet: reports the chip's flash geometry and its write buffer,
 * writes chunks from the buffer into flash, locks and unlocks lock regions
 * and sets or clears GPNVM bits, one mailbox command per run.
 *
 * Writing: every page the chunk touches is programmed whole through the page
 * latch. Bytes of that page before the chunk keep what the flash holds (an
 * earlier chunk of the same update put them there), bytes after it become
 * 0xFF. SAM3S erases each page as it writes it. SAM4S can do that only in its
 * first 16 KB; beyond, it erases 8 KB (16 pages) at a time, and only units
 * whose first byte the chunk covers: a unit that an earlier chunk began is
 * already erased past that chunk's end, and erasing it again would wipe what
 * the earlier chunk wrote. Every page is read back against the latch. */
#include "eefc.h"

#define SAM4S_ERASE_WRITE_LIMIT 0x4000u /* SAM4S: erase-and-write page only below 16 KB */
#define GPNVM_BITS 2u
#define GPNVM_SECURITY_BIT 0u

void applet_main(void);

APPLET_MAILBOX;
APPLET_VECTORS(applet_main);

/* One write command: the chunk at buffer, length bytes, for flash offset. */
struct chunk {
    const volatile uint8_t *data;
    uint32_t offset;
    uint32_t length;
};

static uint8_t flash_byte(uint32_t offset)
{
    return *(const volatile uint8_t *)(FLASH_BASE + offset);
}

/* The byte that page position pos must hold after the write. */
static uint8_t wanted_byte(const struct chunk *c, uint32_t pos)
{
    if (pos < c->offset)
        return flash_byte(pos);
    if (pos - c->offset < c->length)
        return c->data[pos - c->offset];
    return 0xFF;
}

static uint32_t wanted_word(const struct chunk *c, uint32_t pos)
{
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i)
        word |= (uint32_t)wanted_byte(c, pos + i) << (8 * i);
    return word;
}

static int page_is_wanted(const struct chunk *c, uint32_t page_offset)
{
    for (uint32_t pos = page_offset; pos < page_offset + PAGE_SIZE; pos += 4)
        if (*(const volatile uint32_t *)(FLASH_BASE + pos) != wanted_word(c, pos))
            return 0;
    return 1;
}

static uint32_t status_of(uint32_t errors, uint32_t otherwise)
{
    return (errors & FSR_FLOCKE) ? STATUS_PROTECT_FAIL : otherwise;
}

/* Erases the unit starting at this page if the chunk covers the unit's first byte. */
static uint32_t erase_unit_if_ours(const struct chunk *c, uint32_t page_offset)
{
#if CHIP_SAM4S
    if (page_offset < SAM4S_ERASE_WRITE_LIMIT || page_offset % ERASE_UNIT != 0 || page_offset < c->offset)
        return STATUS_SUCCESS;
    const uint32_t errors = eefc_command(EEFC_ERASE_PAGES, page_offset / PAGE_SIZE | 2u /* 16 pages */);
    return errors ? status_of(errors, STATUS_ERASE_FAIL) : STATUS_SUCCESS;
#else
    (void)c;
    (void)page_offset;
    return STATUS_SUCCESS;
#endif
}

static uint32_t program_page(const struct chunk *c, uint32_t page_offset)
{
    const uint32_t erased = erase_unit_if_ours(c, page_offset);
    if (erased != STATUS_SUCCESS)
        return erased;
    for (uint32_t pos = page_offset; pos < page_offset + PAGE_SIZE; pos += 4)
        *(volatile uint32_t *)(FLASH_BASE + pos) = wanted_word(c, pos);
    const int erase_with_write = !CHIP_SAM4S || page_offset < SAM4S_ERASE_WRITE_LIMIT;
    const uint32_t errors =
        eefc_command(erase_with_write ? EEFC_ERASE_WRITE_PAGE : EEFC_WRITE_PAGE, page_offset / PAGE_SIZE);
    if (errors)
        return status_of(errors, STATUS_WRITE_FAIL);
    return page_is_wanted(c, page_offset) ? STATUS_SUCCESS : STATUS_WRITE_FAIL;
}

/* A locked region refuses the whole chunk before any page of it changes. */
static uint32_t check_unlocked(uint32_t offset, uint32_t length)
{
    for (uint32_t region = offset / REGION_SIZE; region <= (offset + length - 1) / REGION_SIZE; ++region) {
        const int locked = eefc_region_locked(region);
        if (locked != 0)
            return locked > 0 ? STATUS_PROTECT_FAIL : STATUS_WRITE_FAIL;
    }
    return STATUS_SUCCESS;
}

/* Argument 0 the buffer address, 1 the length, 2 the flash offset. Argument 0
 * comes back as the number of bytes from the offset on that are in flash. */
static uint32_t write_chunk(void)
{
    const uint32_t buffer = applet_mailbox.arg[0];
    const struct chunk c = {(const volatile uint8_t *)buffer, applet_mailbox.arg[2], applet_mailbox.arg[1]};
    applet_mailbox.arg[0] = 0;
    if (buffer < BUFFER_ADDRESS || buffer > BUFFER_END || c.length > BUFFER_END - buffer)
        return STATUS_ALIGN_ERROR;
    if (c.offset > FLASH_SIZE || c.length > FLASH_SIZE - c.offset)
        return STATUS_WRITE_FAIL;
    if (c.length == 0)
        return STATUS_SUCCESS;
    const uint32_t unlocked = check_unlocked(c.offset, c.length);
    if (unlocked != STATUS_SUCCESS)
        return unlocked;
    const uint32_t end = c.offset + c.length;
    for (uint32_t page = c.offset - c.offset % PAGE_SIZE; page < end; page += PAGE_SIZE) {
        const uint32_t status = program_page(&c, page);
        if (status != STATUS_SUCCESS)
            return status;
        const uint32_t page_end = page + PAGE_SIZE;
        applet_mailbox.arg[0] = (page_end < end ? page_end : end) - c.offset;
    }
    return STATUS_SUCCESS;
}

/* Argument 0 the region number; the controller takes a page of the region. */
static uint32_t set_lock(int locked)
{
    const uint32_t region = applet_mailbox.arg[0];
    const uint32_t failure = locked ? STATUS_PROTECT_FAIL : STATUS_UNPROTECT_FAIL;
    if (region >= REGION_COUNT)
        return failure;
    const uint32_t page = region * (REGION_SIZE / PAGE_SIZE);
    if (eefc_command(locked ? EEFC_SET_LOCK : EEFC_CLEAR_LOCK, page) != 0)
        return failure;
    return eefc_region_locked(region) == locked ? STATUS_SUCCESS : failure;
}

/* Argument 0: 1 sets the bit, 0 clears it; argument 1: the bit number. Bit 0
 * is the security bit: once set it locks the chip for good, so it is refused. */
static uint32_t set_gpnvm(void)
{
    const uint32_t action = applet_mailbox.arg[0], bit = applet_mailbox.arg[1];
    if (action > 1 || bit >= GPNVM_BITS || bit == GPNVM_SECURITY_BIT)
        return STATUS_FAIL;
    if (eefc_command(action ? EEFC_SET_GPNVM : EEFC_CLEAR_GPNVM, bit) != 0)
        return STATUS_FAIL;
    const int bits = eefc_gpnvm_bits();
    return bits >= 0 && (uint32_t)(bits >> bit & 1) == action ? STATUS_SUCCESS : STATUS_FAIL;
}

/* Argument 3's high half: the number of lock regions. */
static uint32_t initialise(void)
{
    applet_mailbox.arg[0] = FLASH_SIZE;
    applet_mailbox.arg[1] = BUFFER_ADDRESS;
    applet_mailbox.arg[2] = BUFFER_SIZE;
    applet_mailbox.arg[3] = REGION_SIZE | REGION_COUNT << 16;
    return STATUS_SUCCESS;
}

static uint32_t run(uint32_t command)
{
    switch (command) {
    case COMMAND_INIT:
        return initialise();
    case COMMAND_WRITE:
        return write_chunk();
    case COMMAND_LOCK:
        return set_lock(1);
    case COMMAND_UNLOCK:
        return set_lock(0);
    case COMMAND_GPNVM:
        return set_gpnvm();
    default:
        return STATUS_FAIL;
    }
}

void applet_main(void)
{
    const uint32_t command = applet_mailbox.command;
    finish(command, chip_is_ours() ? run(command) : STATUS_DEVICE_UNKNOWN);
}
