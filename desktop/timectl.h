// Time control in the desktop program: rewind (held key), fast-forward (toggle), frame
// advance while paused, look-ahead; their keys in the screen window and the Time menu.
#pragma once

#include <gtk/gtk.h>

#include "vantle/types.h"

// Keys of the screen window.
enum { TIMECTL_KEY_REWIND = 8 /* Backspace */, TIMECTL_KEY_FAST = 9 /* Tab */, TIMECTL_KEY_ADVANCE = 287 /* F6 */ };

// A new game: the rewind ring starts empty, fast-forward is off.
void TimeCtl_GameStarted(void);
// A key pressed in the screen window; true when it was one of time control's.
bool TimeCtl_KeyDown(int key, bool ctrl);
// Frames to run in each frame slot: 1, the fast-forward speed (2, 4, 8), or 0 unlimited.
// `speedup_held`: the held speed-up key, at the same speed as the toggle. Mutes the sound while above 1
// and turns it on again after.
int TimeCtl_Speed(bool speedup_held);
// The rewind key is held (and rewind is on): the driver steps back instead of running.
bool TimeCtl_Rewinding(void);
// One step back through the kept states; false when none is left.
bool TimeCtl_RewindStep(gb_machine* m);
// After each frame run: the rewind ring counts it.
void TimeCtl_FrameRun(gb_machine* m);
// Frame advance asked for while paused (taken: asked once, answered once).
bool TimeCtl_TakeFrameAdvance(void);
// The look-ahead frames to show (0: off).
int TimeCtl_LookAhead(void);
// Appends the Time menu to the main window's menu bar (before Help).
void TimeCtl_AppendMenu(GtkWidget* menubar);
