// The debugger's windows: the panes of the main window (registers, stack,
// disassembly, memory), the breakpoint editor, the I/O registers window and
// the VRAM viewer, the profiler. What they show comes from the machine's debugger
// face (vantle/debugger.h: texts, listing, pictures, the registers and the I/O
// view, the profile); these functions only lay it out. Nothing here runs per
// frame: the panes are refreshed on a break, F7, an address edit or a scroll, and
// when a 200 ms timer sees another game loaded; the pictures when a window opens,
// on Update and on a click; the profiler's table every second while it counts.
#include "debugger.h"
#include "gb_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtk_windows.h"
#include "vantle/debugger.h"
#include "vantle/files.h"
#include "vantle/machine.h"
#include "vantle/settings.h"

_gb_debugger_handlers_ Debugger;

// ---- text buffers ----------------------------------------------------------------

// Texts are in the desktop's own font at its size; monospace where columns line up.
enum { TAG_MONOSPACE = 1, TAG_CENTER = 2, TAG_BOLD = 4 };

static void create_tags(GtkTextBuffer* buffer, int tags)
{
    if (tags & TAG_MONOSPACE)
        gtk_text_buffer_create_tag(buffer, "monospace", "family", "monospace", nullptr);
    if (tags & TAG_CENTER)
        gtk_text_buffer_create_tag(buffer, "center", "justification", GTK_JUSTIFY_CENTER, nullptr);
    if (tags & TAG_BOLD)
        gtk_text_buffer_create_tag(buffer, "bold", "weight", 700, nullptr);
}

static void apply_tags(GtkTextBuffer* buffer, int tags)
{
    if (tags & TAG_MONOSPACE)
        BufferSetTag(buffer, "monospace");
    if (tags & TAG_CENTER)
        BufferSetTag(buffer, "center");
    if (tags & TAG_BOLD)
        BufferSetTag(buffer, "bold");
}

static void set_text(GtkTextBuffer* buffer, const char* text, int tags)
{
    gtk_text_buffer_set_text(buffer, text, -1);
    apply_tags(buffer, tags);
}

static void append(GtkTextBuffer* buffer, const char* text, bool bold)
{
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (bold)
        gtk_text_buffer_insert_with_tags_by_name(buffer, &end, text, -1, "bold", nullptr);
    else
        gtk_text_buffer_insert(buffer, &end, text, -1);
}

// A read-only text view without cursor; its buffer through *buffer.
static GtkWidget* text_view(GtkTextBuffer** buffer, int tags)
{
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    create_tags(*buffer, tags);
    return view;
}

static GtkWidget* frame_new(const char* label, GtkShadowType shadow)
{
    GtkWidget* frame = gtk_frame_new(label);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), shadow);
    return frame;
}

// Height in pixels of `lines` lines of the view's font in monospace.
static int lines_height(GtkWidget* view, int lines)
{
    PangoLayout* layout = gtk_widget_create_pango_layout(view, "0");
    PangoFontDescription* font = pango_font_description_copy(
        pango_context_get_font_description(pango_layout_get_context(layout)));
    pango_font_description_set_family(font, "monospace");
    pango_layout_set_font_description(layout, font);
    GString* text = g_string_new("0");
    for (int i = 1; i < lines; i++)
        g_string_append(text, "\n0");
    pango_layout_set_text(layout, text->str, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_string_free(text, TRUE);
    pango_font_description_free(font);
    g_object_unref(layout);
    return h;
}

// ---- main window panes -----------------------------------------------------------

static const int CPU_TAGS = TAG_MONOSPACE | TAG_CENTER;
static const int STACK_TAGS = TAG_MONOSPACE | TAG_CENTER;
static const int DISS_TAGS = TAG_MONOSPACE;
static const int MEM_TAGS = TAG_MONOSPACE;

// A frame (in shadow) holding a title label above a view; `height` high, or
// enough for `lines` lines of the view when that is more.
static GtkWidget* titled_pane(const char* title, GtkWidget* view, int height, int lines)
{
    GtkWidget* frame = frame_new(nullptr, GTK_SHADOW_IN);
    GtkWidget* label = gtk_label_new(title);
    GtkRequisition label_size;
    gtk_widget_size_request(label, &label_size);
    int need = label_size.height + lines_height(view, lines) + 8;
    gtk_widget_set_size_request(frame, -1, need > height ? need : height);
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    return frame;
}

// ---- memory pane: 16 bytes a line and their text, the whole map through its scroll bar;
// a hex digit typed over a byte writes it.

enum { MEM_LINES = 16, MEM_ROWS = 0x10000 / 16 };
static GtkAdjustment* mem_scroll;
static GtkWidget* mem_view;

static u32 mem_first_row(void) { return (u32)gtk_adjustment_get_value(mem_scroll) * 16; }

static void mem_scrolled(GtkAdjustment*, gpointer) { GB_UpdateDebugger(); }

static gboolean mem_wheel(GtkWidget*, GdkEventScroll* event, gpointer)
{
    double v = gtk_adjustment_get_value(mem_scroll);
    if (event->direction == GDK_SCROLL_UP)
        v -= 4;
    else if (event->direction == GDK_SCROLL_DOWN)
        v += 4;
    else
        return FALSE;
    gtk_adjustment_set_value(mem_scroll, v < 0 ? 0 : (v > MEM_ROWS - MEM_LINES ? MEM_ROWS - MEM_LINES : v));
    return TRUE;
}

static void mem_cursor_to(int line, int column)
{
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line_offset(Debugger.Mem_Buffer, &at, line, column);
    gtk_text_buffer_place_cursor(Debugger.Mem_Buffer, &at);
}

static gboolean mem_key(GtkWidget*, GdkEventKey* event, gpointer)
{
    if (!GB_IsRunning())
        return FALSE;
    guint32 c = gdk_keyval_to_unicode(event->keyval);
    int digit = (c >= '0' && c <= '9')   ? (int)(c - '0')
                : (c >= 'a' && c <= 'f') ? (int)(c - 'a' + 10)
                : (c >= 'A' && c <= 'F') ? (int)(c - 'A' + 10)
                                         : -1;
    if (digit < 0 || (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)))
        return FALSE;  // moves, selections and copies as in any view
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(Debugger.Mem_Buffer, &at, gtk_text_buffer_get_insert(Debugger.Mem_Buffer));
    int line = gtk_text_iter_get_line(&at), column = gtk_text_iter_get_line_offset(&at), nibble = 0;
    int k = GB_Debug_MemoryLineByte(column, &nibble);
    if (k < 0)
        return TRUE;
    u32 address = (mem_first_row() + (u32)line * 16 + (u32)k) & 0xFFFF;
    u32 v = GB_Debug_ReadMemory(gbm, address);
    v = nibble ? (v & 0xF0) | (u32)digit : (v & 0x0F) | (u32)digit << 4;
    GB_Debug_WriteMemory(gbm, address, (u8)v);
    GB_UpdateDebugger();
    // On to the next digit (the next byte after a low one).
    mem_cursor_to(line, nibble ? (k < 15 ? column + 2 : column) : column + 1);
    return TRUE;
}

