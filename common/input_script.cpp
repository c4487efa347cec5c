#include "input_script.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vantle/files.h"

static const char* const kButtons[8] = {"a", "b", "select", "start", "up", "right", "down", "left"};

static int button_bit(const char* name)
{
    for (int i = 0; i < 8; i++)
        if (strcasecmp(name, kButtons[i]) == 0)
            return 1 << i;
    return 0;
}

// The words of a line: separated by blanks, up to a '#' that starts a comment.
static std::vector<std::string> script_words(const char* p, const char* end)
{
    std::vector<std::string> words;
    const char* hash = (const char*)memchr(p, '#', (size_t)(end - p));
    if (hash)
        end = hash;
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            p++;
        const char* word = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r')
            p++;
        if (p > word)
            words.emplace_back(word, (size_t)(p - word));
    }
    return words;
}

// A word of the script as an error shows it: no control codes reach the terminal.
static std::string shown(std::string word)
{
    GB_MakePrintable(&word[0], word.size());
    return word;
}

bool input_script_read(const char* path, InputScript* script, std::string* error)
{
    void* data = nullptr;
    unsigned int size = 0;
    std::string reason;
    // An empty file is a script without events.
    if (!GB_ReadFile(path, kMaxInputScript, &data, &size, &reason) && reason != "it is empty") {
        *error = "cannot read the input script " + std::string(path) + ": " + reason + ".";
        return false;
    }
    bool ok = input_script_parse(path, (const char*)data, size, script, error);
    free(data);
    return ok;
}

bool input_script_parse(const char* path, const char* text, size_t size, InputScript* script, std::string* error)
{
    script->state.clear();
    script->events.clear();
    const char* p = text;
    const char* end = p + size;
    // A byte-order mark, as some editors write at the start of a UTF-8 file.
    if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    int line_no = 0, last_frame = 0;
    bool ok = true, first = true;
    auto fail = [&](const std::string& what) {
        *error = std::string(path) + ":" + std::to_string(line_no) + ": " + what;
        ok = false;
    };
    while (ok && p < end) {
        line_no++;
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!eol)
            eol = end;
        if (memchr(p, '\0', (size_t)(eol - p))) {
            fail("a NUL byte: a script is text");
            break;
        }
        const char* line = p;
        std::vector<std::string> words = script_words(p, eol);
        p = eol < end ? eol + 1 : end;
        if (words.empty())
            continue;
        if (strcasecmp(words[0].c_str(), "state") == 0) {
            if (!first) {
                fail("the state line must come before the first event");
                break;
            }
            // The path is the rest of the line (it may hold blanks), without a comment.
            const char* s = line;
            const char* e = eol;
            const char* hash = (const char*)memchr(s, '#', (size_t)(e - s));
            if (hash)
                e = hash;
            while (s < e && (*s == ' ' || *s == '\t'))
                s++;
            s += 5;
            while (s < e && (*s == ' ' || *s == '\t'))
                s++;
            while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r'))
                e--;
            if (s == e) {
                fail("state needs the path of a save state");
                break;
            }
            std::string state(s, (size_t)(e - s));
            if (state[0] != '/') {
                std::string folder = path;
                size_t slash = folder.rfind('/');
                state = slash == std::string::npos ? state : folder.substr(0, slash + 1) + state;
            }
            script->state = state;
            first = false;
            continue;
        }
        first = false;
        char* num_end = nullptr;
        errno = 0;
        long frame = strtol(words[0].c_str(), &num_end, 10);
        if (errno || *num_end || words[0][0] == '-' || words[0][0] == '+' || frame > 100000000) {
            fail("'" + shown(words[0]) + "' is not a frame number");
            break;
        }
        if (frame < last_frame) {
            fail("frame " + shown(words[0]) + " comes after frame " + std::to_string(last_frame));
            break;
        }
        last_frame = int(frame);
        if (words.size() < 2) {
            fail("press or release missing after the frame number");
            break;
        }
        bool press = strcasecmp(words[1].c_str(), "press") == 0;
        if (!press && strcasecmp(words[1].c_str(), "release") != 0) {
            fail("'" + shown(words[1]) + "' is neither press nor release");
            break;
        }
        if (words.size() < 3) {
            fail("no button named");
            break;
        }
        int bits = 0;
        for (size_t i = 2; i < words.size() && ok; i++) {
            int bit = button_bit(words[i].c_str());
            if (!bit)
                fail("unknown button '" + shown(words[i]) + "' (a, b, select, start, up, down, left, right)");
            bits |= bit;
        }
        if (ok)
            script->events.push_back({int(frame), press ? bits : 0, press ? 0 : bits});
    }
    return ok;
}

int input_player_keys(InputPlayer* player, int frame)
{
    const std::vector<InputEvent>& events = player->script->events;
    for (; player->next < events.size() && events[player->next].frame <= frame; player->next++)
        player->keys = (player->keys | events[player->next].press) & ~events[player->next].release;
    return player->keys;
}

bool input_player_done(const InputPlayer* player)
{
    return !player->script || player->next >= player->script->events.size();
}

// ---- recorder ----

void input_recorder_begin(InputRecorder* r, const char* state)
{
    *r = InputRecorder();
    r->text = "# recorded by Vantle: FRAME press|release BUTTON...\n";
    if (state && *state)
        r->text += "state " + std::string(state) + "\n";
}

static void add_event(std::string* text, int frame, const char* what, int bits)
{
    *text += std::to_string(frame);
    *text += ' ';
    *text += what;
    for (int i = 0; i < 8; i++)
        if (bits & (1 << i)) {
            *text += ' ';
            *text += kButtons[i];
        }
    *text += '\n';
}

void input_recorder_frame(InputRecorder* r, int keys)
{
    keys &= 0xFF;
    if (keys != r->keys && !r->full) {
        std::string line;
        if (r->keys & ~keys)
            add_event(&line, r->frame, "release", r->keys & ~keys);
        if (keys & ~r->keys)
            add_event(&line, r->frame, "press", keys & ~r->keys);
        // Room is left for the line a host ends the script with.
        if (r->text.size() + line.size() > kMaxInputScript - 256)
            r->full = true;
        else {
            r->text += line;
            r->keys = keys;
        }
    }
    r->frame++;
}

bool input_recorder_write(const InputRecorder* r, const char* path, std::string* error)
{
    const void* parts[1] = {r->text.data()};
    size_t sizes[1] = {r->text.size()};
    return GB_SaveFile(path, parts, sizes, 1, error);
}
