// Game Boy Camera: the sensor's picture, its brightness and its conversion into tiles.
//
// The controller hooks (GB_CameraWrite, GB_CameraRead) live with the other bank
// controllers in core/mbc.cpp; GB_CameraTakePicture, GB_CameraInit and GB_CameraEnd
// (declared in core/mbc.h) live in core/camera.cpp.
#pragma once

#include "internal.h"

#include "mbc.h"
#include "vantle/machine.h"

enum {
    CAM_W = 128,
    CAM_H = 112,
    CAM_TILE_BYTES = (CAM_W / 8) * (CAM_H / 8) * 16,  // 3584
    CAM_RAM_OFFSET = 0x100
};

// gb_camera_source, GB_CameraSetSource, gb_camera_scale and gb_camera_sample: vantle/machine.h.

// The sensor's brightness rule for one pixel.
u8 gb_camera_brightness(u8 p, u32 brightness);

// Converts 128 x 112 brightness bytes into 3584 bytes of 2-bit tiles (16 x 14 tiles).
void gb_camera_tiles(const u8* pixels, u8* tiles);
