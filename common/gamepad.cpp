// Gamepad bindings: the default map, joystick events into key bits, and the bindings as text
// in Vantle.ini.
#include "gamepad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

gb_pad_map gb_pad_maps[PAD_PLAYERS];

static const int control_bits[P_NUM_KEYS] = {KEY_BIT_A,     KEY_BIT_B,    KEY_BIT_START, KEY_BIT_SELECT,
                                             KEY_BIT_RIGHT, KEY_BIT_LEFT, KEY_BIT_UP,    KEY_BIT_DOWN};

static gb_pad_binding bind(int kind, int index, int dir)
{
    gb_pad_binding b;
    b.kind = (u8)kind;
    b.index = (u8)index;
    b.dir = (s8)dir;
    return b;
}

static void default_map(gb_pad_map* m)
{
    gb_pad_map& map = *m;
    {
        memset(&map, 0, sizeof(map));
        map.control[P_KEY_A][0] = bind(PAD_BUTTON, 0, 0);
        map.control[P_KEY_B][0] = bind(PAD_BUTTON, 1, 0);
        map.control[P_KEY_SELECT][0] = bind(PAD_BUTTON, 6, 0);
        map.control[P_KEY_START][0] = bind(PAD_BUTTON, 7, 0);
        map.control[P_KEY_RIGHT][0] = bind(PAD_HAT, 0, PAD_HAT_RIGHT);
        map.control[P_KEY_RIGHT][1] = bind(PAD_AXIS, 0, 1);
        map.control[P_KEY_LEFT][0] = bind(PAD_HAT, 0, PAD_HAT_LEFT);
        map.control[P_KEY_LEFT][1] = bind(PAD_AXIS, 0, -1);
        map.control[P_KEY_UP][0] = bind(PAD_HAT, 0, PAD_HAT_UP);
        map.control[P_KEY_UP][1] = bind(PAD_AXIS, 1, -1);
        map.control[P_KEY_DOWN][0] = bind(PAD_HAT, 0, PAD_HAT_DOWN);
        map.control[P_KEY_DOWN][1] = bind(PAD_AXIS, 1, 1);
    }
}

void GB_PadDefaults(void)
{
    for (auto& map : gb_pad_maps)
        default_map(&map);
}

// The pads answer to the defaults until the settings say otherwise.
static const bool defaults_set = (GB_PadDefaults(), true);

bool GB_PadIsDefault(int player, int control)
{
    gb_pad_map defaults;
    default_map(&defaults);
    return memcmp(gb_pad_maps[player].control[control], defaults.control[control], sizeof(defaults.control[0])) == 0;
}

