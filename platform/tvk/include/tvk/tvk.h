/* The Ferrun driver interface: the calls the application makes to reach the
 * crate through its data server. C ABI, so that a driver for real hardware
 * can replace libtvk without touching the application.
 *
 * Conventions of every call:
 * - The first argument is the handle from TVK_CircBufAttach (0 = no crate).
 * - Slots pass as 8-bit values, other numbers as 16-bit values, rates as
 *   doubles (Hz) with an out-parameter for the rate the hardware achieved.
 * - The result is 0 on success and negative on failure; TVK_GetLastError
 *   then tells what failed. Every call clears the last error when it
 *   starts, so the text always belongs to the most recent call of the
 *   calling thread.
 * - Calls never hang on a dead or absent data server: they fail with a text
 *   within a bounded time.
 */
#ifndef OSTREL_TVK_H
#define OSTREL_TVK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Module kinds reported in TVK_Configuration.module_kind (0 = empty slot). */
enum {
    TVK_KIND_EMPTY = 0,
    TVK_KIND_ALVO = 1,
    TVK_KIND_BEMO = 2,
    TVK_KIND_CIRRA = 3,
    TVK_KIND_DUNEL = 4,
    TVK_KIND_ESKO = 5,
    TVK_KIND_FOLT = 6,
    TVK_KIND_GARRO = 7,
    TVK_KIND_HENTO = 8,
    TVK_KIND_ILVA = 9,
    TVK_KIND_JORNE = 10,
    TVK_KIND_LUMBO = 11
};

/* Lumbo sub-module codes, one byte per channel in the Kemmo configuration.
 * 0 means no sub-module on that channel. */
enum {
    TVK_LUMBO_NONE = 0x00,
    TVK_LUMBO_IN_0_20 = 0x01,      /* 0..20 input */
    TVK_LUMBO_IN_PM20 = 0x02,      /* -20..20 input */
    TVK_LUMBO_IN_0_20_B = 0x03,    /* 0..20 input, second variant */
    TVK_LUMBO_IN_PM10 = 0x04,      /* -10..10 input */
    TVK_LUMBO_IN_PM5 = 0x05,       /* -5..5 input */
    TVK_LUMBO_THERMOCOUPLE = 0x10, /* thermocouple input, mV */
    TVK_LUMBO_TEMP_SENSOR = 0x11,  /* temperature-sensor input */
    TVK_LUMBO_COUNTER = 0x20,      /* counter input, wraps at 10000 */
    TVK_LUMBO_DIFF_COUNTER = 0x21  /* difference counter input, -999..999 */
};

#define TVK_KEMMO_CONFIG_BYTES 24
#define TVK_ERROR_TEXT_MAX 1024
#define TVK_ALL_SLOTS 255

#pragma pack(push, 1)

/* Crate configuration record, filled by TVK_GetConfiguration and completed
 * by TVK_Prepare. The address fields hold byte offsets into the data
 * server's shared segment (a 64-bit process cannot keep a pointer in four
 * bytes); TVK_Address turns them into pointers. */
typedef struct TVK_Configuration {
    uint8_t reserved_0[18];
    char serial[91];              /* 18: serial number, zero-terminated */
    uint16_t module_kind[8];      /* 109: TVK_KIND_* of slots 0..7 */
    uint8_t reserved_125[150];
    uint32_t ring;                /* 275: sample ring, uint16_t words */
    uint32_t ring_write_index;    /* 279: uint32_t, index of the next word written */
    uint32_t words_written;       /* 283: uint64_t, words ever written (overrun detection) */
    uint32_t ring_length;         /* 287: uint32_t, ring size in words (even) */
    uint32_t reserved_291;
    uint32_t output_buffer;       /* 295: uint16_t output codes */
    uint32_t output_block_index;  /* 299: uint32_t, halves consumed by the output module */
    uint32_t reserved_303;
    uint32_t output_length;       /* 307: uint32_t, output buffer size in words */
    uint8_t reserved_311[201];
} TVK_Configuration;

/* Calibration record (15 bytes): value = raw * gain + offset.
 * unit_code bits 0-4: 0 volt, 1 ampere, 2 ohm, else none; bits 5-7: row of
 * the SI prefix table (the unit is that prefix times the base unit). */
typedef struct TVK_CalRecord {
    float offset;                 /* 0 */
    float gain;                   /* 4 */
    uint8_t reserved_8[6];
    uint8_t unit_code;            /* 14 */
} TVK_CalRecord;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(TVK_CalRecord) == 15, "calibration record is 15 bytes");
static_assert(offsetof(TVK_CalRecord, gain) == 4, "");
static_assert(offsetof(TVK_CalRecord, unit_code) == 14, "");
static_assert(offsetof(TVK_Configuration, serial) == 18, "");
static_assert(offsetof(TVK_Configuration, module_kind) == 109, "");
static_assert(offsetof(TVK_Configuration, ring) == 275, "");
static_assert(offsetof(TVK_Configuration, ring_write_index) == 279, "");
static_assert(offsetof(TVK_Configuration, words_written) == 283, "");
static_assert(offsetof(TVK_Configuration, ring_length) == 287, "");
static_assert(offsetof(TVK_Configuration, output_buffer) == 295, "");
static_assert(offsetof(TVK_Configuration, output_block_index) == 299, "");
static_assert(offsetof(TVK_Configuration, output_length) == 307, "");
static_assert(sizeof(TVK_Configuration) == 512, "");
#endif

/* --- Connection, configuration, errors ------------------------------- */

/* Attaches to the data server of `unit` (0..3), waiting a short bounded
 * time for it to come up. Returns a handle > 0, or 0 when none answers. */
