// The GTK side of the desktop program: message boxes and the console window, the host key
// table, the sound options and controls editors, the debugger hooks, the menu handlers,
// starting and stopping games (recent games, dropped files, save states) and the main window.
#include "gui.h"
#include "common/settings_record.h"

#include <gdk/gdkkeysyms.h>
#include <libintl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cheats_record.h"
#include "common/config.h"
#include "common/gamepad.h"
#include "common/input_keys.h"
#include "common/screen_filters.h"
#include "debugger.h"
#include "gb_main.h"
#include "key_table.h"
#include "link_menu.h"
#include "osd.h"
#include "timectl.h"
#include "vantle/debugger.h"
#include "vantle/host.h"
#include "vantle/machine.h"
#include "vantle/state.h"
#include "vantle/version.h"

GtkWidget* MainWindow;
GtkWidget* MainWindowContainer;
int debugger_loaded;

GtkWidget* ConsoleWindow;
GtkTextBuffer* ConsoleBuffer;
int console_inited;

_key_info_t keyinfoarray[SDLK_LAST];
int keyinfoarraylen;

static std::string last_game_folder(void);

// ---- messages ------------------------------------------------------------------

enum { MESSAGE_SIZE = 1024 };

static void message_box(GtkMessageType type, const char* text)
{
    GtkWidget* dialog = gtk_message_dialog_new(MainWindow ? GTK_WINDOW(MainWindow) : nullptr,
                                               (GtkDialogFlags)(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_CLOSE, "%s", text);
    // A box waits for an answer: it comes to the front with the keyboard, even from the screen window.
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// The console's text view, and the text printed at start-up before there was a console
// (the settings file's report): it opens the first console.
static GtkWidget* console_view;
static std::string console_early;
static int console_ever_opened;

// GTK shows only UTF-8: a byte that does not belong to a valid sequence becomes '?'.
static std::string valid_utf8(const char* text)
{
    std::string out;
    const char* p = text;
    const gchar* bad = nullptr;
    while (!g_utf8_validate(p, -1, &bad)) {
        out.append(p, (size_t)(bad - p));
        out += '?';
        p = bad + 1;
    }
    out += p;
    return out;
}

static void console_add(const char* text)
{
    if (!console_inited || ConsoleBuffer == nullptr) {
        if (!console_ever_opened && console_early.size() < 4096)
            console_early += text;
        return;
    }
    std::string shown = valid_utf8(text);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(ConsoleBuffer, &end);
    gtk_text_buffer_insert(ConsoleBuffer, &end, shown.c_str(), -1);
    // The view follows the last line.
    if (console_view) {
        GtkTextMark* last = gtk_text_buffer_get_mark(ConsoleBuffer, "last");
        if (last)
            gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(console_view), last, 0.0, FALSE, 0.0, 0.0);
    }
}

static int boxes_off;

void GUI_MessageBoxesOff(void) { boxes_off = 1; }

static void console_add(const char* text);

static void error_box(const char* text)
{
    fputs(text, stderr);
    fputc('\n', stderr);
    if (boxes_off) {
        console_add(text);
        console_add("\n");
        return;
    }
    message_box(GTK_MESSAGE_ERROR, text);
}

static void warning_box(const char* text)
{
    if (!boxes_off)
        message_box(GTK_MESSAGE_WARNING, text);
}

// Formats a message (cut to MESSAGE_SIZE - 1 bytes) and hands it to show.
static void format_to(void (*show)(const char*), const char* msg, va_list args)
{
    char text[MESSAGE_SIZE];
    vsnprintf(text, sizeof(text), msg, args);
    show(text);
}

void ConsolePrint(const char* msg, ...)
{
    if ((!console_inited || ConsoleBuffer == nullptr) && console_ever_opened)
        return;
    va_list args;
    va_start(args, msg);
    format_to(console_add, msg, args);
    va_end(args);
}

void ErrorDialog(const char* msg, ...)
{
    va_list args;
    va_start(args, msg);
    format_to(error_box, msg, args);
    va_end(args);
}

void DebugMessage(const char* msg, ...)
{
    if (EmulatorConfig.debug_msg_enable == 0)
        return;
    va_list args;
    va_start(args, msg);
    format_to(warning_box, msg, args);
    va_end(args);
}

// ---- window places ---------------------------------------------------------------
//
// The debugger and the console come back where they were (Vantle.ini's [Windows]), the
// console also at its size; first places keep the three windows apart.

static void place_window(GtkWidget* window, int which)
{
    int scale = EmulatorConfig.screen_size < 1 ? 1 : (EmulatorConfig.screen_size > 3 ? 3 : EmulatorConfig.screen_size);
    t_window_place p = Config_WindowPlace(which, 160 * scale, 144 * scale);
    gtk_window_move(GTK_WINDOW(window), p.x, p.y);
    if (p.w > 0 && p.h > 0)
        gtk_window_resize(GTK_WINDOW(window), p.w, p.h);
}

static void remember_window(GtkWidget* window, int which)
{
    if (window == nullptr || !GTK_WIDGET_VISIBLE(window))
        return;
    int x, y, w, h;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    Config_RememberWindow(which, x, y, which == WINDOW_CONSOLE ? w : 0, which == WINDOW_CONSOLE ? h : 0);
}

void Gui_RememberWindowPlaces(bool with_screen)
{
    remember_window(MainWindow, WINDOW_DEBUGGER);
    if (console_inited)
        remember_window(ConsoleWindow, WINDOW_CONSOLE);
    if (with_screen)
        GB_ScreenRememberPlace();
}

// The console: resizable (from a small minimum), at its place and size.
static void console_window_setup(GtkWidget* window)
{
    gtk_widget_set_size_request(window, 200, 120);
    gtk_window_set_default_size(GTK_WINDOW(window), 350, 320);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    place_window(window, WINDOW_CONSOLE);
}

// ---- console -------------------------------------------------------------------

static gboolean delete_console_window(GtkWidget*, GdkEvent*, gpointer)
{
    remember_window(ConsoleWindow, WINDOW_CONSOLE);
    console_inited = 0;
    ConsoleWindow = nullptr;
    ConsoleBuffer = nullptr;
    console_view = nullptr;
    return FALSE;
}

void LoadConsoleWindow(void)
{
    if (console_inited)
        gtk_text_buffer_set_text(ConsoleBuffer, "", 0);
    if (gui_present_if_open(console_inited, ConsoleWindow))
        return;
    console_inited = 1;

    ConsoleWindow = gui_aux_window("Vantle - Console", 350, 320, 550, 350, G_CALLBACK(delete_console_window));
    console_window_setup(ConsoleWindow);

    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(ConsoleWindow), box);

    // The log scrolls inside the window's fixed size.
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    console_view = view;
    ConsoleBuffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(ConsoleBuffer, &end);
    gtk_text_buffer_create_mark(ConsoleBuffer, "last", &end, FALSE);
    if (!console_ever_opened) {
        console_ever_opened = 1;
        std::string early;
        early.swap(console_early);
        console_add(early.c_str());
    }

    gtk_widget_realize(ConsoleWindow);
    gtk_widget_show_all(ConsoleWindow);
}

// ---- host key table ----------------------------------------------------------

void key_info_array_create(void)
{
    // Ranges of assignable key codes, in table order.
    static const struct {
        int first, last;
    } ranges[] = {
        {8, 9}, {13, 13}, {32, 36}, {38, 64}, {91, 122}, {256, 272}, {273, 281}, {303, 308},
    };
    keyinfoarraylen = 0;
    keyinfoarray[keyinfoarraylen].key = SDLK_UNKNOWN;
    keyinfoarray[keyinfoarraylen].name = "NO KEY";
    keyinfoarraylen++;
    for (const auto& r : ranges) {
        for (int code = r.first; code <= r.last && keyinfoarraylen < SDLK_LAST; code++) {
            keyinfoarray[keyinfoarraylen].key = (SDLKey)code;
            keyinfoarray[keyinfoarraylen].name = Config_KeyName(code);
            keyinfoarraylen++;
        }
    }
}

