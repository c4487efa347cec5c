// Cartridge memory bank controllers.
#pragma once

#include "gameboy.h"

void GB_MapperSet(int type);

void GB_NoMapperWrite(u32 address, u32 value);
u32 GB_NoMapperRead(u32 address);
void GB_MBC1Write(u32 address, u32 value);
u32 GB_MBC1Read(u32 address);
void GB_MBC2Write(u32 address, u32 value);
u32 GB_MBC2Read(u32 address);
void GB_MBC3Write(u32 address, u32 value);
u32 GB_MBC3Read(u32 address);
void GB_MBC5Write(u32 address, u32 value);
void GB_MBC6Write(u32 address, u32 value);
void GB_MBC7Write(u32 address, u32 value);
u32 GB_MBC7Read(u32 address);
void GB_MMM01Write(u32 address, u32 value);

void GB_CameraWrite(u32 address, u32 value);
u32 GB_CameraRead(u32 address);
void GB_CameraTakePicture(u32 brightness);
int GB_CameraInit(int createwindow);
void GB_CameraEnd(void);
