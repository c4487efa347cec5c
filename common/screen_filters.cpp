// Frame slot rule, picture conversions of the screen window and screenshot naming.
// No window needed: the desktop driver and the tests share these.
#include "screen_filters.h"

#include <sys/stat.h>

#include <cstdio>

#include "vantle/files.h"
#include "vantle/machine.h"

u32 blur, realcolors;

void Video_EnableBlur(bool enable) { blur = enable ? 1 : 0; }
void Video_EnableRealColors(bool enable) { realcolors = enable ? 1 : 0; }

static u32 slot_length(u32 framecount) { return (framecount % 20) <= 6 ? 16 : 17; }

bool gb_frame_slot_open(u32 now, u32 lastticks, u32 framecount) { return now - lastticks >= slot_length(framecount); }

u32 gb_frame_slot_wait(u32 now, u32 lastticks, u32 framecount)
{
    u32 elapsed = now - lastticks;
    u32 need = slot_length(framecount);
    return elapsed >= need ? 0 : need - elapsed;
}

static inline void put(u8* p, u32 r, u32 g, u32 b)
{
    p[0] = (u8)r;
    p[1] = (u8)g;
    p[2] = (u8)b;
    p[3] = 0;
}

static inline void real(u8* p, u32 r, u32 g, u32 b)
{
    put(p, (13 * r + 2 * g + b) / 2, 6 * g + 2 * b, (3 * r + 2 * g + 11 * b) / 2);
}

// Each pixel of a w x h corner of the finished frame: out(p, r, g, b) with its 5-bit components.
template <typename Out>
static inline void each_frame_pixel(gb_machine* m, u8* dst, int pitch, int w, int h, Out out)
{
    const u16* src = GB_MachineFrame(m);
    for (int y = 0; y < h; y++) {
        u8* row = dst + y * pitch;
        const u16* s = src + y * FB_WIDTH;
        for (int x = 0; x < w; x++) {
            u32 p = s[x];
            out(row + x * 4, p & 0x1F, (p >> 5) & 0x1F, (p >> 10) & 0x1F);
        }
    }
}

// Each pixel of the 160x144 picture in the finished frame and the one before it: out(p, r, g, b)
// with the sums of their 5-bit components (0-62).
template <typename Out>
static inline void each_blended_pixel(gb_machine* m, u8* dst, int pitch, Out out)
{
    const u16* finished = GB_MachineFrame(m);
    const u16* before = GB_MachineFrameBefore(m);
    for (int y = 0; y < 144; y++) {
        u8* row = dst + y * pitch;
        const u16* a = finished + y * FB_WIDTH;
        const u16* b = before + y * FB_WIDTH;
        for (int x = 0; x < 160; x++) {
            u32 p0 = a[x], p1 = b[x];
            out(row + x * 4, (p0 & 0x1F) + (p1 & 0x1F), ((p0 >> 5) & 0x1F) + ((p1 >> 5) & 0x1F),
                ((p0 >> 10) & 0x1F) + ((p1 >> 10) & 0x1F));
        }
    }
}

// The conversions are lambdas so that they inline into the pass loops.
static const auto plain = [](u8* p, u32 r, u32 g, u32 b) { put(p, r * 8, g * 8, b * 8); };

void gb_scr_writebuffer_sgb(gb_machine* m, u8* dst, int pitch) { each_frame_pixel(m, dst, pitch, 256, 224, plain); }

void gb_scr_writebuffer_dmg_cgb(gb_machine* m, u8* dst, int pitch) { each_frame_pixel(m, dst, pitch, 160, 144, plain); }

void gb_scr_writebuffer_dmg_cgb_blur(gb_machine* m, u8* dst, int pitch)
{
    each_blended_pixel(m, dst, pitch, [](u8* p, u32 r, u32 g, u32 b) { put(p, r * 4, g * 4, b * 4); });
}

void gb_scr_writebuffer_dmg_cgb_realcolors(gb_machine* m, u8* dst, int pitch)
{
    each_frame_pixel(m, dst, pitch, 160, 144, [](u8* p, u32 r, u32 g, u32 b) { real(p, r, g, b); });
}

void gb_scr_writebuffer_dmg_cgb_blur_realcolors(gb_machine* m, u8* dst, int pitch)
{
    each_blended_pixel(m, dst, pitch, [](u8* p, u32 r, u32 g, u32 b) { real(p, r / 2, g / 2, b / 2); });
}

void gb_scr_convert(gb_machine* m, u8* dst, int pitch)
{
    switch (GB_MachineModel(m)) {
    case HW_SGB:
    case HW_SGB2:
        gb_scr_writebuffer_sgb(m, dst, pitch);
        return;
    case HW_GBA:
        if (blur)
            gb_scr_writebuffer_dmg_cgb_blur(m, dst, pitch);
        else
            gb_scr_writebuffer_dmg_cgb(m, dst, pitch);
        return;
    default:
        if (blur && realcolors)
            gb_scr_writebuffer_dmg_cgb_blur_realcolors(m, dst, pitch);
        else if (blur)
            gb_scr_writebuffer_dmg_cgb_blur(m, dst, pitch);
        else if (realcolors)
            gb_scr_writebuffer_dmg_cgb_realcolors(m, dst, pitch);
        else
            gb_scr_writebuffer_dmg_cgb(m, dst, pitch);
        return;
    }
}

std::string gb_screenshot_next_name(const std::string& folder, int* number)
{
    return gb_next_free_name(folder, "screenshot", number);
}
