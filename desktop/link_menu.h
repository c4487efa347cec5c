// Options > Serial Port > Link Cable: the link cable to another Vantle over TCP.
#pragma once

#include <gtk/gtk.h>

#include "vantle/types.h"

// Adds the menu items (Listen..., Connect..., Unplug) under Options > Serial Port.
void link_menu_add(GtkActionGroup* actions, GtkUIManager* ui);
// Runs one frame: linked while the cable is in, else as GB_MachineRunFrame. The GB_STOP_ bits.
u32 link_menu_run_frame(void);
// Unplugs the cable (the game ends, the program quits).
void link_menu_unplug(void);
// The keys of player 2 (GB_KEY_ bits: joypad 2's keys and pad), for the second player's machine.
void link_menu_player2_keys(int keys);
