// PLACEHOLDER: replaced by the bank controllers.
#include "mbc.h"
void GB_MapperSet(int) {}
void GB_NoMapperWrite(u32, u32) {}
u32 GB_NoMapperRead(u32) { return 0xFF; }
void GB_MBC1Write(u32, u32) {}
u32 GB_MBC1Read(u32) { return 0xFF; }
void GB_MBC2Write(u32, u32) {}
u32 GB_MBC2Read(u32) { return 0xFF; }
void GB_MBC3Write(u32, u32) {}
u32 GB_MBC3Read(u32) { return 0xFF; }
void GB_MBC5Write(u32, u32) {}
void GB_MBC6Write(u32, u32) {}
void GB_MBC7Write(u32, u32) {}
u32 GB_MBC7Read(u32) { return 0xFF; }
void GB_MMM01Write(u32, u32) {}
void GB_CameraWrite(u32, u32) {}
u32 GB_CameraRead(u32) { return 0xFF; }
void GB_CameraTakePicture(u32) {}
int GB_CameraInit(int) { return 0; }
void GB_CameraEnd(void) {}
