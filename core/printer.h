// Game Boy Printer on the link port: packets, checksums, stored data and pages.
#pragma once

#include "internal.h"

#include <string>

#include "gameboy.h"
#include "vantle/machine.h"

enum { PRINTER_SLOTS = 10, PAGE_W = 160, PAGE_H = 144, PAGE_BYTES = 20 * 18 * 16 };

struct gb_printer {
    // Parser state: 0 waits for 0x88, 1 for 0x33, 2 the command, 3 the compression flag,
    // 4-5 the data length (low, high), 6 the data, 7 the trailer.
    int state;
    int output;                     // answer to the byte just received: 0x81 after a good checksum, else 0
    u32 cmd;                        // the packet's command: 1 initialise, 2 print, 4 data (others only drop the data)
    u32 size;                       // data length of the packet being received
    u8* data;                       // its data (size bytes), null when none is held
    u32 dataindex;                  // bytes of data, then of the trailer, received so far
    u8 end[4];                      // checksum low, checksum high, two more bytes
    u32 curpacket;                  // stored data packets (0-10)
    u8* packets[PRINTER_SLOTS];     // the stored data packets, owned (null: empty slot)
    u32 packetsize[PRINTER_SLOTS];  // their lengths in bytes
    u32 packetcompressed[PRINTER_SLOTS];  // their compression flags (non-zero: run-length coded)
    u32 compression;                      // the current packet's flag, for its checksum
};

// Number tried first for the next page file.

// printer_page_writer_fn, GB_PrinterSetFolder and GB_PrinterSetWriter: vantle/machine.h.

void GB_SendPrinter(gb_machine* m, u32 data);
u32 GB_RecvPrinter(gb_machine* m);
int GB_PrinterChecksumIsCorrect(gb_machine* m);
void GB_PrinterExecute(gb_machine* m);
void GB_PrinterReset(gb_machine* m);
void GB_PrinterPrint(gb_machine* m);

// The stored packets decoded into the page's 5760 tile bytes (what a print shows).
void gb_printer_page(gb_machine* m, u8* page);
// The page's tile bytes as a 160 x 144 RGB picture.
void gb_printer_page_rgb(const u8* page, u8* rgb);
