/* The flash applet: reports the chip's flash geometry and its write buffer,
 * writes chunks from the buffer into flash, locks and unlocks lock regions,
 * sets or clears GPNVM bits, computes a CRC-32 of a flash range and reads the
 * chip's unique identifier, one mailbox command per run.
 *
 * Writing is correct for any chunk, whatever the host's chunking: a cell is
 * programmed only from the erased state, and only once between erases. An
 * erase unit (a page on SAM3S and in the SAM4S's first 16 KB, where the page
 * is erased with its write; 8 KB beyond) is erased when the chunk covers its
 * first byte. A chunk that begins inside a unit writes onto cells that an
 * earlier chunk left erased: they must read 0xFF, or the whole chunk is
 * refused before anything is programmed. The latch holds the chunk's bytes
 * and 0xFF everywhere else, so no cell outside the chunk is programmed again.
 * SAM4S programs 16-byte blocks: its chunks must start on one (a chunk that
 * ends inside a block closes it, padded with 0xFF), and a block is programmed
 * at most once between erases, so the padding must read 0xFF before the write
 * as well as after it. Every page is read back.
 *
 * The geometry is the chip's own (Get Flash Descriptor): a chip whose flash or
 * page size is not the one this applet was built for is refused, and lock
 * regions are counted and addressed by the size the chip reports. */
#include "eefc.h"

#define SAM4S_ERASE_WRITE_LIMIT 0x4000u /* SAM4S: erase-and-write page only below 16 KB */
#define SAM4S_BLOCK 16u                 /* SAM4S: the flash programs 128-bit blocks */
#define GPNVM_BITS 2u
#define GPNVM_SECURITY_BIT 0u

/* The chip's geometry, read afresh by every command that needs it. Preset to
 * this build's (applets keep no zero-initialised data). */
static struct flash_geometry geometry = {FLASH_SIZE, PAGE_SIZE, REGION_SIZE, REGION_COUNT};

void applet_main(void);

APPLET_MAILBOX;
APPLET_VECTORS(applet_main, APPLET_FEATURE_CHECKSUM | APPLET_FEATURE_UNIQUE_ID);

/* One write command: the chunk at buffer, length bytes, for flash offset. */
struct chunk {
    const volatile uint8_t *data;
    uint32_t offset;
    uint32_t length;
};

static uint32_t flash_word(uint32_t offset)
{
    return *(const volatile uint32_t *)(FLASH_BASE + offset);
}

/* The latch word at pos: the chunk's bytes, 0xFF outside it. The mask has
 * 0xFF in the bytes the chunk covers. */
static uint32_t latch_word(const struct chunk *c, uint32_t pos, uint32_t *mask)
{
    uint32_t word = 0, covered = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = pos + i - c->offset; /* wraps below the chunk: not covered */
        const uint32_t byte = at < c->length ? c->data[at] : 0xFFu;
        word |= byte << (8 * i);
        covered |= at < c->length ? 0xFFu << (8 * i) : 0u;
    }
    *mask = covered;
    return word;
}

/* Whole words of the chunk from pos on, below to, that one aligned load each
 * reads from the buffer (a host's chunks are all such words but the last):
 * the number of bytes, 0 when pos is not such a word. */
static uint32_t whole_words(const struct chunk *c, uint32_t pos, uint32_t to)
{
    const uint32_t from = pos - c->offset;
    if (from >= c->length || c->length - from < 4 || ((uint32_t)(c->data + from) & 3u) != 0)
        return 0;
    const uint32_t room = (c->length - from) & ~3u;
    return to - pos < room ? to - pos : room;
}

static const volatile uint32_t *source_words(const struct chunk *c, uint32_t pos)
{
    return (const volatile uint32_t *)(c->data + (pos - c->offset));
}

