// The debugger's windows (desktop only): the panes of the main window, the
// breakpoint editor, the I/O registers window and the VRAM viewer.
#pragma once

#include <gtk/gtk.h>

struct _gb_debugger_handlers_ {
    // Main window panes.
    GtkWidget* hpaned_general;
    GtkTextBuffer* CPU_Buffer;
    GtkTextBuffer* Stack_Buffer;
    GtkTextBuffer* Diss_Buffer;
    GtkTextBuffer* Mem_Buffer;
    GtkWidget* Mem_Entry;
    unsigned long mem_base_address;

    // I/O registers window.
    int io_window_active;
    GtkWidget* IOWindow;
    GtkTextBuffer* Screen_Buffer;
    GtkTextBuffer* GB_Pal_Buffer;
    GtkTextBuffer* GBC_Pal_Buffer;
    GtkTextBuffer* Other_Buffer;
    GtkTextBuffer* GBC_DMA_Buffer;
    GtkTextBuffer* Sound_Channel_Buffer[4];
    GtkTextBuffer* Sound_Control_Buffer;
    GtkTextBuffer* MBC_Buffer;
    GtkTextBuffer* Clocks_Buffer;
    GtkTextBuffer* IRQs_Buffer;
    GtkTextBuffer* GBC_DMA_Detail_Buffer;
    GtkTextBuffer* Doublespeed_Buffer;

    // VRAM viewer.
    GtkWidget* VRAMWindow;
    GtkWidget* VRAMnotebook;
    int vram_window_active;

    GtkWidget* table_tiles;
    GtkWidget* event_box_tiles_1;
    GtkWidget* event_box_tiles_2;
    GdkPixbuf* pixbuf_tiles_1;
    GdkPixbuf* pixbuf_tiles_2;
    GdkPixbuf* pixbuf_tiles_zoom;
    GtkWidget* image_tiles_1;
    GtkWidget* image_tiles_2;
    GtkWidget* image_tiles_zoom;
    GtkTextBuffer* text_buff_tiles;

    GtkWidget* table_map;
    GtkWidget* event_box_map;
    GdkPixbuf* pixbuf_map;
    GtkWidget* image_map;
    GtkTextBuffer* text_buff_map;

    GtkWidget* table_sprites;
    GtkWidget* event_box_sprites;
    GdkPixbuf* pixbuf_sprites;
    GdkPixbuf* pixbuf_sprites_zoom;
    GtkWidget* image_sprites;
    GtkWidget* image_sprites_zoom;
    GtkTextBuffer* text_buff_sprites;

    GtkWidget* table_palettes;
    GtkWidget* event_box_pal[2];
    GdkPixbuf* pixbuf_pal[2];
    GtkWidget* image_pal[2];
    GtkTextBuffer* text_buff_pal;

    // Breakpoint editor.
    int break_editor_active;
    GtkWidget* BreakEdWindow;
};

extern _gb_debugger_handlers_ Debugger;

// Panes of the main window, built into its vertical box below the menu bar.
void GB_LoadDebugger(GtkWidget* window, GtkWidget* container);
void GB_KillDebugger(void);
// Refreshes the panes (and the I/O window when open); nothing without a running game.
void GB_UpdateDebugger(void);
// F7: one instruction, paused or not, then a refresh.
void GB_DebugStepAndUpdate(void);
// The memory address entry changed.
void GB_DebuggerUpdateBaseMem(GtkEditable* entry, gpointer data);

// Each opens its window, or raises it when it is open.
void GB_LoadBreakpointEditor(GtkWidget* parent);
void GB_LoadDebuggerIOWindow(GtkWidget* parent);
void GB_LoadVRAMViewer(GtkWidget* parent);

// ---- program messages, the LD B,B break and the profiler ----
// The profiler's table (sortable by each column) and its frame budget.
void GB_LoadProfilerWindow(GtkWidget* parent);
// Adds Show program messages, Break on LD B,B and Profiler to the Debug menu.
void GB_DebuggerMenus(GtkUIManager* ui, GtkWidget* window);