static GtkWidget* memory_pane(void)
{
    GtkWidget* mem_frame = frame_new(nullptr, GTK_SHADOW_IN);
    GtkWidget* mem_box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(mem_frame), mem_box);
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Memory"), TRUE, TRUE, 0);
    Debugger.Mem_Entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(Debugger.Mem_Entry), 4);
    gtk_entry_set_width_chars(GTK_ENTRY(Debugger.Mem_Entry), 4);
    gtk_entry_set_alignment(GTK_ENTRY(Debugger.Mem_Entry), 1.0f);
    gtk_entry_set_text(GTK_ENTRY(Debugger.Mem_Entry), "0000");
    Debugger.mem_base_address = 0;
    g_signal_connect(Debugger.Mem_Entry, "changed", G_CALLBACK(GB_DebuggerUpdateBaseMem), nullptr);
    gtk_box_pack_end(GTK_BOX(row), Debugger.Mem_Entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(mem_box), row, FALSE, FALSE, 0);

    GtkWidget* lines = gtk_hbox_new(FALSE, 0);
    mem_view = text_view(&Debugger.Mem_Buffer, MEM_TAGS | TAG_BOLD);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(mem_view), TRUE);
    g_signal_connect(mem_view, "key-press-event", G_CALLBACK(mem_key), nullptr);
    g_signal_connect(mem_view, "scroll-event", G_CALLBACK(mem_wheel), nullptr);
    mem_scroll = GTK_ADJUSTMENT(gtk_adjustment_new(0, 0, MEM_ROWS, 1, MEM_LINES, MEM_LINES));
    g_signal_connect(mem_scroll, "value-changed", G_CALLBACK(mem_scrolled), nullptr);
    gtk_box_pack_start(GTK_BOX(lines), mem_view, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(lines), gtk_vscrollbar_new(mem_scroll), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(mem_box), lines, TRUE, TRUE, 0);
    GtkRequisition label_size;
    gtk_widget_size_request(row, &label_size);
    gtk_widget_set_size_request(mem_frame, -1, label_size.height + lines_height(mem_view, MEM_LINES) + 8);
    // As wide as a whole line, bytes and text: the window is made as large as the panes ask.
    PangoLayout* layout = gtk_widget_create_pango_layout(mem_view, nullptr);
    PangoFontDescription* font = pango_font_description_copy(
        pango_context_get_font_description(pango_layout_get_context(layout)));
    pango_font_description_set_family(font, "monospace");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "0000: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................", -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    pango_font_description_free(font);
    g_object_unref(layout);
    gtk_widget_set_size_request(mem_view, w + 8, -1);
    return mem_frame;
}

// ---- what the panes show without a game ----

static void show_no_game(void)
{
    set_text(Debugger.CPU_Buffer, "AF:----\nBC:----\nDE:----\nHL:----\nSP:----\nPC:----\n\nC:-  H:-\nN:-  Z:-",
             CPU_TAGS);
    set_text(Debugger.Stack_Buffer, "", STACK_TAGS);
    set_text(Debugger.Diss_Buffer, "No game loaded.", DISS_TAGS);
    set_text(Debugger.Mem_Buffer, "", MEM_TAGS);
}

// A game loaded, or gone, since the panes were filled: they show the machine now. Looked
// at a few times a second; a break or a step refreshes them at once.
static u32 shown_generation;
static int shown_running;
static guint watch_source;

static void refresh_panes(void)
{
    shown_generation = GB_Debug_Generation(gbm);
    shown_running = GB_IsRunning();
    if (shown_running)
        GB_UpdateDebugger();
    else
        show_no_game();
}

static gboolean watch_loads(gpointer)
{
    if (!Debugger.hpaned_general)
        return FALSE;
    if (GB_Debug_Generation(gbm) != shown_generation || GB_IsRunning() != shown_running)
        refresh_panes();
    return TRUE;
}

void GB_LoadDebugger(GtkWidget* window, GtkWidget* container)
{
    Debugger.hpaned_general = gtk_hpaned_new();

    GtkWidget* left = frame_new(nullptr, GTK_SHADOW_NONE);
    gtk_widget_set_size_request(left, 90, -1);
    GtkWidget* right = frame_new(nullptr, GTK_SHADOW_NONE);  // as wide as a memory line needs
    gtk_paned_pack1(GTK_PANED(Debugger.hpaned_general), left, FALSE, FALSE);
    gtk_paned_pack2(GTK_PANED(Debugger.hpaned_general), right, FALSE, FALSE);

    GtkWidget* cpu_stack = gtk_vpaned_new();
    gtk_container_add(GTK_CONTAINER(left), cpu_stack);
    GtkWidget* cpu_view = text_view(&Debugger.CPU_Buffer, CPU_TAGS);
    gtk_paned_pack1(GTK_PANED(cpu_stack), titled_pane("CPU", cpu_view, 155, 9), FALSE, FALSE);
    GtkWidget* stack_view = text_view(&Debugger.Stack_Buffer, STACK_TAGS | TAG_BOLD);
    gtk_paned_pack2(GTK_PANED(cpu_stack), titled_pane("Stack", stack_view, 500, 14), FALSE, FALSE);

    GtkWidget* diss_mem = gtk_vpaned_new();
    gtk_container_add(GTK_CONTAINER(right), diss_mem);
    GtkWidget* diss_view = text_view(&Debugger.Diss_Buffer, DISS_TAGS | TAG_BOLD);
    gtk_paned_pack1(GTK_PANED(diss_mem), titled_pane("Disassembler", diss_view, 220, 15), FALSE, FALSE);
    gtk_paned_pack2(GTK_PANED(diss_mem), memory_pane(), FALSE, FALSE);

    gtk_box_pack_start(GTK_BOX(container), Debugger.hpaned_general, TRUE, TRUE, 0);
    gtk_widget_realize(window);
    gtk_widget_show_all(window);
    // The machine as it is now, not placeholders.
    refresh_panes();
    if (!watch_source)
        watch_source = g_timeout_add(200, watch_loads, nullptr);
}

void GB_KillDebugger(void)
{
    if (watch_source)
        g_source_remove(watch_source);
    watch_source = 0;
    if (Debugger.hpaned_general)
        gtk_widget_destroy(Debugger.hpaned_general);
    Debugger.hpaned_general = nullptr;
    Debugger.CPU_Buffer = Debugger.Stack_Buffer = Debugger.Diss_Buffer = Debugger.Mem_Buffer = nullptr;
    Debugger.Mem_Entry = nullptr;
    mem_view = nullptr;
    mem_scroll = nullptr;
}

static void update_registers(void)
{
    char text[128];
    GB_Debug_RegistersText(gbm, text, sizeof(text));
    set_text(Debugger.CPU_Buffer, text, CPU_TAGS);
}

static void update_stack(void)
{
    char lines[14][16];
    int at_sp = GB_Debug_StackLines(gbm, lines);
    gtk_text_buffer_set_text(Debugger.Stack_Buffer, "", 0);
    for (int i = 0; i < 14; i++) {
        char line[20];
        snprintf(line, sizeof(line), "%s%s", lines[i], i < 13 ? "\n" : "");
        append(Debugger.Stack_Buffer, line, i == at_sp);
    }
    apply_tags(Debugger.Stack_Buffer, STACK_TAGS);
}

static void bold_range(GtkTextBuffer* buffer, int line, int from, int to)
{
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_line_offset(buffer, &a, line, from);
    gtk_text_buffer_get_iter_at_line_offset(buffer, &b, line, to);
    gtk_text_buffer_apply_tag_by_name(buffer, "bold", &a, &b);
}

static void update_memory(void)
{
    // The cursor stays where it was, over the bytes that scroll under it.
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(Debugger.Mem_Buffer, &at, gtk_text_buffer_get_insert(Debugger.Mem_Buffer));
    int cursor_line = gtk_text_iter_get_line(&at), cursor_column = gtk_text_iter_get_line_offset(&at);
    u32 base = (u32)(Debugger.mem_base_address & 0xFFFF);
    u32 first = mem_first_row();
    gtk_text_buffer_set_text(Debugger.Mem_Buffer, "", 0);
    for (int r = 0; r < MEM_LINES && first + (u32)r * 16 <= 0xFFF0; r++) {
        char row[GB_MEMLINE_TEXT + 1];
        GB_Debug_MemoryLine(gbm, first + (u32)r * 16, row);
        if (r < MEM_LINES - 1)
            strcat(row, "\n");
        append(Debugger.Mem_Buffer, row, false);
    }
    if (base >= first && base < first + MEM_LINES * 16) {
        int r = (int)((base - first) / 16), k = (int)(base & 15);
        bold_range(Debugger.Mem_Buffer, r, 0, 4);  // "%04X"
        bold_range(Debugger.Mem_Buffer, r, 6 + 3 * k, 8 + 3 * k);
    }
    apply_tags(Debugger.Mem_Buffer, MEM_TAGS);
    mem_cursor_to(cursor_line, cursor_column);
}