/* Fills the page latch: the whole words in one tight loop, the edges by byte. */
static void fill_latch(const struct chunk *c, uint32_t page)
{
    for (uint32_t pos = page; pos < page + PAGE_SIZE;) {
        volatile uint32_t *latch = (volatile uint32_t *)(FLASH_BASE + pos);
        const uint32_t run = whole_words(c, pos, page + PAGE_SIZE);
        if (run != 0) {
            const volatile uint32_t *from = source_words(c, pos);
            for (uint32_t i = 0; i < run / 4; ++i)
                latch[i] = from[i];
            pos += run;
        } else {
            uint32_t mask;
            *latch = latch_word(c, pos, &mask);
            pos += 4;
        }
    }
}

/* The bytes of the word at pos that lie in from..to-1. */
static uint32_t range_mask(uint32_t pos, uint32_t from, uint32_t to)
{
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 4; ++i)
        mask |= pos + i >= from && pos + i < to ? 0xFFu << (8 * i) : 0u;
    return mask;
}

/* Whether the bytes from..to-1 read as wanted: erased (0xFF) before the
 * write; after it the chunk's own bytes, and 0xFF for any other (the padding
 * of a SAM4S block). */
static int chunk_reads(const struct chunk *c, uint32_t from, uint32_t to, int erased)
{
    for (uint32_t pos = from - from % 4; pos < to;) {
        const volatile uint32_t *flash = (const volatile uint32_t *)(FLASH_BASE + pos);
        const uint32_t run = whole_words(c, pos, to - (to - pos) % 4);
        if (run != 0) {
            const volatile uint32_t *data = source_words(c, pos);
            for (uint32_t i = 0; i < run / 4; ++i)
                if (flash[i] != (erased ? 0xFFFFFFFFu : data[i]))
                    return 0;
            pos += run;
        } else {
            uint32_t covered;
            const uint32_t latch = latch_word(c, pos, &covered);
            if ((*flash ^ (erased ? 0xFFFFFFFFu : latch)) & range_mask(pos, from, to))
                return 0;
            pos += 4;
        }
    }
    return 1;
}

/* The erase unit that holds offset: its size, and its first byte. */
static uint32_t unit_size(uint32_t offset)
{
    return CHIP_SAM4S && offset >= SAM4S_ERASE_WRITE_LIMIT ? ERASE_UNIT : PAGE_SIZE;
}

static uint32_t unit_start(uint32_t offset)
{
    return offset - offset % unit_size(offset);
}

static uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* Where the programming of a chunk ending at end stops: on SAM4S the end of
 * its last 16-byte block, which is programmed whole. */
static uint32_t programmed_end(uint32_t end)
{
    return CHIP_SAM4S ? end + (SAM4S_BLOCK - end % SAM4S_BLOCK) % SAM4S_BLOCK : end;
}

static uint32_t status_of(uint32_t errors, uint32_t otherwise)
{
    return (errors & FSR_FLOCKE) ? STATUS_PROTECT_FAIL : otherwise;
}

/* The command that programs this page: erase-and-write when the page is its
 * own erase unit and the chunk covers the page's start; otherwise the unit is
 * erased first (SAM4S beyond 16 KB, on the unit's first page) or was left
 * erased by an earlier chunk, and write page programs the latch alone. */
static uint32_t program_page(const struct chunk *c, uint32_t page)
{
    const uint32_t unit = unit_start(page);
    const int ours = unit >= c->offset; /* the chunk covers the unit's first byte */
    uint32_t command = EEFC_WRITE_PAGE;
    if (ours && unit == page && (!CHIP_SAM4S || page < SAM4S_ERASE_WRITE_LIMIT))
        command = EEFC_ERASE_WRITE_PAGE;
    else if (ours && unit == page) {
        const uint32_t errors = eefc_command(EEFC_ERASE_PAGES, page / PAGE_SIZE | 2u /* 16 pages */);
        if (errors)
            return status_of(errors, STATUS_ERASE_FAIL);
    }
    fill_latch(c, page);
    const uint32_t errors = eefc_command(command, page / PAGE_SIZE);
    if (errors)
        return status_of(errors, STATUS_WRITE_FAIL);
    const uint32_t from = page < c->offset ? c->offset : page;
    const uint32_t to = min_u32(page + PAGE_SIZE, programmed_end(c->offset + c->length));
    return chunk_reads(c, from, to, 0) ? STATUS_SUCCESS : STATUS_WRITE_FAIL;
}

