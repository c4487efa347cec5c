// The pixel pipeline of mode 3, dot by dot.
//
// Dot 0 of the transfer is line dot 80. The fetcher takes a tile in steps: the tile number
// (and on colour hardware its attributes), the low bitplane, the high bitplane, then a push
// of eight pixels into the background FIFO when that is empty. The first tile of a line is
// fetched twice, so the first push comes at dot 12; from then the FIFO puts out a pixel a
// dot, the first SCX mod 8 of them thrown away. When the window's first column is reached
// the FIFO is emptied and the fetcher starts on window tiles. A sprite whose X is reached
// waits for the fetcher to finish its tile, then takes six dots of its own, during which
// nothing is put out; its pixels go into the sprite FIFO where that holds none yet.
#include "pipeline.h"
#include "instance.h"

#include <cstring>

#include "model.h"
#include "video.h"

enum {
    FETCH_READY = 5,      // fetcher steps until its tile can be pushed
    FIRST_FETCH = -7,     // the first tile's fetch starts this far back (it is fetched twice)
    FIRST_TILE_AT = -5,   // the step at which that fetch takes the tile number
    SPRITE_DOTS = 6,      // a sprite's own fetch
    FINE_SCROLL_AT = 4,   // the dot SCX mod 8 is taken
    EARLY_WINDOW_AT = 4,  // the dot a window at WX 0 starts
    MAX_DOTS = 456,       // no transfer lasts this long; the loop's bound
};

static const u32 WINDOW_ROW_MINUS_ONE = 0xFFFFFFFFu;

// A background FIFO pixel of a monochrome-style line that came from the window.
enum { FROM_WINDOW = 0x01 };

namespace {

struct Pipe {
    gb_machine* m;
    const u8* vram;
    s32 y;
    bool colour_hw;  // colour hardware: sprites are fetched even while switched off
    bool colour;     // colour mode: tile attributes, eight palettes, the master priority
    bool by_oam;     // sprites over sprites by OAM index (colour mode, OPRI clear)
    bool draw;       // pixels are wanted
    u8 reg[PIPE_REGS];
    u8 mix_lcdc;  // LCDC as the pixel mixing sees it
    const gb_lcd_log* log;
    u32 next_write;  // writes before it are applied
    u8 done[LCD_LOG_MAX];
    u8 blend[3];  // BGP, OBP0, OBP1 in the dot they were written (blended bits)
    u32 blended;
    u32 blend_dot;
    u32 dot;  // the pipeline's dot (its own, the transfer's)

    // fetcher
    int f;          // steps done on the tile being fetched
    bool win;       // fetching window tiles
    u32 tiles;      // tiles pushed on this line (the background column counts on from them)
    u32 win_tiles;  // window tiles pushed since the window (re)started
    u32 win_row;    // the window row being drawn
    int win_x;      // the column the window (re)started at
    u32 rows;       // times the window started on this line
    int drop;       // window pixels left of the screen, dropped at the push (WX < 7)
    u8 tile, attr, lo, hi;

    // background FIFO: bg_n pixels from bg_pos on
    u8 bg_c[8], bg_a[8];
    int bg_pos, bg_n;
    // sprite FIFO, aligned with the next pixels to go out
    u8 ob_c[8], ob_a[8], ob_i[8];
    int ob_head;

    bool started;  // the first tile has been pushed
    int x;         // the next pixel's screen column (negative: thrown away)
    int x_start;   // the first pixel's column, -(SCX mod 8)
    int pre_tile;  // the tile left of the line last waited for (sprites_before_line)
    int stall;     // dots left of that wait

