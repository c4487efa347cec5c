// Power cycle of the machine.
#pragma once

#include "internal.h"

#include "gameboy.h"

void GB_PowerOn(gb_machine* m);
void GB_PowerOff(gb_machine* m);
void GB_HardReset(gb_machine* m);
