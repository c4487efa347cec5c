// Frame buffers, palettes, frame skipping, the scanline renderers and the LCD's timing:
// its modes, LY and the LY=LYC comparator, the STAT line, VBlank and the CPU's VRAM/OAM locks.
#include "video.h"
#include "instance.h"
#include "lcd_inline.h"

#include <cstring>

#include "interrupts.h"
#include "model.h"
#include "pipeline.h"
#include "sound.h"

enum { SCREEN_W = 160, SCREEN_H = 144, WHITE = 0x7FFF };

// Window counter value meaning "row -1": the line reads the 32 map bytes before the window map.
static const u32 WINDOW_ROW_MINUS_ONE = 0xFFFFFFFFu;

// A tile row's two bytes become one word with two bits per pixel, leftmost pixel in
// bits 15-14: spread puts bit j of a byte at bit 2j, spread_flipped at bit 2(7 - j).
struct SpreadTable {
    u16 v[256];
    constexpr SpreadTable(bool flipped) : v()
    {
        for (int i = 0; i < 256; i++) {
            int r = 0;
            for (int b = 0; b < 8; b++)
                if (i & (1 << b))
                    r |= 1 << (flipped ? 2 * (7 - b) : 2 * b);
            v[i] = (u16)r;
        }
    }
};
static constexpr SpreadTable spread(false);
static constexpr SpreadTable spread_flipped(true);

static inline u32 gb_row_pixels(const u8* p, bool flipped)
{
    const u16* t = flipped ? spread_flipped.v : spread.v;
    return (u32)t[p[0]] | (u32)t[p[1]] << 1;
}

//----------------------------------------------------------------------------
// Palettes and switches

void GB_SetPalette(gb_machine* m, u32 red, u32 green, u32 blue)
{
    red &= 0xFF;
    green &= 0xFF;
    blue &= 0xFF;
    m->video.mono_palette[0] = (u16)((red >> 3) | (green >> 3) << 5 | (blue >> 3) << 10);
    m->video.mono_palette[1] = (u16)((red / 12) | (green / 12) << 5 | (blue / 12) << 10);
    m->video.mono_palette[2] = (u16)((red / 24) | (green / 24) << 5 | (blue / 24) << 10);
    m->video.mono_palette[3] = 0x0000;
}

u32 GB_GameBoyGetGray(gb_machine* m, u32 number) { return m->video.mono_palette[number & 3]; }

// Colour c of palette p: bytes (p * 4 + c) * 2 (low) and the one after it (high).
u32 gbc_getbgpalcolor(gb_machine* m, int pal, int color)
{
    u32 i = (((u32)pal & 7) * 4 + ((u32)color & 3)) * 2;
    return (m->gb.Emulator.bg_pal[i + 1] << 8) | m->gb.Emulator.bg_pal[i];
}

u32 gbc_getsprpalcolor(gb_machine* m, int pal, int color)
{
    u32 i = (((u32)pal & 7) * 4 + ((u32)color & 3)) * 2;
    return (m->gb.Emulator.spr_pal[i + 1] << 8) | m->gb.Emulator.spr_pal[i];
}

void Video_Frameskip(gb_machine* m, int n)
{
    m->video.frames_skipped = 0;
    m->video.frames_to_skip = (u32)n;
}

int Video_HaveToFrameskip(gb_machine* m) { return m->video.frames_skipped != 0 ? 1 : 0; }

void Video_FrameskipUpdate(gb_machine* m)
{
    if (m->video.frames_to_skip == 0)
        return;
    m->video.frames_skipped = (m->video.frames_skipped + 1 < m->video.frames_to_skip) ? m->video.frames_skipped + 1 : 0;
}

void GB_ClearFrameBuffers(gb_machine* m) { memset(m->video.framebuffer, 0, sizeof(m->video.framebuffer)); }

void GB_VideoLCDSwitchedOn(gb_machine* m) { m->gb.Emulator.LCD.window_line = 0; }

//----------------------------------------------------------------------------
// Shared line geometry

// At line 0 the window counter starts at row 0, or at row -1 when the window
// cannot show in this frame as things stand.
static void gb_window_counter_line0(gb_machine* m)
{
    const u8* io = m->gb.Memory.IO_Ports;
    u32 lcdc = io[LCDC_REG], wx = io[WX_REG], wy = io[WY_REG];
    if (!(lcdc & LCDC_WIN_ON) || (wx > 166 && wy > 143))
        m->gb.Emulator.LCD.window_line = WINDOW_ROW_MINUS_ONE;
    else
        m->gb.Emulator.LCD.window_line = 0;
}

// First x of line y covered by the window, or SCREEN_W when it does not show.
static int gb_window_start(u32 lcdc, s32 y, u32 wx, u32 wy)
{
    if (!(lcdc & LCDC_WIN_ON) || (u32)y < wy)
        return SCREEN_W;
    if (wx <= 7)
        return 0;
    if (wx - 7 >= SCREEN_W)
        return SCREEN_W;
    return (int)(wx - 7);
}

// VRAM offset of the window map row for this line and the tile row inside it.
// The row wraps inside the 32-row map; row -1 lies in the tile data just before it.
static u32 gb_window_map_row(gb_machine* m, u32 lcdc, u32* tile_row)
{
    u32 base = (lcdc & LCDC_WIN_MAP) ? 0x1C00 : 0x1800;
    u32 line = m->gb.Emulator.LCD.window_line;
    if (line == WINDOW_ROW_MINUS_ONE) {
        *tile_row = 7;
        return base - 32;
    }
    *tile_row = line & 7;
    return base + ((line >> 3) & 31) * 32;
}

// Background pixels go out two at a time: four bits hold the colour numbers of a pixel
// pair (the left one in the high bits), a pair palette gives both colours as one word in
// memory order, and pair_flags both colour-0 flags.
struct PairFlags {
    uint64_t v[16];
    constexpr PairFlags() : v()
    {
        for (int n = 0; n < 16; n++)
            v[n] = (uint64_t)((n >> 2) == 0) | (uint64_t)((n & 3) == 0) << 32;
    }
};
static constexpr PairFlags pair_flags;

static inline void gb_pair_palette(u32* pair, const u16* pal)
{
    for (int n = 0; n < 16; n++)
        pair[n] = (u32)pal[n >> 2] | (u32)pal[n & 3] << 16;
}

// Or four at a time: a byte holds four colour numbers (the leftmost in bits 7-6), a quad
// palette gives their colours as one 64-bit word in memory order, quad_flags their colour-0
// flags. A quad palette takes 256 entries to build, so it is built for palettes that stay.
struct QuadFlags {
    u32 v[256][4];
    constexpr QuadFlags() : v()
    {
        for (int i = 0; i < 256; i++)
            for (int k = 0; k < 4; k++)
                v[i][k] = ((i >> (6 - 2 * k)) & 3) == 0;
    }
};
static constexpr QuadFlags quad_flags;

