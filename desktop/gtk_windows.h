// The GTK helpers every window of the desktop shares (desktop/gtk_windows.cpp).
#pragma once

#include <gtk/gtk.h>

// The window auxiliary windows are transient for (the main window, once it exists).
void gui_set_aux_parent(GtkWidget* window);
// A top-level auxiliary window as every window besides the main and screen windows is made:
// transient for the main window (once it exists), size request w x h, moved to (x, y), not
// resizable, dialog type hint, the title, button-press events, on_delete as "delete_event".
GtkWidget* gui_aux_window(const char* title, int w, int h, int x, int y, GCallback on_delete);
// Raises the window when open is nonzero and returns 1; 0 (nothing done) when it is to be made.
int gui_present_if_open(int open, GtkWidget* window);
// Applies an existing tag of the buffer's tag table to the whole buffer.
void BufferSetTag(GtkTextBuffer* buffer, const char* tagname);
// Writes one RGB pixel; the caller keeps x and y inside the picture.
void pixbuf_put_pixel(GdkPixbuf* pixbuf, int x, int y, guchar red, guchar green, guchar blue);
