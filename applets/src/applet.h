/* What both applets share: the mailbox the host talks through, the status
 * words it reads back, and the chip this build is for.
 *
 * The host loads an applet image at 0x20000800 and runs it with the ROM
 * monitor's G command: the monitor takes the stack pointer from the image's
 * first word, calls the Thumb entry in its second word, and waits for the
 * call to return. Each run carries out the one command in the mailbox.
 *
 * Freestanding: no C library, no vendor headers. Every chip value comes from
 * the compiler's command line (see applets/CMakeLists.txt). */
#ifndef VERDANE_APPLET_H
#define VERDANE_APPLET_H

#include <stdint.h>

#if !defined(CHIP_CIDR) || !defined(FLASH_SIZE) || !defined(PAGE_SIZE) || !defined(REGION_SIZE) || \
    !defined(REGION_COUNT) || !defined(SRAM_SIZE) || !defined(CHIP_SAM4S)
#error "the chip's values come from the build: CHIP_CIDR FLASH_SIZE PAGE_SIZE REGION_SIZE REGION_COUNT SRAM_SIZE CHIP_SAM4S"
#endif

#define FLASH_BASE 0x00400000u
#define SRAM_BASE 0x20000000u
#define SRAM_END (SRAM_BASE + SRAM_SIZE)

/* The stack lies just below the buffer; the image and its stack share the
 * 3 KB from the load address (the linker script checks that they fit). */
#define STACK_TOP 0x20001400u

/* The write buffer: from the stack top to the end of SRAM, a whole number of
 * erase units (so that full chunks start on an erase unit), at most 64 KB. */
#if CHIP_SAM4S
#define ERASE_UNIT (16u * PAGE_SIZE) /* erase-pages command with 16 pages: 8 KB */
#else
#define ERASE_UNIT PAGE_SIZE /* erase-and-write page everywhere */
#endif
#define BUFFER_ADDRESS STACK_TOP
#define BUFFER_ROOM (((SRAM_END - BUFFER_ADDRESS) / ERASE_UNIT) * ERASE_UNIT)
#define BUFFER_SIZE (BUFFER_ROOM < 0x10000u ? BUFFER_ROOM : 0x10000u)
#define BUFFER_END (BUFFER_ADDRESS + BUFFER_SIZE)

/* The six mailbox words at image offset 0x40. */
struct mailbox {
    volatile uint32_t command;
    volatile uint32_t status;
    volatile uint32_t arg[4];
};
extern struct mailbox applet_mailbox;

enum command_code {
    COMMAND_INIT = 0,
    COMMAND_WRITE = 2,
    COMMAND_LOCK = 4,
    COMMAND_UNLOCK = 5,
    COMMAND_GPNVM = 6,
    COMMAND_CHECKSUM = 0x10,  /* our own: CRC-32 of a flash range */
    COMMAND_UNIQUE_ID = 0x11, /* our own: the chip's 128-bit unique identifier */
};

enum status_code {
    STATUS_SUCCESS = 0,
    STATUS_DEVICE_UNKNOWN = 1,
    STATUS_WRITE_FAIL = 2,
    STATUS_PROTECT_FAIL = 4,
    STATUS_UNPROTECT_FAIL = 5,
    STATUS_ERASE_FAIL = 6,
    STATUS_ALIGN_ERROR = 8,
    STATUS_WATCHDOG_RUNNING = 9, /* the watchdog kept running: its mode was set before us */
    STATUS_GEOMETRY = 0x0A,      /* the chip's flash is not the one this applet was built for */
    STATUS_FAIL = 0x0F,
};

#define REG(address) (*(volatile uint32_t *)(address))

/* CHIPID_CIDR without its version field and extension flag, as the host
 * compares it: an applet built for another chip would program the wrong
 * geometry, so it refuses to run there. */
#define CHIPID_CIDR REG(0x400E0740u)
static inline int chip_is_ours(void)
{
    return (CHIPID_CIDR & 0x7FFFFFE0u) == CHIP_CIDR;
}

/* Interrupts stay masked for the whole run: a monitor entered from a firmware
 * may still have interrupts live with the vector table in flash, and the
 * first erase would send the next interrupt through erased words. PRIMASK is
 * handed back as found. */
static inline uint32_t mask_interrupts(void)
{
    uint32_t primask;
    __asm__ volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    return primask;
}

static inline void restore_interrupts(uint32_t primask)
{
    if ((primask & 1u) == 0)
        __asm__ volatile("cpsie i" ::: "memory");
}

/* Every run ends here: the status, then the command's complement, which
 * tells a watching host that the run is over. */
static inline void finish(uint32_t command, uint32_t status)
{
    applet_mailbox.status = status;
    applet_mailbox.command = ~command;
}

/* The image's first 16 words: stack top and Thumb entry; the monitor uses no
 * other. Words 8 and 9 tell a host that reads the file what this applet offers
 * beyond the common commands: a mark ("VDND") and a set of feature bits. A host
 * sends our own commands only to a file that carries the mark, so an applet of
 * another origin never receives a command code it may read differently.
 * Each applet defines its vector table with this. */
#define APPLET_MARK 0x444E4456u           /* "VDND"; as code, two harmless register adds */
#define APPLET_FEATURE_CHECKSUM (1u << 0)  /* COMMAND_CHECKSUM */
#define APPLET_FEATURE_UNIQUE_ID (1u << 1) /* COMMAND_UNIQUE_ID */
#define APPLET_VECTORS(entry, features)                                                \
    __attribute__((section(".vectors"), used)) const uint32_t applet_vectors[16] = { \
        STACK_TOP, (uint32_t)(entry), 0, 0, 0, 0, 0, 0, APPLET_MARK, (features)}

/* The mailbox as the file holds it: status preset to a failure, so that a run
 * that never reached the end leaves no success behind. */
#define APPLET_MAILBOX \
    __attribute__((section(".mailbox"), used)) struct mailbox applet_mailbox = {0, STATUS_FAIL, {0, 0, 0, 0}}

#endif
