#include "general.h"

#include "settings.h"
#include "cpu.h"
#include "host.h"
#include "interrupts.h"
#include "mbc.h"
#include "memory.h"
#include "serial.h"
#include "sgb.h"
#include "sound.h"
#include "video.h"

_GB_CONTEXT_ GameBoy;

enum { MBC_CAMERA = 12 };

void GB_PowerOn(void)
{
    GB_CPUInit();
    GB_MemInit();
    GB_SoundInit();
    GB_SerialInit();
    if (GameBoy.Emulator.SGBEnabled)
        SGB_Init();
    if (GameBoy.Emulator.MemoryController == MBC_CAMERA) {
        if (GB_CameraInit(EmulatorConfig.debug_msg_enable) == 0)
            DebugMessage("Camera functions won't be emulated... How about some screen noise instead? :)");
    }
}

void GB_PowerOff(void)
{
    if (GameBoy.Emulator.MemoryController == MBC_CAMERA)
        GB_CameraEnd();
    if (GameBoy.Emulator.SGBEnabled)
        SGB_End();
    GB_SerialEnd();
    GB_SoundEnd();
    GB_CPUInterruptsEnd();
}

void GB_HardReset(void)
{
    GB_PowerOff();
    GB_ClearFrameBuffers();
    if (GameBoy.Emulator.boot_rom_loaded) {
        GameBoy.Emulator.enable_boot_rom = 1;
        if (GameBoy.Emulator.gbc_in_gb_mode) {
            GameBoy.Emulator.gbc_in_gb_mode = 0;
            GameBoy.Emulator.CGBEnabled = 1;
            GameBoy.Emulator.DrawScanlineFn = GBC_ScreenDrawScanline;
        }
    }
    GB_PowerOn();
}
