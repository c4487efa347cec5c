// Key assignments, the monochrome palette colour, key words and the MBC7 tilt.
// No window needed: the settings file and the tests use these directly.
#include "input_keys.h"

#include "vantle/machine.h"

// Player 1 on x, z, Return, right Shift and the arrows; the others unassigned.
int player_key[4][P_NUM_KEYS] = {
    {'x', 'z', HOST_KEY_RETURN, HOST_KEY_RSHIFT, HOST_KEY_RIGHT, HOST_KEY_LEFT, HOST_KEY_UP, HOST_KEY_DOWN},
};
int player_key_speedup = HOST_KEY_SPACE;

static u16 palette_red = 0xFFFF, palette_green = 0xFFFF, palette_blue = 0xFFFF;

int Config_Controls_Get_Key(int player, _key_control_enum_ keyindex)
{
    if (keyindex == P_KEY_SPEEDUP)
        return player_key_speedup;
    if (player < 0 || player > 3 || keyindex < 0 || keyindex >= P_NUM_KEYS)
        return HOST_KEY_NONE;
    return player_key[player][keyindex];
}

void Config_Controls_Set_Key(int player, _key_control_enum_ keyindex, int key)
{
    if (keyindex == P_KEY_SPEEDUP) {
        player_key_speedup = key;
        return;
    }
    if (player < 0 || player > 3 || keyindex < 0 || keyindex >= P_NUM_KEYS)
        return;
    player_key[player][keyindex] = key;
}

void menu_get_gb_palette(u16* red, u16* green, u16* blue)
{
    if (red)
        *red = palette_red;
    if (green)
        *green = palette_green;
    if (blue)
        *blue = palette_blue;
}

void menu_set_gb_palette(u16 red, u16 green, u16 blue)
{
    palette_red = red;
    palette_green = green;
    palette_blue = blue;
}

// Controls in the order they are sampled, with the bit each sets.
static const struct {
    _key_control_enum_ control;
    int bit;
} key_order[] = {
    {P_KEY_LEFT, KEY_BIT_LEFT}, {P_KEY_UP, KEY_BIT_UP}, {P_KEY_RIGHT, KEY_BIT_RIGHT}, {P_KEY_DOWN, KEY_BIT_DOWN},
    {P_KEY_A, KEY_BIT_A},       {P_KEY_B, KEY_BIT_B},   {P_KEY_START, KEY_BIT_START}, {P_KEY_SELECT, KEY_BIT_SELECT},
};

static int key_held(const u8* keystate, int numkeys, int key)
{
    // Code 0 is "no key": never pressed, whatever the array says.
    if (key <= HOST_KEY_NONE || key >= numkeys)
        return 0;
    return keystate[key] != 0;
}

void gb_input_read_keys(const u8* keystate, int numkeys, int multiplayer, int keys[4])
{
    for (int p = 0; p < 4; p++)
        keys[p] = 0;
    if (!keystate)
        return;
    int players = multiplayer ? 4 : 1;
    for (int p = 0; p < players; p++) {
        for (const auto& k : key_order)
            if (key_held(keystate, numkeys, Config_Controls_Get_Key(p, k.control)))
                keys[p] |= k.bit;
    }
    if (key_held(keystate, numkeys, Config_Controls_Get_Key(0, P_KEY_SPEEDUP)))
        keys[0] |= KEY_BIT_SPEEDUP;
}

void GB_Input_Update_MBC7(gb_machine* m, int up, int down, int right, int left)
{
    u32 x, y;
    GB_MachineTilt(m, &x, &y);

    if (up) {
        if (y <= 1996)
            y += 100;
        else if (y <= 2146)
            y += 2;
    } else if (down) {
        if (y > 2097)
            y -= 100;
        else if (y > 1947)
            y -= 2;
    } else if (y <= 2047) {
        y += 1;
    } else {
        y -= 1;
    }

    if (left) {
        if (x <= 2146)
            x += 2;
    } else if (right) {
        if (x > 1947)
            x -= 2;
    } else if (x <= 2047) {
        x += 1;
    } else {
        x -= 1;
    }
    GB_MachineSetTilt(m, x, y);
}
