// Game Boy Printer: parses the bytes of the link into packets, keeps up to ten data
// packets and turns them into a 160 x 144 page on a print command.
//
// Everything here is input from the cartridge: every length that indexes a buffer is
// checked before it is used, and `data` is null whenever no packet buffer is held.
#include "printer.h"
#include "instance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util.h"
#include "vantle/host.h"

void GB_PrinterSetFolder(gb_machine* m, const char* folder)
{
    m->printer_output.folder = folder ? folder : "";
    if (!m->printer_output.folder.empty() && m->printer_output.folder.back() != '/')
        m->printer_output.folder += '/';
}

void GB_PrinterSetWriter(gb_machine* m, printer_page_writer_fn writer) { m->printer_output.writer = writer; }

static void drop_data(gb_machine* m)
{
    free(m->printer.data);
    m->printer.data = nullptr;
}

void GB_PrinterReset(gb_machine* m)
{
    gb_printer& p = m->printer;
    drop_data(m);
    for (int i = 0; i < PRINTER_SLOTS; i++) {
        free(p.packets[i]);
        p.packets[i] = nullptr;
        p.packetsize[i] = 0;
        p.packetcompressed[i] = 0;
    }
    p.curpacket = 0;
    p.state = 0;
    p.output = 0;
    p.dataindex = 0;
    p.size = 0;
}

int GB_PrinterChecksumIsCorrect(gb_machine* m)
{
    const gb_printer& p = m->printer;
    u32 sum = p.cmd + p.compression + (p.size >> 8) + (p.size & 0xFF);
    if (p.data)
        for (u32 i = 0; i < p.size; i++)
            sum += p.data[i];
    sum &= 0xFFFF;
    u32 received = (u32)p.end[1] << 8 | p.end[0];
    if (sum == received)
        return 1;
    DebugMessage("GB Printer packet corrupted.\nObtained: 0x%04x (0x%04x)", sum, received);
    return 0;
}

void GB_PrinterExecute(gb_machine* m)
{
    gb_printer& p = m->printer;
    switch (p.cmd) {
    case 1:
        GB_PrinterReset(m);
        break;
    case 2:
        drop_data(m);
        GB_PrinterPrint(m);
        break;
    case 4:
        if (p.curpacket >= PRINTER_SLOTS) {
            ErrorDialog("GB Printer packet limit reached.");
            drop_data(m);
            break;
        }
        free(p.packets[p.curpacket]);
        p.packets[p.curpacket] = p.data;  // the slot owns the buffer now
        p.data = nullptr;
        p.packetsize[p.curpacket] = p.packets[p.curpacket] ? p.size : 0;
        p.packetcompressed[p.curpacket] = p.compression;
        p.curpacket++;
        break;
    default:
        drop_data(m);
        break;
    }
}

void GB_SendPrinter(gb_machine* m, u32 byte)
{
    gb_printer& p = m->printer;
    byte &= 0xFF;
    switch (p.state) {
    case 0:
        p.output = 0;
        if (byte == 0x88)
            p.state = 1;
        break;
    case 1:
        p.state = byte == 0x33 ? 2 : 0;
        break;
    case 2:
        p.cmd = byte;
        p.state = 3;
        break;
    case 3:
        p.compression = byte;
        if (p.curpacket < PRINTER_SLOTS)
            p.packetcompressed[p.curpacket] = byte;
        p.state = 4;
        break;
    case 4:
        p.size = byte;
        p.state = 5;
        break;
    case 5:
        p.dataindex = 0;
        p.size = (byte << 8) | (p.size & 0xFF);
        drop_data(m);
        if (p.size != 0) {
            p.data = (u8*)malloc(p.size);
            if (p.data == nullptr) {
                ErrorDialog("GB Printer: no memory for a packet of %u bytes.", p.size);
                p.state = 0;
                break;
            }
            p.state = 6;
        } else {
            p.state = 7;
        }
        break;
    case 6:
        if (p.data == nullptr || p.dataindex >= p.size) {  // cannot happen: resynchronise
            p.state = 0;
            break;
        }
        p.data[p.dataindex++] = (u8)byte;
        if (p.dataindex == p.size) {
            p.dataindex = 0;
            p.state = 7;
        }
        break;
    case 7:
        if (p.dataindex >= sizeof(p.end)) {
            p.state = 0;
            break;
        }
        p.end[p.dataindex++] = (u8)byte;
        if (p.dataindex == 3) {
            p.output = GB_PrinterChecksumIsCorrect(m) ? 0x81 : 0x00;
        } else {
            p.output = 0;
            if (p.dataindex == 4) {
                p.state = 0;
                p.dataindex = 0;
                GB_PrinterExecute(m);
            }
        }
        break;
    default:
        p.state = 0;
        break;
    }
}