static void gb_quad_palette(u64* quad, const u16* pal)
{
    u32 pair[16];
    gb_pair_palette(pair, pal);
    for (int i = 0; i < 256; i++)
        quad[i] = (u64)pair[i >> 4] | (u64)pair[i & 15] << 32;
}

// The quad palette of a monochrome-style palette seen twice in a row (nullptr the first
// time: a palette rewritten for every line is not worth building).

static const u64* gb_mono_quads(gb_machine* m, const u16* pal)
{
    MonoQuads& q = m->video.mono_quads;
    u64 key;
    memcpy(&key, pal, sizeof(key));
    if (q.built && q.key == key)
        return q.quad;
    if (q.candidate != key) {
        q.candidate = key;
        return nullptr;
    }
    gb_quad_palette(q.quad, pal);
    q.key = key;
    q.built = true;
    return q.quad;
}

// Eight background pixels of one tile row through a quad palette.
template <bool Flags>
static inline void gb_put8_quad(u16* dst, u32* colour0, u32 w, const u64* quad)
{
    const u32 left = (w >> 8) & 0xFF, right = w & 0xFF;
    memcpy(dst, &quad[left], sizeof(u64));
    memcpy(dst + 4, &quad[right], sizeof(u64));
    if (Flags) {
        memcpy(colour0, quad_flags.v[left], 4 * sizeof(u32));
        memcpy(colour0 + 4, quad_flags.v[right], 4 * sizeof(u32));
    }
}

// Eight background pixels of one tile row (colour numbers in w, two bits each, leftmost first).
// The colour-0 flags are only kept (Flags) on lines with sprites, the only ones that read them.
template <bool Flags>
static inline void gb_put8(u16* dst, u32* colour0, u32 w, const u32* pair)
{
    for (int j = 0; j < 4; j++) {
        u32 n = (w >> (12 - 4 * j)) & 15;
        u32 two = pair[n];
        memcpy(dst + 2 * j, &two, sizeof(two));
        if (Flags) {
            uint64_t flags = pair_flags.v[n];
            memcpy(colour0 + 2 * j, &flags, sizeof(flags));
        }
    }
}

// The first n pixels of w (n < 8 or a clipped tile).
template <bool Flags>
static inline void gb_put_part(u16* dst, u32* colour0, u32 w, int n, const u16* pal)
{
    for (int k = 0; k < n; k++, w <<= 2) {
        u32 c = (w >> 14) & 3;
        dst[k] = pal[c];
        if (Flags)
            colour0[k] = (c == 0);
    }
}

// Background or window pixels [x, end) of one map row, monochrome tiles from bank 0.
// col is the map pixel column under x; it wraps at 256.
template <bool Flags>
static void gb_mono_span(gb_machine* m, u16* dst, int x, int end, u32 map_row, u32 col, u32 tile_row, u32 lcdc,
                         const u16* pal)
{
    const u8* vram = m->gb.Memory.VideoRAM;
    // Signed tile numbers: tile t lies at 0x0800 + (t XOR 0x80) * 16, so tile 0 is at 0x1000.
    const u8* data = vram + tile_row * 2 + ((lcdc & LCDC_TILES_UNSIGNED) ? 0 : 0x0800);
    u32 tile_xor = (lcdc & LCDC_TILES_UNSIGNED) ? 0 : 0x80;
    const u64* quad = gb_mono_quads(m, pal);
    u32 pair[16];
    if (!quad)
        gb_pair_palette(pair, pal);
    while (x < end) {
        u32 skip = col & 7;
        if (skip == 0 && end - x >= 8 && quad) {
            // Whole tiles through the quad palette.
            do {
                u32 tile = vram[map_row + ((col >> 3) & 31)] ^ tile_xor;
                gb_put8_quad<Flags>(dst + x, m->video.bgcolor0 + x, gb_row_pixels(data + (tile << 4), false), quad);
                x += 8;
                col += 8;
            } while (end - x >= 8);
            continue;
        }
        u32 tile = vram[map_row + ((col >> 3) & 31)] ^ tile_xor;
        u32 w = gb_row_pixels(data + (tile << 4), false);
        if (skip == 0 && end - x >= 8) {
            gb_put8<Flags>(dst + x, m->video.bgcolor0 + x, w, pair);
            x += 8;
            col += 8;
        } else {
            int n = 8 - (int)skip;
            if (n > end - x)
                n = end - x;
            gb_put_part<Flags>(dst + x, m->video.bgcolor0 + x, w << (2 * skip), n, pal);
            x += n;
            col += (u32)n;
        }
    }
}

// The colour palette memories as pixels, converted again only when they have changed
// since the last line: the background and sprite colours, and the pair palettes of the
// eight background palettes (each built when first used); once the background palettes
// have stayed for a line, quad palettes too.

static void gbc_colour_table(u16* colours, u32* source, const u32* memory)
{
    memcpy(source, memory, 64 * sizeof(u32));
    for (int i = 0; i < 32; i++)
        colours[i] = (u16)((memory[2 * i + 1] & 0xFF) << 8 | (memory[2 * i] & 0xFF));
}

static const GbcColours& gbc_colours_now(gb_machine* m)
{
    GbcColours& c = m->video.gbc_colours;
    const u32* bp = m->gb.Emulator.bg_pal;
    const u32* sp = m->gb.Emulator.spr_pal;
    c.stayed = c.valid;
    if (!c.valid || memcmp(c.bg_source, bp, sizeof(c.bg_source)) != 0) {
        gbc_colour_table(c.bg, c.bg_source, bp);
        c.built = c.quads_built = 0;
        c.stayed = false;
    }
    if (!c.valid || memcmp(c.spr_source, sp, sizeof(c.spr_source)) != 0)
        gbc_colour_table(c.spr, c.spr_source, sp);
    c.valid = true;
    return c;
}

