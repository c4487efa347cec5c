// Fuzz target: arbitrary P1 traffic for the Super Game Boy. Each input byte is an action:
//   00-3F  write the byte to P1 as it stands (pulses, releases, row selections)
//   40-7F  send the next 16 bytes as one well-formed packet (so any command can arrive)
//   80-9F  read P1
//   A0-BF  copy the next n bytes into video RAM at an address from the two after it
//          (n = the third), the source of the VRAM transfers
//   C0-DF  set LCDC from the next byte, and the LCD-on and stopped states from its bits
//   E0-FF  draw a frame with the next byte as BGP
// The machine is a small Super Game Boy cartridge, loaded once; the state is reset per input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/sgb.h"
#include "core/video.h"
#include "fixture/sgb.h"
#include "runner/console_host.h"
#include "vantle/machine.h"

static bool load_machine(void)
{
    console_set_quiet(true);
    console_set_boot_folder(nullptr);
    EmulatorConfig.load_from_boot_rom = 0;
    EmulatorConfig.debug_msg_enable = 1;  // the message formats run too (quiet: not printed)
    EmulatorConfig.hardware_type = HW_SGB;
    fx::Fixture f(fx::sgb_options());
    f.label("loop").jr("loop");
    std::vector<uint8_t> image = f.build();
    u8* buffer = (u8*)malloc(image.size());
    if (!buffer)
        return false;
    memcpy(buffer, image.data(), image.size());
    if (GB_MachineLoad(gbm, buffer, (u32)image.size()) != GB_LOAD_OK)
        return false;
    GB_MachinePowerOn(gbm);
    return gbm->gb.Emulator.SGBEnabled == 1;
}

static void p1(u32 v) { GB_MemWriteReg8(gbm, 0xFF00, v & 0xFF); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = load_machine();
    if (!ready)
        return 0;
    SGB_Init(gbm);
    memset(gbm->gb.Memory.VideoRAM, 0, sizeof(gbm->gb.Memory.VideoRAM));
    Video_Frameskip(gbm, 0);
    gbm->gb.Emulator.lcd_on = 1;
    gbm->gb.Emulator.cpu_state = CPU_RUNNING;
    gbm->gb.Memory.IO_Ports[LCDC_REG] = 0x91;
    GB_MachineSetKeys(gbm, 0, 0x0F);
    GB_MachineSetKeys(gbm, 1, 0xF0);
    GB_MachineSetKeys(gbm, 2, 0x33);
    GB_MachineSetKeys(gbm, 3, 0xCC);

    size_t i = 0;
    auto next = [&]() -> u32 { return i < size ? data[i++] : 0; };
    while (i < size) {
        u32 op = next();
        if (op < 0x40) {
            p1(op);
        } else if (op < 0x80) {
            u8 packet[16];
            for (u8& b : packet)
                b = (u8)next();
            p1(0x00);
            p1(0x30);
            for (int bit = 0; bit < 128; bit++) {
                p1((packet[bit / 8] >> (bit % 8)) & 1 ? 0x10 : 0x20);
                p1(0x30);
            }
            p1(0x20);
            p1(0x30);
        } else if (op < 0xA0) {
            (void)GB_MemReadReg8(gbm, 0xFF00);
        } else if (op < 0xC0) {
            u32 addr = (next() | next() << 8) & 0x1FFF;
            u32 n = next();
            for (u32 k = 0; k < n && i < size; k++)
                gbm->gb.Memory.VideoRAM[(addr + k) & 0x1FFF] = (u8)next();
        } else if (op < 0xE0) {
            u32 lcdc = next();
            gbm->gb.Memory.IO_Ports[LCDC_REG] = (u8)lcdc;
            gbm->gb.Emulator.lcd_on = (lcdc >> 7) & 1;
            gbm->gb.Emulator.cpu_state = (lcdc & 0x40) && (op & 1) ? 2 : 0;
        } else {
            gbm->gb.Memory.IO_Ports[BGP_REG] = (u8)next();
            for (s32 y = 0; y < 154; y++)
                SGB_ScreenDrawScanline(gbm, y);
        }
    }
    gbm->gb.Emulator.cpu_state = CPU_RUNNING;
    for (int p = 0; p < 4; p++)
        GB_MachineSetKeys(gbm, p, 0);
    return 0;
}
