// The screen window's message line: a short text drawn over the bottom of the picture
// for about three seconds, fading out, in a small built-in font. Messages that need no
// answer go here (and to the console) instead of a message box.
#pragma once

// Shows the text on the screen line (replacing the one on show) and prints it to the console.
void OSD_Show(const char* text);
// A notice that needs no answer: detail to standard error and the console, text on the screen line.
void OSD_Notice(const char* detail, const char* text);
// A line is on show (or has just ended and the picture must be drawn once without it).
bool OSD_Pending(void);
// Draws the line over a picture of pw x ph pixels, the GL units being picture pixels
// (x right, y down); blending and texturing are left as they were found.
void OSD_Draw(int pw, int ph);
// How long a line stays, and how long of that it takes to fade.
enum { OSD_SHOW_MS = 3000, OSD_FADE_MS = 800 };