// The same for colour games: every map entry has its attribute byte in bank 1; with Flags
// each pixel's background priority is kept too.
template <bool Flags>
static void gbc_span(gb_machine* m, u16* dst, int x, int end, u32 map_row, u32 col, u32 tile_row, u32 lcdc)
{
    GbcColours& colours = m->video.gbc_colours;
    const u16* colors = colours.bg;
    const u8* vram = m->gb.Memory.VideoRAM;
    const u8* data = vram + ((lcdc & LCDC_TILES_UNSIGNED) ? 0 : 0x0800);
    u32 tile_xor = (lcdc & LCDC_TILES_UNSIGNED) ? 0 : 0x80;
    while (x < end) {
        if ((col & 7) == 0 && end - x >= 8 && colours.stayed) {
            // Whole tiles through quad palettes (built when first used).
            do {
                u32 entry = map_row + ((col >> 3) & 31);
                u32 tile = vram[entry] ^ tile_xor;
                u32 attr = vram[entry + 0x2000];
                u32 row = tile_row ^ ((attr & 0x40) ? 7 : 0);
                u32 w = gb_row_pixels(data + (tile << 4) + ((attr & 0x08) << 10) + row * 2, (attr & 0x20) != 0);
                u32 p = attr & 7;
                if (!(colours.quads_built & (1u << p))) {
                    gb_quad_palette(colours.quad[p], colors + p * 4);
                    colours.quads_built |= 1u << p;
                }
                gb_put8_quad<Flags>(dst + x, m->video.bgcolor0 + x, w, colours.quad[p]);
                if (Flags) {
                    const u32 prio = attr >> 7;
                    for (int k = 0; k < 8; k++)
                        m->video.bgpriority[x + k] = prio;
                }
                x += 8;
                col += 8;
            } while (end - x >= 8);
            continue;
        }
        u32 entry = map_row + ((col >> 3) & 31);
        u32 tile = vram[entry] ^ tile_xor;
        u32 attr = vram[entry + 0x2000];
        u32 row = (attr & 0x40) ? 7 - tile_row : tile_row;
        u32 w = gb_row_pixels(data + (tile << 4) + ((attr & 0x08) << 10) + row * 2, (attr & 0x20) != 0);
        u32 p = attr & 7;
        const u16* pal = colors + p * 4;
        u32 prio = attr >> 7;
        u32 skip = col & 7;
        int n = 8 - (int)skip;
        if (n > end - x)
            n = end - x;
        if (n == 8) {
            if (colours.quads_built & (1u << p)) {
                gb_put8_quad<Flags>(dst + x, m->video.bgcolor0 + x, w, colours.quad[p]);
            } else if (colours.stayed) {
                gb_quad_palette(colours.quad[p], pal);
                colours.quads_built |= 1u << p;
                gb_put8_quad<Flags>(dst + x, m->video.bgcolor0 + x, w, colours.quad[p]);
            } else {
                if (!(colours.built & (1u << p))) {
                    gb_pair_palette(colours.pair[p], pal);
                    colours.built |= 1u << p;
                }
                gb_put8<Flags>(dst + x, m->video.bgcolor0 + x, w, colours.pair[p]);
            }
        } else
            gb_put_part<Flags>(dst + x, m->video.bgcolor0 + x, w << (2 * skip), n, pal);
        if (Flags)
            for (int k = 0; k < n; k++)
                m->video.bgpriority[x + k] = prio;
        x += n;
        col += (u32)n;
    }
}

void GB_FrameToRGB(const u16* src, int stride, int w, int h, u8* rgb)
{
    for (int y = 0; y < h; y++) {
        const u16* s = src + y * stride;
        for (int x = 0; x < w; x++) {
            u32 p = s[x];
            rgb[0] = (u8)((p & 0x1F) * 8);
            rgb[1] = (u8)(((p >> 5) & 0x1F) * 8);
            rgb[2] = (u8)(((p >> 10) & 0x1F) * 8);
            rgb += 3;
        }
    }
}

static void gb_fill(u16* dst, int x, int end, u16 color)
{
    for (; x < end; x++)
        dst[x] = color;
}

// The first ten OAM entries on line y, in OAM order; X plays no part.
static int gb_select_sprites(gb_machine* m, s32 y, int height, int* list)
{
    const u8* oam = m->gb.Memory.ObjAttrMem;
    const u32 row = (u32)(y + 16);  // on the line: Y - 16 <= y < Y - 16 + height
    int n = 0;
    for (int i = 0; i < 40; i++) {
        if (row - oam[i * 4] < (u32)height) {
            list[n++] = i;
            if (n == 10)
                break;
        }
    }
    return n;
}

// Searches by line, kept while OAM and the sprite height stay as they were: the LCD's mode 3
// timing and the renderer ask for each line, and OAM seldom changes within a frame.

void GB_VideoOAMChanged(gb_machine* m) { m->video.sprite_searches.valid = false; }

static int gb_line_search(gb_machine* m, s32 y, int height, int* list)
{
    SpriteSearches& k = m->video.sprite_searches;
    if ((u32)y >= 154)
        return gb_select_sprites(m, y, height, list);
    if (!k.valid || k.height != height) {
        k.height = height;
        k.valid = true;
        memset(k.searched, 0, sizeof(k.searched));
    }
    if (!k.searched[y]) {
        k.count[y] = (u8)gb_select_sprites(m, y, height, k.list[y]);
        k.searched[y] = 1;
    }
    memcpy(list, k.list[y], sizeof(k.list[y]));
    return k.count[y];
}

int GB_VideoLineSprites(gb_machine* m, s32 y, int height, int* list) { return gb_line_search(m, y, height, list); }

// Pixels of a selected sprite on line y (two bits each, leftmost first), flipped as its
// attributes say.
static inline u32 gb_sprite_row(gb_machine* m, const u8* e, s32 y, int height, u32 tile_mask, u32 bank_offset)
{
    int l = y - ((int)e[0] - 16);
    if (e[3] & 0x40)
        l = height - 1 - l;
    const u8* p = m->gb.Memory.VideoRAM + bank_offset + (e[2] & tile_mask) * 16 + l * 2;
    return gb_row_pixels(p, (e[3] & 0x20) != 0);
}

// Selected entries by X, the lower X first; equal X keep their OAM order.
static inline void gb_sort_sprites_by_x(gb_machine* m, int* list, int n)
{
    const u8* oam = m->gb.Memory.ObjAttrMem;
    for (int i = 1; i < n; i++) {
        int v = list[i], j = i;
        for (; j > 0 && oam[list[j - 1] * 4 + 1] > oam[v * 4 + 1]; j--)
            list[j] = list[j - 1];
        list[j] = v;
    }
}

// The sprites of line y. Where sprites overlap, the first non-transparent pixel in priority
// order (the selected entries in OAM order, or by X first when by_x) takes the dot, even when
// the background then hides it: no sprite behind it shows there. palette(attr) gives an
// entry's four colours; a pixel at x is left out where hidden(behind, x) says so (behind:
// attribute bit 7). With colour_banks the tiles come from the VRAM bank that attribute bit 3
// names.
template <typename Palette, typename Hidden>
static inline void gb_draw_sprites(gb_machine* m, u16* dst, s32 y, u32 lcdc, const int* selected, int n,
                                   bool colour_banks, bool by_x, Palette palette, Hidden hidden)
{
    int height = (lcdc & LCDC_SPR_16) ? 16 : 8;
    u32 mask = (lcdc & LCDC_SPR_16) ? 0xFE : 0xFF;
    if (n == 0)
        return;
    int list[10];
    memcpy(list, selected, (size_t)n * sizeof(int));
    if (by_x)
        gb_sort_sprites_by_x(m, list, n);
    u32 taken[(SCREEN_W + 31) / 32] = {};
    const u8* oam = m->gb.Memory.ObjAttrMem;
    for (int s = 0; s < n; s++) {
        const u8* e = oam + list[s] * 4;
        u32 attr = e[3];
        u32 w = gb_sprite_row(m, e, y, height, mask, colour_banks ? (attr & 0x08) << 10 : 0);
        const u16* pal = palette(attr);
        u32 behind = attr & 0x80;
        int sx = (int)e[1] - 8;
        for (int k = 0; k < 8; k++) {
            int x = sx + k;
            u32 c = (w >> (14 - 2 * k)) & 3;
            if ((unsigned)x >= SCREEN_W || c == 0)
                continue;
            u32 bit = 1u << (x & 31);
            if (taken[x >> 5] & bit)
                continue;
            taken[x >> 5] |= bit;
            if (hidden(behind, x))
                continue;
            dst[x] = pal[c];
        }
    }
}

