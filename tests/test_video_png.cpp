// PNG files, frame conversion and picture comparison.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/png.h"
#include "core/instance.h"
#include "core/video.h"
#include "testutil.h"

namespace {

// Tests share this folder, so each file name is used by one test only; a reused name would let one
// test read or overwrite another's picture.
std::string out_path(const std::string& name) { return tu_temp_dir("video_png") + "/" + name; }

// Rows are packed without padding, three bytes a pixel, and products wrap at 256. Pixel (3,2) is
// 93, 94, 83; at (7,5) blue is 460, stored as 204.
std::vector<uint8_t> gradient(int w, int h)
{
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (uint8_t)(x * 31);
            p[1] = (uint8_t)(y * 47);
            p[2] = (uint8_t)(x * y * 13 + 5);
        }
    return rgb;
}

TEST(VideoPng, WriteThenReadGivesTheSamePixels)
{
    // An odd width: the library pads rows, the files must not show it.
    const int w = 7, h = 5;
    // A row is 7 * 3 = 21 bytes, not a multiple of four, so padding leaking into the file or the
    // result would shift every row after the first.
    std::vector<uint8_t> rgb = gradient(w, h);
    std::string path = out_path("roundtrip.png"), error;
    ASSERT_TRUE(png_write_rgb(path.c_str(), w, h, rgb.data(), &error)) << error;
    int rw = 0, rh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(png_read_rgb(path.c_str(), &rw, &rh, &back));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, rgb);
}

// Builds the four-channel file with gdk-pixbuf directly, because png_write_rgb takes three bytes a
// pixel. Alpha is 255 throughout, so the colours expected back are exactly those stored.
TEST(VideoPng, ReadDropsAlpha)
{
    const int w = 3, h = 2;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    ASSERT_NE(pb, nullptr);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows are found by the library's stride, not by w * 4, since it may pad them.
            guchar* p = px + y * stride + x * 4;
            p[0] = (guchar)(10 + x);
            p[1] = (guchar)(20 + y);
            p[2] = 30;
            p[3] = 255;
        }
    std::string path = out_path("alpha.png");
    // The nullptr is the error slot; the final NULL ends the option list and must stay.
    ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, NULL));
    g_object_unref(pb);
    int rw, rh;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(png_read_rgb(path.c_str(), &rw, &rh, &rgb));
    // 3 * 2 * 3 = 18 bytes; a kept alpha would give 24. Pixel (2,1) then holds 10 + 2, 20 + 1 and
    // 30.
    ASSERT_EQ(rgb.size(), (size_t)w * h * 3);
    EXPECT_EQ(rgb[(1 * w + 2) * 3 + 0], 12);
    EXPECT_EQ(rgb[(1 * w + 2) * 3 + 1], 21);
    EXPECT_EQ(rgb[(1 * w + 2) * 3 + 2], 30);
}

TEST(VideoPng, FailuresAreReported)
{
    std::string error;
    EXPECT_FALSE(png_write_rgb("/nonexistent-folder/x.png", 2, 2, gradient(2, 2).data(), &error));
    EXPECT_FALSE(error.empty());
    int w, h;
    std::vector<uint8_t> rgb;
    EXPECT_FALSE(png_read_rgb("/nonexistent-folder/x.png", &w, &h, &rgb));
    std::string report;
    // -1 means no comparison took place, which keeps it apart from 0, equal pictures.
    EXPECT_EQ(png_compare("/nonexistent-folder/x.png", "/nonexistent-folder/y.png", nullptr, &report), -1);
    EXPECT_NE(report.find("cannot read"), std::string::npos);
}

TEST(VideoPng, CompareCountsPixelsAndDrawsTheDiff)
{
    const int w = 8, h = 6;
    std::vector<uint8_t> a = gradient(w, h), b = a;
    // Flipping a high bit changes the 5-bit value: red 93 becomes 221, so 11 becomes 27. The green
    // flip below turns 94 into 90, and both give 11.
    b[(1 * w + 3) * 3 + 0] ^= 0x80;
    b[(4 * w + 6) * 3 + 2] ^= 0x40;
    b[(2 * w + 2) * 3 + 1] ^= 0x04;  // below 5 bits: the same colour
    std::string diff = out_path("diff.png"), report;
    // A diff left by an earlier run would make the access check below fail.
    unlink(diff.c_str());
    EXPECT_EQ(picture_compare(a.data(), a.data(), w, h, false, diff.c_str(), &report), 0);
    EXPECT_NE(access(diff.c_str(), F_OK), 0) << "no diff picture when nothing differs";
    EXPECT_EQ(picture_compare(a.data(), b.data(), w, h, false, diff.c_str(), &report), 2);
    EXPECT_NE(report.find("2 of 48"), std::string::npos) << report;
    EXPECT_NE(report.find("(3,1)"), std::string::npos) << report;
    EXPECT_NE(report.find("(6,4)"), std::string::npos) << report;
    int dw, dh;
    std::vector<uint8_t> d;
    ASSERT_TRUE(png_read_rgb(diff.c_str(), &dw, &dh, &d));
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    int red = 0;
    // Red in the gradient peaks at 7 * 31 = 217, so a pixel copied from it cannot be mistaken for
    // a mark.
    for (int i = 0; i < w * h; i++)
        red += d[i * 3] == 255 && d[i * 3 + 1] == 0 && d[i * 3 + 2] == 0;
    EXPECT_EQ(red, 2);
    EXPECT_EQ(d[(1 * w + 3) * 3 + 0], 255);
    EXPECT_EQ(d[(1 * w + 3) * 3 + 1], 0);

    // The same through files, and a size mismatch.
    std::string pa = out_path("a.png"), pb = out_path("b.png"), pc = out_path("c.png");
    ASSERT_TRUE(png_write_rgb(pa.c_str(), w, h, a.data()));
    ASSERT_TRUE(png_write_rgb(pb.c_str(), w, h, b.data()));
    // One column narrower, so the sizes alone must stop the comparison.
    ASSERT_TRUE(png_write_rgb(pc.c_str(), w - 1, h, a.data()));
    EXPECT_EQ(png_compare(pa.c_str(), pb.c_str(), nullptr, &report), 2);
    EXPECT_EQ(png_compare(pa.c_str(), pc.c_str(), nullptr, &report), -1);
    EXPECT_NE(report.find("sizes differ"), std::string::npos) << report;
}

