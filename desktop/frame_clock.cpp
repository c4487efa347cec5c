// The screen window's frame counter and caption, shared between the driver and its timer.
#include "frame_clock.h"

#include <cstdio>
#include <mutex>

#include "vantle/machine.h"

static u32 frame_count;  // whole-word atomic accesses only: the timer thread resets it
static u32 frame_rate;
static std::mutex caption_mutex;  // caption between the timer and the title's thread
static char caption[100];

void FrameClock_Reset(void)
{
    __atomic_store_n(&frame_count, 0u, __ATOMIC_RELAXED);
    std::lock_guard<std::mutex> lock(caption_mutex);
    caption[0] = '\0';
}

void FrameClock_Restart(void) { __atomic_store_n(&frame_count, 0u, __ATOMIC_RELAXED); }

void FrameClock_Count(u32 stop_bits)
{
    if (stop_bits & GB_STOP_FRAME)
        __atomic_fetch_add(&frame_count, 1u, __ATOMIC_RELAXED);
}

u32 FrameClock_Frames(void) { return __atomic_load_n(&frame_count, __ATOMIC_RELAXED); }

u32 FrameClock_Second(void)
{
    u32 frames = __atomic_exchange_n(&frame_count, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&frame_rate, frames, __ATOMIC_RELAXED);
    std::lock_guard<std::mutex> lock(caption_mutex);
    snprintf(caption, sizeof(caption), "Vantle - Screen - %d fps", (int)frames);
    return frames;
}

u32 FrameClock_FPS(void) { return __atomic_load_n(&frame_rate, __ATOMIC_RELAXED); }

void FrameClock_Caption(char* out, u32 size)
{
    if (!out || size == 0)
        return;
    std::lock_guard<std::mutex> lock(caption_mutex);
    snprintf(out, size, "%s", caption);
}
