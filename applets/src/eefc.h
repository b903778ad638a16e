/* The enhanced embedded flash controller (EEFC at 0x400E0A00): commands,
 * bounded waits for FRDY, and the page latch. */
#ifndef VERDANE_EEFC_H
#define VERDANE_EEFC_H

#include "applet.h"

#define EEFC_FMR REG(0x400E0A00u)
#define EEFC_FCR REG(0x400E0A04u)
#define EEFC_FSR REG(0x400E0A08u)
#define EEFC_FRR REG(0x400E0A0Cu)

#define FSR_FRDY (1u << 0)
#define FSR_FCMDE (1u << 1)  /* bad key, command or argument */
#define FSR_FLOCKE (1u << 2) /* the command touched a locked region */
#define FSR_FLERR (1u << 3)  /* SAM4S: the flash reported an error */
#define FSR_ERRORS (FSR_FCMDE | FSR_FLOCKE | FSR_FLERR)
/* Not a controller bit: FRDY never came within the wait. */
#define FSR_TIMEOUT (1u << 31)

/* FMR.FWS, the flash wait states (bits 8-11). */
#define FMR_FWS_MASK (0xFu << 8)
#define FMR_FWS_PROGRAMMING (6u << 8)

enum eefc_command {
    EEFC_GET_DESCRIPTOR = 0x00,
    EEFC_WRITE_PAGE = 0x01,
    EEFC_ERASE_WRITE_PAGE = 0x03,
    EEFC_ERASE_PAGES = 0x07,
    EEFC_SET_LOCK = 0x08,
    EEFC_CLEAR_LOCK = 0x09,
    EEFC_GET_LOCKS = 0x0A,
    EEFC_SET_GPNVM = 0x0B,
    EEFC_CLEAR_GPNVM = 0x0C,
    EEFC_GET_GPNVM = 0x0D,
    EEFC_START_READ_UNIQUE_ID = 0x0E,
    EEFC_STOP_READ_UNIQUE_ID = 0x0F,
};

/* Runs one command; 0 when it completed without error, else the FSR error
 * bits (or FSR_TIMEOUT). */
uint32_t eefc_command(uint32_t command, uint32_t argument);

/* The flash as the controller describes it (Get Flash Descriptor). */
struct flash_geometry {
    uint32_t flash_size;
    uint32_t page_size;
    uint32_t region_size; /* every region the size of the first */
    uint32_t region_count;
};
/* 0 when the controller answered with a descriptor this applet can use. */
enum { EEFC_NO_ANSWER = -1, EEFC_UNUSABLE = -2 };
int eefc_geometry(struct flash_geometry *geometry);

/* Programming and erasing need 6 wait states whatever the core clock (an
 * erratum of both families: with fewer, programmed cells may read back
 * wrong). The mode is set for the commands that change the flash and handed
 * back as found afterwards; returns the mode found. */
uint32_t eefc_begin_programming(void);
void eefc_end_programming(uint32_t mode);

/* The chip's 128-bit unique identifier into id[0..3], the flash's first four
 * words while the controller shows it; 0, or the FSR error bits (or
 * FSR_TIMEOUT). The flash cannot be read meanwhile: the caller runs from
 * SRAM with interrupts masked (a vector table in flash would be read as the
 * identifier). */
uint32_t eefc_read_unique_id(volatile uint32_t *id);

/* Lock bit of one region, or GPNVM bits; -1 when the controller did not answer. */
int eefc_region_locked(uint32_t region);
int eefc_gpnvm_bits(void);

#endif