static void update_disassembly(void)
{
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    gb_listing_line lines[GB_LISTING_LINES];
    int n = GB_Debug_Listing(gbm, r.pc, lines);
    gtk_text_buffer_set_text(Debugger.Diss_Buffer, "", 0);
    for (int i = 0; i < n; i++) {
        if (lines[i].label) {
            append(Debugger.Diss_Buffer, lines[i].label, false);
            append(Debugger.Diss_Buffer, ":\n", false);
        }
        append(Debugger.Diss_Buffer, lines[i].text, lines[i].current != 0);
        if (i < n - 1)
            append(Debugger.Diss_Buffer, "\n", false);
    }
    apply_tags(Debugger.Diss_Buffer, DISS_TAGS);
}

static void update_io_window(void);

// A stop of a misuse check or a watchpoint: its sentence above the listing, until the
// machine runs on.
static void update_misuse_note(void)
{
    gb_misuse_event e;
    if (!GB_Misuse_LastStop(gbm, &e))
        return;
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(Debugger.Diss_Buffer, &start);
    char line[sizeof(e.text) + 16];
    snprintf(line, sizeof(line), "Stopped: %s\n", e.text);
    gtk_text_buffer_insert(Debugger.Diss_Buffer, &start, line, -1);
    apply_tags(Debugger.Diss_Buffer, DISS_TAGS);
}

void GB_UpdateDebugger(void)
{
    if (!GB_IsRunning() || !Debugger.hpaned_general)
        return;
    shown_generation = GB_Debug_Generation(gbm);
    shown_running = 1;
    update_registers();
    update_stack();
    update_memory();
    update_disassembly();
    update_misuse_note();
    if (Debugger.io_window_active)
        update_io_window();
}

void GB_DebugStepAndUpdate(void)
{
    if (!GB_IsRunning())
        return;
    // A running game stops where it is first, so the step is seen; then each press is one instruction.
    if (!gb_is_paused(gbm))
        GB_MachineSetPaused(gbm, 1);
    else
        GB_MachineStep(gbm);
    GB_UpdateDebugger();
}

void GB_DebuggerUpdateBaseMem(GtkEditable* entry, gpointer)
{
    Debugger.mem_base_address = (unsigned long)asciihextoint(gtk_entry_get_text(GTK_ENTRY(entry)));
    if (!mem_scroll)
        return;
    u32 row = (u32)(Debugger.mem_base_address & 0xFFFF) / 16;
    if (row > MEM_ROWS - MEM_LINES)
        row = MEM_ROWS - MEM_LINES;
    if ((u32)gtk_adjustment_get_value(mem_scroll) != row)
        gtk_adjustment_set_value(mem_scroll, row);  // refreshes through the scroll bar
    else
        GB_UpdateDebugger();
}

// ---- I/O registers window --------------------------------------------------------

static void fit_window(GtkWidget* window, int w, int h);

static const int IO_TAGS = TAG_MONOSPACE;

static GtkWidget* gb_debugger_io_window_create_box(GtkTextBuffer** buffer, const char* label, const char* text,
                                                   bool centred)
{
    GtkWidget* frame = frame_new(label, GTK_SHADOW_IN);
    int tags = centred ? IO_TAGS | TAG_CENTER : IO_TAGS;
    GtkWidget* view = text_view(buffer, tags);
    gtk_container_add(GTK_CONTAINER(frame), view);
    set_text(*buffer, text, tags);
    return frame;
}

static gboolean gb_kill_debugger_io_window(GtkWidget*, GdkEvent*, gpointer)
{
    Debugger.io_window_active = 0;
    Debugger.IOWindow = nullptr;
    return FALSE;
}

// Register names and addresses of the boxes that show plain register bytes.
struct io_box {
    GtkTextBuffer** buffer;
    const char* label;
    int left, right, top, bottom;
    const char* format;  // one "%02X" per register
    u16 regs[13];
    int count;
};

static const io_box* io_boxes(int* count)
{
    static const io_box boxes[] = {
        // clang-format off
        // buffer, title, left, right, top, bottom (table cells), format, registers, count
        {&Debugger.Screen_Buffer, "Screen", 0, 19, 0, 28,
         "LCDC-FF40:%02X\nSTAT-FF41:%02X\n SCY-FF42:%02X\n SCX-FF43:%02X\n  LY-FF44:%02X\n LYC-FF45:%02X\n"
         " DMA-FF46:%02X\n  WY-FF4A:%02X\n  WX-FF4B:%02X",
         {0xFF40, 0xFF41, 0xFF42, 0xFF43, 0xFF44, 0xFF45, 0xFF46, 0xFF4A, 0xFF4B}, 9},
        {&Debugger.GB_Pal_Buffer, "GB pal", 0, 19, 28, 40,
         " BGP-FF47:%02X\nOBP0-FF48:%02X\nOBP1-FF49:%02X",
         {0xFF47, 0xFF48, 0xFF49}, 3},
        {&Debugger.GBC_Pal_Buffer, "GBC pal", 0, 19, 40, 55,
         "BCPS-FF68:%02X\nBCPD-FF69:%02X\nOCPS-FF6A:%02X\nOCPD-FF6B:%02X",
         {0xFF68, 0xFF69, 0xFF6A, 0xFF6B}, 4},
        {&Debugger.Other_Buffer, "Other", 19, 38, 0, 38,
         "  P1-FF00:%02X\n  SB-FF01:%02X\n  SC-FF02:%02X\n DIV-FF04:%02X\nTIMA-FF05:%02X\n TMA-FF06:%02X\n"
         " TAC-FF07:%02X\n  IF-FF0F:%02X\nKEY1-FF4D:%02X\n VBK-FF4F:%02X\n  RP-FF56:%02X\nSVBK-FF70:%02X\n"
         "  IE-FFFF:%02X",
         {0xFF00, 0xFF01, 0xFF02, 0xFF04, 0xFF05, 0xFF06, 0xFF07, 0xFF0F, 0xFF4D, 0xFF4F, 0xFF56, 0xFF70, 0xFFFF}, 13},
        {&Debugger.GBC_DMA_Buffer, "GBC DMA", 19, 38, 38, 55,
         "SRCH-FF51:%02X\nSRCL-FF52:%02X\nDSTH-FF53:%02X\nDSTL-FF54:%02X\nCTRL-FF55:%02X",
         {0xFF51, 0xFF52, 0xFF53, 0xFF54, 0xFF55}, 5},
        {&Debugger.Sound_Channel_Buffer[0], "Snd chan 1", 38, 57, 0, 17,
         "NR10-FF10:%02X\nNR11-FF11:%02X\nNR12-FF12:%02X\nNR13-FF13:%02X\nNR14-FF14:%02X",
         {0xFF10, 0xFF11, 0xFF12, 0xFF13, 0xFF14}, 5},
        {&Debugger.Sound_Channel_Buffer[1], "Snd chan 2", 57, 76, 0, 17,
         "\nNR21-FF16:%02X\nNR22-FF17:%02X\nNR23-FF18:%02X\nNR24-FF19:%02X",
         {0xFF16, 0xFF17, 0xFF18, 0xFF19}, 4},
        {&Debugger.Sound_Channel_Buffer[2], "Snd chan 3", 38, 57, 17, 34,
         "NR30-FF1A:%02X\nNR31-FF1B:%02X\nNR32-FF1C:%02X\nNR33-FF1D:%02X\nNR34-FF1E:%02X",
         {0xFF1A, 0xFF1B, 0xFF1C, 0xFF1D, 0xFF1E}, 5},
        {&Debugger.Sound_Channel_Buffer[3], "Snd chan 4", 57, 76, 17, 34,
         "\nNR41-FF20:%02X\nNR42-FF21:%02X\nNR43-FF22:%02X\nNR44-FF23:%02X",
         {0xFF20, 0xFF21, 0xFF22, 0xFF23}, 4},
        {&Debugger.Sound_Control_Buffer, "Snd control", 76, 95, 0, 12,
         "NR50-FF24:%02X\nNR51-FF25:%02X\nNR52-FF26:%02X",
         {0xFF24, 0xFF25, 0xFF26}, 3},
        // clang-format on
    };
    *count = (int)(sizeof(boxes) / sizeof(boxes[0]));
    return boxes;
}

