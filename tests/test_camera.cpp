// Game Boy Camera: the sensor registers and the capture trigger through the CPU, brightness,
// the conversion into tiles, noise when no frame comes, frame sampling, and a picture from
// the runner's --camera-image shown on screen.
#include <cstdio>
#include <cstdlib>

#include "common/png.h"
#include "core/camera.h"
#include "core/instance.h"
#include "core/memory.h"
#include "fixture/devices.h"
#include "fixture/fixture.h"
#include "testutil.h"

namespace {

// A source giving every pixel one brightness; with grab_ok false, no frame ever comes.
u8 source_value;
bool grab_ok = true;
int grabs;
int src_open(void) { return 1; }
int src_grab(u8* pixels)
{
    grabs++;
    if (!grab_ok)
        return 0;
    for (int i = 0; i < CAM_W * CAM_H; i++)
        pixels[i] = source_value;
    return 1;
}
void src_close(void) {}
const gb_camera_source flat_source = {src_open, src_grab, src_close};

struct Write {
    uint16_t address;
    uint8_t value;
};

// A camera cartridge that performs the writes, then copies the bytes at `reads` to 0xC000 on.
std::vector<uint8_t> camera_program(const std::vector<Write>& writes, const std::vector<uint16_t>& reads,
                                    uint16_t* done, uint8_t ram_code = 0x03)
{
    fx::Options o;
    o.cart_type = 0xFC;
    o.ram_size_code = ram_code;
    fx::Fixture f(o);
    for (const Write& w : writes)
        f.db({0x3E, w.value, 0xEA, uint8_t(w.address & 0xFF), uint8_t(w.address >> 8)});  // ld a,n; ld (nn),a
    for (size_t i = 0; i < reads.size(); i++) {
        uint16_t to = uint16_t(0xC000 + i);
        f.db({0xFA, uint8_t(reads[i] & 0xFF), uint8_t(reads[i] >> 8)});  // ld a,(nn)
        f.db({0xEA, uint8_t(to & 0xFF), uint8_t(to >> 8)});              // ld (nn),a
    }
    f.label("done").jr("done");
    *done = f.address_of("done");
    return f.build();
}

// The colour number the sensor makes of brightness p, by the rules written out again.
int colour_of(int p, uint32_t brightness)
{
    int v = brightness <= 0x7FFF ? int((p * brightness) >> 15) : 255 - int(((255 - p) * (0xFFFF - brightness)) >> 15);
    return 3 - ((v & 0xFF) >> 6);
}

class Camera : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_value = 0;
        grab_ok = true;
        grabs = 0;
        GB_CameraSetSource(gbm, &flat_source);
    }
    void TearDown() override
    {
        tu_unload();
        GB_CameraSetSource(gbm, nullptr);
    }
    static u8* bank(int n) { return gbm->gb.Memory.ExternRAM[n]; }
};

}  // namespace

