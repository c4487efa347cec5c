// Fuzz target: any bytes as a symbol file, then as texts typed into the breakpoint
// editor and given to --break.
#include <cstdint>
#include <cstring>
#include <string>

#include "runner/console_host.h"
#include "vantle/debugger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    console_set_quiet(true);
    char error[96];
    int n = GB_Debug_SymbolsParse(gbm, (const char*)data, (u32)size, error, sizeof(error));
    if (n != GB_Debug_SymbolsCount(gbm) && !(n < 0 && GB_Debug_SymbolsCount(gbm) == 0))
        __builtin_trap();
    for (u32 a = 0; a < 0x10000; a += 0x111)
        GB_Debug_SymbolAt(gbm, -1, a);

    // Each line as a typed text.
    std::string text((const char*)data, size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        char out[5];
        int bank;
        GB_Debug_Breakpoint_AddressText(gbm, line.c_str(), out, &bank);
        if (strlen(out) != 4)
            __builtin_trap();
        u32 address;
        if (GB_Debug_ParseLocation(gbm, line.c_str(), &address, &bank) && address > 0xFFFF)
            __builtin_trap();
        start = end + 1;
    }
    GB_Debug_SymbolsClear(gbm);
    return 0;
}