// A register box's text: its format with each "%02X" replaced by the value (without a
// view "FF").
static void io_box_text(const io_box& box, const gb_io_view* view, char* out, size_t size)
{
    size_t n = 0;
    int reg = 0;
    for (const char* p = box.format; *p && n + 3 < size; p++) {
        if (strncmp(p, "%02X", 4) == 0) {
            unsigned value = 0xFF;
            if (view && reg < box.count)
                value = box.regs[reg] == 0xFFFF ? view->ie : view->io[box.regs[reg] & 0x7F];
            reg++;
            snprintf(out + n, size - n, "%02X", value);
            n += 2;
            p += 3;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

static void update_io_window(void)
{
    gb_io_view v;
    GB_Debug_GetIOView(gbm, &v);
    int count = 0;
    const io_box* boxes = io_boxes(&count);
    char text[512];
    for (int i = 0; i < count; i++) {
        io_box_text(boxes[i], &v, text, sizeof(text));
        set_text(*boxes[i].buffer, text, IO_TAGS | TAG_CENTER);
    }

    const char* mode = v.dma_mode == GB_DEBUG_DMA_NONE ? "NONE"
                                                       : (v.dma_mode == GB_DEBUG_DMA_GENERAL ? "GDMA" : "HDMA");
    snprintf(text, sizeof(text), "MODE: %s\nSRC:  %04X\nDST:  %04X\nSIZE: %04X", mode, v.dma_source, v.dma_dest,
             0x0010);
    set_text(Debugger.GBC_DMA_Detail_Buffer, text, IO_TAGS);

    snprintf(text, sizeof(text), "MBC:%d\nROM:%d(%x)\nRAM:%d(%x)-%d\nMODE:%d", v.mbc, (int)v.rom_bank, v.rom_bank,
             (int)v.ram_bank, v.ram_bank, v.ram_enabled, v.mbc_mode);
    set_text(Debugger.MBC_Buffer, text, IO_TAGS);

    u32 ie = v.ie, iflags = v.io[0x0F];
    auto bit = [](u32 value, int b) { return (int)((value >> b) & 1); };
    snprintf(
        text, sizeof(text),
        "   IME:%d  \n      IE  IF\nVBL    %d   %d\nSTAT   %d   %d\nTIMER  %d   %d\nSER    %d   %d\nJOY    %d   %d",
        v.ime, bit(ie, 0), bit(iflags, 0), bit(ie, 1), bit(iflags, 1), bit(ie, 2), bit(iflags, 2), bit(ie, 3),
        bit(iflags, 3), bit(ie, 4), bit(iflags, 4));
    set_text(Debugger.IRQs_Buffer, text, IO_TAGS | TAG_CENTER);

    // The timer's clocks are its phase within the TIMA period, the divider's its
    // phase within one DIV step.
    snprintf(text, sizeof(text), "Screen:%d\nTimer:%d-%d\n   total:%d\nDiv:%d\nSerial:%d-%d\n   total:%d",
             (int)v.screen_clocks, (int)v.timer_clocks, v.timer_enabled, (int)v.timer_period, (int)v.div_clocks,
             (int)v.serial_clocks, v.serial_enabled, (int)v.serial_period);
    set_text(Debugger.Clocks_Buffer, text, IO_TAGS);

    set_text(Debugger.Doublespeed_Buffer, v.double_speed ? "Speed: 8Mhz (double)" : "Speed: 4Mhz(normal)", IO_TAGS);
}

void GB_LoadDebuggerIOWindow(GtkWidget* parent)
{
    if (gui_present_if_open(Debugger.io_window_active, Debugger.IOWindow))
        return;
    Debugger.io_window_active = 1;
    GtkWidget* window = gui_aux_window("Vantle - I/O Registers", 475, 280, 450, 50,
                                       G_CALLBACK(gb_kill_debugger_io_window));
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    Debugger.IOWindow = window;

    GtkWidget* table = gtk_table_new(56, 95, TRUE);
    gtk_container_add(GTK_CONTAINER(window), table);

    int count = 0;
    const io_box* boxes = io_boxes(&count);
    char text[512];
    for (int i = 0; i < count; i++) {
        io_box_text(boxes[i], nullptr, text, sizeof(text));
        GtkWidget* frame = gb_debugger_io_window_create_box(boxes[i].buffer, boxes[i].label, text, true);
        gtk_table_attach_defaults(GTK_TABLE(table), frame, boxes[i].left, boxes[i].right, boxes[i].top,
                                  boxes[i].bottom);
    }
    struct {
        GtkTextBuffer** buffer;
        const char* label;
        const char* text;
        bool centred;
        int left, right, top, bottom;
    } others[] = {
        {&Debugger.GBC_DMA_Detail_Buffer, "DMA info", "MODE: NONE\nSRC:  FFFF\nDST:  FFFF\nSIZE: 0000", false, 38, 54,
         34, 49},
        {&Debugger.MBC_Buffer, "MBC", "MBC:0\nROM:0(0)\nRAM:0(0)-0\nMODE:0", false, 54, 73, 34, 49},
        {&Debugger.IRQs_Buffer, "IRQs",
         "   IME:0  \n      IE  IF\nVBL    0   0\nSTAT   0   0\nTIMER  0   0\nSER    0   0\nJOY    0   0", true, 76, 95,
         12, 34},
        {&Debugger.Clocks_Buffer, "Clocks", "Screen:0\nTimer:0-0\n   total:0\nDiv:0\nSerial:0-0\n   total:0", false, 73,
         95, 34, 55},
        {&Debugger.Doublespeed_Buffer, "CPU speed", "Speed: 4Mhz(normal)", false, 38, 73, 49, 55},
    };
    for (const auto& o : others) {
        GtkWidget* frame = gb_debugger_io_window_create_box(o.buffer, o.label, o.text, o.centred);
        gtk_table_attach_defaults(GTK_TABLE(table), frame, o.left, o.right, o.top, o.bottom);
    }
    // Opened with a game loaded (at a breakpoint, say): the values at once, not the placeholders.
    if (GB_IsRunning())
        update_io_window();

    gtk_widget_realize(window);
    gtk_widget_show_all(window);
    fit_window(window, 475, 280);  // as large as the boxes need at the desktop's font size
}

// ---- breakpoint editor -----------------------------------------------------------

static gb_break_edit breakpoint_array;
static GtkListStore* breakpoint_model;

enum { BRK_COL_ACTIVE, BRK_COL_ADDRESS, BRK_COL_DESCRIPTION };

static int row_of_path(const gchar* path)
{
    GtkTreePath* p = gtk_tree_path_new_from_string(path);
    int row = p && gtk_tree_path_get_depth(p) > 0 ? gtk_tree_path_get_indices(p)[0] : -1;
    if (p)
        gtk_tree_path_free(p);
    return row < breakpoint_array.count ? row : -1;
}

static bool iter_of_row(int row, GtkTreeIter* iter)
{
    return gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(breakpoint_model), iter, nullptr, row) != FALSE;
}

static void breakpoint_toggled(GtkCellRendererToggle*, gchar* path, gpointer)
{
    int row = row_of_path(path);
    GtkTreeIter iter;
    if (row < 0 || !iter_of_row(row, &iter))
        return;
    GB_Debug_BreakEdit_Toggle(&breakpoint_array, row);
    gtk_list_store_set(breakpoint_model, &iter, BRK_COL_ACTIVE, breakpoint_array.rows[row].active ? TRUE : FALSE, -1);
}

static void breakpoint_edited(GtkCellRendererText* cell, gchar* path, gchar* text, gpointer)
{
    int row = row_of_path(path);
    GtkTreeIter iter;
    if (row < 0 || !iter_of_row(row, &iter))
        return;
    int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));
    if (column == BRK_COL_ADDRESS) {
        GB_Debug_BreakEdit_SetAddress(gbm, &breakpoint_array, row, text);
        gtk_list_store_set(breakpoint_model, &iter, BRK_COL_ADDRESS, breakpoint_array.rows[row].address, -1);
    } else {
        GB_Debug_BreakEdit_SetDescription(&breakpoint_array, row, text);
        gtk_list_store_set(breakpoint_model, &iter, BRK_COL_DESCRIPTION, breakpoint_array.rows[row].description, -1);
    }
}