TEST_F(Camera, CaptureThroughTheRegistersFillsBankZeroWhateverTheBankAndLock)
{
    struct Case {
        bool ram_on;
        uint8_t bank_before;
        uint16_t brightness;
        uint8_t value;
        uint8_t low, high;  // every byte pair of the picture
    };
    const Case cases[] = {
        {true, 0, 0x8000, 100, 0x00, 0xFF},   // 100 stays in the second-darkest quarter: colour 2
        {false, 2, 0x0000, 255, 0xFF, 0xFF},  // brightness 0: all black
        {true, 3, 0xFFFF, 0, 0x00, 0x00},     // brightness 0xFFFF: all white
        {true, 1, 0x8000, 191, 0x00, 0x00},   // 191 becomes 192: colour 0
        {true, 1, 0x7FFF, 191, 0xFF, 0x00},   // 191 becomes 190: colour 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "brightness 0x" << std::hex << c.brightness << " value " << std::dec
                                        << int(c.value) << " RAM " << (c.ram_on ? "on" : "off"));
        std::vector<Write> w;
        w.push_back({0x0000, uint8_t(c.ram_on ? 0x0A : 0x00)});
        w.push_back({0x4000, c.bank_before});
        w.push_back({0x4000, 0x10});
        w.push_back({0xA001, uint8_t(c.brightness & 0xFF)});
        w.push_back({0xA002, uint8_t(c.brightness >> 8)});
        w.push_back({0xA000, 0x03});
        uint16_t done = 0;
        std::vector<uint8_t> image = camera_program(w, {0xA000, 0xA001, 0xA035, 0xA100}, &done);
        // The second half reads again after mapping RAM bank 0 (0x4000 = 0).
        ASSERT_TRUE(tu_load(image, HW_GB));
        source_value = c.value;
        grabs = 0;
        for (int b = 0; b < 4; b++)
            memset(bank(b), 0x5A, 0x2000);
        ASSERT_TRUE(tu_run_until_pc(done));
        EXPECT_EQ(grabs, 1);
        EXPECT_EQ(GB_MemRead8(gbm, 0xC000), 0x00u);  // a capture is always finished
        EXPECT_EQ(GB_MemRead8(gbm, 0xC001), 0xFFu);
        EXPECT_EQ(GB_MemRead8(gbm, 0xC002), 0xFFu);
        EXPECT_EQ(GB_MemRead8(gbm, 0xC003), 0xFFu);  // registers mapped: not the picture
        EXPECT_EQ(gbm->gb.Emulator.CAM.reg[0], 3);
        EXPECT_EQ(gbm->gb.Emulator.CAM.reg[1], c.brightness & 0xFF);
        EXPECT_EQ(gbm->gb.Emulator.CAM.reg[2], c.brightness >> 8);

        int bad = 0;
        for (u32 i = 0x100; i < 0xF00; i += 2)
            bad += bank(0)[i] != c.low || bank(0)[i + 1] != c.high;
        EXPECT_EQ(bad, 0) << "byte pairs of 0xA100-0xAEFF that differ";
        EXPECT_EQ(bank(0)[0xFF], 0x5A);
        EXPECT_EQ(bank(0)[0xF00], 0x5A);
        // The register writes also reach the last selected bank, while RAM is on.
        u8 reg0 = c.ram_on ? 0x03 : 0x5A;
        EXPECT_EQ(bank(c.bank_before)[0], reg0);
        for (int b = 1; b < 4; b++)
            EXPECT_EQ(bank(b)[0x100], 0x5A) << "bank " << b;

        GB_MemWrite8(gbm, 0x4000, 0x00);
        EXPECT_EQ(GB_MemRead8(gbm, 0xA100), c.low);
        EXPECT_EQ(GB_MemRead8(gbm, 0xA101), c.high);
        tu_unload();
    }
}

TEST_F(Camera, WriteOfTwoStoresTheRegisterAndTakesNoPicture)
{
    uint16_t done = 0;
    ASSERT_TRUE(
        tu_load(camera_program({{0x4000, 0x10}, {0xA000, 0x02}, {0xA035, 0x77}, {0xA036, 0x66}}, {}, &done), HW_GB));
    memset(bank(0), 0x5A, 0x2000);
    ASSERT_TRUE(tu_run_until_pc(done));
    EXPECT_EQ(grabs, 0);
    EXPECT_EQ(gbm->gb.Emulator.CAM.reg[0], 2);
    EXPECT_EQ(gbm->gb.Emulator.CAM.reg[0x35], 0x77);
    EXPECT_EQ(bank(0)[0x100], 0x5A);
    EXPECT_EQ(bank(0)[0], 0x5A);  // RAM stayed locked
}

// The header gives no RAM: a capture has nowhere to go and every read is open bus.
TEST_F(Camera, CartridgeWithoutRamCapturesNothingAndReadsOpenBus)
{
    uint16_t done = 0;
    std::vector<uint8_t> image = camera_program(
        {{0x0000, 0x0A}, {0x4000, 0x10}, {0xA000, 0x03}, {0x4000, 0x00}, {0xA100, 0x12}}, {0xA100, 0xA000}, &done,
        0x00);
    ASSERT_TRUE(tu_load(image, HW_GB));
    ASSERT_EQ(gbm->gb.Emulator.RAM_Banks, 0u);
    ASSERT_TRUE(tu_run_until_pc(done));
    EXPECT_EQ(grabs, 1);
    EXPECT_EQ(GB_MemRead8(gbm, 0xC000), 0xFFu);
    EXPECT_EQ(GB_MemRead8(gbm, 0xC001), 0xFFu);
}

