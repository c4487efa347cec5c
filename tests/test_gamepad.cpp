// Gamepads: joystick events (as SDL delivers them, made up here: no pad is needed)
// become joypad keys under the default and under changed assignments; the
// assignments survive the settings file, which keeps its other lines as they are.
#include <unistd.h>

#include <cstring>

#include "common/config.h"
#include "common/gamepad.h"
#include "testutil.h"

namespace {

// The kind decides how value is read: 1 or 0 for a button pressed or released, a mask of
// directions for a hat (0 is centred), a signed position for an axis.
struct Event {
    int kind, index, value;
};

// The events are applied in order to one pad; keys is the whole mask expected after the last of
// them, so an extra key fails the case too.
struct Case {
    const char* what;
    std::vector<Event> events;
    int keys;
};

// The cases pin down how sources combine. The same direction from hat and stick gives one bit;
// opposite directions cancel, so hat left with stick right gives 0. An axis at 20000 counts as
// pushed, one at 16383 does not.
const Case kDefaultCases[] = {
    {"nothing", {}, 0},
    {"button 0 is A", {{PAD_BUTTON, 0, 1}}, KEY_BIT_A},
    {"button 1 is B", {{PAD_BUTTON, 1, 1}}, KEY_BIT_B},
    {"button 6 is Select", {{PAD_BUTTON, 6, 1}}, KEY_BIT_SELECT},
    {"button 7 is Start", {{PAD_BUTTON, 7, 1}}, KEY_BIT_START},
    {"released", {{PAD_BUTTON, 0, 1}, {PAD_BUTTON, 0, 0}}, 0},
    {"two buttons", {{PAD_BUTTON, 0, 1}, {PAD_BUTTON, 7, 1}}, KEY_BIT_A | KEY_BIT_START},
    {"an unassigned button", {{PAD_BUTTON, 3, 1}}, 0},
    {"a button past the table", {{PAD_BUTTON, 40, 1}}, 0},
    {"hat up", {{PAD_HAT, 0, PAD_HAT_UP}}, KEY_BIT_UP},
    {"hat down-left", {{PAD_HAT, 0, PAD_HAT_DOWN | PAD_HAT_LEFT}}, KEY_BIT_DOWN | KEY_BIT_LEFT},
    {"hat centred again", {{PAD_HAT, 0, PAD_HAT_RIGHT}, {PAD_HAT, 0, 0}}, 0},
    {"a second hat is not assigned", {{PAD_HAT, 1, PAD_HAT_UP}}, 0},
    {"stick right, past half", {{PAD_AXIS, 0, 20000}}, KEY_BIT_RIGHT},
    {"stick right, within the dead zone", {{PAD_AXIS, 0, 16383}}, 0},
    {"stick left at the end", {{PAD_AXIS, 0, -32768}}, KEY_BIT_LEFT},
    {"stick up", {{PAD_AXIS, 1, -30000}}, KEY_BIT_UP},
    {"stick down and back", {{PAD_AXIS, 1, 30000}, {PAD_AXIS, 1, 100}}, 0},
    {"hat and stick the same way", {{PAD_HAT, 0, PAD_HAT_LEFT}, {PAD_AXIS, 0, -30000}}, KEY_BIT_LEFT},
    {"hat left, stick right: neither", {{PAD_HAT, 0, PAD_HAT_LEFT}, {PAD_AXIS, 0, 30000}}, 0},
    {"hat up, stick down, A", {{PAD_HAT, 0, PAD_HAT_UP}, {PAD_AXIS, 1, 30000}, {PAD_BUTTON, 0, 1}}, KEY_BIT_A},
};

class PadDefaults : public ::testing::TestWithParam<Case> {
protected:
    // The assignments are global and other tests change them, so each case starts by restoring the
    // defaults.
    void SetUp() override { GB_PadDefaults(); }
};

TEST_P(PadDefaults, EventsGiveKeys)
{
    gb_pad_state pad;
    memset(&pad, 0, sizeof(pad));
    for (const Event& e : GetParam().events)
        GB_PadEvent(&pad, e.kind, e.index, e.value);
    EXPECT_EQ(GB_PadKeys(&gb_pad_maps[0], &pad), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Gamepad, PadDefaults, ::testing::ValuesIn(kDefaultCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // Test names may hold only letters, digits and underscores, so "hat
                             // down-left" becomes "hat_down_left". Two descriptions that differ
                             // only in punctuation would collide.
                             std::string n;
                             for (const char* p = i.param.what; *p; p++)
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

TEST(Gamepad, BindingsTextRoundTrips)
{
    struct {
        const char* text;
        int count;
        const char* written;
    } cases[] = {
        {"button 0", 1, "button 0"},
        {"hat 0 up, axis 1 -", 2, "hat 0 up, axis 1 -"},
        {"axis 3 +,button 12\r\nJoy1_B=button 1", 2, "axis 3 +, button 12"},
        {"", 0, ""},
        {"button", 0, ""},
        {"button 99", 0, ""},
        {"hat 0 sideways", 0, ""},
        {"axis 2", 0, ""},
        {"button 2, button 3, button 4", 2, "button 2, button 3"},
        {"key x", 0, ""},
    };
    for (const auto& c : cases) {
        gb_pad_binding b[PAD_BINDINGS];
        EXPECT_EQ(GB_PadParseBindings(c.text, b), c.count) << c.text;
        EXPECT_EQ(GB_PadBindingsText(b), c.written) << c.text;
    }
}

TEST(Gamepad, ChangedAssignmentsArePlayedAndKeptInTheSettings)
{
    console_set_quiet(true);
    GB_PadDefaults();
    std::string dir = tu_temp_dir("gamepad");
    std::string path = dir + "/Vantle.ini";

    // The defaults add nothing to the file.
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    std::string plain = tu_read_file(path);
    EXPECT_EQ(plain.find("Joy"), std::string::npos);

    // Player 1: A on button 2 or 3, no Select; player 3: Up on the second hat.
    GB_PadParseBindings("button 2, button 3", gb_pad_maps[0].control[P_KEY_A]);
    GB_PadParseBindings("", gb_pad_maps[0].control[P_KEY_SELECT]);
    GB_PadParseBindings("hat 1 up", gb_pad_maps[2].control[P_KEY_UP]);
    gb_pad_state pad;
    memset(&pad, 0, sizeof(pad));
    GB_PadEvent(&pad, PAD_BUTTON, 3, 1);
    GB_PadEvent(&pad, PAD_BUTTON, 6, 1);
    EXPECT_EQ(GB_PadKeys(&gb_pad_maps[0], &pad), KEY_BIT_A);
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    std::string text = tu_read_file(path);
    // The usual lines first, unchanged; the pads after them.
    ASSERT_EQ(text.compare(0, plain.size(), plain), 0);
    EXPECT_EQ(text.substr(plain.size()),
              "[Gamepad]\r\nJoy1_A=button 2, button 3\r\nJoy1_Select=\r\nJoy3_Up=hat 1 up\r\n\r\n");

    GB_PadDefaults();
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_FALSE(GB_PadIsDefault(0, P_KEY_A));
    EXPECT_EQ(GB_PadBindingsText(gb_pad_maps[0].control[P_KEY_A]), "button 2, button 3");
    EXPECT_EQ(GB_PadBindingsText(gb_pad_maps[0].control[P_KEY_SELECT]), "");
    EXPECT_EQ(GB_PadBindingsText(gb_pad_maps[2].control[P_KEY_UP]), "hat 1 up");
    EXPECT_TRUE(GB_PadIsDefault(1, P_KEY_UP));
    // The keyboard assignments are read as before.
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_A), (int)'x');
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), text);
    GB_PadDefaults();
    unlink(path.c_str());
}

