// PLACEHOLDER: replaced by interrupts and LCD timing.
#include "interrupts.h"
char window_caption[100];
void GB_SetInterrupt(int) {}
void GB_CheckStatSignal(void) {}
void GB_CheckLYC(void) {}
int GB_CPUHandleInterrupts(void) { return 0; }
void GB_CPUHandleClock(void) {}
void GB_CPUInterruptsInit(void) {}
void GB_CPUInterruptsEnd(void) {}
u32 GB_HandleFPS(u32 interval, void*) { return interval; }
void GB_RTCLock(void) {}
void GB_RTCUnlock(void) {}
void GB_RTCTick(void) {}
