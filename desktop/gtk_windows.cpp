// The GTK helpers every window of the desktop shares: auxiliary windows made one way,
// raised when they are open, text tags and pixels. They call nothing else of the desktop.
#include "gtk_windows.h"

static GtkWidget* aux_parent;

void gui_set_aux_parent(GtkWidget* window) { aux_parent = window; }

GtkWidget* gui_aux_window(const char* title, int w, int h, int x, int y, GCallback on_delete)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (aux_parent)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(aux_parent));
    gtk_widget_set_size_request(window, w, h);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "delete_event", on_delete, nullptr);
    return window;
}

int gui_present_if_open(int open, GtkWidget* window)
{
    if (!open)
        return 0;
    gtk_window_present(GTK_WINDOW(window));
    return 1;
}

void BufferSetTag(GtkTextBuffer* buffer, const char* tagname)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_apply_tag_by_name(buffer, tagname, &start, &end);
}

void pixbuf_put_pixel(GdkPixbuf* pixbuf, int x, int y, guchar red, guchar green, guchar blue)
{
    guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                x * gdk_pixbuf_get_n_channels(pixbuf);
    p[0] = red;
    p[1] = green;
    p[2] = blue;
}