void GB_PadEvent(gb_pad_state* pad, int kind, int index, int value)
{
    if (index < 0)
        return;
    if (kind == PAD_BUTTON && index < PAD_BUTTONS) {
        if (value)
            pad->buttons |= 1u << index;
        else
            pad->buttons &= ~(1u << index);
    } else if (kind == PAD_HAT && index < PAD_HATS) {
        pad->hats[index] = (u8)(value & 0x0F);
    } else if (kind == PAD_AXIS && index < PAD_AXES) {
        pad->axes[index] = (s16)(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    }
}

static bool held(const gb_pad_binding& b, const gb_pad_state* pad)
{
    switch (b.kind) {
    case PAD_BUTTON:
        return b.index < PAD_BUTTONS && (pad->buttons >> b.index) & 1;
    case PAD_HAT:
        return b.index < PAD_HATS && (pad->hats[b.index] & b.dir) != 0;
    case PAD_AXIS:
        if (b.index >= PAD_AXES)
            return false;
        return b.dir > 0 ? pad->axes[b.index] >= PAD_AXIS_THRESHOLD : pad->axes[b.index] <= -PAD_AXIS_THRESHOLD;
    default:
        return false;
    }
}

int GB_PadKeys(const gb_pad_map* map, const gb_pad_state* pad)
{
    int keys = 0;
    for (int c = 0; c < P_NUM_KEYS; c++)
        for (const auto& b : map->control[c])
            if (held(b, pad))
                keys |= control_bits[c];
    // A pad cannot press both ways at once; a worn stick or a diagonal hat must not either.
    if ((keys & (KEY_BIT_LEFT | KEY_BIT_RIGHT)) == (KEY_BIT_LEFT | KEY_BIT_RIGHT))
        keys &= ~(KEY_BIT_LEFT | KEY_BIT_RIGHT);
    if ((keys & (KEY_BIT_UP | KEY_BIT_DOWN)) == (KEY_BIT_UP | KEY_BIT_DOWN))
        keys &= ~(KEY_BIT_UP | KEY_BIT_DOWN);
    return keys;
}

static const struct {
    const char* name;
    int bit;
} hat_names[] = {{"up", PAD_HAT_UP}, {"right", PAD_HAT_RIGHT}, {"down", PAD_HAT_DOWN}, {"left", PAD_HAT_LEFT}};

std::string GB_PadBindingsText(const gb_pad_binding* b)
{
    std::string out;
    for (int i = 0; i < PAD_BINDINGS; i++) {
        char text[32] = "";
        if (b[i].kind == PAD_BUTTON) {
            snprintf(text, sizeof(text), "button %d", b[i].index);
        } else if (b[i].kind == PAD_HAT) {
            for (const auto& h : hat_names)
                if (b[i].dir == h.bit)
                    snprintf(text, sizeof(text), "hat %d %s", b[i].index, h.name);
        } else if (b[i].kind == PAD_AXIS) {
            snprintf(text, sizeof(text), "axis %d %c", b[i].index, b[i].dir > 0 ? '+' : '-');
        }
        if (!text[0])
            continue;
        if (!out.empty())
            out += ", ";
        out += text;
    }
    return out;
}

// Reads a small number at *p; -1 when there is none or it is out of range.
static int read_index(const char** p, int limit)
{
    while (**p == ' ')
        (*p)++;
    if (**p < '0' || **p > '9')
        return -1;
    int v = 0;
    while (**p >= '0' && **p <= '9' && v < 1000)
        v = v * 10 + (*(*p)++ - '0');
    return v < limit ? v : -1;
}

static bool word(const char** p, const char* w)
{
    while (**p == ' ')
        (*p)++;
    size_t n = strlen(w);
    if (strncmp(*p, w, n) != 0)
        return false;
    *p += n;
    return true;
}

int GB_PadParseBindings(const char* text, gb_pad_binding* b)
{
    memset(b, 0, sizeof(*b) * PAD_BINDINGS);
    const char* p = text;
    int n = 0;
    while (n < PAD_BINDINGS) {
        gb_pad_binding one = bind(PAD_NONE, 0, 0);
        int index;
        if (word(&p, "button")) {
            if ((index = read_index(&p, PAD_BUTTONS)) < 0)
                break;
            one = bind(PAD_BUTTON, index, 0);
        } else if (word(&p, "hat")) {
            if ((index = read_index(&p, PAD_HATS)) < 0)
                break;
            for (const auto& h : hat_names)
                if (word(&p, h.name)) {
                    one = bind(PAD_HAT, index, h.bit);
                    break;
                }
            if (one.kind == PAD_NONE)
                break;
        } else if (word(&p, "axis")) {
            if ((index = read_index(&p, PAD_AXES)) < 0)
                break;
            if (word(&p, "+"))
                one = bind(PAD_AXIS, index, 1);
            else if (word(&p, "-"))
                one = bind(PAD_AXIS, index, -1);
            else
                break;
        } else {
            break;
        }
        b[n++] = one;
        while (*p == ' ')
            p++;
        if (*p != ',')
            break;
        p++;
    }
    return n;
}

// ---- assigning -------------------------------------------------------------------

bool GB_PadFirstPressed(const gb_pad_state* before, const gb_pad_state* now, gb_pad_binding* out)
{
    for (int i = 0; i < PAD_BUTTONS; i++)
        if ((now->buttons >> i & 1u) && !(before->buttons >> i & 1u)) {
            *out = bind(PAD_BUTTON, i, 0);
            return true;
        }
    static const int hat_bits[4] = {PAD_HAT_UP, PAD_HAT_RIGHT, PAD_HAT_DOWN, PAD_HAT_LEFT};
    for (int i = 0; i < PAD_HATS; i++)
        for (int bit : hat_bits)
            if ((now->hats[i] & bit) && !(before->hats[i] & bit)) {
                *out = bind(PAD_HAT, i, bit);
                return true;
            }
    for (int i = 0; i < PAD_AXES; i++) {
        for (int dir : {1, -1}) {
            bool pushed = dir > 0 ? now->axes[i] >= PAD_AXIS_THRESHOLD : now->axes[i] <= -PAD_AXIS_THRESHOLD;
            bool was = dir > 0 ? before->axes[i] >= PAD_AXIS_THRESHOLD : before->axes[i] <= -PAD_AXIS_THRESHOLD;
            if (pushed && !was) {
                *out = bind(PAD_AXIS, i, dir);
                return true;
            }
        }
    }
    return false;
}

static bool same_input(const gb_pad_binding& a, const gb_pad_binding& b)
{
    return a.kind != PAD_NONE && a.kind == b.kind && a.index == b.index && (a.kind == PAD_BUTTON || a.dir == b.dir);
}

int GB_PadAssign(int player, int control, gb_pad_binding b)
{
    if (player < 0 || player >= PAD_PLAYERS || control < 0 || control >= P_NUM_KEYS)
        return -1;
    gb_pad_map& map = gb_pad_maps[player];
    int taken = -1;
    for (int c = 0; c < P_NUM_KEYS; c++) {
        if (c == control)
            continue;
        gb_pad_binding* list = map.control[c];
        for (int i = 0; i < PAD_BINDINGS; i++)
            if (same_input(list[i], b)) {
                // The rest move up: a control's first binding is never empty while it has one.
                for (int j = i; j + 1 < PAD_BINDINGS; j++)
                    list[j] = list[j + 1];
                list[PAD_BINDINGS - 1] = bind(PAD_NONE, 0, 0);
                taken = c;
                i--;
            }
    }
    memset(map.control[control], 0, sizeof(map.control[control]));
    map.control[control][0] = b;
    return taken;
}