// Monochrome sprites: OBP0 or OBP1; behind the background's colours 1-3 when attr bit 7 is set.
static void gb_mono_sprites(gb_machine* m, u16* dst, s32 y, u32 lcdc, const int* list, int n, const u16* pal0,
                            const u16* pal1)
{
    bool bg_on = (lcdc & LCDC_BG_ON) != 0;
    gb_draw_sprites(
        m, dst, y, lcdc, list, n, false, true, [&](u32 attr) { return (attr & 0x10) ? pal1 : pal0; },
        [&](u32 behind, int x) { return bg_on && behind && !m->video.bgcolor0[x]; });
}

// Background pixels [0, window start) then window pixels up to the line's end:
// span(window, x, end, map_row, col, tile_row) draws each part.
template <typename Span>
static inline void gb_bg_window_spans(gb_machine* m, s32 y, u32 lcdc, Span span)
{
    const u8* io = m->gb.Memory.IO_Ports;
    int wstart = gb_window_start(lcdc, y, io[WX_REG], io[WY_REG]);
    if (wstart > 0) {
        u32 by = (io[SCY_REG] + (u32)y) & 0xFF;
        u32 map_row = ((lcdc & LCDC_BG_MAP) ? 0x1C00 : 0x1800) + (by >> 3) * 32;
        span(false, 0, wstart, map_row, (u32)io[SCX_REG], by & 7);
    }
    if (wstart < SCREEN_W) {
        u32 tile_row;
        u32 map_row = gb_window_map_row(m, lcdc, &tile_row);
        span(true, wstart, SCREEN_W, map_row, (u32)wstart + 7 - io[WX_REG], tile_row);
        m->gb.Emulator.LCD.window_line++;
    }
}

// Background and window of one monochrome-style line, palettes given.
// bg_on false leaves the background out: those pixels are `none` with the colour-0 flag 0.
template <bool Flags>
static void gb_mono_bg_window(gb_machine* m, u16* dst, s32 y, u32 lcdc, bool bg_on, const u16* bgpal, u16 none)
{
    gb_bg_window_spans(m, y, lcdc, [&](bool window, int x, int end, u32 map_row, u32 col, u32 tile_row) {
        if (window || bg_on) {
            gb_mono_span<Flags>(m, dst, x, end, map_row, col, tile_row, lcdc, bgpal);
        } else {
            gb_fill(dst, x, end, none);
            if (Flags)
                for (int k = x; k < end; k++)
                    m->video.bgcolor0[k] = 0;
        }
    });
}

// The sprites of line y when they are on (the first ten in OAM order); returns how many.
static inline int gb_line_sprites(gb_machine* m, s32 y, u32 lcdc, int* list)
{
    if (!(lcdc & LCDC_SPR_ON))
        return 0;
    return gb_line_search(m, y, (lcdc & LCDC_SPR_16) ? 16 : 8, list);
}

// A switched-off screen shows white; a stopped CPU leaves the colour stopped() gives. Returns
// whether the line was filled so.
template <typename Stopped>
static inline bool gb_blank_line(gb_machine* m, u16* dst, Stopped stopped)
{
    if (!m->gb.Emulator.lcd_on) {
        gb_fill(dst, 0, SCREEN_W, WHITE);
        return true;
    }
    if (m->gb.Emulator.cpu_state == CPU_STOPPED) {
        gb_fill(dst, 0, SCREEN_W, stopped());
        return true;
    }
    return false;
}

// The four colours of a monochrome palette register through colour(i, shade).
template <typename Colour>
static inline void gb_mono_palette(u16* pal, u32 reg, Colour colour)
{
    for (int i = 0; i < 4; i++)
        pal[i] = (u16)colour((reg >> (2 * i)) & 3);
}

// A line whose transfer the CPU touched: the pipeline draws it (the window row moves on as
// it says). Returns false for a line drawn the fast way.
static bool gb_pipeline_line(gb_machine* m, s32 y, u16* px)
{
    gb_lcd& l = m->gb.Emulator.LCD;
    if (l.log.active) {
        gb_pipeline_run(m, y, l.log, px, &l.window_line);
        return true;
    }
    if (!m->video.pipeline_always)
        return false;
    gb_pipeline_untouched(m, y, px, &l.window_line);
    return true;
}

// Background, window and sprites of a monochrome line, shade n drawn as shades[n].
static void gb_mono_picture(gb_machine* m, u16* dst, s32 y, const u16* shades)
{
    u16 px[SCREEN_W];
    if (gb_pipeline_line(m, y, px)) {
        for (int x = 0; x < SCREEN_W; x++)
            dst[x] = shades[px[x] & PIX_COLOUR];
        return;
    }
    const u8* io = m->gb.Memory.IO_Ports;
    u32 lcdc = io[LCDC_REG];
    u16 bgpal[4], pal0[4], pal1[4];
    auto shade = [shades](u32 n) { return shades[n]; };
    gb_mono_palette(bgpal, io[BGP_REG], shade);
    int list[10];
    int n = gb_line_sprites(m, y, lcdc, list);
    if (n == 0) {
        gb_mono_bg_window<false>(m, dst, y, lcdc, (lcdc & LCDC_BG_ON) != 0, bgpal, shades[0]);
        return;
    }
    gb_mono_bg_window<true>(m, dst, y, lcdc, (lcdc & LCDC_BG_ON) != 0, bgpal, shades[0]);
    gb_mono_palette(pal0, io[OBP0_REG], shade);
    gb_mono_palette(pal1, io[OBP1_REG], shade);
    gb_mono_sprites(m, dst, y, lcdc, list, n, pal0, pal1);
}

// One line of the monochrome picture with the shade table, into dst (the line's first pixel).
static void gb_mono_line(gb_machine* m, u16* dst, s32 y)
{
    if (gb_blank_line(m, dst, [] { return WHITE; }))
        return;
    gb_mono_picture(m, dst, y, m->video.mono_palette);
}

void GB_ScreenDrawShades(gb_machine* m, u16* line, s32 y)
{
    static const u16 numbers[4] = {0, 1, 2, 3};
    if (y == 0)
        gb_window_counter_line0(m);
    gb_mono_picture(m, line, y, numbers);
}

