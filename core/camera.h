// Game Boy Camera: the sensor's picture, its brightness and its conversion into tiles.
//
// The controller hooks (GB_CameraWrite, GB_CameraRead) live with the other bank
// controllers in core/mbc.cpp; GB_CameraTakePicture, GB_CameraInit and GB_CameraEnd
// (declared in core/mbc.h) live in core/camera.cpp.
#pragma once

#include "mbc.h"

enum {
    CAM_W = 128,
    CAM_H = 112,
    CAM_TILE_BYTES = (CAM_W / 8) * (CAM_H / 8) * 16,  // 3584
    CAM_RAM_OFFSET = 0x100
};

// Where pictures come from: a webcam, a still image, or nothing (noise).
//   open:  1 when the device is ready; otherwise it has told the user why and returns 0.
//   grab:  fills CAM_W * CAM_H brightness bytes, row by row; 0 when no usable frame came.
//   close: releases the device (safe when it is not open).
struct gb_camera_source {
    int (*open)(void);
    int (*grab)(u8* pixels);
    void (*close)(void);
};

// The host's picture source, or null for a program built without one (the default).
void GB_CameraSetSource(gb_machine* m, const gb_camera_source* source);

// Scale factor of a width x height frame: the smaller of w / 128 and h / 112;
// 0 when the frame is smaller than the sensor.
int gb_camera_scale(int w, int h);

// Samples an 8-bit frame into the sensor's 128 x 112 brightness bytes: pixel (x, y)
// is the frame pixel at (scale * x, scale * y), the mean of its first three channels
// plus a dither of (rand() & 7) - 3, clamped to 0-255. `channels` is the byte step
// between pixels (3 or more). Returns 0 (and leaves `out` alone) when the frame is
// too small for `scale` or not a frame of three or more channels.
int gb_camera_sample(const u8* frame, int w, int h, int rowstride, int channels, int scale, u8* out);

// The sensor's brightness rule for one pixel.
u8 gb_camera_brightness(u8 p, u32 brightness);

// Converts 128 x 112 brightness bytes into 3584 bytes of 2-bit tiles (16 x 14 tiles).
void gb_camera_tiles(const u8* pixels, u8* tiles);

// Desktop programs only (desktop/camera_capture.cpp): installs the webcam as the picture
// source in `vantle`; `vantle-nocam` installs nothing, so its pictures are noise.
// The device is the first webcam, or the device path or video file named by the
// environment variable VANTLE_CAMERA_DEVICE.
void GB_CameraUseHostCapture(void);
