// vantle-mkdevices OUTDIR: the cartridges of the camera and printer tests of the desktop program.
//   camera.gb        takes and shows new pictures for ever
//   printer.gb       sends a print job of four bands each time A is pressed
//   printer-auto.gb  sends the same job once, at once (for the runner's --printer)
#include <cstdio>
#include <string>
#include <vector>

#include "fixture/devices.h"
#include "fixture/fixture.h"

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
              fx::write_image(dir + "/printer-auto.gb", fx::serial_sender(job, false, nullptr));
    if (!ok) {
        fprintf(stderr, "vantle-mkdevices: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
