// PNG pictures through gdk-pixbuf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an 8-bit RGB picture (w * h * 3 bytes, row-major). Returns false and sets *error on failure.
bool png_write_rgb(const char* path, int w, int h, const uint8_t* rgb, std::string* error = nullptr);
// Reads a PNG as 8-bit RGB (alpha dropped). Returns false when it cannot be read.
bool png_read_rgb(const char* path, int* w, int* h, std::vector<uint8_t>* rgb);
