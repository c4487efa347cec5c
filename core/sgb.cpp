// Super Game Boy link over P1: command packets, the command set, attribute files and the
// multiplayer joypads. Every count, index and coordinate a packet carries is kept inside
// the table it addresses: a packet is input from the cartridge.
#include "sgb.h"
#include "instance.h"

#include <cstring>

#include "joypad.h"
#include "vantle/host.h"
#include "video.h"

static const u32 kShades[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};

enum {
    CMD_PAL01 = 0x00,
    CMD_PAL23 = 0x01,
    CMD_PAL03 = 0x02,
    CMD_PAL12 = 0x03,
    CMD_ATTR_BLK = 0x04,
    CMD_ATTR_LIN = 0x05,
    CMD_ATTR_DIV = 0x06,
    CMD_ATTR_CHR = 0x07,
    CMD_SOUND = 0x08,
    CMD_SOU_TRN = 0x09,
    CMD_PAL_SET = 0x0A,
    CMD_PAL_TRN = 0x0B,
    CMD_ATRC_EN = 0x0C,
    CMD_TEST_EN = 0x0D,
    CMD_ICON_EN = 0x0E,
    CMD_DATA_SND = 0x0F,
    CMD_DATA_TRN = 0x10,
    CMD_MLT_REQ = 0x11,
    CMD_JUMP = 0x12,
    CMD_CHR_TRN = 0x13,
    CMD_PCT_TRN = 0x14,
    CMD_ATTR_TRN = 0x15,
    CMD_ATTR_SET = 0x16,
    CMD_MASK_EN = 0x17,
    CMD_OBJ_TRN = 0x18,
    CMD_PAL_PRI = 0x19
};

enum { ATF_W = 20, ATF_H = 18, LAST_ATF = SGB_ATF_COUNT - 1 };

//----------------------------------------------------------------------------
// Power

void SGB_Init(gb_machine* m)
{
    sgb_info& s = m->sgb;
    memset(&s, 0, sizeof(s));
    s.numpackets = 7;
    s.p1_last = 0x30;
    s.attraction_mode = 1;
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < 4; c++)
            s.palette[p][c] = kShades[c];
    for (int p = 4; p < 8; p++)
        for (int c = 0; c < 16; c++)
            s.palette[p][c] = kShades[c & 3];
    for (int p = 0; p < SGB_SYS_PALETTES; p++)
        for (int c = 0; c < 4; c++)
            s.snes_palette[p][c] = kShades[c];
}

void SGB_End(gb_machine* m) { m->sgb.bank0_used = 0; }

//----------------------------------------------------------------------------
// Joypads

int SGB_MultiplayerIsEnabled(gb_machine* m) { return (int)m->sgb.multiplayer; }

// The next joypad comes up when P15 goes from low to high while several are enabled.
static void sgb_joypad_edge(gb_machine* m, u32 p1)
{
    sgb_info& s = m->sgb;
    if (!(p1 & 0x20))
        s.read_joypad |= 0x10;  // buttons
    if (!(p1 & 0x10))
        s.read_joypad |= 0x20;  // directions
    if (s.multiplayer && !(s.p1_last & 0x20) && (p1 & 0x20)) {
        s.current_joypad = (s.current_joypad + 1) & (s.multiplayer - 1);
        s.read_joypad = 0;
    }
}

u32 SGB_JoypadKeys(gb_machine* m)
{
    const sgb_info& s = m->sgb;
    return (u32)GB_Input_Get(m, s.multiplayer ? (int)s.current_joypad : 0);
}

u32 SGB_ReadP1(gb_machine* m)
{
    u8* io = m->gb.Memory.IO_Ports;
    u32 r = io[P1_REG];
    if (m->sgb.multiplayer && (r & 0x30) == 0x30)
        return 0xFF - m->sgb.current_joypad;  // no row selected: the joypad number
    u32 result = GB_JoypadP1(r, SGB_JoypadKeys(m));
    io[P1_REG] = (u8)result;
    return result;
}

//----------------------------------------------------------------------------
// Packet receiver

static void sgb_abandon(gb_machine* m, const char* why)
{
    m->sgb.sending = 0;
    m->sgb.currpacket = 0;
    DebugMessage("%s", why);
}