/* A chunk that begins inside an erase unit writes onto what an earlier chunk
 * left erased; anything else there (an old firmware, an earlier write) would
 * be programmed over and come out as neither. On SAM4S that holds for the
 * whole of the chunk's last block, padding included. Checked before any
 * change. */
static uint32_t check_erased(const struct chunk *c)
{
    const uint32_t unit = unit_start(c->offset);
    if (unit == c->offset)
        return STATUS_SUCCESS;
    const uint32_t unit_end = unit + unit_size(c->offset);
    const uint32_t to = min_u32(unit_end, programmed_end(c->offset + c->length));
    return chunk_reads(c, c->offset, to, 1) ? STATUS_SUCCESS : STATUS_WRITE_FAIL;
}

/* The status a command reports when the controller fails it. */
static uint32_t failure_of(uint32_t command)
{
    switch (command) {
    case COMMAND_WRITE:
        return STATUS_WRITE_FAIL;
    case COMMAND_LOCK:
        return STATUS_PROTECT_FAIL;
    case COMMAND_UNLOCK:
        return STATUS_UNPROTECT_FAIL;
    default:
        return STATUS_FAIL;
    }
}

/* Every write is laid out for this build's flash and page size: a chip that
 * reports others is not the chip this applet was built for. A controller
 * that does not answer fails the command as its own failure. */
static uint32_t read_geometry(uint32_t command)
{
    const int read = eefc_geometry(&geometry);
    if (read == EEFC_NO_ANSWER)
        return failure_of(command);
    if (read != 0 || geometry.flash_size != FLASH_SIZE || geometry.page_size != PAGE_SIZE)
        return STATUS_GEOMETRY;
    return STATUS_SUCCESS;
}