SDLKey key_info_array_get_key_from_index(int index)
{
    if (index < 0 || index >= keyinfoarraylen)
        return SDLK_UNKNOWN;
    return keyinfoarray[index].key;
}

int key_info_array_get_key_from_name(const char* name)
{
    for (int i = 0; i < keyinfoarraylen; i++)
        if (strcmp(keyinfoarray[i].name, name) == 0)
            return keyinfoarray[i].key;
    ErrorDialog("Key name not in list:\n%s", name);
    return -1;
}

int key_info_array_get_index_from_key(int key)
{
    for (int i = 0; i < keyinfoarraylen; i++)
        if ((int)keyinfoarray[i].key == key)
            return i;
    ErrorDialog("Key number not in list:\n%d", key);
    return -1;
}

int key_info_array_get_index_from_name(const char* name)
{
    for (int i = 0; i < keyinfoarraylen; i++)
        if (strcmp(keyinfoarray[i].name, name) == 0)
            return i;
    ErrorDialog("Key name not in list:\n%s", name);
    return -1;
}

GtkTreeModel* customize_controls_create_numbers_model(void)
{
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (int i = 0; i < keyinfoarraylen; i++) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, keyinfoarray[i].name, -1);
    }
    return GTK_TREE_MODEL(store);
}

// ---- sound options -------------------------------------------------------------

GtkWidget* SoundOptionsWindow;
int snd_options_inited;
static GtkWidget* snd_opt_chn_en[4];
static GtkWidget* snd_opt_vol;

// Closing the window is what applies it.
static gboolean delete_sound_options_window(GtkWidget*, GdkEvent*, gpointer)
{
    snd_options_inited = 0;
    int volume = (int)(gtk_range_get_value(GTK_RANGE(snd_opt_vol)) * 128.0);
    volume = volume < 0 ? 0 : (volume > 128 ? 128 : volume);
    int flags = 0;
    for (int i = 0; i < 4; i++)
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(snd_opt_chn_en[i])))
            flags |= 1 << i;
    GB_MachineSoundOptionsSet(gbm, volume, flags);
    SoundOptionsWindow = nullptr;
    return FALSE;
}

void menu_sound_options_window(void)
{
    if (gui_present_if_open(snd_options_inited, SoundOptionsWindow))
        return;
    snd_options_inited = 1;
    SoundOptionsWindow = gui_aux_window("Vantle - Sound Options", 250, 175, 550, 350,
                                        G_CALLBACK(delete_sound_options_window));
    gtk_container_set_border_width(GTK_CONTAINER(SoundOptionsWindow), 5);
    GtkWidget* box = gtk_vbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(SoundOptionsWindow), box);

    int volume = 0, flags = 0;
    GB_MachineSoundOptionsGet(gbm, &volume, &flags);

    GtkWidget* frame = gtk_frame_new("Enabled channels");
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
    GtkWidget* channels = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), channels);
    for (int i = 0; i < 4; i++) {
        char label[16];
        snprintf(label, sizeof(label), "Channel %d", i + 1);
        snd_opt_chn_en[i] = gtk_check_button_new_with_label(label);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(snd_opt_chn_en[i]), (flags >> i) & 1);
        gtk_box_pack_start(GTK_BOX(channels), snd_opt_chn_en[i], TRUE, TRUE, 0);
    }

    frame = gtk_frame_new("Volume");
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
    snd_opt_vol = gtk_hscale_new_with_range(0.0, 1.0, 0.01);
    gtk_scale_set_draw_value(GTK_SCALE(snd_opt_vol), FALSE);
    gtk_range_set_value(GTK_RANGE(snd_opt_vol), volume * 0.0078125);
    gtk_container_add(GTK_CONTAINER(frame), snd_opt_vol);

    // Without a sound device the settings wait for one; a line below says why nothing plays
    // (the reason in its tooltip), and the window grows by that line.
    if (!GB_SoundDeviceOpen() && GB_SoundDeviceError()[0] != '\0') {
        GtkWidget* none = gtk_label_new("No sound device: silent.");
        gtk_widget_set_tooltip_text(none, GB_SoundDeviceError());
        gtk_box_pack_start(GTK_BOX(box), none, FALSE, FALSE, 0);
        gtk_widget_set_size_request(SoundOptionsWindow, 250, 175 + 24);
    }

    gtk_widget_realize(SoundOptionsWindow);
    gtk_widget_show_all(SoundOptionsWindow);
}

// ---- controls editor -----------------------------------------------------------

GtkWidget* CustomizeControlsWindow;
int customize_controls_inited;
static u32 customize_controls_selected_player;
static GtkWidget* cstm_cntrls_combo[P_NUM_KEYS];
static GtkWidget* cstm_cntrls_speedup;
static GtkWidget* cstm_cntrls_note;  // what the last choice did to another control
static bool cstm_cntrls_showing;     // the boxes are being set from the assignments
static void controls_gamepad_button(GtkWidget* box);

static const char* const GBKeyNames[P_NUM_KEYS] = {"A", "B", "Start", "Select", "Right", "Left", "Up", "Down"};

static gboolean delete_customize_controls_window(GtkWidget*, GdkEvent*, gpointer)
{
    customize_controls_inited = 0;
    cstm_cntrls_note = nullptr;
    CustomizeControlsWindow = nullptr;
    return FALSE;
}

// Selects the key's entry, or nothing (after an error box) when the key is not in the table.
static void customize_controls_show_key(GtkWidget* combo, int key)
{
    int index = key_info_array_get_index_from_key(key);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), index);
}

static void customize_controls_update_combo_boxes(void)
{
    cstm_cntrls_showing = true;
    for (int i = 0; i < P_NUM_KEYS; i++)
        customize_controls_show_key(cstm_cntrls_combo[i],
                                    Config_Controls_Get_Key((int)customize_controls_selected_player,
                                                            (_key_control_enum_)i));
    customize_controls_show_key(cstm_cntrls_speedup, Config_Controls_Get_Key(0, P_KEY_SPEEDUP));
    cstm_cntrls_showing = false;
}

static void customize_controls_spinbtn_changed(GtkSpinButton* spin, gpointer)
{
    customize_controls_selected_player = (u32)(gtk_spin_button_get_value_as_int(spin) - 1);
    customize_controls_update_combo_boxes();
}

static void customize_controls_key_edited(GtkComboBox* combo, gpointer data)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(combo, &iter))
        return;
    gchar* name = nullptr;
    gtk_tree_model_get(gtk_combo_box_get_model(combo), &iter, 0, &name, -1);
    if (name == nullptr)
        return;
    int key = key_info_array_get_key_from_name(name);
    g_free(name);
    // A name missing from the table keeps the old key: -1 is no key code.
    if (key < 0 || cstm_cntrls_showing)
        return;
    // A key another control has is swapped with it, and said so.
    std::string said = Config_AssignKey((int)customize_controls_selected_player, GPOINTER_TO_INT(data), key);
    if (cstm_cntrls_note)
        gtk_label_set_text(GTK_LABEL(cstm_cntrls_note), said.c_str());
    if (!said.empty()) {
        ConsolePrint("%s\n", said.c_str());
        fprintf(stderr, "%s\n", said.c_str());
        customize_controls_update_combo_boxes();
    }
}

