// Options > Serial Port > Link Cable: listens for or connects to another Vantle over TCP, then
// runs the game linked (common/link_net.h), a frame at a time in the main loop.
#include "link_menu.h"
#include "osd.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/link_net.h"
#include "common/settings_record.h"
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

// ---- a second player in this program ----

// Player 2: a machine of its own in a thread, linked to the game through a pair of pipes; its
// window shows its frames (no sound); its keys are joypad 2's (Options > Customize Controls). The two run in step, so the game's
// pace is player 2's.
struct second_player {
    gb_machine* m = nullptr;
    link_pipe to_one, to_two;
    link_transport one, two;
    link_session session;
    std::thread thread;
    std::mutex lock;  // the picture between the thread and the window
    std::vector<u8> rgb;
    int w = 160, h = 144;
    bool fresh = false;
    GtkWidget* window = nullptr;
    GtkWidget* image = nullptr;
    guint timer = 0;
};
static second_player* player2;
static std::atomic<int> player2_keys;  // from the screen window's key handling

void link_menu_player2_keys(int keys) { player2_keys.store(keys, std::memory_order_relaxed); }

static void player2_thread(second_player* p)
{
    link_session_start(&p->session, p->m, &p->two);
    std::vector<u8> rgb;
    while (!p->session.unplugged) {
        GB_MachineSetKeys(p->m, 0, player2_keys.load(std::memory_order_relaxed));
        if (!(link_session_frames(&p->session, 1) & GB_STOP_FRAME))
            break;
        int w, h;
        GB_MachinePictureSize(p->m, &w, &h);
        rgb.resize((size_t)w * h * 3);
        GB_MachineFrameRGB(p->m, rgb.data());
        std::lock_guard<std::mutex> g(p->lock);
        p->rgb.swap(rgb);
        p->w = w;
        p->h = h;
        p->fresh = true;
    }
    link_session_end(&p->session);
    link_close(&p->two);
}

static gboolean player2_show(gpointer)
{
    second_player* p = player2;
    if (!p)
        return FALSE;
    std::lock_guard<std::mutex> g(p->lock);
    if (!p->fresh)
        return TRUE;
    p->fresh = false;
    GdkPixbuf* frame = gdk_pixbuf_new_from_data(p->rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, p->w, p->h, p->w * 3,
                                                nullptr, nullptr);
    GdkPixbuf* big = gdk_pixbuf_scale_simple(frame, p->w * 2, p->h * 2, GDK_INTERP_NEAREST);
    gtk_image_set_from_pixbuf(GTK_IMAGE(p->image), big);
    g_object_unref(big);
    g_object_unref(frame);
    return TRUE;
}

static void player2_stop(void)
{
    second_player* p = player2;
    if (!p)
        return;
    player2 = nullptr;
    // The game's side says goodbye first; player 2's thread then ends its run.
    if (session) {
        link_session_end(session);
        delete session;
        session = nullptr;
    }
    link_close(&p->one);
    p->thread.join();
    if (p->timer)
        g_source_remove(p->timer);
    if (p->window)
        gtk_widget_destroy(p->window);
    GB_MachineDestroy(p->m);
    delete p;
}

static gboolean player2_closed(GtkWidget*, GdkEvent*, gpointer)
{
    if (player2)
        player2->window = nullptr;  // GTK destroys it
    player2_stop();
    return FALSE;
}

void link_menu_unplug(void)
{
    player2_stop();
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

static void on_second_player(GtkAction*, gpointer)
{
    if (!ready())
        return;
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Player 2's cartridge", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    std::string path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name)
            path = name;
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    if (path.empty())
        return;
    gb_machine* m = GB_MachineCreate(&EmulatorConfig);
    if (GB_MachineLoadFile(m, path.c_str(), 0) != GB_LOAD_OK) {
        show(GTK_MESSAGE_ERROR, "Player 2 cannot play " + path + ": " + GB_MachineLoadError(m));
        GB_MachineDestroy(m);
        return;
    }
    GB_MachinePowerOn(m);
    second_player* p = new second_player();
    p->m = m;
    p->one.in = &p->to_one;
    p->one.out = &p->to_two;
    p->two.in = &p->to_two;
    p->two.out = &p->to_one;
    // Side by side in one program: a pause of the game holds player 2, for as long as it lasts.
    p->session.timeout_ms = 1 << 30;
    p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p->window), "Vantle - Player 2");
    p->image = gtk_image_new();
    gtk_widget_set_size_request(p->image, 320, 288);
    gtk_container_add(GTK_CONTAINER(p->window), p->image);
    g_signal_connect(p->window, "delete_event", G_CALLBACK(player2_closed), nullptr);
    gtk_widget_show_all(p->window);
    p->timer = g_timeout_add(15, player2_show, nullptr);
    player2 = p;

    GB_MachineReset(gbm);
    session = new link_session();
    session->timeout_ms = 1 << 30;
    note_shown = false;
    link_session_start(session, gbm, &p->one);
    p->thread = std::thread(player2_thread, p);
}

u32 link_menu_run_frame(void)
{
    if (!session)
        return GB_MachineRunFrame(gbm);
    const u32 why = link_session_frames(session, 1);
    if (session->unplugged && !session->note.empty() && !note_shown) {
        note_shown = true;
        const std::string text = "Link cable: " + session->note;
        OSD_Notice(text.c_str(), text.c_str());  // the game goes on: no box
    }
    return why;
}

void link_menu_add(GtkActionGroup* actions, GtkUIManager* ui)
{
    static const GtkActionEntry entries[] = {
        {"LinkCable", nullptr, "_Link Cable", nullptr, nullptr, nullptr},
        {"LinkListen", nullptr, "_Listen...", nullptr, "Wait for another Vantle to connect", G_CALLBACK(on_listen)},
        {"LinkConnect", nullptr, "_Connect...", nullptr, "Connect to another Vantle", G_CALLBACK(on_connect)},
        {"LinkSecond", nullptr, "_Second Player...", nullptr, "Link a second machine in a window of its own",
         G_CALLBACK(on_second_player)},
        {"LinkUnplug", nullptr, "_Unplug", nullptr, "Unplug the link cable", G_CALLBACK(on_unplug)},
    };
    gtk_action_group_add_actions(actions, entries, G_N_ELEMENTS(entries), nullptr);
    static const char kMenu[] =
        "<ui><menubar name='MenuBar'><menu action='OptionsMenu'><menu action='SerialPort'>"
        "<separator/><menu action='LinkCable'>"
        "<menuitem action='LinkListen'/><menuitem action='LinkConnect'/>"
        "<menuitem action='LinkSecond'/>"
        "<menuitem action='LinkUnplug'/>"
        "</menu></menu></menu></menubar></ui>";
    GError* error = nullptr;
    if (!gtk_ui_manager_add_ui_from_string(ui, kMenu, -1, &error)) {
        fprintf(stderr, "Vantle: the link cable's menu: %s\n", error ? error->message : "");
        if (error)
            g_error_free(error);
    }
}
