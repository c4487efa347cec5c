// PLACEHOLDER: replaced by the picture output.
#include "png.h"
bool png_write_rgb(const char*, int, int, const uint8_t*, std::string* error)
{
    if (error)
        *error = "not built";
    return false;
}
bool png_read_rgb(const char*, int*, int*, std::vector<uint8_t>*) { return false; }
