// PNG pictures through gdk-pixbuf, and picture comparison for the tests.
#include "png.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

#include "vantle/files.h"
#include "vantle/machine.h"

bool png_write_rgb(const char* path, int w, int h, const uint8_t* rgb, std::string* error)
{
    if (w <= 0 || h <= 0 || rgb == nullptr) {
        if (error)
            *error = "empty picture";
        return false;
    }
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    if (pb == nullptr) {
        if (error)
            *error = "cannot create the picture";
        return false;
    }
    guchar* pixels = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < h; y++) {
        guchar* row = pixels + (size_t)y * stride;
        const uint8_t* src = rgb + (size_t)y * w * 3;
        for (int i = 0; i < w * 3; i++)
            row[i] = src[i];
    }
    GError* err = nullptr;
    gboolean ok = gdk_pixbuf_save(pb, path, "png", &err, NULL);
    if (!ok) {
        if (error)
            *error = err ? err->message : "cannot save the picture";
        if (err)
            g_error_free(err);
    }
    g_object_unref(pb);
    return ok != FALSE;
}

// The size a picture announces, before any of its pixels are made: one too large is
// stopped there (a size of 0 tells the loader to give up).
struct PictureSize {
    int w = 0, h = 0;
    bool too_large = false;
};

static void picture_size_prepared(GdkPixbufLoader* loader, int w, int h, gpointer data)
{
    PictureSize* size = (PictureSize*)data;
    size->w = w;
    size->h = h;
    if (w > PNG_MAX_SIDE || h > PNG_MAX_SIDE) {
        size->too_large = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

static bool read_failed(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// The picture of a file's bytes, or null with the reason in *error.
static GdkPixbuf* decode_picture(const guchar* data, size_t length, std::string* error)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    PictureSize size;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(picture_size_prepared), &size);
    GError* err = nullptr;
    bool ok = true;
    // In pieces, so that a picture too large is stopped after the piece that holds its size.
    for (size_t at = 0; ok && at < length && !size.too_large;) {
        size_t n = length - at < 65536 ? length - at : 65536;
        ok = gdk_pixbuf_loader_write(loader, data + at, n, &err);
        at += n;
    }
    if (ok && !size.too_large)
        ok = gdk_pixbuf_loader_close(loader, &err);
    else
        gdk_pixbuf_loader_close(loader, nullptr);  // its own error comes second
    GdkPixbuf* pb = ok && !size.too_large ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb)
        g_object_ref(pb);
    else if (size.too_large) {
        char text[96];
        snprintf(text, sizeof(text), "the picture is %dx%d, larger than %dx%d", size.w, size.h, PNG_MAX_SIDE,
                 PNG_MAX_SIDE);
        read_failed(error, text);
    } else
        read_failed(error, err && err->message ? err->message : "not a picture");
    if (err)
        g_error_free(err);
    g_object_unref(loader);
    return pb;
}

bool png_read_rgb(const char* path, int* w, int* h, std::vector<uint8_t>* rgb, std::string* error)
{
    // Only a regular file of a picture's size: never a pipe or a device.
    void* data = nullptr;
    unsigned int length = 0;
    std::string reason;
    if (!GB_ReadFile(path, PNG_MAX_FILE, &data, &length, &reason))
        return read_failed(error, reason);
    GdkPixbuf* pb = decode_picture((const guchar*)data, length, error);
    free(data);
    if (pb == nullptr)
        return false;
    bool ok = gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pb) == 8 &&
              gdk_pixbuf_get_n_channels(pb) >= 3;
    if (ok) {
        int width = gdk_pixbuf_get_width(pb), height = gdk_pixbuf_get_height(pb);
        int channels = gdk_pixbuf_get_n_channels(pb);
        int stride = gdk_pixbuf_get_rowstride(pb);
        const guchar* pixels = gdk_pixbuf_read_pixels(pb);
        rgb->assign((size_t)width * height * 3, 0);
        for (int y = 0; y < height; y++) {
            const guchar* row = pixels + (size_t)y * stride;
            uint8_t* dst = rgb->data() + (size_t)y * width * 3;
            for (int x = 0; x < width; x++) {
                dst[x * 3 + 0] = row[x * channels + 0];
                dst[x * 3 + 1] = row[x * channels + 1];
                dst[x * 3 + 2] = row[x * channels + 2];
            }
        }
        *w = width;
        *h = height;
    }
    if (!ok && error)
        *error = "not an 8-bit RGB picture";
    g_object_unref(pb);
    return ok;
}