// One line of a colour game: eight background and eight sprite palettes, attributes in bank 1.
static void gbc_line(gb_machine* m, u16* dst, s32 y)
{
    if (gb_blank_line(m, dst, [m] { return GB_SoundHardwareIsOn(m) ? (u16)WHITE : (u16)0x0000; }))
        return;
    u16 px[SCREEN_W];
    if (gb_pipeline_line(m, y, px)) {
        const GbcColours& c = gbc_colours_now(m);
        for (int x = 0; x < SCREEN_W; x++) {
            u32 v = px[x];
            const u16* colours = (v & PIX_SPRITE) ? c.spr : c.bg;
            dst[x] = colours[((v >> PIX_PAL_SHIFT) & 7) * 4 + (v & PIX_COLOUR)];
        }
        return;
    }
    const u8* io = m->gb.Memory.IO_Ports;
    u32 lcdc = io[LCDC_REG];
    const u16* sprc = gbc_colours_now(m).spr;
    int list[10];
    int n = gb_line_sprites(m, y, lcdc, list);
    if (n == 0) {
        gb_bg_window_spans(m, y, lcdc, [&](bool, int x, int end, u32 map_row, u32 col, u32 tile_row) {
            gbc_span<false>(m, dst, x, end, map_row, col, tile_row, lcdc);
        });
        return;
    }
    gb_bg_window_spans(m, y, lcdc, [&](bool, int x, int end, u32 map_row, u32 col, u32 tile_row) {
        gbc_span<true>(m, dst, x, end, map_row, col, tile_row, lcdc);
    });
    {
        bool bg_master = (lcdc & LCDC_BG_ON) != 0;
        bool by_x = (io[0x6C] & 0x01) != 0;  // OPRI: the monochrome rule when set
        gb_draw_sprites(
            m, dst, y, lcdc, list, n, true, by_x, [&](u32 attr) { return sprc + (attr & 7) * 4; },
            [&](u32 behind, int x) {
                return bg_master && !m->video.bgcolor0[x] && (m->video.bgpriority[x] || behind);
            });
    }
}

// One line of a monochrome game on colour hardware: its palette registers pick colours from
// the first background and the first two sprite palettes.
static void gbc_gb_line(gb_machine* m, u16* dst, s32 y)
{
    if (gb_blank_line(m, dst, [] { return (u16)0x0000; }))
        return;
    const u8* io = m->gb.Memory.IO_Ports;
    u32 lcdc = io[LCDC_REG];
    u16 bgpal[4], pal0[4], pal1[4];
    u16 px[SCREEN_W];
    if (gb_pipeline_line(m, y, px)) {
        for (int x = 0; x < SCREEN_W; x++) {
            u32 v = px[x];
            if (v & PIX_SPRITE)
                dst[x] = (u16)gbc_getsprpalcolor(m, (v >> PIX_PAL_SHIFT) & 1, v & PIX_COLOUR);
            else if (!(v & PIX_BLANK))
                dst[x] = (u16)gbc_getbgpalcolor(m, 0, v & PIX_COLOUR);
            else
                dst[x] = WHITE;
        }
        return;
    }
    gb_mono_palette(bgpal, io[BGP_REG], [m](u32 n) { return gbc_getbgpalcolor(m, 0, n); });
    int list[10];
    int n = gb_line_sprites(m, y, lcdc, list);
    if (lcdc & LCDC_BG_ON) {
        if (n)
            gb_mono_bg_window<true>(m, dst, y, lcdc, true, bgpal, 0);
        else
            gb_mono_bg_window<false>(m, dst, y, lcdc, true, bgpal, 0);
    } else {
        gb_fill(dst, 0, SCREEN_W, WHITE);
        if (n)
            for (int x = 0; x < SCREEN_W; x++)
                m->video.bgcolor0[x] = 1;
    }
    if (n == 0)
        return;
    gb_mono_palette(pal0, io[OBP0_REG], [m](u32 n) { return gbc_getsprpalcolor(m, 0, n); });
    gb_mono_palette(pal1, io[OBP1_REG], [m](u32 n) { return gbc_getsprpalcolor(m, 1, n); });
    gb_mono_sprites(m, dst, y, lcdc, list, n, pal0, pal1);
}

//----------------------------------------------------------------------------
// Renderers

// Every renderer: skipped frames and lines past 143 draw nothing, line 0 restarts the window
// line counter, line 143 completes the frame. The picture starts at pixel `origin`.
template <void (*Line)(gb_machine*, u16*, s32)>
static inline void gb_draw_scanline(gb_machine* m, s32 y, int origin)
{
    if (m->video.frames_skipped || y > 143)
        return;
    if (y == 0)
        gb_window_counter_line0(m);
    Line(m, &m->video.framebuffer[m->video.cur_fb][origin + y * FB_WIDTH], y);
    if (y == 143)
        m->video.cur_fb ^= 1;
}

void GB_ScreenDrawScanline(gb_machine* m, s32 y) { gb_draw_scanline<gb_mono_line>(m, y, 0); }

void GBC_ScreenDrawScanline(gb_machine* m, s32 y) { gb_draw_scanline<gbc_line>(m, y, 0); }

void GBC_GB_ScreenDrawScanline(gb_machine* m, s32 y) { gb_draw_scanline<gbc_gb_line>(m, y, 0); }

// SGB_ScreenDrawScanline (the colourised picture in its border) is in sgb_video.cpp.

//----------------------------------------------------------------------------
// LCD timing
//
// A line is 456 dots; LY steps at dot 0. On lines 0-143 STAT keeps showing the
// previous mode until dot 4, then mode 2 (OAM scan) until dot 84, mode 3 until
// 253 or later (fine scroll, window, sprites), then mode 0. The pixel transfer
// itself runs from dot 80 (VRAM reads stop there) for 172 dots or more. Lines 144-153 are
// the vertical blank. The LY=LYC comparator rests for the first 4 dots of each
// line; on line 153 LY reads 153 for 4 dots only, then 0. The first line after
// the LCD is switched on starts 4 dots in, without mode 2.
//
// The STAT interrupt sources run ahead of the mode bits: the mode 0 source comes
// on when the transfer ends, a dot before STAT shows mode 0; the mode 2 source at
// dot 0 of lines 1-143.
// On line 0 it comes at dot 4; entering line 144 it fires too, with VBlank at
// dot 4 on monochrome hardware and at dot 0 on colour hardware.

enum {
    LINE_DOTS = 456,
    FRAME_DOTS = 70224,
    MODE2_AT = 4,
    OAM_WRITE_GAP_AT = 80,  // reads of VRAM stop here, but VRAM and OAM take writes until mode 3
    MODE3_AT = 84,
    TRANSFER_AT = 80,
    MODE3_DOTS = 172,
    FIRST_LINE_AT = 4,
    VBLANK_LINE = 144,
    LAST_LINE = 153,
};

enum { IRQ_NONE = 4 };
static const u32 COMPARE_NONE = 0xFFFFFFFFu;