static void breakpoint_model_append(int row)
{
    const gb_break_row& r = breakpoint_array.rows[row];
    GtkTreeIter iter;
    gtk_list_store_append(breakpoint_model, &iter);
    gtk_list_store_set(breakpoint_model, &iter, BRK_COL_ACTIVE, r.active ? TRUE : FALSE, BRK_COL_ADDRESS, r.address,
                       BRK_COL_DESCRIPTION, r.description ? r.description : "", -1);
}

static void breakpoint_add(GtkButton*, gpointer) { breakpoint_model_append(GB_Debug_BreakEdit_Add(&breakpoint_array)); }

static void breakpoint_remove(GtkButton*, gpointer view)
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    GtkTreeModel* model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    gtk_list_store_remove(breakpoint_model, &iter);
    GB_Debug_BreakEdit_Remove(&breakpoint_array, row);
}

// Closing the editor is what publishes its rows to the CPU's table.
static gboolean breakpoint_editor_delete(GtkWidget*, GdkEvent*, gpointer)
{
    Debugger.break_editor_active = 0;
    GB_Debug_BreakEdit_Close(gbm, &breakpoint_array);
    if (breakpoint_model)
        g_object_unref(breakpoint_model);
    breakpoint_model = nullptr;
    Debugger.BreakEdWindow = nullptr;
    return FALSE;
}

static GtkCellRenderer* editable_text_cell(int column)
{
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "editable", TRUE, nullptr);
    g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(column));
    g_signal_connect(cell, "edited", G_CALLBACK(breakpoint_edited), nullptr);
    return cell;
}

// ---- watchpoints (below the breakpoints in the editor) ----
// They apply as soon as they are added or removed, the editor open or not.

static GtkListStore* watch_model;
static GtkWidget* watch_status;

static void watch_model_fill(void)
{
    gtk_list_store_clear(watch_model);
    for (int i = 0; i < GB_Watch_Count(gbm); i++) {
        gb_watchpoint w;
        char text[48];
        GB_Watch_Get(gbm, i, &w);
        GB_Watch_Text(&w, text, sizeof(text));
        GtkTreeIter iter;
        gtk_list_store_append(watch_model, &iter);
        gtk_list_store_set(watch_model, &iter, 0, text, -1);
    }
}

static void watch_add(GtkWidget*, gpointer entry)
{
    gb_watchpoint w;
    char error[200];
    if (!GB_Watch_Parse(gbm, gtk_entry_get_text(GTK_ENTRY(entry)), &w, error, sizeof(error))) {
        gtk_label_set_text(GTK_LABEL(watch_status), error);
        return;
    }
    if (GB_Watch_Add(gbm, &w) < 0) {
        gtk_label_set_text(GTK_LABEL(watch_status), "No more watchpoints: remove one first.");
        return;
    }
    gtk_label_set_text(GTK_LABEL(watch_status), "");
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    watch_model_fill();
}

static void watch_remove(GtkButton*, gpointer view)
{
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), &model, &iter))
        return;
    gchar* path = gtk_tree_model_get_string_from_iter(model, &iter);
    const int row = atoi(path);
    g_free(path);
    std::vector<gb_watchpoint> kept;
    for (int i = 0; i < GB_Watch_Count(gbm); i++) {
        gb_watchpoint w;
        if (i != row && GB_Watch_Get(gbm, i, &w))
            kept.push_back(w);
    }
    GB_Watch_Clear(gbm);
    for (const gb_watchpoint& w : kept)
        GB_Watch_Add(gbm, &w);
    watch_model_fill();
}

static void watch_model_release(GtkWidget*, gpointer)
{
    if (watch_model)
        g_object_unref(watch_model);
    watch_model = nullptr;
    watch_status = nullptr;
}

// The list, an entry for a watchpoint as the runner's --watch takes it, Add and Remove.
static GtkWidget* watchpoint_fields(void)
{
    GtkWidget* frame = frame_new("Watchpoints: r:|w:|rw: ADDR, ADDR-ADDR or LABEL, =XX or !=XX, ,stop or ,go",
                                 GTK_SHADOW_ETCHED_IN);
    GtkWidget* box = gtk_vbox_new(FALSE, 3);
    gtk_container_add(GTK_CONTAINER(frame), box);
    watch_model = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(watch_model));
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Watchpoint", gtk_cell_renderer_text_new(),
                                                "text", 0, nullptr);
    gtk_widget_set_size_request(view, -1, 80);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    GtkWidget* row = gtk_hbox_new(FALSE, 4);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), 80);
    g_signal_connect(entry, "activate", G_CALLBACK(watch_add), entry);
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    GtkWidget* add = gtk_button_new_with_label("Add watch");
    g_signal_connect(add, "clicked", G_CALLBACK(watch_add), entry);
    gtk_box_pack_start(GTK_BOX(row), add, FALSE, FALSE, 0);
    GtkWidget* remove = gtk_button_new_with_label("Remove watch");
    g_signal_connect(remove, "clicked", G_CALLBACK(watch_remove), view);
    gtk_box_pack_start(GTK_BOX(row), remove, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    watch_status = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(watch_status), TRUE);
    gtk_box_pack_start(GTK_BOX(box), watch_status, FALSE, FALSE, 0);
    g_signal_connect(frame, "destroy", G_CALLBACK(watch_model_release), nullptr);
    watch_model_fill();
    return frame;
}

void GB_LoadBreakpointEditor(GtkWidget* parent)
{
    if (gui_present_if_open(Debugger.break_editor_active, Debugger.BreakEdWindow))
        return;
    Debugger.break_editor_active = 1;
    GtkWidget* window = gui_aux_window("Vantle - Breakpoint Editor", 400, 300, 300, 200,
                                       G_CALLBACK(breakpoint_editor_delete));
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    Debugger.BreakEdWindow = window;

    GtkWidget* box = gtk_vbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_ETCHED_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
    GtkWidget* buttons = gtk_hbox_new(TRUE, 4);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);

    GB_Debug_BreakEdit_Open(gbm, &breakpoint_array);
    breakpoint_model = gtk_list_store_new(3, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING);
    for (int i = 0; i < breakpoint_array.count; i++)
        breakpoint_model_append(i);

    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(breakpoint_model));
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(view), TRUE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), GTK_SELECTION_SINGLE);

    GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", G_CALLBACK(breakpoint_toggled), nullptr);
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes("Active", toggle, "active", BRK_COL_ACTIVE,
                                                                         nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 50);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Address", editable_text_cell(BRK_COL_ADDRESS),
                                                "text", BRK_COL_ADDRESS, nullptr);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Description (optional)",
                                                editable_text_cell(BRK_COL_DESCRIPTION), "text", BRK_COL_DESCRIPTION,
                                                nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);

    GtkWidget* add = gtk_button_new_with_label("Add");
    g_signal_connect(add, "clicked", G_CALLBACK(breakpoint_add), nullptr);
    gtk_box_pack_start(GTK_BOX(buttons), add, TRUE, TRUE, 0);
    GtkWidget* remove = gtk_button_new_with_label("Remove");
    g_signal_connect(remove, "clicked", G_CALLBACK(breakpoint_remove), view);
    gtk_box_pack_start(GTK_BOX(buttons), remove, TRUE, TRUE, 0);

    gtk_box_pack_start(GTK_BOX(box), watchpoint_fields(), FALSE, FALSE, 0);
    gtk_widget_realize(window);
    gtk_widget_show_all(window);
}

