// Game Boy Camera: capture, brightness and the conversion into tiles at 0xA100 of RAM bank 0.
#include "camera.h"
#include "instance.h"
#include "util.h"

#include <cstdlib>
#include <cstring>

#include "vantle/host.h"

void GB_CameraSetSource(gb_machine* m, const gb_camera_source* source) { m->camera_source = source; }

int gb_camera_scale(int w, int h)
{
    if (w < CAM_W || h < CAM_H)
        return 0;
    int sx = w / CAM_W, sy = h / CAM_H;
    return sx < sy ? sx : sy;
}

int gb_camera_sample(const u8* frame, int w, int h, int rowstride, int channels, int scale, u8* out)
{
    if (frame == nullptr || scale <= 0 || channels < 3 || rowstride < w * channels)
        return 0;
    // The last pixel read is at (scale * 127, scale * 111).
    if ((long)scale * (CAM_W - 1) >= w || (long)scale * (CAM_H - 1) >= h)
        return 0;
    for (int y = 0; y < CAM_H; y++) {
        const u8* row = frame + (size_t)y * scale * rowstride;
        for (int x = 0; x < CAM_W; x++) {
            const u8* p = row + (size_t)x * scale * channels;
            int v = (p[0] + p[1] + p[2]) / 3 + (rand() & 7) - 3;
            out[y * CAM_W + x] = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return 1;
}

u8 gb_camera_brightness(u8 p, u32 brightness)
{
    if (brightness <= 0x7FFF)
        return (u8)((p * brightness) >> 15);
    return (u8)(255 - (((255 - p) * (0xFFFF - brightness)) >> 15));
}

void gb_camera_tiles(const u8* pixels, u8* tiles)
{
    memset(tiles, 0, CAM_TILE_BYTES);
    for (int y = 0; y < CAM_H; y++) {
        for (int x = 0; x < CAM_W; x++) {
            u32 c = 3 - (pixels[y * CAM_W + x] >> 6);
            u8* pair = tiles + ((y / 8) * (CAM_W / 8) + x / 8) * 16 + 2 * (y & 7);
            u8 bit = (u8)(0x80 >> (x & 7));
            if (c & 1)
                pair[0] |= bit;
            if (c & 2)
                pair[1] |= bit;
        }
    }
}

void GB_CameraTakePicture(gb_machine* m, u32 brightness)
{
    u8 pixels[CAM_W * CAM_H];
    // Noise first, column by column: it stays whenever no usable frame arrives.
    for (int x = 0; x < CAM_W; x++)
        for (int y = 0; y < CAM_H; y++)
            pixels[y * CAM_W + x] = (u8)(GB_MachineRandom(m) & 0xFF);
    if (m->camera_source)
        m->camera_source->grab(pixels);

    for (u8& p : pixels)
        p = gb_camera_brightness(p, brightness & 0xFFFF);

    // A cartridge whose header gives no RAM has nowhere to keep the picture.
    u8* bank0 = m->gb.Emulator.RAM_Banks ? m->gb.Memory.ExternRAM[0] : nullptr;
    if (bank0 == nullptr)
        return;
    gb_camera_tiles(pixels, bank0 + CAM_RAM_OFFSET);
}

int GB_CameraInit(gb_machine* m, int createwindow)
{
    (void)createwindow;
    if (m->camera_source == nullptr) {
        ErrorDialog("Vantle was compiled without camera features.");
        return 0;
    }
    return m->camera_source->open();
}

void GB_CameraEnd(gb_machine* m)
{
    if (m->camera_source)
        m->camera_source->close();
}
