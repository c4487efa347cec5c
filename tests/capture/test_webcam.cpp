// The webcam path of `vantle` (desktop/camera_capture.cpp), through cv::VideoCapture reading an
// image sequence this test writes: the frame is sampled at the scale chosen when the device
// opened, a device that runs out of frames is closed and leaves noise, and the messages for a
// missing device and a frame that is too small.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/png.h"
#include "core/instance.h"
#include "core/mbc.h"
#include "desktop/gb_main.h"
#include "fixture/devices.h"
#include "testutil.h"

namespace {

// Colour number of sensor pixel (x, y) in frame k.
int colour_at(int x, int y, int k) { return ((x / 8) + 2 * (y / 8) + (x % 8) * (y % 8) / 5 + k) % 4; }

// A 640 x 480 frame (scale 4): sampled pixels hold the middle of their colour's quarter as the
// mean of three channels, every other pixel the opposite colour.
void write_frame(const std::string& path, int k, int w = 640, int h = 480)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = colour_at(x / 4, y / 4, k);
            if (x % 4 || y % 4 || x >= 512 || y >= 448)
                c = 3 - c;
            int mean = 255 - (32 + 64 * c);
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(mean - 17);
            p[1] = uint8_t(mean + 30);
            p[2] = uint8_t(mean - 13);
        }
    ASSERT_TRUE(png_write_rgb(path.c_str(), w, h, rgb.data()));
}

// Tile bytes expected from frame k.
std::vector<uint8_t> tiles_of_frame(int k)
{
    std::vector<int> colours(128 * 112);
    for (int y = 0; y < 112; y++)
        for (int x = 0; x < 128; x++)
            colours[size_t(y) * 128 + x] = colour_at(x, y, k);
    return fx::camera_tiles(colours);
}

std::vector<uint8_t> picture(void)
{
    const u8* bank0 = GB_MachineCartRAM(gbm, 0);
    return std::vector<uint8_t>(bank0 + 0x100, bank0 + 0xF00);
}

class Webcam : public ::testing::Test {
protected:
    void SetUp() override { GB_CameraUseHostCapture(); }
    void TearDown() override
    {
        tu_unload();
        unsetenv("VANTLE_CAMERA_DEVICE");
        GB_CameraSetSource(gbm, nullptr);
    }
    // Powers a camera cartridge on with the device named; returns the errors it reported.
    int start(const std::string& device)
    {
        setenv("VANTLE_CAMERA_DEVICE", device.c_str(), 1);
        int before = console_error_count();
        EXPECT_TRUE(tu_load(fx::camera_viewer(0x8000, false), HW_GB));
        return console_error_count() - before;
    }
};

}  // namespace

TEST_F(Webcam, FramesAreSampledThenAnEndedDeviceGivesNoise)
{
    std::string dir = tu_temp_dir("webcam_frames");
    for (int k = 0; k < 3; k++)
        write_frame(dir + "/frame" + std::to_string(k / 10) + std::to_string(k % 10) + ".png", k);
    ASSERT_EQ(start(dir + "/frame%02d.png"), 0) << console_last_error();
    // Frame 0 was read when the device opened; each picture takes the next one.
    for (int k = 1; k < 3; k++) {
        GB_CameraTakePicture(gbm, 0x8000);
        EXPECT_EQ(picture(), tiles_of_frame(k)) << "frame " << k;
    }
    int before = console_error_count();
    GB_CameraTakePicture(gbm, 0x8000);
    EXPECT_EQ(console_error_count(), before + 1);
    EXPECT_EQ(console_last_error(), "OpenCV ERROR: frame is null...\n");
    std::vector<uint8_t> first_noise = picture();
    GB_CameraTakePicture(gbm, 0x8000);  // closed now: noise, and no further message
    EXPECT_EQ(console_error_count(), before + 1);
    EXPECT_NE(picture(), first_noise);
    EXPECT_NE(picture(), tiles_of_frame(2));
}

TEST_F(Webcam, MissingDeviceAndSmallFramesAreReported)
{
    std::string dir = tu_temp_dir("webcam_small");
    EXPECT_EQ(start(dir + "/none%02d.png"), 1);
    EXPECT_EQ(console_last_error(), "OpenCV ERROR: capture is NULL\nNo camera detected?");
    tu_unload();

    for (int k = 0; k < 2; k++)
        write_frame(dir + "/small0" + std::to_string(k) + ".png", k, 200, 100);
    EXPECT_EQ(start(dir + "/small%02d.png"), 1);
    EXPECT_EQ(console_last_error(), "Camera resolution too small..");
    GB_CameraTakePicture(gbm, 0x8000);  // noise: the device was closed
    EXPECT_EQ(console_last_error(), "Camera resolution too small..");
}