// The receiver sees the two lines, not the writes: a write that leaves P14 and P15 as
// they were is no event. Both low resets it and starts a packet, also in the middle of
// one; a line going low after both were high is a bit (P14 a 0, P15 a 1).
void SGB_WriteP1(gb_machine* m, u32 value)
{
    sgb_info& s = m->sgb;
    u32 p1 = value & 0x30;
    if (p1 == s.p1_last)
        return;
    // The joypads are the bridge's, not the system software's: ICON_EN leaves them going.
    sgb_joypad_edge(m, p1);
    s.p1_last = p1;
    if (s.disable_sgb)
        return;

    if (p1 == 0x00) {
        // A new command unless one is under way; a packet cut short is received again.
        if (s.sending)
            DebugMessage("SGB packet restarted by a reset pulse.");
        s.sending = 1;
        s.currbit = 0;
        s.currbyte = 0;
        s.continue_ = 0;
        if (s.currpacket == 0 || s.currpacket >= s.numpackets) {
            s.currpacket = 0;
            s.numpackets = 7;
            memset(s.data, 0, sizeof(s.data));
        } else {
            memset(s.data[s.currpacket], 0, sizeof(s.data[0]));
        }
        return;
    }
    if (!s.sending)
        return;
    if (p1 == 0x30) {
        s.continue_ = 1;
        return;
    }
    // One line low: a bit, when both were high before it (not straight after the other line).
    if (!s.continue_)
        return;
    s.continue_ = 0;
    u32 one = p1 == 0x10;  // P15 low

    if (s.currbyte == 16) {
        // Stop bit: a 0 ends the packet.
        if (one) {
            sgb_abandon(m, "Corrupted SGB packet.");
            return;
        }
        s.sending = 0;
        if (s.currpacket == 0)
            s.numpackets = s.data[0][0] & 7;
        s.currpacket++;
        if (s.currpacket == s.numpackets)
            SGB_ExecuteCommand(m);
        return;
    }
    if (one)
        s.data[s.currpacket][s.currbyte] |= 1u << s.currbit;
    if (++s.currbit == 8) {
        s.currbit = 0;
        s.currbyte++;
    }
}

//----------------------------------------------------------------------------
// Command helpers

// Byte n of the command: the packets form one stream of up to 112 bytes.
static inline u32 sgb_byte(gb_machine* m, u32 n) { return n < 7 * 16 ? m->sgb.data[n >> 4][n & 15] & 0xFF : 0; }

static inline u32 sgb_word(gb_machine* m, u32 n) { return sgb_byte(m, n) | sgb_byte(m, n + 1) << 8; }

static inline u32* sgb_cur_file(gb_machine* m) { return m->sgb.ATF_list[m->sgb.curr_ATF % SGB_ATF_COUNT]; }

static inline void sgb_set_cell(u32* file, u32 x, u32 y, u32 pal)
{
    if (x < ATF_W && y < ATF_H)
        file[y * ATF_W + x] = pal & 3;
}

static void sgb_select_file(gb_machine* m, u32 n)
{
    n &= 0x3F;
    m->sgb.curr_ATF = n > (u32)LAST_ATF ? (u32)LAST_ATF : n;
}

// One colour for colour 0 of every palette, the game screen's and the border's.
static void sgb_set_backdrop(gb_machine* m, u32 colour)
{
    for (int p = 0; p < 8; p++)
        m->sgb.palette[p][0] = colour;
    SGB_ScreenDrawBorder(m);
}

//----------------------------------------------------------------------------
// Attribute files