    int spr[10];
    int spr_n, spr_next;
    int spr_left;  // dots left of the sprite fetch under way
    u8 spr_lo;     // its low bitplane, read before the high one
};

inline const u8* oam_entry(const Pipe& p, int i) { return p.m->gb.Memory.ObjAttrMem + i * 4; }

// How many dots of the pipeline's before the CPU's write dot (the end of its M-cycle) a
// write takes effect: where the fetcher reads the registers, and where the pixel mixing
// reads the palettes and LCDC's background and sprite switches. Colour hardware takes
// writes two dots later, its palettes one.
int lead_fetch(const Pipe& p, u32 reg)
{
    if (reg >= PIPE_BGP)
        return p.colour_hw ? 6 : 7;
    return p.colour_hw ? 4 : 6;
}
int lead_mix(const Pipe& p) { return p.colour_hw ? 4 : 6; }

enum { DONE_FETCH = 1, DONE_MIX = 2, DONE_ALL = 3 };

// The writes that reach the pipeline in its dot `dot`.
void apply_writes(Pipe& p, u32 dot)
{
    for (u32 i = p.next_write; i < p.log->count; i++) {
        const gb_lcd_write& w = p.log->w[i];
        if (p.done[i] == DONE_ALL)
            continue;
        const int at = (int)w.dot - PIPE_TRANSFER_AT;
        if (w.reg >= PIPE_REGS) {
            p.done[i] = DONE_ALL;
            continue;
        }
        if (!(p.done[i] & DONE_FETCH) && at - lead_fetch(p, w.reg) <= (int)dot) {
            p.done[i] |= DONE_FETCH;
            // Monochrome hardware: in the dot a palette is written, the pixel gets old OR new.
            if (!p.colour_hw && w.reg >= PIPE_BGP) {
                p.blend[w.reg - PIPE_BGP] = (u8)(p.reg[w.reg] | w.value);
                p.blend_dot = dot;
                p.blended |= 1u << (w.reg - PIPE_BGP);
            }
            p.reg[w.reg] = w.value;
            if (w.reg != PIPE_LCDC)
                p.done[i] |= DONE_MIX;
        }
        if (!(p.done[i] & DONE_MIX) && at - lead_mix(p) <= (int)dot) {
            p.done[i] |= DONE_MIX;
            p.mix_lcdc = w.value;
        }
    }
    while (p.next_write < p.log->count && p.done[p.next_write] == DONE_ALL)
        p.next_write++;
}

// The map entry of the tile the fetcher takes now.
u32 map_entry(Pipe& p, u32* tile_row)
{
    const u32 lcdc = p.reg[PIPE_LCDC];
    if (p.win) {
        u32 base = (lcdc & LCDC_WIN_MAP) ? 0x1C00 : 0x1800;
        if (p.win_row == WINDOW_ROW_MINUS_ONE) {
            *tile_row = 7;
            return base - 32 + (p.win_tiles & 31);
        }
        *tile_row = p.win_row & 7;
        return base + ((p.win_row >> 3) & 31) * 32 + (p.win_tiles & 31);
    }
    u32 by = ((u32)p.y + p.reg[PIPE_SCY]) & 0xFF;
    *tile_row = by & 7;
    u32 base = (lcdc & LCDC_BG_MAP) ? 0x1C00 : 0x1800;
    return base + (by >> 3) * 32 + (((p.reg[PIPE_SCX] >> 3) + p.tiles) & 31);
}

// Address in VRAM of the fetched tile's row (its low byte).
u32 tile_row_address(Pipe& p)
{
    u32 row;
    if (p.win)
        row = p.win_row == WINDOW_ROW_MINUS_ONE ? 7 : (p.win_row & 7);
    else
        row = ((u32)p.y + p.reg[PIPE_SCY]) & 7;
    if (p.colour && (p.attr & 0x40))
        row = 7 - row;
    u32 bank = (p.colour && (p.attr & 0x08)) ? 0x2000 : 0;
    u32 base = (p.reg[PIPE_LCDC] & LCDC_TILES_UNSIGNED) ? (u32)p.tile * 16 : 0x1000 + (u32)(s32)(s8)p.tile * 16;
    return bank + (base & 0x1FFF) + row * 2;
}

void fetch_step(Pipe& p)
{
    p.f++;
    if (p.f == 1 && p.win && !(p.reg[PIPE_LCDC] & LCDC_WIN_ON))
        p.win = false;  // the window goes at a tile's end: the background goes on from there
    if (!p.draw)
        return;
    // The line's first tile number is the one of its first fetch, the one made twice.
    if (p.f == ((p.started || p.win) ? 1 : FIRST_TILE_AT)) {
        u32 row;
        u32 e = map_entry(p, &row);
        p.tile = p.vram[e];
        p.attr = p.colour ? p.vram[0x2000 + e] : 0;
    } else if (p.f == 3) {
        p.lo = p.vram[tile_row_address(p)];
    } else if (p.f == FETCH_READY) {
        p.hi = p.vram[tile_row_address(p) + 1];
    }
}

void push(Pipe& p)
{
    const bool flip = p.colour && (p.attr & 0x20);
    for (int k = 0; k < 8; k++) {
        int bit = flip ? k : 7 - k;
        p.bg_c[k] = (u8)(((p.lo >> bit) & 1) | (((p.hi >> bit) & 1) << 1));
        p.bg_a[k] = p.colour ? p.attr : (p.win ? FROM_WINDOW : 0);
    }
    p.bg_pos = 0;
    p.bg_n = 8;
    p.f = 0;
    p.tiles++;
    if (p.win)
        p.win_tiles++;
    if (p.drop) {
        // The window's columns left of the screen go without taking dots; the fetcher is
        // as far on with the next tile.
        p.bg_pos = p.drop;
        p.bg_n -= p.drop;
        p.f = p.drop;
        p.drop = 0;
    }
    p.started = true;
}

bool sprites_fetched(const Pipe& p) { return p.colour_hw || (p.reg[PIPE_LCDC] & LCDC_SPR_ON); }

// The next sprite to fetch at this pixel, or -1. Sprites passed while switched off are lost.
int sprite_here(Pipe& p)
{
    while (p.spr_next < p.spr_n) {
        const int sx = (int)oam_entry(p, p.spr[p.spr_next])[1] - 8;
        if (sx > p.x)
            return -1;
        if (sx == p.x && sprites_fetched(p))
            return p.spr_next;
        p.spr_next++;
    }
    return -1;
}

// Sprites left of the line's first pixel are fetched before the first tile goes into the
// FIFO. X 0 finds the fetcher at the start of a tile, X 1-7 that many pixels (and the
// fine scroll) on; each such tile is waited for once. Returns true while they hold the
// first push back (the dot is spent).
bool sprites_before_line(Pipe& p)
{
    if (p.stall) {
        p.stall--;
        return true;
    }
    while (p.spr_next < p.spr_n) {
        const int X = (int)oam_entry(p, p.spr[p.spr_next])[1];
        if (X - 8 >= p.x_start)
            return false;
        if (!sprites_fetched(p)) {
            p.spr_next++;
            continue;
        }
        const int tile = X == 0 ? -1 : 0;
        if (tile != p.pre_tile) {
            p.pre_tile = tile;
            const int pos = X == 0 ? 0 : X - p.x_start;
            if (pos < FETCH_READY) {
                p.stall = FETCH_READY - pos - 1;
                return true;
            }
        }
        p.spr_left = SPRITE_DOTS - 1;
        return true;
    }
    return false;
}

// The VRAM address of a fetched sprite's row, with the sprite height as LCDC has it now.
u32 sprite_row_address(const Pipe& p, const u8* e)
{
    const int height = (p.reg[PIPE_LCDC] & LCDC_SPR_16) ? 16 : 8;
    const u32 a = e[3];
    int row = (p.y - ((int)e[0] - 16)) & 15;
    if (a & 0x40)
        row = (height - 1 - row) & 15;
    u32 tile = e[2];
    if (height == 16)
        tile = (tile & 0xFE) | (u32)(row >> 3);
    return tile * 16 + (u32)(row & 7) * 2 + ((p.colour && (a & 0x08)) ? 0x2000 : 0);
}

// The sprite fetch reads the row's low bitplane this many dots before its end.
enum { SPRITE_LOW_AT = 2 };

void sprite_low(Pipe& p, int s)
{
    if (p.draw)
        p.spr_lo = p.vram[sprite_row_address(p, oam_entry(p, p.spr[s]))];
}

void sprite_merge(Pipe& p, int s)
{
    const int i = p.spr[s];
    const u8* e = oam_entry(p, i);
    if (!p.draw)
        return;
    const u32 a = e[3];
    const u8 lo = p.spr_lo, hi = p.vram[sprite_row_address(p, e) + 1];
    const int sx = (int)e[1] - 8;
    for (int k = 0; k < 8; k++) {
        int off = sx + k - p.x;
        if (off < 0 || off > 7)
            continue;
        int bit = (a & 0x20) ? k : 7 - k;
        u8 c = (u8)(((lo >> bit) & 1) | (((hi >> bit) & 1) << 1));
        if (c == 0)
            continue;
        int slot = (p.ob_head + off) & 7;
        if (p.ob_c[slot] == 0 || (p.by_oam && i < p.ob_i[slot])) {
            p.ob_c[slot] = c;
            p.ob_a[slot] = (u8)a;
            p.ob_i[slot] = (u8)i;
        }
    }
}

inline u8 shade(u32 palette, u32 c) { return (u8)((palette >> (2 * c)) & 3); }

// A palette register as the pixel going out now sees it.
inline u32 palette_now(const Pipe& p, int reg)
{
    const u32 bit = 1u << (reg - PIPE_BGP);
    if ((p.blended & bit) && p.blend_dot == p.dot)
        return p.blend[reg - PIPE_BGP];
    return p.reg[reg];
}

void pop(Pipe& p, u16* out, bool phantom = false)
{
    u8 bc = 0, ba = 0;
    if (!phantom) {
        bc = p.bg_c[p.bg_pos];
        ba = p.bg_a[p.bg_pos];
        p.bg_pos++;
        p.bg_n--;
    }
    const int h = p.ob_head;
    u8 oc = p.ob_c[h], oa = p.ob_a[h];
    p.ob_c[h] = 0;
    p.ob_head = (h + 1) & 7;
    const int x = p.x++;
    if (x < 0 || !out)
        return;
    const u32 lcdc = p.mix_lcdc;
    if (p.colour) {
        bool shown = oc && (lcdc & LCDC_SPR_ON) && !((lcdc & LCDC_BG_ON) && bc && ((ba & 0x80) || (oa & 0x80)));
        if (shown)
            out[x] = (u16)(oc | (oa & 7) << PIX_PAL_SHIFT | PIX_SPRITE);
        else
            out[x] = (u16)(bc | (ba & 7) << PIX_PAL_SHIFT);
        return;
    }
    // LCDC bit 0 clear blanks the background; monochrome hardware still draws the window.
    const bool blank = !(lcdc & LCDC_BG_ON) && (p.colour_hw || !(ba & FROM_WINDOW));
    if (blank)
        bc = 0;
    bool shown = oc && (lcdc & LCDC_SPR_ON) && !((lcdc & LCDC_BG_ON) && (oa & 0x80) && bc);
    if (shown) {
        u32 pal = (oa >> 4) & 1;
        out[x] = (u16)(shade(palette_now(p, pal ? PIPE_OBP1 : PIPE_OBP0), oc) | pal << PIX_PAL_SHIFT | PIX_SPRITE);
    } else if (blank) {
        out[x] = PIX_BLANK;
    } else {
        out[x] = shade(palette_now(p, PIPE_BGP), bc);
    }
}

// The window starts at this pixel.
bool window_starts(const Pipe& p)
{
    const u32 wx = p.reg[PIPE_WX];
    if (p.win || !(p.reg[PIPE_LCDC] & LCDC_WIN_ON) || (u32)p.y < p.reg[PIPE_WY] || wx > 166 || p.x < 0)
        return false;
    return wx >= 7 ? p.x == (int)wx - 7 : (p.x == 0 && p.x_start == -(int)(p.reg[PIPE_SCX] & 7));
}

// The window is drawn and WX (changed since it started) is met again, as a new window tile
// is about to go out.
bool window_met_again(const Pipe& p)
{
    const u32 wx = p.reg[PIPE_WX];
    return p.win && wx >= 7 && wx <= 166 && p.x == (int)wx - 7 && p.x != p.win_x && p.bg_pos == 0 && p.win_tiles > 0;
}

void window_start(Pipe& p)
{
    const u32 wx = p.reg[PIPE_WX];
    p.win = true;
    p.win_x = p.x;
    p.win_tiles = 0;
    if (p.rows++ > 0 && p.win_row != WINDOW_ROW_MINUS_ONE)
        p.win_row = (p.win_row + 1) & 0xFF;  // started again on the same line: the next row
    p.bg_n = 0;
    p.f = 0;
    if (wx < 7) {
        p.drop = 7 - (int)wx;
        if (wx == 0 && (p.reg[PIPE_SCX] & 7))
            p.f = 1;  // one dot sooner
    }
}

// WX 0-6: the window's first column lies left of the screen. Its comparison meets WX while
// the line's first tile is still being fetched, at dot 5 + WX: the window's fetch takes over,
// and its columns left of the screen (with the fine scroll's) go out unseen.
bool window_starts_early(const Pipe& p)
{
    const u32 wx = p.reg[PIPE_WX];
    return wx < 7 && p.dot == EARLY_WINDOW_AT + wx && (p.reg[PIPE_LCDC] & LCDC_WIN_ON) && (u32)p.y >= p.reg[PIPE_WY];
}

void window_start_early(Pipe& p)
{
    const u32 wx = p.reg[PIPE_WX];
    p.win = true;
    p.win_x = 0;
    p.win_tiles = 0;
    p.rows++;
    p.bg_n = 0;
    p.f = -1;  // its fetch starts in the next dot
    p.x_start = -(int)(7 - wx) - (int)(p.reg[PIPE_SCX] & 7);
    if (wx == 0 && (p.reg[PIPE_SCX] & 7))
        p.x_start++;  // one dot sooner
    p.x = p.x_start;
}

}  // namespace