static GtkWidget* customize_controls_new_combo_box(GtkTreeModel* model, GtkCellRenderer* cell, int button,
                                                   int start_key)
{
    GtkWidget* combo = gtk_combo_box_new_with_model(model);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), cell, "text", 0, nullptr);
    gtk_combo_box_set_wrap_width(GTK_COMBO_BOX(combo), 6);
    if (start_key != 0)
        customize_controls_show_key(combo, start_key);
    g_signal_connect(combo, "changed", G_CALLBACK(customize_controls_key_edited), GINT_TO_POINTER(button));
    return combo;
}

void menu_customize_controls_window(void)
{
    if (gui_present_if_open(customize_controls_inited, CustomizeControlsWindow))
        return;
    customize_controls_inited = 1;
    CustomizeControlsWindow = gui_aux_window("Vantle - Customize Controls", 250, 350, 200, 200,
                                             G_CALLBACK(delete_customize_controls_window));
    gtk_container_set_border_width(GTK_CONTAINER(CustomizeControlsWindow), 5);

    GtkWidget* spin = gtk_spin_button_new_with_range(1, 4, 1);
    customize_controls_selected_player = 0;
    g_signal_connect(spin, "value-changed", G_CALLBACK(customize_controls_spinbtn_changed), nullptr);

    GtkTreeModel* model = customize_controls_create_numbers_model();
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    for (int i = 0; i < P_NUM_KEYS; i++)
        cstm_cntrls_combo[i] = customize_controls_new_combo_box(model, cell, i, 0);
    cstm_cntrls_speedup = customize_controls_new_combo_box(model, cell, P_KEY_SPEEDUP, 0);
    g_object_unref(model);

    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(CustomizeControlsWindow), box);

    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Joypad number:"), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), spin, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);

    row = gtk_hbox_new(FALSE, 0);
    GtkWidget* labels = gtk_vbox_new(FALSE, 0);
    GtkWidget* combos = gtk_vbox_new(FALSE, 0);
    for (int i = 0; i < P_NUM_KEYS; i++) {
        gtk_box_pack_start(GTK_BOX(labels), gtk_label_new(GBKeyNames[i]), TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(combos), cstm_cntrls_combo[i], TRUE, TRUE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), labels, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), combos, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);

    gtk_box_pack_start(GTK_BOX(box), gtk_hseparator_new(), TRUE, TRUE, 0);

    row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Speed up:"), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), cstm_cntrls_speedup, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);
    controls_gamepad_button(box);

    customize_controls_update_combo_boxes();
    gtk_widget_realize(CustomizeControlsWindow);
    gtk_widget_show_all(CustomizeControlsWindow);
}

// ---- controls editor: the gamepad page ----------------------------------------------
//
// Per player: each control's pad inputs, and a Set button that takes the next input of the
// player's pad (a button, a hat direction, an axis pushed past half way). Pads plugged in
// meanwhile are found when the page opens and by "Look for pads".

static GtkWidget* pad_window;
static GtkWidget* pad_status;
static GtkWidget* pad_found;
static GtkWidget* pad_text[P_NUM_KEYS];
static int pad_player;
static int pad_waiting_control = -1;
static gb_pad_state pad_before;
static guint pad_timer;
static int pad_ticks;

// The page's words, also on standard error (the tests read them there).
static void pad_say(GtkWidget* label, const std::string& text)
{
    if (label)
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
    fprintf(stderr, "Gamepad page: %s\n", text.c_str());
}

static void pad_show(void)
{
    for (int c = 0; c < P_NUM_KEYS; c++) {
        std::string text = GB_PadBindingsText(gb_pad_maps[pad_player].control[c]);
        gtk_label_set_text(GTK_LABEL(pad_text[c]), text.empty() ? "(none)" : text.c_str());
    }
    const char* name = GB_PadName(pad_player);
    pad_say(pad_found, name ? "Player " + std::to_string(pad_player + 1) + ": " + name
                            : "No gamepad for player " + std::to_string(pad_player + 1) + ".");
}

static void pad_stop_waiting(void)
{
    if (pad_timer)
        g_source_remove(pad_timer);
    pad_timer = 0;
    pad_waiting_control = -1;
}

static gboolean pad_tick(gpointer)
{
    gb_pad_state now;
    if (pad_waiting_control < 0 || !GB_PadRead(pad_player, &now)) {
        pad_say(pad_status, "The gamepad is gone.");
        pad_timer = 0;
        pad_waiting_control = -1;
        return FALSE;
    }
    gb_pad_binding b;
    if (GB_PadFirstPressed(&pad_before, &now, &b)) {
        int control = pad_waiting_control;
        int taken = GB_PadAssign(pad_player, control, b);
        std::string said = std::string(GBKeyNames[control]) + " is " +
                           GB_PadBindingsText(gb_pad_maps[pad_player].control[control]) + ".";
        if (taken >= 0)
            said += std::string(" ") + GBKeyNames[taken] + " had it and no longer has.";
        pad_timer = 0;
        pad_waiting_control = -1;
        pad_show();
        pad_say(pad_status, said);
        return FALSE;
    }
    // Released inputs may be pressed again.
    pad_before.buttons &= now.buttons;
    for (int i = 0; i < PAD_HATS; i++)
        pad_before.hats[i] &= now.hats[i];
    for (int i = 0; i < PAD_AXES; i++)
        if ((now.axes[i] < PAD_AXIS_THRESHOLD && now.axes[i] > -PAD_AXIS_THRESHOLD))
            pad_before.axes[i] = 0;
    if (++pad_ticks >= 200) {  // 10 s
        pad_say(pad_status, "Nothing was pressed.");
        pad_timer = 0;
        pad_waiting_control = -1;
        return FALSE;
    }
    return TRUE;
}

static void pad_set_clicked(GtkButton*, gpointer data)
{
    pad_stop_waiting();
    int control = GPOINTER_TO_INT(data);
    if (!GB_PadRead(pad_player, &pad_before)) {
        pad_say(pad_status,
                "No gamepad for player " + std::to_string(pad_player + 1) + ": plug one in and press Look for pads.");
        return;
    }
    pad_waiting_control = control;
    pad_ticks = 0;
    pad_timer = g_timeout_add(50, pad_tick, nullptr);
    pad_say(pad_status, "Press a button on the gamepad for " + std::string(GBKeyNames[control]) + "...");
}

static void pad_rescan_clicked(GtkButton*, gpointer)
{
    pad_stop_waiting();
    int n = GB_PadsRescan();
    pad_say(pad_status, n == 0 ? std::string("No gamepad is plugged in.") : std::to_string(n) + " gamepad(s) found.");
    pad_show();
}

static void pad_player_changed(GtkSpinButton* spin, gpointer)
{
    pad_stop_waiting();
    pad_player = gtk_spin_button_get_value_as_int(spin) - 1;
    pad_show();
}

static gboolean pad_window_deleted(GtkWidget*, GdkEvent*, gpointer)
{
    pad_stop_waiting();
    pad_window = nullptr;
    pad_status = pad_found = nullptr;
    return FALSE;
}