// Without a frame (no device, or a grab that fails) the picture is the noise drawn column
// by column, through the brightness rule.
TEST_F(Camera, NoFrameMeansNoise)
{
    uint16_t done = 0;
    ASSERT_TRUE(tu_load(camera_program({}, {}, &done), HW_GB));
    for (int failing_source = 0; failing_source < 2; failing_source++) {
        SCOPED_TRACE(failing_source ? "grab fails" : "no source");
        grab_ok = false;
        GB_CameraSetSource(gbm, failing_source ? &flat_source : nullptr);
        const uint32_t brightness = 0x5000;
        srand(1234);
        std::vector<int> colours(128 * 112);
        for (int x = 0; x < 128; x++)
            for (int y = 0; y < 112; y++)
                colours[y * 128 + x] = colour_of(rand() & 0xFF, brightness);
        GB_MachineSeed(gbm, 1234);
        GB_CameraTakePicture(gbm, brightness);
        std::vector<uint8_t> expected = fx::camera_tiles(colours);
        EXPECT_EQ(std::vector<uint8_t>(bank(0) + 0x100, bank(0) + 0xF00), expected);
    }
}

TEST_F(Camera, WithoutASourceStartingTheCartridgeSaysSo)
{
    GB_CameraSetSource(gbm, nullptr);
    int errors = console_error_count();
    EXPECT_EQ(GB_CameraInit(gbm, 0), 0);
    EXPECT_EQ(console_error_count(), errors + 1);
    EXPECT_EQ(console_last_error(), "Vantle was compiled without camera features.");
}

TEST(CameraRules, BrightnessOfOnePixel)
{
    struct Case {
        u8 p;
        u32 brightness;
        u8 out;
    };
    const Case cases[] = {
        {200, 0x8000, 201}, {200, 0x0000, 0}, {0, 0xFFFF, 255},   {255, 0x7FFF, 254},
        {128, 0x4000, 64},  {0, 0x8000, 1},   {100, 0xC000, 178},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gb_camera_brightness(c.p, c.brightness), c.out) << int(c.p) << " at 0x" << std::hex << c.brightness;
}

TEST(CameraRules, ScaleAndSamplingOfAFrame)
{
    EXPECT_EQ(gb_camera_scale(640, 480), 4);
    EXPECT_EQ(gb_camera_scale(128, 112), 1);
    EXPECT_EQ(gb_camera_scale(1000, 112), 1);
    EXPECT_EQ(gb_camera_scale(127, 500), 0);
    EXPECT_EQ(gb_camera_scale(500, 111), 0);

    // Four bytes a pixel, scale 2: only even columns and rows are read.
    const int w = 300, h = 230, ch = 4, stride = w * ch + 8;
    std::vector<u8> frame(size_t(stride) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u8* p = &frame[size_t(y) * stride + x * ch];
            bool sampled = x % 2 == 0 && y % 2 == 0;
            p[0] = u8(sampled ? (x * 3 + y) & 0xFF : 0);
            p[1] = u8(sampled ? (x + y * 5) & 0xFF : 0);
            p[2] = u8(sampled ? (x ^ y) & 0xFF : 0);
            p[3] = 0x99;  // not a colour channel
        }
    std::vector<u8> out(128 * 112);
    srand(99);
    ASSERT_EQ(gb_camera_sample(frame.data(), w, h, stride, ch, 2, out.data()), 1);
    srand(99);
    int bad = 0;
    for (int y = 0; y < 112; y++)
        for (int x = 0; x < 128; x++) {
            const u8* p = &frame[size_t(2 * y) * stride + 2 * x * ch];
            int v = (p[0] + p[1] + p[2]) / 3 + (rand() & 7) - 3;
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            bad += out[y * 128 + x] != v;
        }
    EXPECT_EQ(bad, 0);

    // A frame that shrank below scale x sensor is not read.
    std::vector<u8> before = out;
    EXPECT_EQ(gb_camera_sample(frame.data(), 250, h, stride, ch, 2, out.data()), 0);
    EXPECT_EQ(gb_camera_sample(frame.data(), w, h, stride, 2, 2, out.data()), 0);
    EXPECT_EQ(out, before);
}