/* A locked region refuses the whole chunk before any page of it changes. */
static uint32_t check_unlocked(uint32_t offset, uint32_t length)
{
    for (uint32_t region = offset / geometry.region_size; region <= (offset + length - 1) / geometry.region_size;
         ++region) {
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
    if (CHIP_SAM4S && c.offset % SAM4S_BLOCK != 0)
        return STATUS_ALIGN_ERROR;
    uint32_t status = read_geometry(COMMAND_WRITE);
    if (status == STATUS_SUCCESS)
        status = check_unlocked(c.offset, c.length);
    if (status == STATUS_SUCCESS)
        status = check_erased(&c);
    if (status != STATUS_SUCCESS)
        return status;
    const uint32_t end = c.offset + c.length;
    for (uint32_t page = c.offset - c.offset % PAGE_SIZE; page < end; page += PAGE_SIZE) {
        status = program_page(&c, page);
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
    const uint32_t status = read_geometry(locked ? COMMAND_LOCK : COMMAND_UNLOCK);
    if (status != STATUS_SUCCESS)
        return status;
    if (region >= geometry.region_count)
        return failure;
    const uint32_t page = region * (geometry.region_size / PAGE_SIZE);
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

/* CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial value
 * and final complement all ones), four bytes a step through four tables. The
 * tables (4 KB) go into the write buffer, which no write is using meanwhile:
 * the applet's own 2 KB could not hold them. */
#define CRC_POLYNOMIAL 0xEDB88320u
#define CRC_TABLES ((uint32_t(*)[256])BUFFER_ADDRESS)

static void crc_make_tables(uint32_t (*t)[256])
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t v = n;
        for (uint32_t k = 0; k < 8; ++k)
            v = (v >> 1) ^ (CRC_POLYNOMIAL & (0u - (v & 1u)));
        t[0][n] = v;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (uint32_t k = 1; k < 4; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
}

static uint32_t crc_byte(uint32_t (*t)[256], uint32_t crc, uint32_t byte)
{
    return (crc >> 8) ^ t[0][(crc ^ byte) & 0xFFu];
}

/* Argument 0 the flash offset, 1 the length; argument 0 comes back as the
 * CRC-32 of those bytes as the flash holds them, so that a host verifies a
 * whole image in one run instead of reading it back over the link. */
static uint32_t checksum(void)
{
    const uint32_t offset = applet_mailbox.arg[0], length = applet_mailbox.arg[1];
    if (offset > FLASH_SIZE || length > FLASH_SIZE - offset)
        return STATUS_FAIL;
    uint32_t(*t)[256] = CRC_TABLES;
    crc_make_tables(t);
    uint32_t crc = 0xFFFFFFFFu, pos = offset;
    const uint32_t end = offset + length;
    for (; pos < end && pos % 4 != 0; ++pos)
        crc = crc_byte(t, crc, flash_word(pos - pos % 4) >> (8 * (pos % 4)));
    for (; end - pos >= 4; pos += 4) {
        const uint32_t v = crc ^ flash_word(pos);
        crc = t[3][v & 0xFFu] ^ t[2][(v >> 8) & 0xFFu] ^ t[1][(v >> 16) & 0xFFu] ^ t[0][v >> 24];
    }
    for (; pos < end; ++pos)
        crc = crc_byte(t, crc, flash_word(pos - pos % 4) >> (8 * (pos % 4)));
    applet_mailbox.arg[0] = ~crc;
    return STATUS_SUCCESS;
}

/* Arguments 0 to 3 come back as the chip's unique identifier, the four words
 * the flash's start shows while the controller reads it out. Done here, in
 * one run from SRAM with interrupts masked, rather than by the host through
 * the monitor's own reads and writes of the controller: between Start and
 * Stop the flash cannot be read, and a monitor entered from a firmware may
 * take interrupts through a vector table in flash; nor can a host cut off
 * between its Start and its Stop leave the flash hidden. Needs no initialise. */
static uint32_t unique_id(void)
{
    return eefc_read_unique_id(applet_mailbox.arg) == 0 ? STATUS_SUCCESS : STATUS_FAIL;
}

/* Argument 3: the lock-region size, and in its high half the number of
 * regions, as the chip reports them. */
static uint32_t initialise(void)
{
    const uint32_t status = read_geometry(COMMAND_INIT);
    if (status != STATUS_SUCCESS)
        return status;
    applet_mailbox.arg[0] = geometry.flash_size;
    applet_mailbox.arg[1] = BUFFER_ADDRESS;
    applet_mailbox.arg[2] = BUFFER_SIZE;
    applet_mailbox.arg[3] = geometry.region_size | geometry.region_count << 16;
    return STATUS_SUCCESS;
}

static int changes_flash(uint32_t command)
{
    return command == COMMAND_WRITE || command == COMMAND_LOCK || command == COMMAND_UNLOCK ||
           command == COMMAND_GPNVM;
}

static uint32_t run(uint32_t command)
{
    if (!changes_flash(command)) {
        switch (command) {
        case COMMAND_INIT:
            return initialise();
        case COMMAND_CHECKSUM:
            return checksum();
        case COMMAND_UNIQUE_ID:
            return unique_id();
        default:
            return STATUS_FAIL;
        }
    }
    const uint32_t mode = eefc_begin_programming();
    uint32_t result = STATUS_FAIL;
    switch (command) {
    case COMMAND_WRITE:
        result = write_chunk();
        break;
    case COMMAND_LOCK:
        result = set_lock(1);
        break;
    case COMMAND_UNLOCK:
        result = set_lock(0);
        break;
    case COMMAND_GPNVM:
        result = set_gpnvm();
        break;
    }
    eefc_end_programming(mode);
    return result;
}

void applet_main(void)
{
    const uint32_t primask = mask_interrupts();
    const uint32_t command = applet_mailbox.command;
    finish(command, chip_is_ours() ? run(command) : STATUS_DEVICE_UNKNOWN);
    restore_interrupts(primask);
}