static void open_gamepad_page(GtkButton*, gpointer)
{
    if (gui_present_if_open(pad_window != nullptr, pad_window))
        return;
    pad_window = gui_aux_window("Vantle - Gamepad", 320, 360, 260, 220, G_CALLBACK(pad_window_deleted));
    gtk_container_set_border_width(GTK_CONTAINER(pad_window), 5);
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    gtk_container_add(GTK_CONTAINER(pad_window), box);
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    GtkWidget* spin = gtk_spin_button_new_with_range(1, PAD_PLAYERS, 1);
    pad_player = 0;
    g_signal_connect(spin, "value-changed", G_CALLBACK(pad_player_changed), nullptr);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Player:"), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), spin, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    pad_found = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(box), pad_found, FALSE, FALSE, 0);
    GtkWidget* table = gtk_table_new(P_NUM_KEYS, 3, FALSE);
    for (int c = 0; c < P_NUM_KEYS; c++) {
        pad_text[c] = gtk_label_new("");
        GtkWidget* set = gtk_button_new_with_label("Set");
        g_signal_connect(set, "clicked", G_CALLBACK(pad_set_clicked), GINT_TO_POINTER(c));
        gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(GBKeyNames[c]), 0, 1, c, c + 1);
        gtk_table_attach_defaults(GTK_TABLE(table), pad_text[c], 1, 2, c, c + 1);
        gtk_table_attach_defaults(GTK_TABLE(table), set, 2, 3, c, c + 1);
    }
    gtk_box_pack_start(GTK_BOX(box), table, TRUE, TRUE, 0);
    GtkWidget* rescan = gtk_button_new_with_label("Look for pads");
    g_signal_connect(rescan, "clicked", G_CALLBACK(pad_rescan_clicked), nullptr);
    gtk_box_pack_start(GTK_BOX(box), rescan, FALSE, FALSE, 0);
    pad_status = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(pad_status), TRUE);
    gtk_box_pack_start(GTK_BOX(box), pad_status, FALSE, FALSE, 0);
    gtk_widget_show_all(pad_window);
    pad_rescan_clicked(nullptr, nullptr);
}

// The editor's last row: the note on a swapped key, and the way to the gamepad page.
static void controls_gamepad_button(GtkWidget* box)
{
    cstm_cntrls_note = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(cstm_cntrls_note), TRUE);
    gtk_box_pack_start(GTK_BOX(box), cstm_cntrls_note, TRUE, TRUE, 0);
    GtkWidget* button = gtk_button_new_with_mnemonic("_Gamepad...");
    g_signal_connect(button, "clicked", G_CALLBACK(open_gamepad_page), nullptr);
    gtk_box_pack_start(GTK_BOX(box), button, TRUE, TRUE, 0);
}

// ---- debugger hooks ------------------------------------------------------------

void PresentMainWindow(void)
{
    if (MainWindow)
        gtk_window_present(GTK_WINDOW(MainWindow));
}

// Read-only text views refuse every drop, and the one under the pointer would stop a
// cartridge dropped on the main window: they leave drops to the window.
static void drops_reach_window(GtkWidget* widget, gpointer)
{
    if (GTK_IS_TEXT_VIEW(widget) && !gtk_text_view_get_editable(GTK_TEXT_VIEW(widget)))
        gtk_drag_dest_unset(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), drops_reach_window, nullptr);
}

void ShowDebugger(void)
{
    if (debugger_loaded == 1)
        return;
    GB_LoadDebugger(MainWindow, MainWindowContainer);
    drops_reach_window(MainWindowContainer, nullptr);
    // 460 x 420 at least, and as large as the panes need: a fixed size would cut them.
    gtk_widget_set_size_request(MainWindow, -1, -1);
    GtkRequisition need;
    gtk_widget_size_request(MainWindow, &need);
    gtk_widget_set_size_request(MainWindow, need.width > 460 ? need.width : 460, need.height > 420 ? need.height : 420);
    debugger_loaded = 1;
}

void HideDebugger(void)
{
    if (!debugger_loaded)
        return;
    GB_KillDebugger();
    debugger_loaded = 0;
}

static void menu_gb_load_breakpoint_editor(void) { GB_LoadBreakpointEditor(MainWindow); }
static void menu_gb_load_io_window(void) { GB_LoadDebuggerIOWindow(MainWindow); }
static void menu_gb_load_vram_viewer(void) { GB_LoadVRAMViewer(MainWindow); }

// ---- menu handlers -------------------------------------------------------------

int Screen_GetSize(void) { return EmulatorConfig.screen_size; }

void Screen_SetSize(int size)
{
    EmulatorConfig.screen_size = size;
    if (GB_IsRunning())
        GB_ScreenSizeChanged();
}

void Screen_ChangeSize(GtkRadioAction*, GtkRadioAction* current, gpointer)
{
    Screen_SetSize(gtk_radio_action_get_current_value(current));
}

void GB_ChangeHardware(GtkRadioAction*, GtkRadioAction* current, gpointer)
{
    EmulatorConfig.hardware_type = gtk_radio_action_get_current_value(current);
}

void GB_ChangeSerial(GtkRadioAction*, GtkRadioAction* current, gpointer)
{
    EmulatorConfig.serial_device = gtk_radio_action_get_current_value(current);
    if (GB_IsRunning())
        GB_MachineSerialAttach(gbm, EmulatorConfig.serial_device);
}