void SGB_ATTR_BLK(gb_machine* m)
{
    u32* file = sgb_cur_file(m);
    u32 sets = sgb_byte(m, 1);
    if (sets > 18)
        sets = 18;
    for (u32 i = 0; i < sets; i++) {
        u32 base = 2 + i * 6;
        u32 control = sgb_byte(m, base) & 7;
        u32 pals = sgb_byte(m, base + 1);
        u32 x1 = sgb_byte(m, base + 2), y1 = sgb_byte(m, base + 3);
        u32 x2 = sgb_byte(m, base + 4), y2 = sgb_byte(m, base + 5);
        u32 inside = pals & 3, line = (pals >> 2) & 3, outside = (pals >> 4) & 3;
        for (u32 y = 0; y < ATF_H; y++) {
            for (u32 x = 0; x < ATF_W; x++) {
                bool in_x = x >= x1 && x <= x2, in_y = y >= y1 && y <= y2;
                bool edge = in_x && in_y && (x == x1 || x == x2 || y == y1 || y == y2);
                if (in_x && in_y && !edge) {
                    if (control & 1)
                        file[y * ATF_W + x] = inside;
                } else if (edge) {
                    // The surrounding line: its own palette when asked for, else it
                    // goes with a lone inside or outside change.
                    if (control & 2)
                        file[y * ATF_W + x] = line;
                    else if (control == 1)
                        file[y * ATF_W + x] = inside;
                    else if (control == 4)
                        file[y * ATF_W + x] = outside;
                } else if (control & 4) {
                    file[y * ATF_W + x] = outside;
                }
            }
        }
    }
}

void SGB_ATTR_LIN(gb_machine* m)
{
    u32* file = sgb_cur_file(m);
    u32 n = sgb_byte(m, 1);
    if (n > 110)
        n = 110;
    for (u32 i = 0; i < n; i++) {
        u32 b = sgb_byte(m, 2 + i);
        u32 num = b & 0x1F, pal = (b >> 5) & 3;
        // A row past the last (17) or a column past the last (19) is the last one.
        if (b & 0x80) {
            for (u32 x = 0; x < ATF_W; x++)
                sgb_set_cell(file, x, num < ATF_H ? num : ATF_H - 1, pal);
        } else {
            for (u32 y = 0; y < ATF_H; y++)
                sgb_set_cell(file, num < ATF_W ? num : ATF_W - 1, y, pal);
        }
    }
}

void SGB_ATTR_DIV(gb_machine* m)
{
    u32* file = sgb_cur_file(m);
    u32 b = sgb_byte(m, 1), c = sgb_byte(m, 2);
    u32 after = b & 3, before = (b >> 2) & 3, on = (b >> 4) & 3;
    bool rows = (b & 0x40) != 0;
    for (u32 y = 0; y < ATF_H; y++)
        for (u32 x = 0; x < ATF_W; x++) {
            u32 k = rows ? y : x;
            file[y * ATF_W + x] = k < c ? before : k == c ? on : after;
        }
}

void SGB_ATTR_CHR(gb_machine* m)
{
    u32* file = sgb_cur_file(m);
    u32 x = sgb_byte(m, 1), y = sgb_byte(m, 2);
    u32 n = sgb_word(m, 3);
    if (n > SGB_ATF_CELLS)
        n = SGB_ATF_CELLS;
    bool down = sgb_byte(m, 5) != 0;
    for (u32 i = 0; i < n; i++) {
        u32 pal = (sgb_byte(m, 6 + i / 4) >> (6 - 2 * (i & 3))) & 3;
        sgb_set_cell(file, x, y, pal);
        if (!down) {
            if (++x >= ATF_W) {
                x = 0;
                if (++y >= ATF_H)
                    y = 0;
            }
        } else {
            if (++y >= ATF_H) {
                y = 0;
                if (++x >= ATF_W)
                    x = 0;
            }
        }
    }
}

void SGB_ATTR_TRN(gb_machine* m)
{
    SGB_RenderScreenBuffer(m);
    const u8* b = m->sgb.sgb_screenbuffer;
    for (u32 a = 0; a < SGB_ATF_COUNT; a++)
        for (u32 j = 0; j < 90; j++) {
            u32 v = b[a * 90 + j];
            for (u32 k = 0; k < 4; k++)
                m->sgb.ATF_list[a][4 * j + k] = (v >> (6 - 2 * k)) & 3;
        }
}

//----------------------------------------------------------------------------
// VRAM transfers

void SGB_RenderScreenBuffer(gb_machine* m)
{
    const u8* vram = m->gb.Memory.VideoRAM;
    u32 lcdc = m->gb.Memory.IO_Ports[LCDC_REG];
    u32 map = (lcdc & 0x08) ? 0x1C00 : 0x1800;
    u8* out = m->sgb.sgb_screenbuffer;
    u32 n = 0;
    for (u32 row = 0; row < 18 && n < 256; row++)
        for (u32 col = 0; col < 20 && n < 256; col++, n++) {
            u32 tile = vram[map + row * 32 + col];
            u32 addr = (lcdc & 0x10) ? tile * 16 : 0x0800 + ((tile ^ 0x80) * 16);
            memcpy(out + n * 16, vram + addr, 16);
        }
}

