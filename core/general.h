// Power cycle of the machine.
#pragma once

void GB_PowerOn(void);
void GB_PowerOff(void);
void GB_HardReset(void);
