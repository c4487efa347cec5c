// The screen window's message line. The text is kept with the time it came; each time the
// picture is drawn while it lasts, it is drawn over the bottom rows in a 3x5 font of our
// own, one GL quad per lit font pixel, white on a dark band, fading at the end.
#include "osd.h"

#include <SDL/SDL_opengl.h>
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vantle/host.h"

// Glyphs of ' ' to '_': five rows, top first, one octal digit each (4 left, 2 middle, 1 right).
static const char* const kGlyphs[64] = {
    "00000", "22202", "55000", "57575", "36236", "51245", "25253", "22000",  //  !"#$%&'
    "12221", "42224", "05250", "02720", "00024", "00700", "00002", "11244",  // ()*+,-./
    "75557", "26227", "71747", "71317", "55711", "74717", "74757", "71111",  // 01234567
    "75757", "75717", "02020", "02024", "12421", "07070", "42124", "71202",  // 89:;<=>?
    "75743", "25755", "65656", "34443", "65556", "74647", "74644", "34553",  // @ABCDEFG
    "55755", "72227", "11152", "55655", "44447", "57755", "65555", "25552",  // HIJKLMNO
    "65644", "25563", "65655", "34216", "72222", "55557", "55552", "55775",  // PQRSTUVW
    "55255", "55222", "71247", "64446", "44211", "31113", "25000", "00007",  // XYZ[\]^_
};

enum { CELL_W = 4, CELL_H = 6, BAND_H = CELL_H + 2 };

static std::string shown;
static gint64 shown_at;   // g_get_monotonic_time() of the text, in microseconds
static bool drawn_since;  // the picture was drawn at least once after the line ended

static const char* glyph(char c)
{
    if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    if (c < ' ' || c > '_')
        c = '?';
    return kGlyphs[c - ' '];
}

static long age_ms(void) { return (long)((g_get_monotonic_time() - shown_at) / 1000); }

void OSD_Show(const char* text)
{
    if (!text)
        return;
    ConsolePrint("%s\n", text);
    shown = text;
    shown_at = g_get_monotonic_time();
    drawn_since = false;
}

void OSD_Notice(const char* detail, const char* text)
{
    if (detail && *detail) {
        fprintf(stderr, "%s\n", detail);
        ConsolePrint("%s\n", detail);
    }
    OSD_Show(text);
}

bool OSD_Pending(void)
{
    if (shown.empty())
        return false;
    return age_ms() < OSD_SHOW_MS || !drawn_since;
}

// The text as it fits in `chars` cells: a path that does not fit is cut to its file name,
// then the end gives way to "...".
static std::string fitted(const std::string& text, size_t chars)
{
    std::string out = text;
    if (out.size() > chars) {
        size_t slash = out.rfind('/');
        size_t word = out.rfind(' ', slash == std::string::npos ? 0 : slash);
        if (slash != std::string::npos && word != std::string::npos && word < slash)
            out = out.substr(0, word + 1) + out.substr(slash + 1);
    }
    if (out.size() > chars)
        out = out.substr(0, chars > 3 ? chars - 3 : 0) + "...";
    return out;
}

void OSD_Draw(int pw, int ph)
{
    if (shown.empty())
        return;
    long age = age_ms();
    if (age >= OSD_SHOW_MS) {
        drawn_since = true;
        shown.clear();
        return;
    }
    float alpha = 1.0f;
    if (age > OSD_SHOW_MS - OSD_FADE_MS)
        alpha = (float)(OSD_SHOW_MS - age) / (float)OSD_FADE_MS;
    size_t chars = pw > 2 * CELL_W ? (size_t)((pw - 2) / CELL_W) : 1;
    std::string text = fitted(shown, chars);

    GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    GLboolean blended = glIsEnabled(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float top = (float)(ph - BAND_H);
    glBegin(GL_QUADS);
    glColor4f(0.0f, 0.0f, 0.0f, 0.65f * alpha);
    glVertex2f(0, top);
    glVertex2f((float)pw, top);
    glVertex2f((float)pw, (float)ph);
    glVertex2f(0, (float)ph);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    for (size_t i = 0; i < text.size(); i++) {
        const char* rows = glyph(text[i]);
        float x0 = 2.0f + (float)(i * CELL_W);
        for (int r = 0; r < 5; r++) {
            int bits = rows[r] - '0';
            for (int c = 0; c < 3; c++) {
                if (!(bits & (4 >> c)))
                    continue;
                float x = x0 + (float)c, y = top + 2.0f + (float)r;
                glVertex2f(x, y);
                glVertex2f(x + 1, y);
                glVertex2f(x + 1, y + 1);
                glVertex2f(x, y + 1);
            }
        }
    }
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (!blended)
        glDisable(GL_BLEND);
    if (textured)
        glEnable(GL_TEXTURE_2D);
}