// The sprites of the line in the order they are reached: by X, equal X in OAM order.
static int line_sprites_by_x(gb_machine* m, s32 y, u32 lcdc, int* list)
{
    int n = GB_VideoLineSprites(m, y, (lcdc & LCDC_SPR_16) ? 16 : 8, list);
    const u8* oam = m->gb.Memory.ObjAttrMem;
    for (int i = 1; i < n; i++) {
        int v = list[i], j = i;
        for (; j > 0 && oam[list[j - 1] * 4 + 1] > oam[v * 4 + 1]; j--)
            list[j] = list[j - 1];
        list[j] = v;
    }
    return n;
}

u32 gb_pipeline_run(gb_machine* m, s32 y, const gb_lcd_log& log, u16* out, u32* window_line)
{
    const gb_emulator& e = m->gb.Emulator;
    Pipe p;
    memset(&p, 0, sizeof(p));
    p.m = m;
    p.vram = m->gb.Memory.VideoRAM;
    p.y = y;
    p.colour_hw = gb_colour_hardware(e);
    p.colour = gb_colour_mode(e);
    p.by_oam = p.colour && !(m->gb.Memory.IO_Ports[0x6C] & 0x01);
    p.draw = out != nullptr;
    memcpy(p.reg, log.start, sizeof(p.reg));
    p.mix_lcdc = p.reg[PIPE_LCDC];
    p.log = &log;
    p.f = FIRST_FETCH;
    p.win_row = e.LCD.window_line;
    p.pre_tile = 1;
    // The OAM scan chose the sprites with the height of mode 2.
    p.spr_n = line_sprites_by_x(m, y, p.reg[PIPE_LCDC], p.spr);

    u32 dot = 0;
    for (; dot < MAX_DOTS; dot++) {
        p.dot = dot;
        apply_writes(p, dot);
        if (dot == FINE_SCROLL_AT) {
            // The fine scroll is taken early in the first fetch.
            p.x_start = -(int)(p.reg[PIPE_SCX] & 7);
            p.x = p.x_start;
        }
        if (!p.started && !p.win && window_starts_early(p)) {
            window_start_early(p);
            continue;
        }
        if (p.spr_left) {
            if (p.spr_left == SPRITE_LOW_AT + 1)
                sprite_low(p, p.spr_next);
            if (--p.spr_left == 0)
                sprite_merge(p, p.spr_next++);
            continue;
        }
        if (p.f < FETCH_READY) {
            fetch_step(p);
        } else if (p.bg_n == 0) {
            if (!p.started && sprites_before_line(p))
                continue;
            push(p);
        }
        if (p.bg_n == 0)
            continue;
        if (window_starts(p)) {
            window_start(p);
            continue;
        }
        if (window_met_again(p)) {
            // WX met again on a window tile's first pixel: a pixel of colour 0 goes out first.
            pop(p, out, true);
            if (p.x == 160)
                break;
            continue;
        }
        if (sprite_here(p) >= 0) {
            if (p.f >= FETCH_READY)
                p.spr_left = SPRITE_DOTS - 1;  // else the fetcher goes on with its tile first
            continue;
        }
        pop(p, out);
        if (p.x == 160)
            break;
    }
    if (window_line && p.rows)
        *window_line = p.win_row == WINDOW_ROW_MINUS_ONE ? 0 : (p.win_row + 1) & 0xFF;  // an 8-bit counter
    return dot + 1;
}