TEST(VideoPng, ShadeCompareMatchesReferenceAndOurGreys)
{
    // Reference shades against ours, shade 0 to 3, then everything shifted by one.
    const uint8_t ref[4] = {0xFF, 0xAA, 0x55, 0x00};
    // These are the 5-bit levels 31, 21, 10 and 0 times eight; the reference bytes divided by
    // eight give the same levels.
    const uint8_t ours[4] = {248, 168, 80, 0};
    std::vector<uint8_t> a(4 * 3), b(4 * 3), c(4 * 3);
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) {
            a[i * 3 + k] = ref[i];
            b[i * 3 + k] = ours[i];
            // The last entry wraps to shade 0, so all four pixels differ.
            c[i * 3 + k] = ours[(i + 1) % 4];
        }
        EXPECT_EQ(picture_shade(&a[i * 3]), i);
        EXPECT_EQ(picture_shade(&b[i * 3]), i);
    }
    EXPECT_EQ(picture_compare(b.data(), a.data(), 4, 1, true, nullptr, nullptr), 0);
    EXPECT_EQ(picture_compare(b.data(), a.data(), 4, 1, false, nullptr, nullptr), 0) << "same colours at 5 bits";
    EXPECT_EQ(picture_compare(c.data(), a.data(), 4, 1, true, nullptr, nullptr), 4);
    std::string pa = out_path("ref.png"), pb = out_path("ours.png");
    ASSERT_TRUE(png_write_rgb(pa.c_str(), 4, 1, a.data()));
    ASSERT_TRUE(png_write_rgb(pb.c_str(), 4, 1, b.data()));
    EXPECT_EQ(png_compare_shades(pb.c_str(), pa.c_str(), nullptr, nullptr), 0);
}

TEST(VideoPng, FrameRgbTakesTheCompletedBuffer)
{
    GB_ClearFrameBuffers(gbm);
    gbm->video.cur_fb = 1;
    gbm->video.framebuffer[0][0] = 0x7FFF;
    gbm->video.framebuffer[0][1] = 0x801F;                     // bit 15 carries nothing
    gbm->video.framebuffer[0][143 * FB_WIDTH + 159] = 0x7C00;  // blue, last picture pixel
    gbm->video.framebuffer[1][0] = 0x03E0;                     // the buffer being drawn: not taken
    gbm->video.framebuffer[0][40 * FB_WIDTH + 48] = 0x03E0;
    std::vector<uint8_t> rgb;
    int w, h;
    gbm->gb.Emulator.SGBEnabled = 0;
    gb_frame_rgb(gbm, &rgb, &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 144);
    ASSERT_EQ(rgb.size(), 160u * 144 * 3);
    EXPECT_EQ(rgb[0], 248);
    EXPECT_EQ(rgb[1], 248);
    EXPECT_EQ(rgb[2], 248);
    EXPECT_EQ(rgb[3], 248);
    EXPECT_EQ(rgb[4], 0);
    EXPECT_EQ(rgb[5], 0);
    size_t last = (143 * 160 + 159) * 3;
    EXPECT_EQ(rgb[last + 0], 0);
    EXPECT_EQ(rgb[last + 2], 248);

    gbm->gb.Emulator.SGBEnabled = 1;
    gb_frame_rgb(gbm, &rgb, &w, &h);
    gbm->gb.Emulator.SGBEnabled = 0;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 224);
    size_t corner = (40 * 256 + 48) * 3;
    EXPECT_EQ(rgb[corner + 0], 0);
    EXPECT_EQ(rgb[corner + 1], 248);
    gbm->video.cur_fb = 0;
    GB_ClearFrameBuffers(gbm);
}

// PNG's chunk check (CRC-32 of the chunk type and data).
uint32_t png_crc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

void put_be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

TEST(VideoPng, APictureLargerThanTheLimitIsRefusedBeforeItsPixels)
{
    // A small picture whose header then claims another size: a few bytes that would
    // unpack to gigabytes.
    std::string path = out_path("claims.png");
    ASSERT_TRUE(png_write_rgb(path.c_str(), 2, 2, gradient(2, 2).data()));
    std::vector<uint8_t> file = tu_read_bytes(path);
    ASSERT_GT(file.size(), 33u);
    ASSERT_EQ(memcmp(&file[12], "IHDR", 4), 0);
    struct Case {
        uint32_t w, h;
        const char* says;
    } cases[] = {
        {100000, 100000, "the picture is 100000x100000, larger than 8192x8192"},
        {8193, 2, "the picture is 8193x2, larger than 8192x8192"},
        {2, 65536, "the picture is 2x65536, larger than 8192x8192"},
    };
    for (const Case& c : cases) {
        put_be32(&file[16], c.w);
        put_be32(&file[20], c.h);
        put_be32(&file[29], png_crc(&file[12], 17));
        std::string bad = out_path("claims_big.png");
        FILE* f = fopen(bad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        std::string error;
        EXPECT_FALSE(png_read_rgb(bad.c_str(), &w, &h, &rgb, &error));
        EXPECT_EQ(error, c.says);
        EXPECT_TRUE(rgb.empty());
    }
}

}  // namespace
