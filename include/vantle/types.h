// The machine's basic types: fixed-size integers, the hardware models, the picture size
// and the opaque machine handle. Every public header of the machine starts from here.
#pragma once

#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

// One emulated Game Boy. Hosts create it (GB_MachineCreate) and hold only this pointer;
// its contents are the core's.
struct gb_machine;

// Hardware models.
enum { HW_GB = 0, HW_GBP = 1, HW_SGB = 2, HW_SGB2 = 3, HW_GBC = 4, HW_GBA = 5 };

// The frame buffers: 256x224 pixels (the Super Game Boy's whole picture), of which the
// other models use the top-left 160x144.
enum { FB_WIDTH = 256, FB_HEIGHT = 224 };

// A host's observer of the bytes the machine sends on its serial port.
typedef void (*serial_monitor_fn)(u32 byte);