int32_t TVK_CircBufAttach(uint16_t unit);
/* Releases a handle and unmaps the shared segment. */
int32_t TVK_CircBufDetach(int32_t h);
int32_t TVK_InitModules(int32_t h, uint16_t reserved1, uint16_t reserved2);
int32_t TVK_GetConfiguration(int32_t h, TVK_Configuration* cfg);
/* Copies the last error text of the calling thread (zero-terminated,
 * truncated to size). Returns nonzero when there is an error text. */
int32_t TVK_GetLastError(int32_t h, char* text, uint16_t size);
/* Pointer into the shared segment for an address field of the
 * configuration record; NULL for 0 or an offset outside the segment. */
void* TVK_Address(int32_t h, uint32_t offset);

/* --- Run control ------------------------------------------------------ */

int32_t TVK_MOD_SetActive(int32_t h, uint8_t slot, uint16_t active);
/* Prepares the active modules for a run and fills the address fields of
 * the configuration record. `param` is 100 (prepare everything). */
int32_t TVK_Prepare(int32_t h, uint16_t param, TVK_Configuration* cfg);
/* mode 0: start with TVK_Start; 1: wait for the external start signal.
 * slot TVK_ALL_SLOTS (255) sets every slot. */
int32_t TVK_MOD_SetStartMode(int32_t h, uint8_t slot, uint16_t mode);
int32_t TVK_Start(int32_t h);
int32_t TVK_Stop(int32_t h, uint16_t reserved);

/* --- Calibration and configuration reads ------------------------------ */

int32_t TVK_Alvo_ReadCC(int32_t h, uint8_t slot, uint16_t range, TVK_CalRecord* rec);
int32_t TVK_Bemo_ReadCC(int32_t h, uint8_t slot, uint16_t reserved1, uint16_t reserved2,
                        uint16_t selector, TVK_CalRecord* rec);
/* 144 records: blocks of 48 (16-channel mode; 32-channel mode channels
 * 0..15; 32-channel mode channels 16..31), each 3 sets of 16 channels. */
int32_t TVK_Bemo_Ostrel_ReadCC(int32_t h, uint8_t slot, TVK_CalRecord* recs144);
int32_t TVK_Cirra_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec);
int32_t TVK_Dunel_ReadCC(int32_t h, uint8_t slot, uint16_t index, TVK_CalRecord* rec);
int32_t TVK_Esko_ReadCC(int32_t h, uint8_t slot, uint16_t channel, uint16_t set,
                        TVK_CalRecord* rec);
int32_t TVK_Folt_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec);
int32_t TVK_Hento_ReadCC(int32_t h, uint8_t slot, uint16_t half, uint16_t pair,
                         TVK_CalRecord* rec);
int32_t TVK_Lumbo_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec);
/* One TVK_LUMBO_* code byte per channel; TVK_KEMMO_CONFIG_BYTES bytes. */
int32_t TVK_Kemmo_GetConfiguration(int32_t h, uint8_t slot, uint8_t* codes);

/* --- Scan tables, gains and rates ------------------------------------- */

int32_t TVK_Alvo_BuildTableItem(int32_t h, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item);
int32_t TVK_Bemo_BuildTableItem(int32_t h, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item);
int32_t TVK_Esko_BuildTableItem(int32_t h, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item);
int32_t TVK_Alvo_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n);
int32_t TVK_Bemo_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n);
int32_t TVK_Esko_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n);
/* items: gain code * 16 + channel. Fills one balance record per item. */
int32_t TVK_Ilva_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n,
                          TVK_CalRecord* balance16);
int32_t TVK_Dunel_SetTable(int32_t h, uint8_t slot, uint16_t mask, uint16_t range);
int32_t TVK_Dunel_SetTable_16(int32_t h, uint8_t slot, uint16_t mask, uint16_t range);
int32_t TVK_Hento_SetTable(int32_t h, uint8_t slot, uint16_t mask, uint16_t module_bit);
int32_t TVK_Hento_SetChannelGains(int32_t h, uint8_t slot, const uint16_t* gains16);
int32_t TVK_Cirra_SetSensorPower(int32_t h, uint8_t slot, uint16_t mask);
/* code 0..3: 35156.25, 48000, 70312.5, 96000 Hz per channel. */
int32_t TVK_Cirra_SetInputRate(int32_t h, uint8_t slot, uint16_t code);

int32_t TVK_Alvo_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved);
int32_t TVK_Bemo_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved);
int32_t TVK_Esko_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved);
int32_t TVK_Ilva_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved);
int32_t TVK_Dunel_SetInputRate(int32_t h, uint8_t slot, double rate, double* achieved);
int32_t TVK_Dunel_SetInputRate_16(int32_t h, uint8_t slot, double rate, double* achieved);
int32_t TVK_Hento_SetInputRate(int32_t h, uint8_t slot, double rate, double* achieved);

/* --- Relays, bridge, output ------------------------------------------- */

int32_t TVK_Garro_SetRelay(int32_t h, uint8_t slot, uint8_t mask);
int32_t TVK_Ilva_AutoBalance(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n,
                             TVK_CalRecord* balance16, uint16_t* status);
int32_t TVK_Ilva_GetAdc(int32_t h, uint8_t slot, uint16_t channel, int16_t* value);

int32_t TVK_Folt_SetDacRate(int32_t h, uint8_t slot, double rate, double* achieved);
int32_t TVK_MOD_OutputPrestage(int32_t h, uint8_t slot);
int32_t TVK_CircBufOutputUpdate(int32_t h);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_TVK_H */
