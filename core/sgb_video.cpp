// Super Game Boy picture: the game screen coloured per 8x8 cell by the attribute file, the
// screen mask, and the border around (and, where its tiles are opaque, over) the game.
#include <cstring>

#include "instance.h"
#include "sgb.h"
#include "video.h"

enum {
    PIC_W = 160,
    PIC_H = 144,
    PIC_X = 48,  // the game picture's place in the 256x224 frame
    PIC_Y = 40,
    BORDER_COLS = 32,
    BORDER_ROWS = 28,
    GAME_COL0 = PIC_X / 8,  // border tiles under the picture: columns 6-25, rows 5-22
    GAME_COL1 = GAME_COL0 + PIC_W / 8 - 1,
    GAME_ROW0 = PIC_Y / 8,
    GAME_ROW1 = GAME_ROW0 + PIC_H / 8 - 1
};

static inline u16 sgb_backdrop(gb_machine* m) { return (u16)m->sgb.palette[0][0]; }

u32 SGB_GetPixelColor(gb_machine* m, u32 x, u32 y, u32 palindex)
{
    const sgb_info& s = m->sgb;
    if (x >= PIC_W || y >= PIC_H)
        return sgb_backdrop(m);
    u32 cell = s.ATF_list[s.curr_ATF % SGB_ATF_COUNT][(y >> 3) * 20 + (x >> 3)] & 3;
    return s.palette[cell][palindex & 3];
}

// Colour numbers 0-15 of row r (0-7, on screen) of the border tile that map entry e names,
// leftmost pixel first.
static inline void sgb_border_row(gb_machine* m, u32 e, u32 r, u8* out)
{
    const u32* t = m->sgb.tile_data + (e & 0xFF) * 32;
    u32 row = (e & 0x8000) ? 7 - r : r;
    u32 p0 = t[2 * row], p1 = t[2 * row + 1], p2 = t[16 + 2 * row], p3 = t[17 + 2 * row];
    bool hflip = (e & 0x4000) != 0;
    for (u32 k = 0; k < 8; k++) {
        u32 bit = hflip ? k : 7 - k;
        out[k] = (u8)(((p0 >> bit) & 1) | ((p1 >> bit) & 1) << 1 | ((p2 >> bit) & 1) << 2 | ((p3 >> bit) & 1) << 3);
    }
}

static inline const u32* sgb_border_palette(gb_machine* m, u32 e) { return m->sgb.palette[4 + ((e >> 10) & 3)]; }

void SGB_ScreenDrawBorder(gb_machine* m)
{
    sgb_info& s = m->sgb;
    u16 backdrop = sgb_backdrop(m);
    u32 over = 0;
    for (u32 j = 0; j < BORDER_ROWS; j++)
        for (u32 i = 0; i < BORDER_COLS; i++) {
            u32 e = s.tile_map[j * BORDER_COLS + i] & 0xFFFF;
            bool game = i >= GAME_COL0 && i <= GAME_COL1 && j >= GAME_ROW0 && j <= GAME_ROW1;
            for (u32 r = 0; r < 8; r++) {
                u8 n[8];
                sgb_border_row(m, e, r, n);
                if (game) {
                    for (u32 k = 0; k < 8; k++)
                        over |= n[k];
                    continue;
                }
                const u32* pal = sgb_border_palette(m, e);
                u32 at = (j * 8 + r) * FB_WIDTH + i * 8;
                for (u32 k = 0; k < 8; k++) {
                    u16 c = n[k] ? (u16)pal[n[k]] : backdrop;
                    m->video.framebuffer[0][at + k] = c;
                    m->video.framebuffer[1][at + k] = c;
                }
            }
        }
    s.border_over_game = over != 0;
}

// The opaque border pixels over line y of the game picture (dst: its first pixel).
static void sgb_border_over_line(gb_machine* m, u16* dst, u32 y)
{
    u32 fy = y + PIC_Y;
    const u32* map = m->sgb.tile_map + (fy >> 3) * BORDER_COLS;
    for (u32 i = GAME_COL0; i <= GAME_COL1; i++) {
        u32 e = map[i] & 0xFFFF;
        u8 n[8];
        sgb_border_row(m, e, fy & 7, n);
        const u32* pal = sgb_border_palette(m, e);
        u16* d = dst + (i - GAME_COL0) * 8;
        for (u32 k = 0; k < 8; k++)
            if (n[k])
                d[k] = (u16)pal[n[k]];
    }
}

static inline void sgb_fill(u16* dst, u16 c)
{
    for (u32 x = 0; x < PIC_W; x++)
        dst[x] = c;
}

// The game line in the palettes of its cells.
static void sgb_colour_line(gb_machine* m, u16* dst, s32 y)
{
    const sgb_info& s = m->sgb;
    u16 shades[PIC_W];
    GB_ScreenDrawShades(m, shades, y);
    u16 colours[4][4];
    for (u32 p = 0; p < 4; p++)
        for (u32 c = 0; c < 4; c++)
            colours[p][c] = (u16)s.palette[p][c];
    const u32* cells = s.ATF_list[s.curr_ATF % SGB_ATF_COUNT] + (y >> 3) * 20;
    for (u32 cx = 0; cx < 20; cx++) {
        const u16* pal = colours[cells[cx] & 3];
        const u16* in = shades + cx * 8;
        u16* out = dst + cx * 8;
        for (u32 k = 0; k < 8; k++)
            out[k] = pal[in[k] & 3];
    }
}

void SGB_ScreenDrawScanline(gb_machine* m, s32 y)
{
    if (m->video.frames_skipped || y > 143 || y < 0)
        return;
    const sgb_info& s = m->sgb;
    u32 fb = m->video.cur_fb & 1;
    u32 at = ((u32)y + PIC_Y) * FB_WIDTH + PIC_X;
    u16* dst = &m->video.framebuffer[fb][at];
    // The Super Game Boy shows the lines the Game Boy sends it: while the LCD is off or
    // the CPU stopped none come, and the last picture stays, as with the freeze mask.
    bool no_lines = !m->gb.Emulator.lcd_on || m->gb.Emulator.cpu_state == CPU_STOPPED;
    switch (no_lines ? 1 : s.freeze_screen) {
    case 1:
        memcpy(dst, &m->video.framebuffer[fb ^ 1][at], PIC_W * sizeof(u16));
        break;
    case 2:
        sgb_fill(dst, 0x0000);
        break;
    case 3:
        sgb_fill(dst, sgb_backdrop(m));
        break;
    default:
        sgb_colour_line(m, dst, y);
        break;
    }
    if (s.border_over_game)
        sgb_border_over_line(m, dst, (u32)y);
    if (y == 143)
        m->video.cur_fb ^= 1;
}
