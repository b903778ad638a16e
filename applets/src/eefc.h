/* The enhanced embedded flash controller (EEFC at 0x400E0A00): commands,
 * bounded waits for FRDY, and the page latch. */
#ifndef VERDANE_EEFC_H
#define VERDANE_EEFC_H

#include "applet.h"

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

enum eefc_command {
    EEFC_WRITE_PAGE = 0x01,
    EEFC_ERASE_WRITE_PAGE = 0x03,
    EEFC_ERASE_PAGES = 0x07,
    EEFC_SET_LOCK = 0x08,
    EEFC_CLEAR_LOCK = 0x09,
    EEFC_GET_LOCKS = 0x0A,
    EEFC_SET_GPNVM = 0x0B,
    EEFC_CLEAR_GPNVM = 0x0C,
    EEFC_GET_GPNVM = 0x0D,
};

/* Runs one command; 0 when it completed without error, else the FSR error
 * bits (or FSR_TIMEOUT). */
uint32_t eefc_command(uint32_t command, uint32_t argument);

/* Lock bit of one region, or GPNVM bits; -1 when the controller did not answer. */
int eefc_region_locked(uint32_t region);
int eefc_gpnvm_bits(void);

#endif
