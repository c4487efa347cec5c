// Fuzz target: any bytes as what a cartridge sends to the Game Boy Printer. Every print
// renders its page; the page goes to a writer that checks it and keeps nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/printer.h"
#include "runner/console_host.h"
#include "vantle/settings.h"

static bool check_page(const char*, int w, int h, const u8* rgb, std::string*)
{
    if (w != PAGE_W || h != PAGE_H)
        abort();
    for (int i = 0; i < w * h * 3; i++)
        if (rgb[i] != 255 && rgb[i] != 168 && rgb[i] != 80 && rgb[i] != 0)
            abort();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    console_set_quiet(true);
    EmulatorConfig.debug_msg_enable = 1;  // the corrupted-packet message formats too
    GB_PrinterSetFolder(gbm, "fuzz-printer-pages");
    GB_PrinterSetWriter(gbm, check_page);
    gbm->printer_output.file_number = 0;

    GB_PrinterReset(gbm);
    for (size_t i = 0; i < size; i++) {
        GB_SendPrinter(gbm, data[i]);
        u32 answer = GB_RecvPrinter(gbm);
        if (answer != 0x00 && answer != 0x81)
            abort();
        if (gbm->printer.curpacket > PRINTER_SLOTS)
            abort();
    }
    GB_PrinterReset(gbm);
    return 0;
}
