// A still picture as the Game Boy Camera's source (vantle-headless --camera-image, tests).
#pragma once

#include <string>

#include "vantle/types.h"

// Reads the picture (any format gdk-pixbuf reads) and makes it the camera's source:
// every capture samples it as a webcam frame is sampled. False with *error set when
// it cannot be read or is smaller than 128x112.
bool camera_image_use(gb_machine* m, const char* path, std::string* error);
