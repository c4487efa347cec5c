// Fuzz target: any bytes as a cartridge image. The first byte picks the hardware setting, the
// rest is the image. Accepted images are powered on and run for a few frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/settings_record.h"
#include "runner/console_host.h"
#include "vantle/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    console_set_quiet(true);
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
    if (GB_MachineLoad(gbm, image, (u32)size) != GB_LOAD_OK)
        return 0;

    GB_MachinePowerOn(gbm);
    // An undefined opcode breaks to the debugger; carry on past it, as a user would.
    gb_run_limits limits = GB_RunLimitsNone();
    limits.frames = 3;
    limits.steps = 100000;
    for (int run = 0; run < 3; run++) {
        if (!(GB_MachineRun(gbm, &limits) & GB_STOP_BREAK))
            break;
        GB_MachineSetPaused(gbm, 0);
    }
    GB_MachineStop(gbm, 0);
    return 0;
}