enum {
    ST_LINE,          // dot 0: LY steps
    ST_MODE2,         // dot 4 of lines 0-143
    ST_OAM_GAP,       // dot 80
    ST_MODE3,         // dot 84
    ST_MODE0_IRQ,     // the transfer ends, a dot before mode 0 shows
    ST_MODE0,         // end of mode 3: the line is drawn
    ST_LINE_END,      // dot 456
    ST_VBLANK,        // dot 4 of line 144
    ST_COMPARE,       // dot 4 of lines 145-152
    ST_153_LY0,       // dot 4 of line 153: LY reads 0
    ST_153_REST,      // dot 8: the comparator rests again
    ST_153_COMPARE0,  // dot 12: LY 0 is compared
    ST_OFF_FRAME,     // LCD off: a blank frame is complete
};

// The LCD's next step at the dot where it belongs, on a line where it happens; the loop that
// runs the steps relies on it to end.
bool GB_LCDStateSane(const gb_emulator& e)
{
    const gb_lcd& l = e.LCD;
    const u32 line = e.CurrentScanLine;
    if ((l.window_line != 0xFFFFFFFFu && l.window_line > 255) ||
        (l.log.window_line != 0xFFFFFFFFu && l.log.window_line > 255))
        return false;
    if (!e.lcd_on)
        return l.step == ST_OFF_FRAME && l.next_dot == 70224 && line == 0 && !l.log.active && !l.log.count;
    // Once drawn, mode 3 lasts 172 dots at least and ends before the line does.
    if ((l.step == ST_MODE0_IRQ || l.step == ST_MODE0) && (l.mode3_end < 80 + 172 + 1 || l.mode3_end > 455))
        return false;
    if (l.ly_compare != 0xFFFFFFFFu && l.ly_compare > 153)
        return false;
    // A line drawn dot by dot: during its transfer, its writes in order, to the registers
    // the pipeline reads.
    if (l.log.active) {
        if (line >= 144 ||
            (l.step != ST_MODE3 && l.step != ST_MODE0_IRQ && l.step != ST_MODE0 && l.step != ST_LINE_END))
            return false;
        for (u32 i = 0; i < l.log.count; i++)
            if (l.log.w[i].reg >= PIPE_REGS || l.log.w[i].dot >= LINE_DOTS ||
                (i && l.log.w[i].dot < l.log.w[i - 1].dot))
                return false;
    } else if (l.log.count) {
        return false;
    }
    switch (l.step) {
    case ST_LINE:
        return l.next_dot == 0;
    case ST_MODE2:
        return l.next_dot == 4 && line < 144;
    case ST_OAM_GAP:
        return l.next_dot == 80 && line < 144;
    case ST_MODE3:
        return l.next_dot == 84 && line < 144;
    case ST_MODE0_IRQ:
        return l.next_dot == l.mode3_end - 1 && line < 144;
    case ST_MODE0:
        return l.next_dot == l.mode3_end && line < 144;
    case ST_LINE_END:
        return l.next_dot == 456;
    case ST_VBLANK:
        return l.next_dot == 4 && line == 144;
    case ST_COMPARE:
        return l.next_dot == 4 && line > 144 && line < 153;
    case ST_153_LY0:
        return l.next_dot == 4 && line == 153;
    case ST_153_REST:
        return l.next_dot == 8 && line == 153;
    case ST_153_COMPARE0:
        return l.next_dot == 12 && line == 153;
    default:
        return false;  // the blank frame only with the LCD off
    }
}

bool GB_LCDMayScanOAM(const gb_emulator& e)
{
    return e.lcd_on && e.CurrentScanLine < VBLANK_LINE &&
           (e.LCD.step == ST_LINE || e.LCD.step == ST_MODE2 || e.LCD.step == ST_OAM_GAP);
}

#define LCD_IO m->gb.Memory.IO_Ports

static inline void lcd_set_mode(gb_machine* m, u32 mode)
{
    m->gb.Emulator.ScreenMode = mode;
    LCD_IO[STAT_REG] = (u8)((LCD_IO[STAT_REG] & 0xFC) | mode);
}

// STAT bit 2 from the comparator; frozen while the LCD is off.
void GB_CheckLYC(gb_machine* m)
{
    const gb_emulator& e = m->gb.Emulator;
    if (!e.lcd_on)
        return;
    if (e.LCD.ly_compare == LCD_IO[LYC_REG])
        LCD_IO[STAT_REG] |= 0x04;
    else
        LCD_IO[STAT_REG] &= (u8)~0x04;
}

// The STAT line: the selected sources OR-ed. With the LCD off only the frozen
// coincidence bit can hold it.
static inline bool lcd_stat_level(gb_machine* m, u32 stat)
{
    const gb_emulator& e = m->gb.Emulator;
    if ((stat & 0x40) && (LCD_IO[STAT_REG] & 0x04))
        return true;
    if (!e.lcd_on)
        return false;
    switch (e.LCD.irq_mode) {
    case 0:
        return (stat & 0x08) != 0;
    case 1:
        return (stat & 0x10) != 0;
    case 2:
        return (stat & 0x20) != 0;
    default:
        return false;
    }
}

static inline void lcd_stat_drive(gb_machine* m, bool high)
{
    gb_emulator& e = m->gb.Emulator;
    if (high && !e.stat_signal)
        GB_SetInterruptNextCycle(m, 0x02, m->sched.lcd_on_time == 0);
    e.stat_signal = high ? 1 : 0;
}

void GB_CheckStatSignal(gb_machine* m) { lcd_stat_drive(m, lcd_stat_level(m, LCD_IO[STAT_REG])); }

static inline void lcd_compare(gb_machine* m, u32 ly)
{
    m->gb.Emulator.LCD.ly_compare = ly;
    GB_CheckLYC(m);
}

static inline void lcd_schedule(gb_machine* m, u32 step, u32 dot)
{
    m->gb.Emulator.LCD.step = step;
    m->gb.Emulator.LCD.next_dot = dot;
}

// The line's transfer is drawn dot by dot from now: the registers as they stand go first.
static void lcd_log_start(gb_machine* m)
{
    gb_lcd_log& log = m->gb.Emulator.LCD.log;
    log.active = 1;
    log.count = 0;
    GB_LCDRegistersNow(m, log.start);
}

// The line is done: the log empty again (to the last byte, for the machine hash).
static void lcd_log_end(gb_machine* m)
{
    gb_lcd_log& log = m->gb.Emulator.LCD.log;
    if (!log.active)
        return;
    memset(log.w, 0, log.count * sizeof(log.w[0]));
    memset(log.start, 0, sizeof(log.start));
    log.count = 0;
    log.active = 0;
}

// The dots of this line's transfer as things stand: run through the pipeline when the CPU
// has written to it (or every line is drawn dot by dot), else by the line's shape.
static u32 lcd_transfer_dots(gb_machine* m, u32 line)
{
    const gb_lcd& l = m->gb.Emulator.LCD;
    if (l.log.active)
        return gb_pipeline_run(m, (s32)line, l.log, nullptr, nullptr);
    if (!m->video.pipeline_always)
        return gb_pipeline_dots(m, (s32)line);
    return gb_pipeline_untouched(m, (s32)line, nullptr, nullptr);
}