static inline u32 sgb_trn_word(gb_machine* m, u32 i)
{
    const u8* b = m->sgb.sgb_screenbuffer;
    return b[i] | (u32)b[i + 1] << 8;
}

//----------------------------------------------------------------------------
// Commands

static void sgb_pal_pair(gb_machine* m, u32 a, u32 b)
{
    sgb_set_backdrop(m, sgb_word(m, 1));
    for (u32 k = 0; k < 3; k++) {
        m->sgb.palette[a][1 + k] = sgb_word(m, 3 + 2 * k);
        m->sgb.palette[b][1 + k] = sgb_word(m, 9 + 2 * k);
    }
}

static void sgb_pal_set(gb_machine* m)
{
    sgb_info& s = m->sgb;
    for (u32 i = 0; i < 4; i++) {
        u32 sys = sgb_word(m, 1 + 2 * i) & (SGB_SYS_PALETTES - 1);
        for (u32 k = 1; k < 4; k++)
            s.palette[i][k] = s.snes_palette[sys][k];
    }
    sgb_set_backdrop(m, s.snes_palette[sgb_word(m, 1) & (SGB_SYS_PALETTES - 1)][0]);
    u32 flags = sgb_byte(m, 9);
    if (flags & 0x40)
        s.freeze_screen = 0;
    if (flags & 0x80)
        sgb_select_file(m, flags);
}

static void sgb_obj_trn(gb_machine* m)
{
    u32 mode = sgb_byte(m, 1);
    if (mode & 1)
        DebugMessage("SGB OBJ_TRN warning - OBJ mode not emulated.");
    if (!(mode & 2))
        return;
    for (u32 k = 0; k < 4; k++) {
        u32 sys = sgb_word(m, 2 + 2 * k);
        for (u32 n = 0; n < 16; n++)
            m->sgb.palette[4 + k][n] = m->sgb.snes_palette[(sys + (n >> 2)) & (SGB_SYS_PALETTES - 1)][n & 3];
    }
}

static void sgb_mlt_req(gb_machine* m)
{
    sgb_info& s = m->sgb;
    u32 req = sgb_byte(m, 1);  // 0 one player, 1 two, 3 four; other values change nothing
    u32 players = req == 0 ? 0 : req == 1 ? 2 : req == 3 ? 4 : s.multiplayer;
    s.multiplayer = players;
    // The selected joypad keeps its number within the new count.
    s.current_joypad = players ? s.current_joypad & (players - 1) : 0;
    s.read_joypad = 0;
}

static void sgb_icon_en(gb_machine* m)
{
    u32 b = sgb_byte(m, 1);
    if (!(b & 1)) {
        DebugMessage("SGB ICON_EN command - Default palettes\nNot emulated");
        for (int p = 0; p < 4; p++)
            for (u32 c = 0; c < 4; c++)
                m->sgb.palette[p][c] = GB_GameBoyGetGray(m, c);
    }
    if (!(b & 2))
        DebugMessage("SGB ICON_EN command - Set up screen?");
    if (b & 4) {
        m->sgb.disable_sgb = 1;
        DebugMessage("SGB ICON_EN command - SGB disabled!");
    }
}

static void sgb_data_snd(gb_machine* m)
{
    u32 addr = sgb_word(m, 1), bank = sgb_byte(m, 3), count = sgb_byte(m, 4);
    if (bank != 0) {
        DebugMessage("SGB DATA_SND warning - Wrote to bank %02xh", bank);
        return;
    }
    if (addr >= SGB_DATA_SND_BYTES) {
        DebugMessage("SGB DATA_SND warning - %04xh bank 0, %d Bytes", addr, (int)count);
        return;
    }
    sgb_info& s = m->sgb;
    if (!s.bank0_used) {
        memset(s.sgb_bank0_ram, 0, sizeof(s.sgb_bank0_ram));
        s.bank0_used = 1;
    }
    if (count > 11)
        count = 11;
    for (u32 i = 0; i < count && addr + i < SGB_DATA_SND_BYTES; i++)
        s.sgb_bank0_ram[addr + i] = (u8)sgb_byte(m, 5 + i);
}

