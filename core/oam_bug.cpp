// The OAM corruption of the monochrome models (see core/oam_bug.h). OAM has a 16-bit data
// bus, so the patterns work on words; each bit of a word follows the same rule, so the
// words are taken as little-endian pairs of bytes.
#include "oam_bug.h"

#include "instance.h"
#include "model.h"
#include "schedule.h"
#include "video.h"

enum { OAM_ROWS = 20, ROW_BYTES = 8, SCAN_DOTS = 80 };

static inline u32 word(const u8* oam, int row, int w)
{
    const u8* p = oam + row * ROW_BYTES + w * 2;
    return p[0] | ((u32)p[1] << 8);
}

static inline void set_word(u8* oam, int row, int w, u32 v)
{
    u8* p = oam + row * ROW_BYTES + w * 2;
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// The last three words of row `to` from row `from`.
static inline void copy_tail(u8* oam, int to, int from)
{
    for (int i = 2; i < ROW_BYTES; i++)
        oam[to * ROW_BYTES + i] = oam[from * ROW_BYTES + i];
}

int gb_oam_bug_row(const gb_emulator& e)
{
    // Mode 2 holds OAM from dot 0 of lines 0-143, except on the line the LCD came on at.
    if (!e.lcd_on || e.CurrentScanLine >= 144 || !(e.LCD.lock & LCD_LOCK_OAM_READ))
        return -1;
    const s32 dot = e.Clocks;
    if (dot < 0 || dot >= SCAN_DOTS)
        return -1;
    return dot / 4;
}

bool gb_oam_bug_corrupt(u8* oam, int row, u32 kind)
{
    if (row < 1 || row >= OAM_ROWS)
        return false;
    // Only the row and the two above it can change.
    const int first = row >= 2 ? (row - 2) * ROW_BYTES : 0, last = (row + 1) * ROW_BYTES;
    u8 before[3 * ROW_BYTES];
    for (int i = first; i < last; i++)
        before[i - first] = oam[i];
    if (kind == OAM_BUG_READ_IDU && row >= 4 && row < OAM_ROWS - 1) {
        const u32 a = word(oam, row - 2, 0), b = word(oam, row - 1, 0), c = word(oam, row, 0);
        const u32 d = word(oam, row - 1, 2);
        set_word(oam, row - 1, 0, (b & (a | c | d)) | (a & c & d));
        for (int i = 0; i < ROW_BYTES; i++) {
            const u8 v = oam[(row - 1) * ROW_BYTES + i];
            oam[row * ROW_BYTES + i] = v;
            oam[(row - 2) * ROW_BYTES + i] = v;
        }
    }
    const u32 a = word(oam, row, 0), b = word(oam, row - 1, 0), c = word(oam, row - 1, 2);
    set_word(oam, row, 0, kind == OAM_BUG_WRITE ? (((a ^ c) & (b ^ c)) ^ c) : (b | (a & c)));
    copy_tail(oam, row, row - 1);
    for (int i = first; i < last; i++)
        if (before[i - first] != oam[i])
            return true;
    return false;
}

void gb_oam_bug(gb_machine* m, u32 address, u32 kind)
{
    (void)address;  // the row comes from the scan, not from the address
    const gb_emulator& e = m->gb.Emulator;
    if (e.HardwareType > HW_SGB2 || e.OAMDMA.running)
        return;
    // Only a scan that may be running needs the LCD brought to this dot.
    if (e.TotalClocks < m->sched.lcd_due && !GB_LCDMayScanOAM(e))
        return;
    gb_sched_sync(m);
    if (gb_oam_bug_corrupt(m->gb.Memory.ObjAttrMem, gb_oam_bug_row(e), kind))
        GB_VideoOAMChanged(m);
}
