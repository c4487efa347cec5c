// Cheat codes: GameShark RAM writes at each VBlank, Game Genie ROM patches on the read path.
// The list is the machine's (gb_machine::cheats); the public face is the cheats section of
// include/vantle/machine.h.
#pragma once

#include "internal.h"

#include <string>
#include <vector>

#include "rom.h"
#include "vantle/machine.h"
#include "vantle/types.h"

enum { CHEAT_SHARK = 0, CHEAT_GENIE = 1 };

// One code as decoded.
struct gb_cheat_code {
    int kind;       // CHEAT_SHARK or CHEAT_GENIE
    u32 address;    // GameShark: 0x8000-0xFFFE; Game Genie: 0x0000-0x7FFF
    u32 value;      // the byte written, or the byte the patched address reads
    s32 compare;    // Game Genie: the byte the ROM must hold there (-1: patched whatever it holds)
    u32 type;       // GameShark: the type byte (0x00/0x01 as the game sees it, 0x8n RAM bank n, 0x9n WRAM bank n)
    char text[12];  // the code as written back: upper case, Game Genie with its dashes
};

struct gb_cheat {
    gb_cheat_code code;
    std::string name;
    bool on;
};

// A Game Genie patch in force, as the ROM read path looks it up.
struct gb_genie_patch {
    u16 address;
    u8 value;
    s16 compare;  // -1: none
};

struct gb_cheats {
    // Patches in force (the codes switched on); the bus tests genie_count alone.
    u32 genie_count;
    gb_genie_patch genie[GB_CHEAT_MAX];
    u32 shark_count;  // GameShark codes switched on
    std::vector<gb_cheat> list;
    gb_save_slot file_slot;  // where NAME.cht lives (the battery files' folder logic)
};

// Decodes a code; false with the reason in *error.
bool gb_cheat_decode(const char* text, gb_cheat_code* out, std::string* error);
// The ROM byte at address (0x0000-0x7FFF) after the patches in force; `rom` is what the cartridge reads.
u32 gb_cheat_rom_byte(const gb_machine* m, u32 address, u32 rom);
// The GameShark writes, once a frame at VBlank (after the frame's run stops).
void gb_cheats_vblank(gb_machine* m);
// The tables the bus reads, from the list; and the CPU's direct code pointers.
void gb_cheats_refresh(gb_machine* m);
// The cartridge loaded with its saves: NAME.cht is read when there is one.
void gb_cheats_load_cartridge(gb_machine* m);
// Every code forgotten (the cartridge is unloaded or another is loaded).
void gb_cheats_forget(gb_machine* m);