// ---- VRAM viewer -----------------------------------------------------------------

static int selected_tile, selected_tile_bank;
static int gb_map_map_base, gb_map_tile_base;
static int selected_sprite;

// The window's size request becomes at least (w, h) and at least what its
// shown contents need.
static void fit_window(GtkWidget* window, int w, int h)
{
    gtk_widget_set_size_request(window, -1, -1);
    GtkRequisition need;
    gtk_widget_size_request(window, &need);
    gtk_widget_set_size_request(window, need.width > w ? need.width : w, need.height > h ? need.height : h);
}

static GdkPixbuf* picture_new(int w, int h) { return gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h); }

static u8* pixels(GdkPixbuf* p) { return gdk_pixbuf_get_pixels(p); }
static int stride(GdkPixbuf* p) { return gdk_pixbuf_get_rowstride(p); }

// Shows a redrawn picture in its image.
static void image_show(GtkWidget* image, GdkPixbuf* pixbuf)
{
    gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
    gtk_widget_queue_draw(image);
}

// An info text in an in-shadow frame, attached to the page's table.
static GtkTextBuffer* info_text(GtkWidget* table, const char* text, int left, int right, int top, int bottom)
{
    GtkTextBuffer* buffer;
    GtkWidget* view = text_view(&buffer, 0);
    GtkWidget* frame = frame_new(nullptr, GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(frame), view);
    gtk_table_attach_defaults(GTK_TABLE(table), frame, left, right, top, bottom);
    set_text(buffer, text, 0);
    // Tall enough for its lines at the chosen size: the page's rows grow to fit.
    int lines = 1;
    for (const char* p = text; *p; p++)
        lines += *p == '\n';
    gtk_widget_set_size_request(frame, -1, lines_height(view, lines) + 8);
    return buffer;
}

// A picture in the top-left corner of its clickable area, (pad_x, pad_y) inside it: the
// click rules count from the area's corner.
static GtkWidget* clickable(GtkWidget* table, GtkWidget* image, int pad_x, int pad_y, GCallback on_click, gpointer data,
                            int left, int right, int top, int bottom)
{
    gtk_misc_set_alignment(GTK_MISC(image), 0.0f, 0.0f);
    gtk_misc_set_padding(GTK_MISC(image), pad_x, pad_y);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), image);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(box, "button-press-event", on_click, data);
    gtk_table_attach_defaults(GTK_TABLE(table), box, left, right, top, bottom);
    return box;
}

static GtkWidget* page_table(const char* title, GCallback on_update)
{
    GtkWidget* table = gtk_table_new(54, 80, TRUE);
    GtkWidget* update = gtk_button_new_with_label("Update");
    g_signal_connect(update, "clicked", on_update, nullptr);
    gtk_table_attach_defaults(GTK_TABLE(table), update, 58, 78, 1, 9);
    gtk_notebook_append_page(GTK_NOTEBOOK(Debugger.VRAMnotebook), table, gtk_label_new(title));
    return table;
}

// Tiles page.
static void tiles_update(void)
{
    GB_Debug_Print_Tiles(gbm, pixels(Debugger.pixbuf_tiles_1), stride(Debugger.pixbuf_tiles_1), 0);
    GB_Debug_Print_Tiles(gbm, pixels(Debugger.pixbuf_tiles_2), stride(Debugger.pixbuf_tiles_2), 1);
    GB_Debug_Print_Zoomed_Tile(gbm, pixels(Debugger.pixbuf_tiles_zoom), stride(Debugger.pixbuf_tiles_zoom),
                               selected_tile_bank, selected_tile);
    image_show(Debugger.image_tiles_1, Debugger.pixbuf_tiles_1);
    image_show(Debugger.image_tiles_2, Debugger.pixbuf_tiles_2);
    image_show(Debugger.image_tiles_zoom, Debugger.pixbuf_tiles_zoom);
}

static gboolean tiles_click(GtkWidget*, GdkEventButton* event, gpointer bank)
{
    char text[128];
    int tile = 0;
    GB_Debug_TileClickText(GPOINTER_TO_INT(bank), (int)event->x, (int)event->y, text, sizeof(text), &tile);
    set_text(Debugger.text_buff_tiles, text, 0);
    selected_tile = tile;
    selected_tile_bank = GPOINTER_TO_INT(bank);
    tiles_update();
    return TRUE;
}

static void build_tiles_page(void)
{
    selected_tile = selected_tile_bank = 0;
    GtkWidget* t = Debugger.table_tiles = page_table("Tiles",
                                                     G_CALLBACK(+[](GtkButton*, gpointer) { tiles_update(); }));
    gtk_table_attach_defaults(GTK_TABLE(t), gtk_label_new("Bank 0"), 1, 29, 2, 5);
    gtk_table_attach_defaults(GTK_TABLE(t), gtk_label_new("Bank 1"), 29, 57, 2, 5);
    Debugger.pixbuf_tiles_1 = picture_new(128, 192);
    Debugger.pixbuf_tiles_2 = picture_new(128, 192);
    Debugger.pixbuf_tiles_zoom = picture_new(64, 64);
    Debugger.image_tiles_1 = gtk_image_new();
    Debugger.image_tiles_2 = gtk_image_new();
    Debugger.image_tiles_zoom = gtk_image_new();
    Debugger.event_box_tiles_1 = clickable(t, Debugger.image_tiles_1, 4, 4, G_CALLBACK(tiles_click), GINT_TO_POINTER(0),
                                           1, 29, 5, 45);
    Debugger.event_box_tiles_2 = clickable(t, Debugger.image_tiles_2, 4, 4, G_CALLBACK(tiles_click), GINT_TO_POINTER(1),
                                           29, 57, 5, 45);
    Debugger.text_buff_tiles = info_text(t, "Bank:\nTile:\nAddr:", 58, 78, 10, 20);
    gtk_table_attach_defaults(GTK_TABLE(t), Debugger.image_tiles_zoom, 58, 78, 22, 42);
    tiles_update();
}

// Map page.
static void map_update(void)
{
    GB_Debug_Print_Map(gbm, pixels(Debugger.pixbuf_map), stride(Debugger.pixbuf_map), gb_map_map_base,
                       gb_map_tile_base);
    image_show(Debugger.image_map, Debugger.pixbuf_map);
}

static gboolean map_click(GtkWidget*, GdkEventButton* event, gpointer)
{
    char text[160];
    GB_Debug_MapClickText(gbm, gb_map_map_base, (int)event->x, (int)event->y, text, sizeof(text));
    set_text(Debugger.text_buff_map, text, 0);
    return TRUE;
}

static void map_option(GtkToggleButton* button, gpointer which)
{
    if (!gtk_toggle_button_get_active(button))
        return;
    int value = GPOINTER_TO_INT(which);  // bit 1: map base choice, bit 0: the value
    if (value & 2)
        gb_map_map_base = value & 1;
    else
        gb_map_tile_base = value & 1;
    map_update();
}

// A frame of two stacked radio buttons; the first one selected.
static void radio_frame(GtkWidget* table, const char* title, const char* first, const char* second, int choice, int top,
                        int bottom)
{
    GtkWidget* frame = frame_new(title, GTK_SHADOW_ETCHED_IN);
    GtkWidget* box = gtk_vbox_new(TRUE, 2);
    gtk_container_add(GTK_CONTAINER(frame), box);
    GtkWidget* a = gtk_radio_button_new_with_label(nullptr, first);
    GtkWidget* b = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(a), second);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(a), TRUE);
    g_signal_connect(a, "toggled", G_CALLBACK(map_option), GINT_TO_POINTER(choice));
    g_signal_connect(b, "toggled", G_CALLBACK(map_option), GINT_TO_POINTER(choice | 1));
    gtk_box_pack_start(GTK_BOX(box), a, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), b, TRUE, TRUE, 0);
    gtk_table_attach_defaults(GTK_TABLE(table), frame, 58, 78, top, bottom);
}

