// vantle-mkdevices OUTDIR: the cartridges of the camera and printer tests of the desktop program.
//   camera.gb        takes and shows new pictures for ever
//   printer.gb       sends a print job of four bands each time A is pressed
//   printer-auto.gb  sends the same job once, at once (for the runner's --printer)
//   lcd_toggle.gb    writes "LCDT" and a boot count to battery RAM, then switches the
//                    LCD off at line 143 and on again, for ever: no frame ever ends
#include <cstdio>
#include <string>
#include <vector>

#include "fixture/devices.h"
#include "fixture/fixture.h"

static std::vector<uint8_t> lcd_toggle(void)
{
    fx::Options o;
    o.title = "LCD TOGGLE";
    o.cart_type = 0x03;  // MBC1+RAM+BATTERY
    o.ram_size_code = 2;
    fx::Fixture f(o);
    f.db({0x31, 0xFE, 0xFF});        // ld sp,0xFFFE
    f.db({0x3E, 0x0A, 0xEA, 0x00, 0x00});  // RAM on
    for (int i = 0; i < 4; i++)
        f.db({0x3E, (uint8_t)"LCDT"[i], 0xEA, (uint8_t)i, 0xA0});
    f.db({0xFA, 0x04, 0xA0, 0x3C, 0xEA, 0x04, 0xA0});  // the boot count at 0xA004
    f.label("loop").db({0x3E, 0x91, 0xE0, 0x40});      // LCD on
    f.label("wait").db({0xF0, 0x44, 0xFE, 143}).jr(fx::NZ, "wait");
    f.db({0xAF, 0xE0, 0x40});                           // LCD off at line 143
    f.jr("loop");
    return f.build();
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "Usage: vantle-mkdevices OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::vector<uint8_t>> bands;
    for (int n = 0; n < 4; n++) {
        std::vector<uint8_t> band(640);
        for (int i = 0; i < 640; i++)
            band[size_t(i)] = uint8_t((i * (n + 3)) ^ (i >> 4) * 0x5B);
        bands.push_back(band);
    }
    std::vector<uint8_t> job = fx::printer_job(bands, true);
    bool ok = fx::write_image(dir + "/camera.gb", fx::camera_viewer(0x8000, true)) &&
              fx::write_image(dir + "/printer.gb", fx::serial_sender(job, true, nullptr)) &&
              fx::write_image(dir + "/printer-auto.gb", fx::serial_sender(job, false, nullptr)) &&
              fx::write_image(dir + "/lcd_toggle.gb", lcd_toggle());
    if (!ok) {
        fprintf(stderr, "vantle-mkdevices: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