static void sgb_unknown(gb_machine* m, u32 code)
{
    u32 packets = m->sgb.data[0][0] & 7;
    DebugMessage("Unknown command: %02x, Packets: %02x", code, packets);
    for (u32 p = 0; p < packets; p++) {
        const u32* d = m->sgb.data[p];
        DebugMessage("%02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x", d[0], d[1], d[2], d[3],
                     d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
    }
}

void SGB_ExecuteCommand(gb_machine* m)
{
    sgb_info& s = m->sgb;
    u32 code = (s.data[0][0] >> 3) & 0x1F;
    // clang-format off
    switch (code) {
    case CMD_PAL01: sgb_pal_pair(m, 0, 1); break;
    case CMD_PAL23: sgb_pal_pair(m, 2, 3); break;
    case CMD_PAL03: sgb_pal_pair(m, 0, 3); break;
    case CMD_PAL12: sgb_pal_pair(m, 1, 2); break;
    case CMD_ATTR_BLK: SGB_ATTR_BLK(m); break;
    case CMD_ATTR_LIN: SGB_ATTR_LIN(m); break;
    case CMD_ATTR_DIV: SGB_ATTR_DIV(m); break;
    case CMD_ATTR_CHR: SGB_ATTR_CHR(m); break;
    case CMD_SOUND:
    case CMD_SOU_TRN:
    case CMD_PAL_PRI:
    case 0x1E:
    case 0x1F: break;
    case CMD_PAL_SET: sgb_pal_set(m); break;
    case CMD_PAL_TRN:
        SGB_RenderScreenBuffer(m);
        for (u32 p = 0; p < SGB_SYS_PALETTES; p++)
            for (u32 k = 0; k < 4; k++)
                s.snes_palette[p][k] = sgb_trn_word(m, 8 * p + 2 * k);
        break;
    case CMD_ATRC_EN: s.attraction_mode = sgb_byte(m, 1); break;
    case CMD_TEST_EN: s.test_speed_mode = sgb_byte(m, 1); break;
    case CMD_ICON_EN: sgb_icon_en(m); break;
    case CMD_DATA_SND: sgb_data_snd(m); break;
    case CMD_DATA_TRN:
        DebugMessage("SGB DATA_TRN warning - Wrote to %04x, bank %02xh", sgb_word(m, 1), sgb_byte(m, 3));
        break;
    case CMD_MLT_REQ: sgb_mlt_req(m); break;
    case CMD_JUMP: DebugMessage("SGB JUMP command - Not emulated"); break;
    case CMD_CHR_TRN: {
        SGB_RenderScreenBuffer(m);
        u32 base = (sgb_byte(m, 1) & 1) ? SGB_TRN_BYTES : 0;
        for (u32 i = 0; i < SGB_TRN_BYTES; i++)
            s.tile_data[base + i] = s.sgb_screenbuffer[i];
        SGB_ScreenDrawBorder(m);
        break;
    }
    case CMD_PCT_TRN:
        SGB_RenderScreenBuffer(m);
        for (u32 i = 0; i < 32 * 32; i++)
            s.tile_map[i] = sgb_trn_word(m, 2 * i);
        // Border palettes 4-6; colour 0 of each stays the common backdrop.
        for (u32 k = 0; k < 48; k++)
            if (k & 15)
                s.palette[4 + k / 16][k & 15] = sgb_trn_word(m, 0x800 + 2 * k);
        SGB_ScreenDrawBorder(m);
        break;
    case CMD_ATTR_TRN: SGB_ATTR_TRN(m); break;
    case CMD_ATTR_SET:
        if (sgb_byte(m, 1) & 0x40)
            s.freeze_screen = 0;
        sgb_select_file(m, sgb_byte(m, 1));
        break;
    case CMD_MASK_EN: s.freeze_screen = sgb_byte(m, 1); break;
    case CMD_OBJ_TRN: sgb_obj_trn(m); break;
    default: sgb_unknown(m, code); break;
    }
    // clang-format on
}
