// Cartridge memory bank controllers.
#pragma once

#include "internal.h"

#include "gameboy.h"

// Controller codes in GameBoy.Emulator.MemoryController.
enum {
    MBC_NONE = 0,
    MBC_1 = 1,
    MBC_2 = 2,
    MBC_3 = 3,
    MBC_5 = 5,
    MBC_6 = 6,
    MBC_7 = 7,
    MBC_MMM01 = 8,
    MBC_5_RUMBLE = 9,
    MBC_HUC1 = 10,
    MBC_CAMERA = 12
};

void GB_MapperSet(gb_machine* m, int type);
// Power-on state of the controller registers that a power cycle clears (MBC1 and HuC1 bank
// registers, which also decide what 0x0000-0x3FFF shows). Needs the image's banks in place.
void GB_MapperPowerOn(gb_machine* m);

void GB_NoMapperWrite(gb_machine* m, u32 address, u32 value);
u32 GB_NoMapperRead(gb_machine* m, u32 address);
void GB_MBC1Write(gb_machine* m, u32 address, u32 value);
u32 GB_MBC1Read(gb_machine* m, u32 address);
void GB_HuC1Write(gb_machine* m, u32 address, u32 value);
u32 GB_HuC1Read(gb_machine* m, u32 address);
void GB_MBC2Write(gb_machine* m, u32 address, u32 value);
u32 GB_MBC2Read(gb_machine* m, u32 address);
void GB_MBC3Write(gb_machine* m, u32 address, u32 value);
// Writes of the program to the MBC3 clock registers since the start (the clock changed).
u32 GB_RTCWrites(gb_machine* m);
u32 GB_MBC3Read(gb_machine* m, u32 address);
void GB_MBC5Write(gb_machine* m, u32 address, u32 value);
void GB_MBC6Write(gb_machine* m, u32 address, u32 value);
void GB_MBC7Write(gb_machine* m, u32 address, u32 value);
u32 GB_MBC7Read(gb_machine* m, u32 address);
void GB_MMM01Write(gb_machine* m, u32 address, u32 value);

void GB_CameraWrite(gb_machine* m, u32 address, u32 value);
u32 GB_CameraRead(gb_machine* m, u32 address);
void GB_CameraTakePicture(gb_machine* m, u32 brightness);
int GB_CameraInit(gb_machine* m, int createwindow);
void GB_CameraEnd(gb_machine* m);