static void build_map_page(void)
{
    gb_map_map_base = gb_map_tile_base = 0;
    GtkWidget* t = Debugger.table_map = page_table("Maps", G_CALLBACK(+[](GtkButton*, gpointer) { map_update(); }));
    Debugger.pixbuf_map = picture_new(256, 256);
    Debugger.image_map = gtk_image_new();
    Debugger.event_box_map = clickable(t, Debugger.image_map, 0, 1, G_CALLBACK(map_click), nullptr, 2, 54, 1, 53);
    radio_frame(t, "Tile base", "0x8000", "0x8800", 0, 10, 20);
    radio_frame(t, "Map base", "0x9800", "0x9C00", 2, 21, 31);
    Debugger.text_buff_map = info_text(t, "Pos:\nAddr:\nTile:\nFlip:\nPal:\nPrio:", 58, 78, 32, 52);
    map_update();
}

// Sprites page.
static void sprites_update(void)
{
    GB_Debug_Print_Sprites(gbm, pixels(Debugger.pixbuf_sprites), stride(Debugger.pixbuf_sprites));
    GB_Debug_Print_Zoomed_Sprite(gbm, pixels(Debugger.pixbuf_sprites_zoom), stride(Debugger.pixbuf_sprites_zoom),
                                 selected_sprite);
    image_show(Debugger.image_sprites, Debugger.pixbuf_sprites);
    image_show(Debugger.image_sprites_zoom, Debugger.pixbuf_sprites_zoom);
}

static gboolean sprites_click(GtkWidget*, GdkEventButton* event, gpointer)
{
    char text[160];
    int sprite = 0;
    GB_Debug_SpriteClickText(gbm, (int)event->x, (int)event->y, text, sizeof(text), &sprite);
    set_text(Debugger.text_buff_sprites, text, 0);
    selected_sprite = sprite;
    sprites_update();
    return TRUE;
}

static void build_sprites_page(void)
{
    selected_sprite = 0;
    GtkWidget* t = Debugger.table_sprites = page_table("Sprites",
                                                       G_CALLBACK(+[](GtkButton*, gpointer) { sprites_update(); }));
    Debugger.pixbuf_sprites = picture_new(256, 256);
    Debugger.pixbuf_sprites_zoom = picture_new(64, 128);
    Debugger.image_sprites = gtk_image_new();
    Debugger.image_sprites_zoom = gtk_image_new();
    Debugger.event_box_sprites = clickable(t, Debugger.image_sprites, 1, 1, G_CALLBACK(sprites_click), nullptr, 2, 54,
                                           1, 53);
    Debugger.text_buff_sprites = info_text(t, "Number:\nTile:\nPal:\nPos:\nAttr:", 58, 78, 10, 26);
    gtk_table_attach_defaults(GTK_TABLE(t), Debugger.image_sprites_zoom, 58, 78, 27, 53);
    sprites_update();
}

// Palettes page.
static void palettes_update(void)
{
    for (int side = 0; side < 2; side++) {
        GB_Debug_Print_Palettes(gbm, pixels(Debugger.pixbuf_pal[side]), stride(Debugger.pixbuf_pal[side]), side);
        image_show(Debugger.image_pal[side], Debugger.pixbuf_pal[side]);
    }
}

static gboolean palettes_click(GtkWidget*, GdkEventButton* event, gpointer is_sprite)
{
    char text[160];
    GB_Debug_PaletteClickText(gbm, GPOINTER_TO_INT(is_sprite), (int)event->x, (int)event->y, text, sizeof(text));
    set_text(Debugger.text_buff_pal, text, 0);
    return TRUE;
}

static void build_palettes_page(void)
{
    GtkWidget* t = Debugger.table_palettes = page_table("Palettes",
                                                        G_CALLBACK(+[](GtkButton*, gpointer) { palettes_update(); }));
    gtk_table_attach_defaults(GTK_TABLE(t), gtk_label_new("Background"), 3, 26, 2, 5);
    gtk_table_attach_defaults(GTK_TABLE(t), gtk_label_new("Sprite"), 31, 54, 2, 5);
    for (int side = 0; side < 2; side++) {
        Debugger.pixbuf_pal[side] = picture_new(112, 224);
        Debugger.image_pal[side] = gtk_image_new();
        int left = side ? 31 : 3, right = side ? 54 : 26;
        Debugger.event_box_pal[side] = clickable(t, Debugger.image_pal[side], 0, 0, G_CALLBACK(palettes_click),
                                                 GINT_TO_POINTER(side), left, right, 6, 51);
    }
    Debugger.text_buff_pal = info_text(t, "Type:\n\nPalette:\nColor:\n\nRed:\nGreen:\nBlue:", 58, 78, 10, 35);
    palettes_update();
}

static void release_picture(GdkPixbuf** p)
{
    if (*p)
        g_object_unref(*p);
    *p = nullptr;
}

// The window destroys its widgets; the pictures are ours.
static gboolean vram_viewer_delete(GtkWidget*, GdkEvent*, gpointer)
{
    Debugger.vram_window_active = 0;
    release_picture(&Debugger.pixbuf_tiles_1);
    release_picture(&Debugger.pixbuf_tiles_2);
    release_picture(&Debugger.pixbuf_tiles_zoom);
    release_picture(&Debugger.pixbuf_map);
    release_picture(&Debugger.pixbuf_sprites);
    release_picture(&Debugger.pixbuf_sprites_zoom);
    release_picture(&Debugger.pixbuf_pal[0]);
    release_picture(&Debugger.pixbuf_pal[1]);
    Debugger.image_tiles_1 = Debugger.image_tiles_2 = Debugger.image_tiles_zoom = nullptr;
    Debugger.image_map = Debugger.image_sprites = Debugger.image_sprites_zoom = nullptr;
    Debugger.image_pal[0] = Debugger.image_pal[1] = nullptr;
    Debugger.event_box_tiles_1 = Debugger.event_box_tiles_2 = Debugger.event_box_map = nullptr;
    Debugger.event_box_sprites = Debugger.event_box_pal[0] = Debugger.event_box_pal[1] = nullptr;
    Debugger.table_tiles = Debugger.table_map = Debugger.table_sprites = Debugger.table_palettes = nullptr;
    Debugger.text_buff_tiles = Debugger.text_buff_map = Debugger.text_buff_sprites = Debugger.text_buff_pal = nullptr;
    Debugger.VRAMnotebook = nullptr;
    Debugger.VRAMWindow = nullptr;
    return FALSE;
}

void GB_LoadVRAMViewer(GtkWidget* parent)
{
    if (gui_present_if_open(Debugger.vram_window_active, Debugger.VRAMWindow))
        return;
    Debugger.vram_window_active = 1;
    GtkWidget* window = gui_aux_window("Vantle - VRAM Viewer", 400, 300, 450, 150, G_CALLBACK(vram_viewer_delete));
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    Debugger.VRAMWindow = window;
    Debugger.VRAMnotebook = gtk_notebook_new();
    gtk_container_add(GTK_CONTAINER(window), Debugger.VRAMnotebook);
    build_tiles_page();
    build_map_page();
    build_sprites_page();
    build_palettes_page();
    gtk_widget_realize(window);
    gtk_widget_show_all(window);
    fit_window(window, 400, 300);
}

// ---- profiler window -------------------------------------------------------------

enum { PROF_LABEL, PROF_BANK, PROF_ADDRESS, PROF_CYCLES, PROF_PERCENT, PROF_CALLS, PROF_COLUMNS };

static GtkWidget* profiler_window;
static GtkListStore* profiler_model;
static GtkWidget* profiler_budget;
static GtkWidget* profiler_button;
static guint profiler_source;

