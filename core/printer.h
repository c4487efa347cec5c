// Game Boy Printer on the link port: packets, checksums, stored data and pages.
#pragma once

#include <string>

#include "gameboy.h"
#include "vantle/machine.h"

enum { PRINTER_SLOTS = 10, PAGE_W = 160, PAGE_H = 144, PAGE_BYTES = 20 * 18 * 16 };

struct gb_printer {
    int state;   // parser state 0-7
    int output;  // answer to the byte just received
    u32 cmd;
    u32 size;       // data length of the packet being received
    u8* data;       // its data (size bytes), null when none is held
    u32 dataindex;  // bytes of data, then of the trailer, received so far
    u8 end[4];      // checksum low, checksum high, two more bytes
    u32 curpacket;  // stored data packets (0-10)
    u8* packets[PRINTER_SLOTS];
    u32 packetsize[PRINTER_SLOTS];
    u32 packetcompressed[PRINTER_SLOTS];
    u32 compression;  // the current packet's flag, for its checksum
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