u32 GB_RecvPrinter(gb_machine* m) { return (u32)m->printer.output & 0xFF; }

// Appends one stored slot to the page at *at; nothing is read past the slot's
// length nor written past the page.
static void decode_slot(const u8* src, u32 size, bool compressed, u8* page, u32* at)
{
    auto put = [&](u8 v) {
        if (*at < PAGE_BYTES)
            page[(*at)++] = v;
    };
    if (!compressed) {
        for (u32 i = 0; i < size && *at < PAGE_BYTES; i++)
            put(src[i]);
        return;
    }
    u32 in = 0;
    while (in < size && *at < PAGE_BYTES) {
        u8 c = src[in];
        u32 used = (c & 0x80) ? 2 : (u32)c + 2;
        if (used > size - in) {
            ErrorDialog("GB_PrinterPrint: size < 0 (%d)", (int)(size - in) - (int)used);
            return;
        }
        if (c & 0x80) {
            u8 v = src[in + 1];
            for (u32 n = (c & 0x7F) + 2u; n > 0; n--)
                put(v);
        } else {
            for (u32 i = 0; i <= c; i++)
                put(src[in + 1 + i]);
        }
        in += used;
    }
}

void gb_printer_page(gb_machine* m, u8* page)
{
    const gb_printer& p = m->printer;
    memset(page, 0, PAGE_BYTES);
    u32 at = 0;
    for (int i = 0; i < PRINTER_SLOTS; i++)
        if (p.packets[i])
            decode_slot(p.packets[i], p.packetsize[i], p.packetcompressed[i] != 0, page, &at);
}

void gb_printer_page_rgb(const u8* page, u8* rgb)
{
    static const u8 shade[4] = {255, 168, 80, 0};
    for (int y = 0; y < PAGE_H; y++) {
        for (int x = 0; x < PAGE_W; x++) {
            const u8* tile = page + ((y / 8) * 20 + x / 8) * 16;
            int bit = 7 - (x & 7);
            int lo = (tile[2 * (y & 7)] >> bit) & 1;
            int hi = (tile[2 * (y & 7) + 1] >> bit) & 1;
            u8 v = shade[hi * 2 + lo];
            u8* d = rgb + (y * PAGE_W + x) * 3;
            d[0] = d[1] = d[2] = v;
        }
    }
}

void GB_PrinterPrint(gb_machine* m)
{
    std::vector<u8> page(PAGE_BYTES), rgb(PAGE_W * PAGE_H * 3);
    gb_printer_page(m, page.data());
    gb_printer_page_rgb(page.data(), rgb.data());

    std::string folder = m->printer_output.folder;
    if (folder.empty()) {  // the host named none: "screenshots/" in the program folder
        const char* program = GetRunningFolder();
        folder = std::string(program ? program : "./") + "screenshots/";
    }
    if (!GB_MakeFolder(folder.c_str())) {
        ErrorDialog("Couldn't create the folder %s.", folder.c_str());
        return;
    }
    std::string name = gb_next_free_name(folder, "printer", &m->printer_output.file_number);
    if (m->printer_output.writer == nullptr) {
        ErrorDialog("GB Printer: this program cannot save %s.", name.c_str());
        return;
    }
    std::string error;
    if (!m->printer_output.writer(name.c_str(), PAGE_W, PAGE_H, rgb.data(), &error))
        ErrorDialog("%s", error.empty() ? "Couldn't save the printer page." : error.c_str());
    m->printer_output.file_number++;
}