void gb_frame_rgb(gb_machine* m, std::vector<uint8_t>* rgb, int* w, int* h)
{
    GB_MachinePictureSize(m, w, h);
    rgb->resize((size_t)*w * *h * 3);
    GB_MachineFrameRGB(m, rgb->data());
}

int picture_shade(const uint8_t* rgb)
{
    int v = (rgb[0] + rgb[1] + rgb[2]) / 3;
    // Midpoints between the reference levels 255, 170, 85 and 0.
    if (v >= 212)
        return 0;
    if (v >= 127)
        return 1;
    if (v >= 42)
        return 2;
    return 3;
}

static bool pixel_equal(const uint8_t* a, const uint8_t* b, bool shades)
{
    if (shades)
        return picture_shade(a) == picture_shade(b);
    return (a[0] >> 3) == (b[0] >> 3) && (a[1] >> 3) == (b[1] >> 3) && (a[2] >> 3) == (b[2] >> 3);
}

int picture_compare(const uint8_t* produced, const uint8_t* expected, int w, int h, bool shades, const char* diff_out,
                    std::string* report)
{
    int count = 0;
    std::string first;
    int listed = 0;
    std::vector<uint8_t> diff;
    if (diff_out)
        diff.resize((size_t)w * h * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            size_t i = ((size_t)y * w + x) * 3;
            bool same = pixel_equal(produced + i, expected + i, shades);
            if (!same) {
                count++;
                if (listed < 8) {
                    char text[96];
                    if (shades)
                        snprintf(text, sizeof(text), " (%d,%d) shade %d want %d", x, y, picture_shade(produced + i),
                                 picture_shade(expected + i));
                    else
                        snprintf(text, sizeof(text), " (%d,%d) %02X%02X%02X want %02X%02X%02X", x, y, produced[i],
                                 produced[i + 1], produced[i + 2], expected[i], expected[i + 1], expected[i + 2]);
                    first += text;
                    listed++;
                }
            }
            if (diff_out) {
                if (same) {
                    diff[i + 0] = (uint8_t)(produced[i + 0] / 4 + 96);
                    diff[i + 1] = (uint8_t)(produced[i + 1] / 4 + 96);
                    diff[i + 2] = (uint8_t)(produced[i + 2] / 4 + 96);
                } else {
                    diff[i + 0] = 255;
                    diff[i + 1] = 0;
                    diff[i + 2] = 0;
                }
            }
        }
    }
    if (count > 0) {
        if (report) {
            char text[96];
            snprintf(text, sizeof(text), "%d of %d pixels differ; first:", count, w * h);
            *report = text + first;
        }
        if (diff_out) {
            std::string error;
            if (png_write_rgb(diff_out, w, h, diff.data(), &error)) {
                if (report)
                    *report += std::string("; diff picture ") + diff_out;
            } else if (report) {
                *report += "; diff picture not written: " + error;
            }
        }
    } else if (report) {
        report->clear();
    }
    return count;
}

static int compare_files(const char* produced, const char* expected, const char* diff_out, std::string* report,
                         bool shades)
{
    int w1, h1, w2, h2;
    std::vector<uint8_t> a, b;
    if (!png_read_rgb(produced, &w1, &h1, &a)) {
        if (report)
            *report = std::string("cannot read ") + produced;
        return -1;
    }
    if (!png_read_rgb(expected, &w2, &h2, &b)) {
        if (report)
            *report = std::string("cannot read ") + expected;
        return -1;
    }
    if (w1 != w2 || h1 != h2) {
        if (report) {
            char text[96];
            snprintf(text, sizeof(text), "sizes differ: %dx%d against %dx%d", w1, h1, w2, h2);
            *report = text;
        }
        return -1;
    }
    return picture_compare(a.data(), b.data(), w1, h1, shades, diff_out, report);
}

int png_compare(const char* produced, const char* expected, const char* diff_out, std::string* report)
{
    return compare_files(produced, expected, diff_out, report, false);
}

int png_compare_shades(const char* produced, const char* expected, const char* diff_out, std::string* report)
{
    return compare_files(produced, expected, diff_out, report, true);
}