// A settings file with a player 2 that has no keyboard keys: the pad lines after it
// do not lend it any (no key name of the usual lines is part of theirs).
TEST(Gamepad, PadLinesDoNotAnswerForKeyboardKeys)
{
    console_set_quiet(true);
    std::string dir = tu_temp_dir("gamepad_keys");
    std::string path = dir + "/Vantle.ini";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("[Controls]\r\nP1_A=x\r\nSpeedUp=space\r\n\r\n[Gamepad]\r\nJoy2_A=button 4\r\nJoy2_Start=button 9\r\n\r\n",
          f);
    fclose(f);
    for (int c = 0; c < P_NUM_KEYS; c++)
        Config_Controls_Set_Key(1, (_key_control_enum_)c, HOST_KEY_NONE);
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    for (int c = 0; c < P_NUM_KEYS; c++)
        EXPECT_EQ(Config_Controls_Get_Key(1, (_key_control_enum_)c), HOST_KEY_NONE) << c;
    EXPECT_EQ(GB_PadBindingsText(gb_pad_maps[1].control[P_KEY_START]), "button 9");
    GB_PadDefaults();
    unlink(path.c_str());
}

}  // namespace

// The gamepad page: the first new input of the pad is the one assigned, and another control
// of the player that had it loses it.
TEST(Gamepad, PageAssignsTheFirstNewInput)
{
    GB_PadDefaults();
    gb_pad_state before = {}, now = {};
    before.buttons = 1u << 3;  // held since the page asked: not taken
    now.buttons = 1u << 3;
    before.axes[1] = 20000;
    now.axes[1] = 20000;
    gb_pad_binding b;
    EXPECT_FALSE(GB_PadFirstPressed(&before, &now, &b));
    now.axes[2] = -30000;
    now.hats[0] = PAD_HAT_LEFT;
    ASSERT_TRUE(GB_PadFirstPressed(&before, &now, &b));
    EXPECT_EQ(b.kind, PAD_HAT);
    EXPECT_EQ(b.dir, PAD_HAT_LEFT);
    now.buttons |= 1u << 9;
    ASSERT_TRUE(GB_PadFirstPressed(&before, &now, &b));
    EXPECT_EQ(b.kind, PAD_BUTTON);
    EXPECT_EQ(b.index, 9);
    now = before;
    now.axes[2] = -30000;
    ASSERT_TRUE(GB_PadFirstPressed(&before, &now, &b));
    EXPECT_EQ(b.kind, PAD_AXIS);
    EXPECT_EQ(b.index, 2);
    EXPECT_EQ(b.dir, -1);

    // Button 1 (B's) for A: B loses it, and a press of button 1 now gives A alone.
    gb_pad_binding one = {PAD_BUTTON, 1, 0};
    EXPECT_EQ(GB_PadAssign(0, P_KEY_A, one), P_KEY_B);
    EXPECT_EQ(GB_PadBindingsText(gb_pad_maps[0].control[P_KEY_A]), "button 1");
    EXPECT_EQ(GB_PadBindingsText(gb_pad_maps[0].control[P_KEY_B]), "");
    gb_pad_state pad = {};
    GB_PadEvent(&pad, PAD_BUTTON, 1, 1);
    EXPECT_EQ(GB_PadKeys(&gb_pad_maps[0], &pad), KEY_BIT_A);
    // The axis half of Left taken by Right: Left keeps its hat, first.
    gb_pad_binding left_axis = {PAD_AXIS, 0, -1};
    EXPECT_EQ(GB_PadAssign(0, P_KEY_RIGHT, left_axis), P_KEY_LEFT);
    EXPECT_EQ(GB_PadBindingsText(gb_pad_maps[0].control[P_KEY_LEFT]), "hat 0 left");
    EXPECT_FALSE(GB_PadIsDefault(0, P_KEY_LEFT));
    // Another player's map is its own.
    EXPECT_TRUE(GB_PadIsDefault(1, P_KEY_B));
    GB_PadDefaults();
}
