// A still picture as the Game Boy Camera's source.
#include "camera_image.h"

#include <cstdio>
#include <vector>

#include "png.h"
#include "vantle/machine.h"

namespace {

struct Still {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0, scale = 0;
    bool open = false;
};
Still still;

int still_open(void)
{
    still.open = true;
    return 1;
}

int still_grab(u8* pixels)
{
    if (!still.open)
        return 0;
    return gb_camera_sample(still.rgb.data(), still.w, still.h, still.w * 3, 3, still.scale, pixels);
}

void still_close(void) { still.open = false; }

const gb_camera_source still_source = {still_open, still_grab, still_close};

}  // namespace

bool camera_image_use(gb_machine* m, const char* path, std::string* error)
{
    Still s;
    if (!png_read_rgb(path, &s.w, &s.h, &s.rgb, error))
        return false;
    s.scale = gb_camera_scale(s.w, s.h);
    if (s.scale == 0) {
        char text[96];
        snprintf(text, sizeof(text), "the picture is %dx%d, smaller than the camera's 128x112", s.w, s.h);
        *error = text;
        return false;
    }
    still = std::move(s);
    GB_CameraSetSource(m, &still_source);
    return true;
}
