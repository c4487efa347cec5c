// Gamepads: joystick buttons, hats and axes mapped to the joypad keys of players 1-4.
// No SDL here: the host feeds joystick events (SDL's numbering: button and axis
// indices, hat bits 1 up, 2 right, 4 down, 8 left, axes -32768..32767) and reads
// the key bits, which it ORs with the keyboard's.
#pragma once

#include <string>

#include "input_keys.h"
#include "vantle/types.h"

enum { PAD_NONE = 0, PAD_BUTTON = 1, PAD_HAT = 2, PAD_AXIS = 3 };
enum { PAD_HAT_UP = 1, PAD_HAT_RIGHT = 2, PAD_HAT_DOWN = 4, PAD_HAT_LEFT = 8 };
enum { PAD_PLAYERS = 4, PAD_BINDINGS = 2, PAD_BUTTONS = 32, PAD_HATS = 4, PAD_AXES = 8 };
// An axis counts as pushed past half its travel.
enum { PAD_AXIS_THRESHOLD = 16384 };

struct gb_pad_binding {
    u8 kind;   // PAD_NONE, PAD_BUTTON, PAD_HAT, PAD_AXIS
    u8 index;  // button, hat or axis number
    s8 dir;    // hat: one PAD_HAT_ bit; axis: +1 or -1
};

// What a control of a player answers to: up to PAD_BINDINGS inputs of the player's pad.
struct gb_pad_map {
    gb_pad_binding control[P_NUM_KEYS][PAD_BINDINGS];
};

// One pad as its events left it.
struct gb_pad_state {
    u32 buttons;        // bit n: button n held
    u8 hats[PAD_HATS];  // PAD_HAT_ bits
    s16 axes[PAD_AXES];
};

// Player n is read from the n-th pad found.
extern gb_pad_map gb_pad_maps[PAD_PLAYERS];

// Buttons 0 A, 1 B, 6 Select, 7 Start; the first hat and the first two axes for the directions.
void GB_PadDefaults(void);
// The control of the player has its default bindings (the settings file leaves those out).
bool GB_PadIsDefault(int player, int control);
// An event of a pad: a button (value 0/1), a hat (its bits) or an axis (its position).
// Indices outside the tables are ignored.
void GB_PadEvent(gb_pad_state* pad, int kind, int index, int value);
// The key bits (KEY_BIT_*) the pad's state presses under the map.
int GB_PadKeys(const gb_pad_map* map, const gb_pad_state* pad);

// Settings text of a control's bindings: "button 0", "hat 0 up", "axis 1 -", joined by
// ", "; "" when none. Parsing reads such a list up to the end of the line and returns
// how many bindings it found (unknown words end it).
std::string GB_PadBindingsText(const gb_pad_binding* b);
int GB_PadParseBindings(const char* text, gb_pad_binding* b);

// ---- assigning from the controls editor's gamepad page
// The first input of `now` that `before` did not have: a button pressed, a hat direction, an
// axis pushed past PAD_AXIS_THRESHOLD (a button before a hat before an axis, lower index
// first). False when nothing new is pressed.
bool GB_PadFirstPressed(const gb_pad_state* before, const gb_pad_state* now, gb_pad_binding* out);
// Makes `b` the only input of the player's control. Another control of the player that had
// the same input loses it: its index is returned (-1 when none did).
int GB_PadAssign(int player, int control, gb_pad_binding b);