static inline void lcd_frame_done(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    e.FrameDrawn = 1;
}

// The LCD off for a whole frame: a blank picture.
static void lcd_blank_frame(gb_machine* m)
{
    draw_scanline_fn_ptr draw = m->gb.Emulator.DrawScanlineFn;
    if (draw)
        for (s32 y = 0; y < 144; y++)
            draw(m, y);
    lcd_frame_done(m);
}

static inline __attribute__((always_inline)) void lcd_event(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    gb_lcd& l = e.LCD;
    u32 line = e.CurrentScanLine;
    switch (l.step) {
    case ST_LINE:
        if (line != 0) {
            LCD_IO[LY_REG] = (u8)line;
            l.ly_compare = COMPARE_NONE;
            GB_CheckLYC(m);
        }
        if ((line != 0 && line < VBLANK_LINE) || (line == VBLANK_LINE && gb_colour_hardware(e)))
            l.irq_mode = 2;
        if (line < VBLANK_LINE) {
            l.lock |= LCD_LOCK_OAM_READ;
            lcd_schedule(m, ST_MODE2, MODE2_AT);
        } else if (line == VBLANK_LINE) {
            lcd_schedule(m, ST_VBLANK, MODE2_AT);
        } else if (line < LAST_LINE) {
            lcd_schedule(m, ST_COMPARE, MODE2_AT);
        } else {
            lcd_schedule(m, ST_153_LY0, 4);
        }
        break;
    case ST_MODE2:
        lcd_set_mode(m, 2);
        l.irq_mode = 2;
        l.lock |= LCD_LOCK_OAM_READ | LCD_LOCK_OAM_WRITE;
        lcd_compare(m, line);
        lcd_schedule(m, ST_OAM_GAP, OAM_WRITE_GAP_AT);
        break;
    case ST_OAM_GAP:
        l.lock = LCD_LOCK_VRAM_READ | LCD_LOCK_OAM_READ;
        lcd_schedule(m, ST_MODE3, MODE3_AT);
        break;
    case ST_MODE3:
        lcd_set_mode(m, 3);
        l.irq_mode = IRQ_NONE;
        l.lock = LCD_LOCK_VRAM_READ | LCD_LOCK_VRAM_WRITE | LCD_LOCK_OAM_READ | LCD_LOCK_OAM_WRITE;
        l.mode3_end = TRANSFER_AT + lcd_transfer_dots(m, line) + 1;
        lcd_schedule(m, ST_MODE0_IRQ, l.mode3_end - 1);
        break;
    case ST_MODE0_IRQ:
        l.irq_mode = 0;
        lcd_schedule(m, ST_MODE0, l.mode3_end);
        break;
    case ST_MODE0:
        l.log.window_line = l.window_line;
        if (e.DrawScanlineFn)
            e.DrawScanlineFn(m, (s32)line);
        lcd_set_mode(m, 0);
        l.lock = 0;
        lcd_schedule(m, ST_LINE_END, LINE_DOTS);
        break;
    case ST_LINE_END:
        lcd_log_end(m);
        e.Clocks -= LINE_DOTS;
        l.frame_dots += LINE_DOTS;
        e.CurrentScanLine = line == LAST_LINE ? 0 : line + 1;
        lcd_schedule(m, ST_LINE, 0);
        return;  // nothing seen changes before dot 0 is handled
    case ST_VBLANK:
        lcd_set_mode(m, 1);
        if (!gb_colour_hardware(e)) {  // the mode 2 source fires entering line 144
            l.irq_mode = 2;
            GB_CheckStatSignal(m);
        }
        l.irq_mode = 1;
        lcd_compare(m, line);
        GB_SetInterruptNextCycle(m, 0x01, m->sched.lcd_on_time == 0);
        l.frame_dots = 0u - MODE2_AT;  // the frame starts now, at dot 4
        lcd_frame_done(m);
        lcd_schedule(m, ST_LINE_END, LINE_DOTS);
        break;
    case ST_COMPARE:
        lcd_compare(m, line);
        lcd_schedule(m, ST_LINE_END, LINE_DOTS);
        break;
    case ST_153_LY0:
        LCD_IO[LY_REG] = 0;
        lcd_compare(m, LAST_LINE);
        lcd_schedule(m, ST_153_REST, 8);
        break;
    case ST_153_REST:
        lcd_compare(m, COMPARE_NONE);
        lcd_schedule(m, ST_153_COMPARE0, 12);
        break;
    case ST_153_COMPARE0:
        lcd_compare(m, 0);
        lcd_schedule(m, ST_LINE_END, LINE_DOTS);
        break;
    case ST_OFF_FRAME:
        e.Clocks -= FRAME_DOTS;
        lcd_blank_frame(m);
        return;
    default:
        return;
    }
    GB_CheckStatSignal(m);
}

void gb_lcd_events(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    const u32 cycle_dots = 4u >> e.DoubleSpeed;
    while ((u32)e.Clocks >= e.LCD.next_dot) {
        m->sched.lcd_on_time = (u32)e.Clocks - e.LCD.next_dot < cycle_dots;
        lcd_event(m);
    }
    m->sched.lcd_on_time = 0;
}

u32 gb_lcd_frame_end_dots(gb_machine* m)
{
    const gb_emulator& e = m->gb.Emulator;
    const gb_lcd& l = e.LCD;
    const u32 line = e.CurrentScanLine;
    if (!e.lcd_on || l.step == ST_VBLANK || l.step == ST_OFF_FRAME)
        return gb_lcd_dots_to_next(m);
    if (line == VBLANK_LINE && l.step == ST_LINE)
        return gb_lcd_dots_to_next(m) + MODE2_AT;
    // Every line ends at dot 456; line 144 begins with the VBlank step at dot 4.
    const u32 lines = (VBLANK_LINE + LAST_LINE + 1 - (line + 1)) % (LAST_LINE + 1);
    const s32 rest = LINE_DOTS - e.Clocks;
    return (rest > 0 ? (u32)rest : 0) + lines * LINE_DOTS + MODE2_AT;
}

// Dots since the last finished frame (the LCD on: frame_dots counts to the start of this line).
static inline u32 lcd_since_frame(gb_machine* m)
{
    const gb_emulator& e = m->gb.Emulator;
    u32 since = e.lcd_on ? e.LCD.frame_dots + (u32)e.Clocks : (u32)e.Clocks;
    return since < (u32)FRAME_DOTS ? since : (u32)FRAME_DOTS;
}

// The LCD goes off: LY 0, mode 0, nothing locked; frames go on blank, the first
// one a frame's time after the last picture.
static void lcd_switch_off(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    gb_lcd& l = e.LCD;
    LCD_IO[LY_REG] = 0;
    lcd_set_mode(m, 0);
    e.CurrentScanLine = 0;
    l.irq_mode = IRQ_NONE;
    l.lock = 0;
    e.Clocks = (s32)lcd_since_frame(m);
    e.lcd_on = 0;
    lcd_log_end(m);
    lcd_schedule(m, ST_OFF_FRAME, FRAME_DOTS);
    GB_CheckStatSignal(m);
}

