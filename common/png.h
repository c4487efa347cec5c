// PNG pictures through gdk-pixbuf, and picture comparison for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vantle/types.h"

// Writes an 8-bit RGB picture (w * h * 3 bytes, row-major). Returns false and sets *error on failure.
bool png_write_rgb(const char* path, int w, int h, const uint8_t* rgb, std::string* error = nullptr);
// Pictures read are regular files of at most PNG_MAX_FILE bytes, at most PNG_MAX_SIDE
// pixels wide and high.
enum { PNG_MAX_FILE = 32 << 20, PNG_MAX_SIDE = 8192 };
// Reads a picture (PNG, or any format gdk-pixbuf reads) as 8-bit RGB (alpha dropped).
// Returns false when it cannot be read, with the reason in *error when given: the file's
// ("it is not a regular file", "it is larger than 32 MiB", ...), the picture's size, or
// the image library's.
bool png_read_rgb(const char* path, int* w, int* h, std::vector<uint8_t>* rgb, std::string* error = nullptr);

// The finished frame (GB_MachineFrame) as RGB, each 5-bit component times 8:
// the picture size of the machine (GB_MachinePictureSize).
void gb_frame_rgb(gb_machine* m, std::vector<uint8_t>* rgb, int* w, int* h);

// Monochrome shade 0 (lightest) to 3 of an RGB pixel. Reference shades #FFFFFF #AAAAAA
// #555555 #000000 and ours (248, 168, 80, 0 grey) map alike.
int picture_shade(const uint8_t* rgb);

// Compares two w x h RGB pictures: by colour at 5 bits per component, or by monochrome
// shade when shades is true. Returns the number of differing pixels. When some differ,
// *report (if given) gets the count and the first coordinates, and diff_out (if given)
// receives a picture with the differing pixels red over a dimmed copy of `produced`.
int picture_compare(const uint8_t* produced, const uint8_t* expected, int w, int h, bool shades, const char* diff_out,
                    std::string* report);

// The same for two PNG files. Returns -1 (and says why in *report) when either cannot
// be read or their sizes differ.
int png_compare(const char* produced, const char* expected, const char* diff_out, std::string* report);
int png_compare_shades(const char* produced, const char* expected, const char* diff_out, std::string* report);
