// vantle-mkdevices OUTDIR: the cartridges of the camera and printer tests of the desktop program.
//   camera.gb        takes and shows new pictures for ever
//   printer.gb       sends a print job of four bands each time A is pressed
//   printer-auto.gb  sends the same job once, at once (for the runner's --printer)
#include <cstdio>
#include <string>
#include <vector>

#include "fixture/devices.h"

static bool write_file(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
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
    bool ok = write_file(dir + "/camera.gb", fx::camera_viewer(0x8000, true)) &&
              write_file(dir + "/printer.gb", fx::serial_sender(job, true, nullptr)) &&
              write_file(dir + "/printer-auto.gb", fx::serial_sender(job, false, nullptr));
    if (!ok) {
        fprintf(stderr, "vantle-mkdevices: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