int load_rom_dialog(void)
{
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Load ROM", GTK_WINDOW(MainWindow), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "GameBoy ROM images (*.gb/sgb/gbc/cgb, zipped)");
    gtk_file_filter_add_pattern(filter, "*.[gG][bB]");
    gtk_file_filter_add_pattern(filter, "*.[sS][gG][bB]");
    gtk_file_filter_add_pattern(filter, "*.[gG][bB][cC]");
    gtk_file_filter_add_pattern(filter, "*.[cC][gG][bB]");
    gtk_file_filter_add_pattern(filter, "*.[zZ][iI][pP]");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
    std::string folder = last_game_folder();
    if (folder.empty()) {
        char* here = g_get_current_dir();
        folder = here;
        g_free(here);
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());

    int chosen = 0;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        char* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (filename != nullptr) {
            SetSelectedROM(filename);
            g_free(filename);
            chosen = 1;
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

void menu_load_rom_button(void)
{
    if (!load_rom_dialog())
        return;
    std::string path = GetSelectedROM();
    StartGame(path.c_str());
}

void menu_exit_rom_button(void)
{
    if (GB_IsRunning()) {
        GB_KillLoop(true);
        GB_SetRunning(0);
    }
}

void menu_exit_no_save_rom_button(void)
{
    if (GB_IsRunning()) {
        GB_KillLoop(false);
        GB_SetRunning(0);
    }
}

void menu_reset_button(void)
{
    if (GB_IsRunning())
        GB_Reset();
}

void menu_toggle_pause(void) { GB_TogglePause(); }

void menu_screenshot(void)
{
    if (GB_IsRunning())
        GB_Screenshot();
}

static void (*quit_handler)(void);

void Gui_SetQuit(void (*quit)(void)) { quit_handler = quit; }

void menu_quit_button(void)
{
    if (quit_handler)
        quit_handler();
}

void menu_toggle_sound(void)
{
    EmulatorConfig.mute_sound = !EmulatorConfig.mute_sound;
    GB_ApplyMute();
}

void ToggleDebugMessages(void) { EmulatorConfig.debug_msg_enable = 1 - EmulatorConfig.debug_msg_enable; }

void ToggleLoadFromBootROM(void) { EmulatorConfig.load_from_boot_rom = 1 - EmulatorConfig.load_from_boot_rom; }

void ToggleRealColors(void)
{
    EmulatorConfig.realcolors = 1 - EmulatorConfig.realcolors;
    Video_EnableRealColors(EmulatorConfig.realcolors != 0);
    GB_Screen_Refresh();
}

void ToggleBlur(void)
{
    EmulatorConfig.enableblur = 1 - EmulatorConfig.enableblur;
    Video_EnableBlur(EmulatorConfig.enableblur != 0);
    GB_Screen_Refresh();
}

void menu_about_dialog(void)
{
    // Author line first, then the credit lines.
    static const char* authors[] = {nullptr, nullptr, "Splash picture and demo drawn in code", nullptr};
    authors[0] = gettext("Written by the Vantle developers");
    authors[1] = gettext("Thanks to everyone who documented the Game Boy hardware");
    gtk_show_about_dialog(
        GTK_WINDOW(MainWindow), "program-name", "Vantle", "version", VANTLE_VERSION, "comments",
        "A Game Boy, Game Boy Color and Super Game Boy emulator.", "authors", authors, "copyright",
        gettext("Copyright (C) The Vantle developers"), "license",
        gettext("Vantle is provided as is, without any warranty. Cartridge images and boot ROM images are "
                "not part of Vantle; use only those you are entitled to use."),
        "wrap-license", TRUE, nullptr);
}

// ---- games: start and stop, recent games, dropped files, save states -----------

static guint game_source;
static int state_slot = 1;
static GtkRadioAction* slot_action;  // any action of the slot group
static const char kRecentGroup[] = "vantle";

static gboolean game_idle(gpointer data)
{
    if (GB_MainLoop(data))
        return TRUE;
    game_source = 0;
    return FALSE;
}

// The folder of the last game started, else of the newest game in the recent list.
static std::string remembered_folder;

static std::string last_game_folder(void)
{
    if (!remembered_folder.empty())
        return remembered_folder;
    GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
    time_t newest = 0;
    for (GList* i = items; i; i = i->next) {
        GtkRecentInfo* info = (GtkRecentInfo*)i->data;
        if (gtk_recent_info_has_group(info, kRecentGroup) && gtk_recent_info_is_local(info) &&
            gtk_recent_info_get_modified(info) >= newest) {
            char* file = g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr);
            if (file) {
                char* dir = g_path_get_dirname(file);
                if (g_file_test(dir, G_FILE_TEST_IS_DIR)) {
                    remembered_folder = dir;
                    newest = gtk_recent_info_get_modified(info);
                }
                g_free(dir);
                g_free(file);
            }
        }
        gtk_recent_info_unref(info);
    }
    g_list_free(items);
    return remembered_folder;
}

static void remember_game(const char* path)
{
    char* absolute = g_path_is_absolute(path) ? g_strdup(path) : nullptr;
    if (!absolute) {
        char* here = g_get_current_dir();
        absolute = g_build_filename(here, path, nullptr);
        g_free(here);
    }
    char* dir = g_path_get_dirname(absolute);
    remembered_folder = dir;
    g_free(dir);
    char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    if (uri) {
        static const gchar* groups[] = {kRecentGroup, nullptr};
        char* name = g_path_get_basename(absolute);
        GtkRecentData data;
        memset(&data, 0, sizeof(data));
        data.display_name = name;
        data.mime_type = (gchar*)"application/x-gameboy-rom";
        data.app_name = (gchar*)"Vantle";
        data.app_exec = (gchar*)"vantle %f";
        data.groups = (gchar**)groups;
        gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
        g_free(name);
        g_free(uri);
    }
    g_free(absolute);
}

int StartGame(const char* path)
{
    std::string file = path;  // the caller's text may belong to what is freed below
    // A running game is not given up for something that cannot be a cartridge.
    if ((GB_MachineIsLoaded(gbm) || game_source) && !g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
        ErrorDialog("%s is not a cartridge file; the game goes on.", file.c_str());
        return 0;
    }
    if (GB_MachineIsLoaded(gbm) || game_source) {
        GB_StopNow();
        if (game_source) {
            g_source_remove(game_source);
            game_source = 0;
        }
        GB_SetRunning(0);
    }
    LoadConsoleWindow();
    if (!GB_MainLoad(file.c_str()))
        return 0;
    SetSelectedROM(nullptr);
    GB_SetRunning(1);
    game_source = g_idle_add(game_idle, MainWindow);
    remember_game(file.c_str());
    GB_Screen_Focus();
    Splash_Close();
    return 1;
}

static gboolean open_dropped(gpointer data)
{
    char* file = (char*)data;
    StartGame(file);
    g_free(file);
    return FALSE;
}

void Gui_OpenDroppedFile(const char* path) { g_idle_add(open_dropped, g_strdup(path)); }

void Gui_OpenDroppedUri(const char* uri)
{
    GError* error = nullptr;
    char* file = g_filename_from_uri(uri, nullptr, &error);
    if (!file) {
        ErrorDialog("Only files can be opened, not %s: %s", uri, error ? error->message : "not a file URI");
        if (error)
            g_error_free(error);
        return;
    }
    // Not inside the event handler that saw the drop: the game's window may go.
    g_idle_add(open_dropped, file);
}

// GTK finishes the drop itself (GTK_DEST_DEFAULT_ALL).
static void main_window_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer)
{
    gchar** uris = gtk_selection_data_get_uris(data);
    if (uris && uris[0])
        Gui_OpenDroppedUri(uris[0]);
    g_strfreev(uris);
}

static void recent_game_chosen(GtkRecentChooser* chooser, gpointer)
{
    gchar* uri = gtk_recent_chooser_get_current_uri(chooser);
    if (uri)
        Gui_OpenDroppedUri(uri);
    g_free(uri);
}

static GtkWidget* recent_games_menu(void)
{
    GtkWidget* menu = gtk_recent_chooser_menu_new_for_manager(gtk_recent_manager_get_default());
    GtkRecentFilter* filter = gtk_recent_filter_new();
    gtk_recent_filter_add_group(filter, kRecentGroup);
    gtk_recent_chooser_add_filter(GTK_RECENT_CHOOSER(menu), filter);
    gtk_recent_chooser_set_sort_type(GTK_RECENT_CHOOSER(menu), GTK_RECENT_SORT_MRU);
    gtk_recent_chooser_set_limit(GTK_RECENT_CHOOSER(menu), 10);
    gtk_recent_chooser_set_local_only(GTK_RECENT_CHOOSER(menu), TRUE);
    gtk_recent_chooser_set_show_not_found(GTK_RECENT_CHOOSER(menu), FALSE);
    gtk_recent_chooser_set_show_tips(GTK_RECENT_CHOOSER(menu), TRUE);
    g_signal_connect(menu, "item-activated", G_CALLBACK(recent_game_chosen), nullptr);
    return menu;
}

void State_SetSlot(int slot)
{
    if (slot < 1 || slot > GB_STATE_SLOTS || slot == state_slot)
        return;
    state_slot = slot;
    if (slot_action)
        gtk_radio_action_set_current_value(slot_action, slot);
    ConsolePrint("Save state slot %d.\n", slot);
}

// "State saved to slot N" on the screen line, the file in the console.
static void state_notice(const char* what, const std::string& path)
{
    ConsolePrint("%s %d: %s\n", what, state_slot, path.c_str());
    char text[64];
    snprintf(text, sizeof(text), "%s %d", what, state_slot);
    OSD_Show(text);
}

void menu_save_state(void)
{
    if (!GB_IsRunning())
        return;
    std::string path, why;
    if (GB_StateSaveSlot(gbm, state_slot, &path, &why) != GB_STATE_OK)
        ErrorDialog("Couldn't save the state in slot %d.\n%s", state_slot, why.c_str());
    else
        state_notice("State saved to slot", path);
}

void menu_load_state(void)
{
    if (!GB_IsRunning())
        return;
    std::string path, why;
    int result = GB_StateLoadSlot(gbm, state_slot, &path, &why);
    if (result == GB_STATE_EMPTY_SLOT) {
        OSD_Notice(why.c_str(), why.c_str());  // nothing to answer
    } else if (result != GB_STATE_OK) {
        // The game goes on as it was: nothing to answer.
        std::string detail = "Couldn't load the state of slot " + std::to_string(state_slot) + ".\n" + why;
        std::string text = "No state loaded from slot " + std::to_string(state_slot);
        OSD_Notice(detail.c_str(), text.c_str());
    } else {
        state_notice("State loaded from slot", path);
        GB_Screen_Refresh();
    }
}

static void on_state_slot(GtkRadioAction*, GtkRadioAction* current, gpointer)
{
    State_SetSlot(gtk_radio_action_get_current_value(current));
}

// ---- main window -------------------------------------------------------------

