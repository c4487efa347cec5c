// Time control in the desktop program: the rewind ring, the fast-forward toggle and its
// muted sound, frame advance, look-ahead, their keys and the Time menu.
#include "timectl.h"

#include <SDL/SDL.h>

#include "common/rewind.h"
#include "common/settings_record.h"
#include "gb_main.h"
#include "vantle/machine.h"

static_assert((int)TIMECTL_KEY_REWIND == (int)SDLK_BACKSPACE && (int)TIMECTL_KEY_FAST == (int)SDLK_TAB &&
                  (int)TIMECTL_KEY_ADVANCE == (int)SDLK_F6,
              "time control keys");

// A state every 4 frames, a minute of them, 64 MiB at most.
enum { REWIND_INTERVAL = 4, REWIND_SECONDS = 60 };
static const size_t REWIND_MAX_BYTES = 64u << 20;

static rewind_ring ring;
static bool fast_on;          // the fast-forward toggle
static bool advance_asked;    // frame advance pressed while paused
static bool muted_for_speed;  // the sound was muted for fast-forward or rewind (by us)

void TimeCtl_GameStarted(void)
{
    Rewind_Setup(&ring, REWIND_INTERVAL, REWIND_SECONDS, REWIND_MAX_BYTES);
    fast_on = false;
    advance_asked = false;
}

bool TimeCtl_KeyDown(int key, bool ctrl)
{
    if (ctrl)
        return false;
    if (key == TIMECTL_KEY_FAST) {
        fast_on = !fast_on;
        return true;
    }
    if (key == TIMECTL_KEY_ADVANCE) {
        // Running: the first press pauses; paused: each press runs one frame.
        if (gb_is_paused(gbm))
            advance_asked = true;
        else
            GB_MachineSetPaused(gbm, 1);
        return true;
    }
    return false;
}

// Off while running fast or rewinding: the ring would overflow or empty, the sound stutter.
static void sound_for_speed(bool quiet)
{
    if (quiet && !muted_for_speed) {
        if (GB_MachineSoundHeard(gbm)) {
            GB_MachineToggleMute(gbm);
            muted_for_speed = true;
        }
    } else if (!quiet && muted_for_speed) {
        if (!GB_MachineSoundHeard(gbm))
            GB_MachineToggleMute(gbm);  // on again, with an empty ring
        muted_for_speed = false;
    }
}

bool TimeCtl_Rewinding(void)
{
    if (!EmulatorConfig.rewind)
        return false;
    int numkeys = 0;
    const Uint8* state = SDL_GetKeyState(&numkeys);
    return state && TIMECTL_KEY_REWIND < numkeys && state[TIMECTL_KEY_REWIND];
}

int TimeCtl_Speed(bool speedup_held)
{
    // The held key and the toggle both go at the chosen speed (the limit), unlimited only when chosen.
    int speed = 1;
    if (speedup_held || fast_on)
        speed = EmulatorConfig.fast_forward == 2 || EmulatorConfig.fast_forward == 4 || EmulatorConfig.fast_forward == 8
                    ? EmulatorConfig.fast_forward
                    : 0;
    sound_for_speed(speed != 1 || TimeCtl_Rewinding());
    return speed;
}

bool TimeCtl_RewindStep(gb_machine* m) { return Rewind_Step(&ring, m) != 0; }

void TimeCtl_FrameRun(gb_machine* m)
{
    if (EmulatorConfig.rewind)
        Rewind_Push(&ring, m);
    else if (Rewind_Count(&ring))
        Rewind_Clear(&ring);
}

bool TimeCtl_TakeFrameAdvance(void)
{
    bool asked = advance_asked;
    advance_asked = false;
    return asked;
}

int TimeCtl_LookAhead(void)
{
    int n = EmulatorConfig.lookahead;
    return n < 0 ? 0 : (n > 3 ? 3 : n);
}

// ---- the Time menu ---------------------------------------------------------------

static void on_speed(GtkCheckMenuItem* item, gpointer data)
{
    if (gtk_check_menu_item_get_active(item))
        EmulatorConfig.fast_forward = GPOINTER_TO_INT(data);
}

static void on_lookahead(GtkCheckMenuItem* item, gpointer data)
{
    if (gtk_check_menu_item_get_active(item))
        EmulatorConfig.lookahead = GPOINTER_TO_INT(data);
}

static void on_rewind(GtkCheckMenuItem* item, gpointer)
{
    EmulatorConfig.rewind = gtk_check_menu_item_get_active(item) ? 1 : 0;
}

static void on_fast(GtkMenuItem*, gpointer) { fast_on = !fast_on; }

static void on_advance(GtkMenuItem*, gpointer)
{
    if (!GB_MachineIsLoaded(gbm))
        return;
    TimeCtl_KeyDown(TIMECTL_KEY_ADVANCE, false);
}

// A submenu of radio items, the one whose value is `current` chosen.
static GtkWidget* radio_menu(const char* title, const char* const* names, const int* values, int count, int current,
                             GCallback chosen)
{
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* menu = gtk_menu_new();
    GSList* group = nullptr;
    for (int i = 0; i < count; i++) {
        GtkWidget* radio = gtk_radio_menu_item_new_with_label(group, names[i]);
        group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(radio));
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(radio), values[i] == current);
        g_signal_connect(radio, "toggled", chosen, GINT_TO_POINTER(values[i]));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), radio);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    return item;
}

void TimeCtl_AppendMenu(GtkWidget* menubar)
{
    if (!menubar)
        return;
    GtkWidget* top = gtk_menu_item_new_with_mnemonic("_Time");
    GtkWidget* menu = gtk_menu_new();

    GtkWidget* fast = gtk_menu_item_new_with_mnemonic("_Fast-forward on/off (Tab)");
    g_signal_connect(fast, "activate", G_CALLBACK(on_fast), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), fast);
    static const char* const speed_names[] = {"2x", "4x", "8x", "Unlimited"};
    static const int speeds[] = {2, 4, 8, 0};
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), radio_menu("Fast-forward _speed", speed_names, speeds, 4,
                                                           EmulatorConfig.fast_forward, G_CALLBACK(on_speed)));
    GtkWidget* advance = gtk_menu_item_new_with_mnemonic("Frame _advance (F6)");
    g_signal_connect(advance, "activate", G_CALLBACK(on_advance), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), advance);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());

    GtkWidget* rewind = gtk_check_menu_item_new_with_mnemonic("_Rewind (hold Backspace)");
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(rewind), EmulatorConfig.rewind != 0);
    g_signal_connect(rewind, "toggled", G_CALLBACK(on_rewind), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), rewind);
    static const char* const ahead_names[] = {"Off", "1 frame", "2 frames", "3 frames"};
    static const int aheads[] = {0, 1, 2, 3};
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), radio_menu("_Look-ahead", ahead_names, aheads, 4, TimeCtl_LookAhead(),
                                                           G_CALLBACK(on_lookahead)));

    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    // Before Help, the last menu.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menubar));
    int count = (int)g_list_length(children);
    g_list_free(children);
    gtk_menu_shell_insert(GTK_MENU_SHELL(menubar), top, count > 0 ? count - 1 : 0);
}