// The LCD comes on at line 0, 4 dots in, in mode 0 with no mode 2: mode 3 follows.
static void lcd_switch_on(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    gb_lcd& l = e.LCD;
    l.frame_dots = lcd_since_frame(m) - FIRST_LINE_AT;
    e.lcd_on = 1;
    LCD_IO[LY_REG] = 0;
    lcd_set_mode(m, 0);
    e.CurrentScanLine = 0;
    e.Clocks = FIRST_LINE_AT;
    l.irq_mode = IRQ_NONE;
    l.lock = 0;
    lcd_schedule(m, ST_MODE3, MODE3_AT);
    GB_VideoLCDSwitchedOn(m);
    lcd_compare(m, 0);
    GB_CheckStatSignal(m);
}

void GB_LCDWriteLCDC(gb_machine* m, u32 value)
{
    u32 was = LCD_IO[LCDC_REG];
    LCD_IO[LCDC_REG] = (u8)value;
    if ((was ^ value) & 0x80) {
        if (value & 0x80)
            lcd_switch_on(m);
        else
            lcd_switch_off(m);
    }
}

void GB_LCDWriteSTAT(gb_machine* m, u32 value)
{
    const gb_emulator& e = m->gb.Emulator;
    // Monochrome hardware: for one cycle the write acts as if every source were
    // selected, so the line rises in modes 0-2 or on a coincidence.
    if (e.HardwareType <= HW_SGB2 && e.lcd_on)
        lcd_stat_drive(m, lcd_stat_level(m, 0x78));
    LCD_IO[STAT_REG] = (u8)((value & 0x78) | (LCD_IO[STAT_REG] & 0x07));
    GB_CheckStatSignal(m);
}

void GB_LCDWriteLYC(gb_machine* m, u32 value)
{
    LCD_IO[LYC_REG] = (u8)value;
    GB_CheckLYC(m);
    GB_CheckStatSignal(m);
}

void GB_LCDRegistersNow(gb_machine* m, u8* regs)
{
    static const u8 index[PIPE_REGS] = {LCDC_REG, SCY_REG, SCX_REG, WY_REG, WX_REG, BGP_REG, OBP0_REG, OBP1_REG};
    for (int i = 0; i < PIPE_REGS; i++)
        regs[i] = LCD_IO[index[i]];
}

// The last pixels get their palettes a few dots after STAT shows mode 0: a write that late
// still reaches them, and the line is drawn again.
enum { LATE_DOTS = 7 };

// The transfer is under way (from line dot 80), or its last pixels are still on their way.
static inline bool lcd_in_transfer(const gb_emulator& e)
{
    const gb_lcd& l = e.LCD;
    if (!e.lcd_on || e.CurrentScanLine >= VBLANK_LINE || (u32)e.Clocks < TRANSFER_AT)
        return false;
    if (l.step == ST_MODE3 || l.step == ST_MODE0_IRQ || l.step == ST_MODE0)
        return true;
    return l.step == ST_LINE_END && (u32)e.Clocks < l.mode3_end - 1 + LATE_DOTS;
}

// The line drawn once more, from the window row it started with, into the picture it went to.
static void lcd_redraw_line(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    if (!e.DrawScanlineFn || m->video.frames_skipped)
        return;
    const u32 line = e.CurrentScanLine;
    e.LCD.window_line = e.LCD.log.window_line;
    if (line == VBLANK_LINE - 1)
        m->video.cur_fb ^= 1;
    e.DrawScanlineFn(m, (s32)line);
}

void GB_LCDWriteRegister(gb_machine* m, u32 reg, u32 value)
{
    gb_emulator& e = m->gb.Emulator;
    gb_lcd& l = e.LCD;
    if (!lcd_in_transfer(e)) {
        if (reg == LCDC_REG)
            GB_LCDWriteLCDC(m, value);
        else
            LCD_IO[reg] = (u8)value;
        return;
    }
    if (!l.log.active)
        lcd_log_start(m);
    static const u8 by_reg[12] = {PIPE_LCDC, 0xFF,     PIPE_SCY,  PIPE_SCX,  0xFF,    0xFF,
                                  0xFF,      PIPE_BGP, PIPE_OBP0, PIPE_OBP1, PIPE_WY, PIPE_WX};
    const u32 index = reg >= LCDC_REG && reg <= WX_REG ? by_reg[reg - LCDC_REG] : 0xFF;
    if (index != 0xFF && l.log.count < LCD_LOG_MAX)
        l.log.w[l.log.count++] = gb_lcd_write{(u16)e.Clocks, (u8)index, (u8)value};
    if (reg == LCDC_REG)
        GB_LCDWriteLCDC(m, value);
    else
        LCD_IO[reg] = (u8)value;
    if (!e.lcd_on || !l.log.active)
        return;  // switched off
    if (l.step == ST_LINE_END) {
        lcd_redraw_line(m);
        return;
    }
    // The transfer's end moves with what was written.
    l.mode3_end = TRANSFER_AT + gb_pipeline_run(m, (s32)e.CurrentScanLine, l.log, nullptr, nullptr) + 1;
    if (l.step == ST_MODE0_IRQ)
        l.next_dot = l.mode3_end - 1;
    else if (l.step == ST_MODE0)
        l.next_dot = l.mode3_end;
}

void GB_LCDPowerOn(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    gb_lcd& l = e.LCD;
    l = gb_lcd{};
    e.stat_signal = 0;
    e.Clocks = 0;
    if (!(LCD_IO[LCDC_REG] & 0x80)) {
        e.lcd_on = 1;  // so that the switch below runs
        lcd_switch_off(m);
        return;
    }
    e.lcd_on = 1;
    e.Clocks = MODE2_AT;
    if (gb_colour_hardware(e)) {
        // Colour hardware starts in the vertical blank, on line 144 (in either mode).
        e.CurrentScanLine = VBLANK_LINE;
        LCD_IO[LY_REG] = VBLANK_LINE;
        lcd_set_mode(m, 1);
        l.irq_mode = 1;
        lcd_schedule(m, ST_LINE_END, LINE_DOTS);
    } else {
        e.CurrentScanLine = 0;
        LCD_IO[LY_REG] = 0;
        lcd_set_mode(m, 2);
        l.irq_mode = 2;
        l.lock = LCD_LOCK_OAM_READ | LCD_LOCK_OAM_WRITE;
        lcd_schedule(m, ST_OAM_GAP, OAM_WRITE_GAP_AT);
    }
    lcd_compare(m, e.CurrentScanLine);
    e.stat_signal = lcd_stat_level(m, LCD_IO[STAT_REG]) ? 1 : 0;
}