// GTK calls action handlers with the action and user data; ours need neither.
template <void (*handler)(void)>
static void on_action(GtkAction*, gpointer)
{
    handler();
}

// The monochrome palette colour: the colour dialog, then the machine and the picture on show.
static void menu_change_gb_palette(void)
{
    u16 r, g, b;
    menu_get_gb_palette(&r, &g, &b);
    GdkColor color;
    color.pixel = 0;
    color.red = r;
    color.green = g;
    color.blue = b;

    GtkWidget* dialog = gtk_color_selection_dialog_new("GB palette");
    if (MainWindow)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(MainWindow));
    GtkColorSelection* sel = GTK_COLOR_SELECTION(
        gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog)));
    gtk_color_selection_set_previous_color(sel, &color);
    gtk_color_selection_set_current_color(sel, &color);
    gtk_color_selection_set_has_palette(sel, TRUE);

    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        gtk_color_selection_get_current_color(sel, &color);
        menu_set_gb_palette(color.red, color.green, color.blue);
        GB_MachineSetMonoColour(gbm, color.red >> 8, color.green >> 8, color.blue >> 8);
        // The monochrome picture on show takes the new shades at once, paused or not.
        if (GB_MachineHardware(gbm) == HW_GB)
            GB_Screen_Refresh();
    }
    gtk_widget_destroy(dialog);
}

static void on_gb_palette(GtkAction*, gpointer) { menu_change_gb_palette(); }

static const GtkActionEntry entries[] = {
    {"FileMenu", nullptr, "_File", nullptr, nullptr, nullptr},
    {"OptionsMenu", nullptr, "_Options", nullptr, nullptr, nullptr},
    {"Hardware", nullptr, "_Hardware", nullptr, nullptr, nullptr},
    {"ScreenSize", nullptr, "Screen Si_ze", nullptr, nullptr, nullptr},
    {"SerialPort", nullptr, "S_erial Port", nullptr, nullptr, nullptr},
    {"DebugMenu", nullptr, "_Debug", nullptr, nullptr, nullptr},
    {"HelpMenu", nullptr, "_Help", nullptr, nullptr, nullptr},
    {"LoadROM", GTK_STOCK_OPEN, "_Load ROM", "<control>L", nullptr, G_CALLBACK(on_action<menu_load_rom_button>)},
    {"ExitROM", nullptr, "_Exit ROM and save", "<control>E", nullptr, G_CALLBACK(on_action<menu_exit_rom_button>)},
    {"ExitROMNoSave", nullptr, "E_xit ROM without saving", nullptr, nullptr,
     G_CALLBACK(on_action<menu_exit_no_save_rom_button>)},
    {"ResetROM", nullptr, "_Reset", "<control>R", nullptr, G_CALLBACK(on_action<menu_reset_button>)},
    {"TogglePause", nullptr, "Toggle _Pause", "<control>P", nullptr, G_CALLBACK(on_action<menu_toggle_pause>)},
    {"Screenshot", nullptr, "_Screenshot", "F12", nullptr, G_CALLBACK(on_action<menu_screenshot>)},
    {"SaveState", nullptr, "Sa_ve State", "F2", nullptr, G_CALLBACK(on_action<menu_save_state>)},
    {"LoadState", nullptr, "Loa_d State", "F3", nullptr, G_CALLBACK(on_action<menu_load_state>)},
    {"StateSlot", nullptr, "State Sl_ot", nullptr, nullptr, nullptr},
    {"RecentMenu", nullptr, "Recent _Games", nullptr, nullptr, nullptr},
    {"Quit", GTK_STOCK_QUIT, "_Quit", "<control>Q", nullptr, G_CALLBACK(on_action<menu_quit_button>)},
    {"GBPalette", nullptr, "GB _Palette", nullptr, nullptr, G_CALLBACK(on_gb_palette)},
    {"SndOptionsWin", nullptr, "_Sound Options", nullptr, nullptr, G_CALLBACK(on_action<menu_sound_options_window>)},
    {"CustomizeControls", nullptr, "_Customize Controls", nullptr, nullptr,
     G_CALLBACK(on_action<menu_customize_controls_window>)},
    {"DBStep", nullptr, "_Step", "F7", nullptr, G_CALLBACK(on_action<GB_DebugStepAndUpdate>)},
    {"DBShowBrkEd", nullptr, "_Breakpoint Editor", "F8", nullptr,
     G_CALLBACK(on_action<menu_gb_load_breakpoint_editor>)},
    {"DBShowIOWin", nullptr, "_IO Regs Window", "F4", nullptr, G_CALLBACK(on_action<menu_gb_load_io_window>)},
    {"DBShowVRAM", nullptr, "_VRAM Viewer", "F5", nullptr, G_CALLBACK(on_action<menu_gb_load_vram_viewer>)},
    {"About", nullptr, "_About", nullptr, nullptr, G_CALLBACK(on_action<menu_about_dialog>)},
};

// Initial states are filled in from the settings just before registering.
static GtkToggleActionEntry toggle_entries[] = {
    {"DBToggleMsgs", nullptr, "Debug _messages", nullptr, nullptr, G_CALLBACK(on_action<ToggleDebugMessages>), FALSE},
    {"ToggleBootROM", nullptr, "Load from _boot ROM", nullptr, nullptr, G_CALLBACK(on_action<ToggleLoadFromBootROM>),
     FALSE},
    {"ToggleRealColors", nullptr, "Real GB colors", nullptr, nullptr, G_CALLBACK(on_action<ToggleRealColors>), FALSE},
    {"ToggleBlur", nullptr, "Blur enabled", nullptr, nullptr, G_CALLBACK(on_action<ToggleBlur>), FALSE},
    {"ToggleSound", nullptr, "_Mute Sound", nullptr, nullptr, G_CALLBACK(on_action<menu_toggle_sound>), FALSE},
};

static const GtkRadioActionEntry serial_entries[] = {
    {"SERNone", nullptr, "No device", nullptr, nullptr, 0},
    {"SERPrinter", nullptr, "GB Printer", nullptr, nullptr, 1},
};

static const GtkRadioActionEntry hardware_entries[] = {
    {"HWAuto", nullptr, "Automatic", nullptr, nullptr, -1},
    {"HWGB", nullptr, "GameBoy", nullptr, nullptr, 0},
    {"HWGBP", nullptr, "GameBoy Pocket/Light", nullptr, nullptr, 1},
    {"HWSGB", nullptr, "Super GameBoy", nullptr, nullptr, 2},
    {"HWSGB2", nullptr, "Super GameBoy 2", nullptr, nullptr, 3},
    {"HWGBC", nullptr, "GameBoy Color", nullptr, nullptr, 4},
    {"HWGBA", nullptr, "GameBoy Advance", nullptr, nullptr, 5},
};

static const GtkRadioActionEntry slot_entries[] = {
    {"Slot1", nullptr, "Slot _1", "<control>1", nullptr, 1}, {"Slot2", nullptr, "Slot _2", "<control>2", nullptr, 2},
    {"Slot3", nullptr, "Slot _3", "<control>3", nullptr, 3}, {"Slot4", nullptr, "Slot _4", "<control>4", nullptr, 4},
    {"Slot5", nullptr, "Slot _5", "<control>5", nullptr, 5}, {"Slot6", nullptr, "Slot _6", "<control>6", nullptr, 6},
    {"Slot7", nullptr, "Slot _7", "<control>7", nullptr, 7}, {"Slot8", nullptr, "Slot _8", "<control>8", nullptr, 8},
    {"Slot9", nullptr, "Slot _9", "<control>9", nullptr, 9},
};

