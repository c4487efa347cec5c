// PLACEHOLDER: replaced by the serial port.
#include "serial.h"
serial_send_fn_ptr GB_SerialMonitor;
void GB_SerialClocks(int) {}
void GB_SerialInit(void) {}
void GB_SerialEnd(void) {}
void GB_serialPlug(int) {}
void GB_SendNone(u32) {}
u32 GB_RecvNone(void) { return 0xFF; }
