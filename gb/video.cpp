// PLACEHOLDER: replaced by the renderers.
#include "video.h"
#include <cstring>
u16 framebuffer[2][FB_WIDTH * FB_HEIGHT];
u32 cur_fb;
u32 framebuffer_bgcolor0[256];
u32 framebuffer_bgpriority[256];
u32 window_current_line;
u16 gbpalettes[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};
u32 blur, realcolors;
u32 frames_to_skip, frames_skipped;
void GB_SetPalette(u32, u32, u32) {}
u32 GB_GameBoyGetGray(u32 n) { return gbpalettes[n & 3]; }
u32 gbc_getbgpalcolor(int, int) { return 0; }
u32 gbc_getsprpalcolor(int, int) { return 0; }
void Video_EnableBlur(bool e) { blur = e; }
void Video_EnableRealColors(bool e) { realcolors = e; }
void Video_Frameskip(int n) { frames_skipped = 0; frames_to_skip = (u32)n; }
int Video_HaveToFrameskip(void) { return frames_skipped != 0; }
void Video_FrameskipUpdate(void) {}
void GB_ClearFrameBuffers(void) { memset(framebuffer, 0, sizeof(framebuffer)); }
static void toggle(s32 y) { if (!frames_skipped && y == 143) cur_fb ^= 1; }
void GB_ScreenDrawScanline(s32 y) { toggle(y); }
void GBC_ScreenDrawScanline(s32 y) { toggle(y); }
void GBC_GB_ScreenDrawScanline(s32 y) { toggle(y); }
void SGB_ScreenDrawScanline(s32 y) { toggle(y); }