namespace {

// Colour number of sampled pixel (x, y) of the test picture: varied from tile to tile and inside tiles.
int test_colour(int x, int y) { return ((x / 8) + 3 * (y / 8) + (x % 8) * (y % 4) + (x * y) / 37) % 4; }

}  // namespace

// The runner's --camera-image: the picture, sampled at scale 2, is what the cartridge shows.
TEST(CameraImage, RunnerPictureIsTheConversionOfTheImage)
{
    std::string dir = tu_temp_dir("camera_image");
    // 300 x 240: scale 2. Sampled pixels hold the middle of their colour's quarter as the mean of
    // three different channels; the pixels between them the opposite colour.
    const int w = 300, h = 240;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = test_colour(x / 2, y / 2);
            if (x % 2 || y % 2)
                c = 3 - c;
            int mean = 255 - (32 + 64 * c);  // brightness 224, 160, 96, 32 for colours 0-3
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(mean + 20);
            p[1] = uint8_t(mean - 25);
            p[2] = uint8_t(mean + 5);
        }
    std::string picture = dir + "/picture.png", rom = dir + "/viewer.gb", shot = dir + "/shot.png";
    ASSERT_TRUE(png_write_rgb(picture.c_str(), w, h, rgb.data()));
    std::vector<uint8_t> image = fx::camera_viewer(0x8000, false);
    ASSERT_TRUE(fx::write_image(rom, image));

    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "20", "--camera-image", picture, "--screenshot", shot, rom}, &out,
                              &err),
              0)
        << err;
    std::vector<uint8_t> screen;
    int sw = 0, sh = 0;
    ASSERT_TRUE(png_read_rgb(shot.c_str(), &sw, &sh, &screen));
    ASSERT_EQ(sw, 160);
    // The conversion computed from the picture's bytes: sensor pixel (x, y) samples picture
    // pixel (2x, 2y), the mean of its channels plus a dither of -3 to +4, brightness 0x8000.
    // The picture leaves every mean far enough from a quarter's edge for the dither not to matter.
    std::vector<int> want(128 * 112);
    for (int y = 0; y < 112; y++)
        for (int x = 0; x < 128; x++) {
            const uint8_t* p = &rgb[(size_t(2 * y) * w + 2 * x) * 3];
            int mean = (p[0] + p[1] + p[2]) / 3;
            want[size_t(y) * 128 + x] = colour_of(mean - 3, 0x8000);
            ASSERT_EQ(colour_of(mean + 4, 0x8000), want[size_t(y) * 128 + x]) << x << "," << y;
        }
    int bad_tiles = 0;
    std::string first;
    for (int ty = 0; ty < 14; ty++)
        for (int tx = 0; tx < 16; tx++) {
            bool same = true;
            for (int y = ty * 8; y < ty * 8 + 8; y++)
                for (int x = tx * 8; x < tx * 8 + 8; x++)
                    same = same && picture_shade(&screen[(size_t(y) * sw + x) * 3]) == want[size_t(y) * 128 + x];
            if (!same && bad_tiles++ == 0)
                first = std::to_string(tx) + "," + std::to_string(ty);
        }
    EXPECT_EQ(bad_tiles, 0) << "first differing tile " << first;
}

TEST(CameraImage, RunnerRefusesPicturesItCannotUse)
{
    std::string dir = tu_temp_dir("camera_image_bad");
    std::string small = dir + "/small.png", rom = dir + "/viewer.gb";
    std::vector<uint8_t> rgb(127 * 200 * 3, 0x80);
    ASSERT_TRUE(png_write_rgb(small.c_str(), 127, 200, rgb.data()));
    std::vector<uint8_t> image = fx::camera_viewer(0x8000, false);
    ASSERT_TRUE(fx::write_image(rom, image));
    std::string err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "2", "--camera-image", small, rom}, nullptr, &err), 2);
    EXPECT_NE(err.find("smaller than the camera's 128x112"), std::string::npos) << err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "2", "--camera-image", dir + "/none.png", rom}, nullptr, &err),
              2);
    EXPECT_NE(err.find("none.png"), std::string::npos) << err;
}
