// Fuzz target: any bytes as a cartridge image. The first byte picks the hardware setting, the
// rest is the image. Accepted images are powered on and run for a few frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gb/machine.h"
#include "gb/cpu.h"
#include "gb/general.h"
#include "gb/rom.h"
#include "tools/console_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    console_set_quiet(true);
    GB_MachineSetPaused(0);
    console_set_boot_folder(nullptr);
    EmulatorConfig.load_from_boot_rom = 0;
    EmulatorConfig.debug_msg_enable = 0;

    // -1 automatic, 0-5 forced, 6 an invalid setting.
    int hardware = -1;
    if (size > 0) {
        hardware = (int)(data[0] % 8) - 1;
        data++;
        size--;
    }
    EmulatorConfig.hardware_type = hardware;

    u8* image = (u8*)malloc(size ? size : 1);
    if (image == nullptr)
        return 0;
    if (size)
        memcpy(image, data, size);

    if (!Cartridge_Load(image, (u32)size)) {
        free(image);
        return 0;
    }

    GB_PowerOn();
    int frames = 0;
    for (int steps = 0; steps < 300000 && frames < 3; steps++) {
        GB_CPUStep();
        if (GameBoy.Emulator.FrameDrawn) {
            GameBoy.Emulator.FrameDrawn = 0;
            frames++;
        }
    }
    GB_PowerOff();
    Cartridge_Unload();
    GB_MachineSetPaused(0);
    return 0;
}