static void profiler_refresh(void)
{
    if (!profiler_window)
        return;
    const bool counting = GB_Profile_Running(gbm) != 0;
    gtk_button_set_label(GTK_BUTTON(profiler_button), counting ? "Stop" : "Start");
    gtk_window_set_title(GTK_WINDOW(profiler_window), counting ? "Vantle - Profiler (counting)" : "Vantle - Profiler");
    gb_profile_summary s;
    GB_Profile_Summary(gbm, &s);
    int count = GB_Profile_RowCount(gbm);
    gb_profile_row* rows = (gb_profile_row*)g_malloc_n(count > 0 ? (gsize)count : 1, sizeof(gb_profile_row));
    int n = GB_Profile_Rows(gbm, rows, count);
    gtk_list_store_clear(profiler_model);
    for (int i = 0; i < n; i++) {
        char bank[8], address[8];
        if (rows[i].bank >= 0)
            snprintf(bank, sizeof(bank), "%02X", rows[i].bank & 0xFFF);
        else
            snprintf(bank, sizeof(bank), "--");
        snprintf(address, sizeof(address), "%04X", rows[i].address);
        GtkTreeIter iter;
        gtk_list_store_append(profiler_model, &iter);
        gtk_list_store_set(profiler_model, &iter, PROF_LABEL, rows[i].label, PROF_BANK, bank, PROF_ADDRESS, address,
                           PROF_CYCLES, (guint64)rows[i].cycles, PROF_PERCENT,
                           s.total ? 100.0 * (double)rows[i].cycles / (double)s.total : 0.0, PROF_CALLS,
                           (guint64)rows[i].calls, -1);
    }
    g_free(rows);
    auto pct = [&](unsigned long long v) { return s.frame_cycles ? 100.0 * (double)v / (double)s.frame_cycles : 0.0; };
    char text[320];
    snprintf(text, sizeof(text),
             "Total: %llu M-cycles, halted %llu (%.1f%%)\n"
             "Frame budget (M-cycles not halted of %llu) over %llu frames:\n"
             "min %llu (%.1f%%), average %llu (%.1f%%), max %llu (%.1f%%)",
             s.total, s.halted, s.total ? 100.0 * (double)s.halted / (double)s.total : 0.0, s.frame_cycles, s.frames,
             s.frame_min, pct(s.frame_min), s.frame_avg, pct(s.frame_avg), s.frame_max, pct(s.frame_max));
    gtk_label_set_text(GTK_LABEL(profiler_budget), text);
}

static gboolean profiler_tick(gpointer)
{
    if (!profiler_window)
        return FALSE;
    if (GB_Profile_Running(gbm))
        profiler_refresh();
    return TRUE;
}

static void profiler_start_stop(GtkButton*, gpointer)
{
    if (GB_Profile_Running(gbm))
        GB_Profile_Stop(gbm);
    else
        GB_Profile_Start(gbm);
    profiler_refresh();
}

static gboolean profiler_delete(GtkWidget*, GdkEvent*, gpointer)
{
    if (profiler_source)
        g_source_remove(profiler_source);
    profiler_source = 0;
    if (profiler_model)
        g_object_unref(profiler_model);
    profiler_model = nullptr;
    profiler_window = profiler_budget = profiler_button = nullptr;
    return FALSE;
}

static void percent_cell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer)
{
    double v = 0;
    gtk_tree_model_get(model, iter, PROF_PERCENT, &v, -1);
    char text[16];
    snprintf(text, sizeof(text), "%.2f", v);
    g_object_set(cell, "text", text, nullptr);
}

void GB_LoadProfilerWindow(GtkWidget* parent)
{
    if (gui_present_if_open(profiler_window != nullptr, profiler_window))
        return;
    GtkWidget* window = gui_aux_window("Vantle - Profiler", 520, 420, 480, 100, G_CALLBACK(profiler_delete));
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    profiler_window = window;
    GtkWidget* box = gtk_vbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(window), box);

    profiler_model = gtk_list_store_new(PROF_COLUMNS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_UINT64,
                                        G_TYPE_DOUBLE, G_TYPE_UINT64);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(profiler_model), PROF_CYCLES, GTK_SORT_DESCENDING);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(profiler_model));
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(view), TRUE);
    static const char* const titles[PROF_COLUMNS] = {"Label", "Bank", "Address", "M-cycles", "% of total", "Calls"};
    for (int c = 0; c < PROF_COLUMNS; c++) {
        GtkCellRenderer* cell = gtk_cell_renderer_text_new();
        GtkTreeViewColumn* column;
        if (c == PROF_PERCENT) {
            column = gtk_tree_view_column_new();
            gtk_tree_view_column_set_title(column, titles[c]);
            gtk_tree_view_column_pack_start(column, cell, TRUE);
            gtk_tree_view_column_set_cell_data_func(column, cell, percent_cell, nullptr, nullptr);
        } else {
            column = gtk_tree_view_column_new_with_attributes(titles[c], cell, "text", c, nullptr);
        }
        if (c != PROF_LABEL) {
            g_object_set(cell, "xalign", 1.0, "family", "monospace", nullptr);
        }
        gtk_tree_view_column_set_sort_column_id(column, c);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_ETCHED_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);

    profiler_budget = gtk_label_new("");
    gtk_misc_set_alignment(GTK_MISC(profiler_budget), 0.0f, 0.5f);
    gtk_box_pack_start(GTK_BOX(box), profiler_budget, FALSE, FALSE, 0);
    GtkWidget* buttons = gtk_hbox_new(TRUE, 4);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    profiler_button = gtk_button_new_with_label("Start");
    g_signal_connect(profiler_button, "clicked", G_CALLBACK(profiler_start_stop), nullptr);
    gtk_box_pack_start(GTK_BOX(buttons), profiler_button, TRUE, TRUE, 0);
    GtkWidget* refresh = gtk_button_new_with_label("Refresh");
    g_signal_connect(refresh, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { profiler_refresh(); }), nullptr);
    gtk_box_pack_start(GTK_BOX(buttons), refresh, TRUE, TRUE, 0);

    profiler_refresh();
    profiler_source = g_timeout_add(1000, profiler_tick, nullptr);
    gtk_widget_realize(window);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(profiler_button);
}

// ---- the Debug menu's program messages, LD B,B break and profiler ------------------

static void toggle_messages(GtkToggleAction* action, gpointer)
{
    GB_Debug_SetMessages(gbm, gtk_toggle_action_get_active(action) ? 1 : 0);
}

static void toggle_break_ldbb(GtkToggleAction* action, gpointer)
{
    GB_Debug_SetBreakOnLDBB(gbm, gtk_toggle_action_get_active(action) ? 1 : 0);
}

static void open_profiler(GtkAction*, gpointer window) { GB_LoadProfilerWindow(GTK_WIDGET(window)); }

void GB_DebuggerMenus(GtkUIManager* ui, GtkWidget* window)
{
    static GtkToggleActionEntry toggles[] = {
        {"DBProgramMsgs", nullptr, "_Program messages", nullptr, nullptr, G_CALLBACK(toggle_messages), FALSE},
        {"DBBreakLDBB", nullptr, "Break on _LD B,B", nullptr, nullptr, G_CALLBACK(toggle_break_ldbb), FALSE},
    };
    static const GtkActionEntry actions[] = {
        {"DBProfiler", nullptr, "P_rofiler", nullptr, nullptr, G_CALLBACK(open_profiler)},
    };
    toggles[0].is_active = GB_Debug_Messages(gbm) != 0;
    toggles[1].is_active = GB_Debug_BreakOnLDBB(gbm) != 0;
    GtkActionGroup* group = gtk_action_group_new("DebugTools");
    gtk_action_group_add_toggle_actions(group, toggles, G_N_ELEMENTS(toggles), nullptr);
    gtk_action_group_add_actions(group, actions, G_N_ELEMENTS(actions), window);
    gtk_ui_manager_insert_action_group(ui, group, -1);
    static const char menus[] =
        "<ui><menubar name='MenuBar'><menu action='DebugMenu'>"
        "<separator/><menuitem action='DBProgramMsgs'/><menuitem action='DBBreakLDBB'/>"
        "<menuitem action='DBProfiler'/>"
        "</menu></menubar></ui>";
    gtk_ui_manager_add_ui_from_string(ui, menus, -1, nullptr);
}