u32 gb_pipeline_untouched(gb_machine* m, s32 y, u16* out, u32* window_line)
{
    gb_lcd_log log;
    log.active = 0;
    log.count = 0;
    GB_LCDRegistersNow(m, log.start);
    return gb_pipeline_run(m, y, log, out, window_line);
}

u32 gb_pipeline_dots(gb_machine* m, s32 y)
{
    const u8* io = m->gb.Memory.IO_Ports;
    const u32 lcdc = io[LCDC_REG], wx = io[WX_REG];
    const gb_emulator& e = m->gb.Emulator;
    // The shape of the line: all the transfer's length depends on.
    u8 key[16] = {};
    key[0] = (u8)(io[SCX_REG] & 7);
    const bool window = (lcdc & LCDC_WIN_ON) && (u32)y >= io[WY_REG] && wx <= 166;
    key[1] = window ? (u8)wx : 0xFF;
    int n = 0;
    if (gb_colour_hardware(e) || (lcdc & LCDC_SPR_ON)) {
        int list[10];
        n = line_sprites_by_x(m, y, lcdc, list);
        for (int i = 0; i < n; i++)
            key[3 + i] = m->gb.Memory.ObjAttrMem[list[i] * 4 + 1];
    }
    key[2] = (u8)n;
    key[15] = 1;  // never all zero, as an unused way is
    u32 h = 2166136261u;
    for (int i = 0; i < 3 + n; i++)
        h = (h ^ key[i]) * 16777619u;
    u64 k[2];
    memcpy(k, key, sizeof(k));
    Mode3Shape* ways = m->video.mode3_shapes.set[(h ^ (h >> 16)) & (MODE3_SHAPE_SETS - 1)];
    for (int w = 0; w < MODE3_SHAPE_WAYS; w++) {
        if (ways[w].key[0] == k[0] && ways[w].key[1] == k[1]) {
            const Mode3Shape found = ways[w];
            for (; w > 0; w--)
                ways[w] = ways[w - 1];
            ways[0] = found;
            return found.dots;
        }
    }
    const u32 dots = gb_pipeline_untouched(m, y, nullptr, nullptr);
    for (int w = MODE3_SHAPE_WAYS - 1; w > 0; w--)
        ways[w] = ways[w - 1];
    ways[0].key[0] = k[0];
    ways[0].key[1] = k[1];
    ways[0].dots = dots;
    return dots;
}