static const GtkRadioActionEntry screen_size_entries[] = {
    {"ScrSize1", nullptr, "x1", nullptr, nullptr, 1}, {"ScrSize2", nullptr, "x2", nullptr, nullptr, 2},
    {"ScrSize3", nullptr, "x3", nullptr, nullptr, 3}, {"ScrSize4", nullptr, "x4", nullptr, nullptr, 4},
    {"ScrSize5", nullptr, "x5", nullptr, nullptr, 5}, {"ScrSize6", nullptr, "x6", nullptr, nullptr, 6},
    {"ScrSize7", nullptr, "x7", nullptr, nullptr, 7}, {"ScrSize8", nullptr, "x8", nullptr, nullptr, 8},
};

static const char ui_description[] =
    "<ui>"
    "  <menubar name='MenuBar'>"
    "    <menu action='FileMenu'>"
    "      <menuitem action='LoadROM'/>"
    "      <menuitem action='RecentMenu'/>"
    "      <menuitem action='ExitROM'/>"
    "      <menuitem action='ExitROMNoSave'/>"
    "      <separator/>"
    "      <menuitem action='ResetROM'/>"
    "      <menuitem action='TogglePause'/>"
    "      <menuitem action='Screenshot'/>"
    "      <separator/>"
    "      <menuitem action='SaveState'/>"
    "      <menuitem action='LoadState'/>"
    "      <menu action='StateSlot'>"
    "        <menuitem action='Slot1'/>"
    "        <menuitem action='Slot2'/>"
    "        <menuitem action='Slot3'/>"
    "        <menuitem action='Slot4'/>"
    "        <menuitem action='Slot5'/>"
    "        <menuitem action='Slot6'/>"
    "        <menuitem action='Slot7'/>"
    "        <menuitem action='Slot8'/>"
    "        <menuitem action='Slot9'/>"
    "      </menu>"
    "      <separator/>"
    "      <menuitem action='Quit'/>"
    "    </menu>"
    "    <menu action='OptionsMenu'>"
    "      <menuitem action='ToggleSound'/>"
    "      <menuitem action='SndOptionsWin'/>"
    "      <separator/>"
    "      <menuitem action='ToggleBlur'/>"
    "      <menuitem action='ToggleRealColors'/>"
    "      <menuitem action='GBPalette'/>"
    "      <menu action='ScreenSize'>"
    "        <menuitem action='ScrSize1'/>"
    "        <menuitem action='ScrSize2'/>"
    "        <menuitem action='ScrSize3'/>"
    "        <menuitem action='ScrSize4'/>"
    "        <menuitem action='ScrSize5'/>"
    "        <menuitem action='ScrSize6'/>"
    "        <menuitem action='ScrSize7'/>"
    "        <menuitem action='ScrSize8'/>"
    "      </menu>"
    "      <separator/>"
    "      <menuitem action='CustomizeControls'/>"
    "      <menu action='Hardware'>"
    "        <menuitem action='HWAuto'/>"
    "        <menuitem action='HWGB'/>"
    "        <menuitem action='HWGBP'/>"
    "        <menuitem action='HWSGB'/>"
    "        <menuitem action='HWSGB2'/>"
    "        <menuitem action='HWGBC'/>"
    "        <menuitem action='HWGBA'/>"
    "      </menu>"
    "      <menu action='SerialPort'>"
    "        <menuitem action='SERNone'/>"
    "        <menuitem action='SERPrinter'/>"
    "      </menu>"
    "      <menuitem action='ToggleBootROM'/>"
    "    </menu>"
    "    <menu action='DebugMenu'>"
    "      <menuitem action='DBToggleMsgs'/>"
    "      <menuitem action='DBStep'/>"
    "      <menuitem action='DBShowBrkEd'/>"
    "      <menuitem action='DBShowIOWin'/>"
    "      <menuitem action='DBShowVRAM'/>"
    "    </menu>"
    "    <menu action='HelpMenu'>"
    "      <menuitem action='About'/>"
    "    </menu>"
    "  </menubar>"
    "</ui>";

// ---- menus that need a game, shortcuts from the screen window, Help > Keys -------------

static GtkActionGroup* edges_actions;
// The menu items that do nothing without a game: greyed until one runs.
static const char* const kGameActions[] = {"ExitROM",    "ExitROMNoSave", "ResetROM",  "TogglePause",
                                           "Screenshot", "SaveState",     "LoadState", "DBStep"};

void Gui_GameChanged(int running)
{
    if (!edges_actions)
        return;
    for (const char* name : kGameActions) {
        GtkAction* action = gtk_action_group_get_action(edges_actions, name);
        if (action)
            gtk_action_set_sensitive(action, running ? TRUE : FALSE);
    }
}

static gboolean run_menu_action(gpointer data)
{
    GtkAction* action = GTK_ACTION(data);
    gtk_action_activate(action);  // a greyed action does nothing
    g_object_unref(action);
    return FALSE;
}

// SDL 1.2 key codes of letters and digits are their ASCII codes, as GDK's key values are;
// F1-F15 follow each other in both.
static guint gdk_key_of_sdl(int key)
{
    if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))
        return (guint)key;
    if (key >= SDLK_F1 && key <= SDLK_F15)
        return GDK_KEY_F1 + (guint)(key - SDLK_F1);
    return 0;
}

void Gui_MenuShortcut(int key, int ctrl)
{
    guint keyval = gdk_key_of_sdl(key);
    if (!edges_actions || keyval == 0)
        return;
    GdkModifierType wanted = ctrl ? GDK_CONTROL_MASK : (GdkModifierType)0;
    GList* all = gtk_action_group_list_actions(edges_actions);
    for (GList* i = all; i; i = i->next) {
        GtkAction* action = GTK_ACTION(i->data);
        const gchar* path = gtk_action_get_accel_path(action);
        GtkAccelKey accel;
        if (!path || !gtk_accel_map_lookup_entry(path, &accel) || accel.accel_key == 0)
            continue;
        GdkModifierType mods = (GdkModifierType)(accel.accel_mods &
                                                 (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK));
        if (gdk_keyval_to_lower(accel.accel_key) == keyval && mods == wanted) {
            // After the screen window's pass of the loop: the action may stop the game.
            g_idle_add(run_menu_action, g_object_ref(action));
            break;
        }
    }
    g_list_free(all);
}

static GtkWidget* keys_window;

static gboolean keys_window_delete(GtkWidget*, GdkEvent*, gpointer)
{
    keys_window = nullptr;
    return FALSE;
}

void menu_keys_window(void)
{
    if (gui_present_if_open(keys_window != nullptr, keys_window))
        return;
    keys_window = gui_aux_window("Vantle - Keys", 760, 520, 120, 80, G_CALLBACK(keys_window_delete));
    GtkListStore* store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    for (int i = 0; i < gb_key_row_count; i++) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, gb_key_rows[i].where, 1, gb_key_rows[i].keys, 2, gb_key_rows[i].what, -1);
    }
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    static const char* const titles[] = {"Where", "Keys", "What"};
    for (int c = 0; c < 3; c++)
        gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                    gtk_tree_view_column_new_with_attributes(titles[c], gtk_cell_renderer_text_new(),
                                                                             "text", c, nullptr));
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_container_add(GTK_CONTAINER(keys_window), scroller);
    gtk_widget_show_all(keys_window);
}

static const GtkActionEntry edges_entries[] = {
    {"HelpKeys", nullptr, "_Keys", nullptr, nullptr, G_CALLBACK(on_action<menu_keys_window>)},
};

static const char edges_ui[] =
    "<ui><menubar name='MenuBar'><menu action='HelpMenu'>"
    "<menuitem action='HelpKeys'/>"
    "</menu></menubar></ui>";

