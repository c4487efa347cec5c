// Options > Serial Port > Link Cable: listens for or connects to another Vantle over TCP, then
// runs the game linked (common/link_net.h), a frame at a time in the main loop.
#include "link_menu.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/link_net.h"
#include "gb_main.h"
#include "vantle/host.h"
#include "vantle/machine.h"

static link_transport cable;
static link_session* session;
static int listener = -1;
static guint listen_watch;
static bool note_shown;

static const int kTimeoutMs = 10000;

static void show(GtkMessageType type, const std::string& text)
{
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// A line of text from the user; false when cancelled.
static bool ask(const char* prompt, const char* initial, std::string* text)
{
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Link Cable", nullptr, GTK_DIALOG_MODAL, GTK_STOCK_CANCEL,
                                                    GTK_RESPONSE_CANCEL, GTK_STOCK_OK, GTK_RESPONSE_ACCEPT, nullptr);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(prompt), FALSE, FALSE, 4);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), initial);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 4);
    gtk_widget_show_all(dialog);
    const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    *text = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(dialog);
    return ok;
}

static void stop_listening(void)
{
    if (listen_watch)
        g_source_remove(listen_watch);
    listen_watch = 0;
    if (listener >= 0)
        close(listener);
    listener = -1;
}

void link_menu_unplug(void)
{
    stop_listening();
    if (session) {
        link_session_end(session);
        delete session;
        session = nullptr;
    }
    link_close(&cable);
}

// Both sides restart their game as the cable goes in: their clocks count from the same moment.
static void plug(int fd)
{
    std::string why;
    cable = link_transport();
    cable.fd = fd;
    if (!link_handshake(&cable, GB_MachineModel(gbm), kTimeoutMs, &why)) {
        link_close(&cable);
        show(GTK_MESSAGE_ERROR, "No link: " + why);
        return;
    }
    GB_MachineReset(gbm);
    session = new link_session();
    session->timeout_ms = kTimeoutMs;
    note_shown = false;
    link_session_start(session, gbm, &cable);
}

static gboolean on_incoming(GIOChannel*, GIOCondition, gpointer)
{
    std::string why;
    int fd = link_accept(listener, 0, &why);
    listen_watch = 0;
    stop_listening();
    if (fd < 0)
        show(GTK_MESSAGE_ERROR, "No link: " + why);
    else
        plug(fd);
    return FALSE;
}

static bool ready(void)
{
    if (!GB_IsRunning()) {
        show(GTK_MESSAGE_INFO, "Start a game first: linking restarts it on both sides.");
        return false;
    }
    link_menu_unplug();
    return true;
}

static void on_listen(GtkAction*, gpointer)
{
    std::string text;
    if (!ready() || !ask("Wait for the other Vantle on port:", "5029", &text))
        return;
    char* end = nullptr;
    long port = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || port < 1 || port > 65535) {
        show(GTK_MESSAGE_ERROR, "The port must be a number from 1 to 65535.");
        return;
    }
    std::string why;
    int bound = 0;
    listener = link_listen((int)port, &bound, &why);
    if (listener < 0) {
        show(GTK_MESSAGE_ERROR, "Cannot listen on port " + text + ": " + why);
        return;
    }
    GIOChannel* channel = g_io_channel_unix_new(listener);
    listen_watch = g_io_add_watch(channel, G_IO_IN, on_incoming, nullptr);
    g_io_channel_unref(channel);
    ConsolePrint("Link cable: waiting for the other Vantle on port %d.\n", bound);
}

static void on_connect(GtkAction*, gpointer)
{
    std::string text;
    if (!ready() || !ask("Connect to the Vantle listening at (HOST:PORT):", "localhost:5029", &text))
        return;
    std::string why;
    int fd = link_connect(text.c_str(), 3000, &why);
    if (fd < 0) {
        show(GTK_MESSAGE_ERROR, "Cannot connect to " + text + ": " + why);
        return;
    }
    plug(fd);
}

static void on_unplug(GtkAction*, gpointer) { link_menu_unplug(); }

u32 link_menu_run_frame(void)
{
    if (!session)
        return GB_MachineRunFrame(gbm);
    const u32 why = link_session_frames(session, 1);
    if (session->unplugged && !session->note.empty() && !note_shown) {
        note_shown = true;
        show(GTK_MESSAGE_WARNING, "Link cable: " + session->note);
    }
    return why;
}

void link_menu_add(GtkActionGroup* actions, GtkUIManager* ui)
{
    static const GtkActionEntry entries[] = {
        {"LinkCable", nullptr, "_Link Cable", nullptr, nullptr, nullptr},
        {"LinkListen", nullptr, "_Listen...", nullptr, "Wait for another Vantle to connect", G_CALLBACK(on_listen)},
        {"LinkConnect", nullptr, "_Connect...", nullptr, "Connect to another Vantle", G_CALLBACK(on_connect)},
        {"LinkUnplug", nullptr, "_Unplug", nullptr, "Unplug the link cable", G_CALLBACK(on_unplug)},
    };
    gtk_action_group_add_actions(actions, entries, G_N_ELEMENTS(entries), nullptr);
    static const char kMenu[] =
        "<ui><menubar name='MenuBar'><menu action='OptionsMenu'><menu action='SerialPort'>"
        "<separator/><menu action='LinkCable'>"
        "<menuitem action='LinkListen'/><menuitem action='LinkConnect'/>"
        "<menuitem action='LinkUnplug'/>"
        "</menu></menu></menu></menubar></ui>";
    GError* error = nullptr;
    if (!gtk_ui_manager_add_ui_from_string(ui, kMenu, -1, &error)) {
        fprintf(stderr, "Vantle: the link cable's menu: %s\n", error ? error->message : "");
        if (error)
            g_error_free(error);
    }
}