// Help > Keys, and the game's menu items greyed while none runs.
static void edges_menus_add(GtkUIManager* ui, GtkActionGroup* actions)
{
    edges_actions = actions;
    gtk_action_group_add_actions(actions, edges_entries, G_N_ELEMENTS(edges_entries), nullptr);
    GError* error = nullptr;
    if (!gtk_ui_manager_add_ui_from_string(ui, edges_ui, -1, &error)) {
        fprintf(stderr, "Help > Keys: %s\n", error ? error->message : "");
        if (error)
            g_error_free(error);
    }
    Gui_GameChanged(GB_IsRunning());
}

// ---- Debug > Stop On...: a tick per kind of misuse ----------------------------------
// A ticked kind is checked and pauses the machine with the debugger shown at the
// instruction; its sentence goes to the console and above the listing.

static u32 stop_on_kinds;

static void misuse_reported(void*, const gb_misuse_event* e)
{
    ConsolePrint("%s\n", e->text);
    if (e->stops)
        ShowDebugger();
}

static void stop_on_toggled(GtkToggleAction* action, gpointer kind)
{
    const u32 bit = 1u << GPOINTER_TO_INT(kind);
    if (gtk_toggle_action_get_active(action))
        stop_on_kinds |= bit;
    else
        stop_on_kinds &= ~bit;
    GB_Misuse_SetReport(gbm, misuse_reported, nullptr);
    GB_Misuse_Set(gbm, stop_on_kinds, stop_on_kinds);
}

static void add_stop_on_menu(GtkUIManager* ui)
{
    static const char* const labels[GB_MISUSE_KINDS] = {
        "VRAM accessed in mode 3",
        "OAM accessed while the LCD or DMA holds it",
        "Colour palette data in mode 3",
        "Read of RAM never written",
        "ROM write the controller ignores",
        "Cartridge RAM accessed while disabled",
        "SP outside RAM",
        "Push into OAM, I/O or IE",
        "Undefined opcode",
        "HALT that nothing can wake",
        "STOP that nothing can wake",
        "Sprite DMA from E000 or above",
        "Colour DMA from VRAM",
        "LCD off outside VBlank (monochrome)",
    };
    GtkActionGroup* group = gtk_action_group_new("StopOn");
    GtkAction* menu = GTK_ACTION(gtk_action_new("StopOnMenu", "Stop _On...", nullptr, nullptr));
    gtk_action_group_add_action(group, menu);
    std::string xml = "<ui><menubar name='MenuBar'><menu action='DebugMenu'><separator/><menu action='StopOnMenu'>";
    for (int k = 0; k < GB_MISUSE_KINDS; k++) {
        char name[32], label[96];
        snprintf(name, sizeof(name), "StopOn_%s", GB_Misuse_Name(k));
        snprintf(label, sizeof(label), "%s (%s)", labels[k], GB_Misuse_Name(k));
        GtkToggleAction* t = gtk_toggle_action_new(name, label, nullptr, nullptr);
        gtk_toggle_action_set_active(t, (stop_on_kinds >> k) & 1);
        g_signal_connect(t, "toggled", G_CALLBACK(stop_on_toggled), GINT_TO_POINTER(k));
        gtk_action_group_add_action(group, GTK_ACTION(t));
        xml += std::string("<menuitem action='") + name + "'/>";
    }
    xml += "</menu></menu></menubar></ui>";
    gtk_ui_manager_insert_action_group(ui, group, 1);
    GError* error = nullptr;
    if (!gtk_ui_manager_add_ui_from_string(ui, xml.c_str(), -1, &error)) {
        ErrorDialog("Building the Stop On menu failed: %s", error ? error->message : "");
        if (error)
            g_error_free(error);
    }
}

static gboolean main_window_delete(GtkWidget*, GdkEvent*, gpointer)
{
    menu_quit_button();
    return FALSE;
}

void LoadMainWindow(void)
{
    MainWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gui_set_aux_parent(MainWindow);
    gtk_widget_set_size_request(MainWindow, 460, 420);
    place_window(MainWindow, WINDOW_DEBUGGER);
    gtk_window_set_resizable(GTK_WINDOW(MainWindow), FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(MainWindow), 0);
    gtk_window_set_title(GTK_WINDOW(MainWindow), "Vantle - Debugger");
    gtk_widget_add_events(MainWindow, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(MainWindow, "delete_event", G_CALLBACK(main_window_delete), nullptr);

    GtkActionGroup* actions = gtk_action_group_new("Actions");
    gtk_action_group_add_actions(actions, entries, G_N_ELEMENTS(entries), nullptr);
    toggle_entries[0].is_active = EmulatorConfig.debug_msg_enable != 0;
    toggle_entries[1].is_active = EmulatorConfig.load_from_boot_rom != 0;
    toggle_entries[2].is_active = EmulatorConfig.realcolors != 0;
    toggle_entries[3].is_active = EmulatorConfig.enableblur != 0;
    toggle_entries[4].is_active = EmulatorConfig.mute_sound != 0;
    gtk_action_group_add_toggle_actions(actions, toggle_entries, G_N_ELEMENTS(toggle_entries), nullptr);
    gtk_action_group_add_radio_actions(actions, serial_entries, G_N_ELEMENTS(serial_entries),
                                       EmulatorConfig.serial_device, G_CALLBACK(GB_ChangeSerial), nullptr);
    gtk_action_group_add_radio_actions(actions, hardware_entries, G_N_ELEMENTS(hardware_entries),
                                       EmulatorConfig.hardware_type, G_CALLBACK(GB_ChangeHardware), nullptr);
    gtk_action_group_add_radio_actions(actions, screen_size_entries, G_N_ELEMENTS(screen_size_entries),
                                       EmulatorConfig.screen_size, G_CALLBACK(Screen_ChangeSize), nullptr);
    gtk_action_group_add_radio_actions(actions, slot_entries, G_N_ELEMENTS(slot_entries), state_slot,
                                       G_CALLBACK(on_state_slot), nullptr);
    slot_action = GTK_RADIO_ACTION(gtk_action_group_get_action(actions, "Slot1"));

    GtkUIManager* ui = gtk_ui_manager_new();
    gtk_ui_manager_insert_action_group(ui, actions, 0);
    gtk_window_add_accel_group(GTK_WINDOW(MainWindow), gtk_ui_manager_get_accel_group(ui));

    GError* error = nullptr;
    GtkWidget* menubar = nullptr;
    if (!gtk_ui_manager_add_ui_from_string(ui, ui_description, -1, &error)) {
        ErrorDialog("Building menus failed: %s", error ? error->message : "");
        if (error)
            g_error_free(error);
    } else {
        edges_menus_add(ui, actions);  // after the main menus: Help stays the last
        link_menu_add(actions, ui);

        GB_DebuggerMenus(ui, MainWindow);
        add_stop_on_menu(ui);
        menubar = gtk_ui_manager_get_widget(ui, "/MenuBar");
        GtkWidget* recent = gtk_ui_manager_get_widget(ui, "/MenuBar/FileMenu/RecentMenu");
        if (recent)
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(recent), recent_games_menu());
        cheats_record_menus(ui);  // desktop/record.cpp
    }

    // A cartridge dropped on the window is started.
    static const GtkTargetEntry drop_targets[] = {{(gchar*)"text/uri-list", 0, 0}};
    gtk_drag_dest_set(MainWindow, GTK_DEST_DEFAULT_ALL, drop_targets, 1, GDK_ACTION_COPY);
    g_signal_connect(MainWindow, "drag-data-received", G_CALLBACK(main_window_drop), nullptr);

    MainWindowContainer = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(MainWindow), MainWindowContainer);
    TimeCtl_AppendMenu(menubar);
    if (menubar)
        gtk_box_pack_start(GTK_BOX(MainWindowContainer), menubar, FALSE, FALSE, 0);

    gtk_widget_realize(MainWindow);
    gtk_widget_show_all(MainWindow);
}
