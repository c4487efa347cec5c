// Program entry: start-up, the run state, the program folder and the splash window.
#include <SDL/SDL.h>
#include <SDL/SDL_opengl.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/config.h"
#include "common/png.h"
#include "gb_main.h"
#include "gui.h"
#include "key_table.h"
#include "osd.h"
#include "vantle/files.h"
#include "vantle/host.h"
#include "vantle/machine.h"
#include "vantle/version.h"

static char* running_folder;
static bool arguments_load_rom;
static GdkPixbuf* pixbuf;

// ---- run state ---------------------------------------------------------------

const char* GetRunningFolder(void) { return running_folder; }

const char* GB_BootRomFolder(void)
{
    static std::string folder;
    static bool known;
    if (!known) {
        known = true;
        // Without a program folder there are no boot ROMs to look for.
        std::string data = Config_DataFolder();
        if (!data.empty()) {
            folder = data + "boot/";
            GB_MakeFolder(folder.c_str());
        }
    }
    return folder.empty() ? nullptr : folder.c_str();
}

// ---- start-up ------------------------------------------------------------------

// "-glinfo": the OpenGL strings of a small window, then the end of the process.
static void gl_report(void)
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        printf("Unable to initialize SDL: %s", SDL_GetError());
        exit(1);
    }
    if (SDL_SetVideoMode(160, 144, 32, SDL_OPENGL) == nullptr) {
        printf("Unable to set video mode: %s\n", SDL_GetError());
        SDL_Quit();
        exit(1);
    }
    printf("GL_RENDERER   = %s\n", (const char*)glGetString(GL_RENDERER));
    printf("GL_VERSION    = %s\n", (const char*)glGetString(GL_VERSION));
    printf("GL_VENDOR     = %s\n", (const char*)glGetString(GL_VENDOR));
    printf("GL_EXTENSIONS = %s\n", (const char*)glGetString(GL_EXTENSIONS));
    SDL_Quit();
    exit(0);
}

// The folder of the program file with its trailing '/', or null.
static char* find_running_folder(const char* argv0)
{
    std::string path;
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n > 0 && (size_t)n < sizeof(buffer) - 1) {
        buffer[n] = '\0';
        path = buffer;
    } else if (argv0 != nullptr) {
        path = argv0;
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return nullptr;
    return g_strndup(path.c_str(), slash + 1);
}

static void ParseArguments(int argc, char** argv)
{
    if (argc <= 0)
        return;
    for (int i = 0; i < argc; i++)
        if (strcmp(argv[i], "-glinfo") == 0)
            gl_report();

    running_folder = find_running_folder(argv[0]);
    GB_SetRunning(0);

    if (argc != 1) {
        arguments_load_rom = true;
        SetSelectedROM(argv[1]);
    } else {
        arguments_load_rom = false;
    }
}

// ---- the end -------------------------------------------------------------------
//
// Whatever ends the program (Quit, the main window's close, SIGTERM, SIGINT or SIGHUP, a
// lost or failing X display, any exit call) goes through shutdown_once: the
// settings are written and a running game is stopped and saved, once.

static int shutdown_done;

static void shutdown_once(bool with_screen)
{
    if (shutdown_done)
        return;
    shutdown_done = 1;
    Gui_RememberWindowPlaces(with_screen);
    Config_Save(gbm);
    GB_SetRunning(0);
    GB_EndAtExit(with_screen);
    g_free(running_folder);
    running_folder = nullptr;
    SetSelectedROM(nullptr);
}

// Exit handler: saves the settings and, when a game runs, its battery RAM and clock.
static void exit_all(void)
{
    shutdown_once(true);
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

// The end of the program (Quit): the same, once, then exit with status 0.
static void Vantle_Quit(void)
{
    shutdown_once(true);
    exit(0);
}

// SIGTERM, SIGINT and SIGHUP, delivered by the main loop: the end Quit makes, without message boxes.
static gboolean on_quit_signal(gpointer)
{
    GUI_MessageBoxesOff();
    Vantle_Quit();
    return FALSE;
}

// The screen window failed: the end Quit makes, from the driver, without message boxes.
static void on_screen_lost(void)
{
    GUI_MessageBoxesOff();
    Vantle_Quit();
}

// X errors. The screen window's display (SDL's own connection) failing, or the screen
// window destroyed from outside, ends the program from the main loop; errors of GTK's
// display are GTK's. A lost connection cannot be used again: the game is saved
// without touching the screen and the process ends there, inside Xlib, which must not
// be entered again (an exit handler closing the display would wait for it forever).
static XErrorHandler gtk_x_error;
static XIOErrorHandler gtk_x_io_error;

static int on_x_error(Display* display, XErrorEvent* error)
{
    if (display == GDK_DISPLAY_XDISPLAY(gdk_display_get_default()))
        return gtk_x_error ? gtk_x_error(display, error) : 0;
    GB_ScreenLost();
    return 0;
}

static int on_x_io_error(Display*)
{
    fputs("Vantle: the connection to the X display was lost.\n", stderr);
    GUI_MessageBoxesOff();
    shutdown_once(false);
    _exit(1);
}

static void catch_endings(void)
{
    g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
    g_unix_signal_add(SIGHUP, on_quit_signal, nullptr);
    gtk_x_error = XSetErrorHandler(on_x_error);
    gtk_x_io_error = XSetIOErrorHandler(on_x_io_error);
}

// ---- splash --------------------------------------------------------------------

static bool file_exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Beside the program, then the installed data folder.
static std::string splash_path(void)
{
    if (running_folder == nullptr)
        return "orvane.bin";
    std::string beside = std::string(running_folder) + "orvane.bin";
    if (file_exists(beside))
        return beside;
    std::string installed = std::string(running_folder) + "../share/vantle/orvane.bin";
    if (file_exists(installed))
        return installed;
#ifdef VANTLE_DATA_DIR
    std::string configured = std::string(VANTLE_DATA_DIR) + "orvane.bin";
    if (file_exists(configured))
        return configured;
#endif
    return beside;
}

// The splash closes itself after SPLASH_MS, on a click, or when a game starts.
enum { SPLASH_MS = 2000 };
static GtkWidget* splash_window;
static guint splash_timer;

void Splash_Close(void)
{
    if (splash_timer) {
        g_source_remove(splash_timer);
        splash_timer = 0;
    }
    if (splash_window) {
        GtkWidget* window = splash_window;
        splash_window = nullptr;
        gtk_widget_destroy(window);
    }
    if (pixbuf) {
        g_object_unref(pixbuf);
        pixbuf = nullptr;
    }
}

static gboolean splash_timeout(gpointer)
{
    splash_timer = 0;
    Splash_Close();
    return FALSE;
}

static gboolean gb_orvane_clicked(GtkWidget*, GdkEventButton*, gpointer)
{
    Splash_Close();
    return TRUE;
}

static gint gb_kill_orvane_window(GtkWidget*, GdkEventConfigure*, gpointer)
{
    splash_window = nullptr;
    Splash_Close();
    return FALSE;
}

static void ORVANE_SPLASH(void)
{
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader == nullptr) {
        ErrorDialog("%s", error ? error->message : "gdk_pixbuf_loader_new_with_type failed");
        exit(1);
    }

    std::string path = splash_path();
    void* data = nullptr;
    unsigned int size = 0;
    FileLoad(path.c_str(), &data, &size);
    if (data == nullptr) {
        ErrorDialog(
            "Sorry, couldn't open some files. Please, make sure you haven't deleted anything or "
            "Vantle may not work.");
        exit(1);
    }

    bool ok = gdk_pixbuf_loader_write(loader, (const guchar*)data, size, &error);
    free(data);
    // Closing ends the picture; after a failed write its own error is of no interest.
    if (ok)
        ok = gdk_pixbuf_loader_close(loader, &error);
    else
        gdk_pixbuf_loader_close(loader, nullptr);
    if (!ok) {
        ErrorDialog("%s", error ? error->message : "");
        exit(1);
    }
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf == nullptr) {
        ErrorDialog("gdk_pixbuf_loader_get_pixbuf is NULL");
        exit(1);
    }
    g_object_ref(pixbuf);
    g_object_unref(loader);

    GtkWidget* window = gui_aux_window("Vantle - Orvane Beta 2010", 600, 400, 100, 100,
                                       G_CALLBACK(gb_kill_orvane_window));
    gtk_container_add(GTK_CONTAINER(window), gtk_image_new_from_pixbuf(pixbuf));
    g_signal_connect(window, "button-press-event", G_CALLBACK(gb_orvane_clicked), nullptr);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_widget_realize(window);
    gtk_widget_show_all(window);
    splash_window = window;
    splash_timer = g_timeout_add(SPLASH_MS, splash_timeout, nullptr);
}

static const char kUsage[] =
    "Usage: %s [OPTION] [ROM]\n"
    "A Game Boy, Game Boy Color and Super Game Boy emulator.\n"
    "\n"
    "  ROM        a cartridge image (*.gb, *.sgb, *.gbc, *.cgb, or a .zip holding one) to start at once\n"
    "  -glinfo    print the OpenGL renderer, version, vendor and extensions\n"
    "  --keys     print every key of the program (a Markdown table)\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "In the screen window: F2 save state, F3 load state, Ctrl+1..9 state slot,\n"
    "Ctrl+P pause, Ctrl+R reset, Ctrl+F full screen (Esc leaves), F12 screenshot,\n"
    "Ctrl+Q quit, and the menus' shortcuts (vantle --keys lists them all).\n"
    "Settings are kept in Vantle.ini, beside the program or in ~/.config/vantle/.\n";

// --help and --version answer before any window (or display) is needed.
static void info_options(int argc, char** argv)
{
    const char* name = argc > 0 ? argv[0] : "vantle";
    const char* slash = strrchr(name, '/');
    name = slash ? slash + 1 : name;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0)
            break;
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf(kUsage, name);
            exit(0);
        }
        if (strcmp(argv[i], "--keys") == 0) {
            GB_KeyTablePrint();
            exit(0);
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("%s %s\n", name, VANTLE_VERSION);
            exit(0);
        }
    }
}

// ---- notices on the screen line ------------------------------------------------

static void camera_notice(const char* detail) { OSD_Notice(detail, "No webcam: noise shown"); }

// A printer page written: said on the screen line ("Printed page N: PATH", N from the file name).
static bool printed_page(const char* path, int w, int h, const u8* rgb, std::string* error)
{
    if (!png_write_rgb(path, w, h, rgb, error))
        return false;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    int number = -1;
    if (sscanf(name, "printer%d.png", &number) != 1)
        number = -1;
    std::string text = "Printed page " + (number >= 0 ? std::to_string(number) : std::string("?")) + ": " + path;
    OSD_Show(text.c_str());
    return true;
}

int main(int argc, char** argv)
{
    info_options(argc, argv);
    srand((unsigned int)time(nullptr));
    GB_MachineSeed(gbm, (u32)time(nullptr));  // power-on memory differs from run to run, as on hardware
    gtk_init(&argc, &argv);
    ParseArguments(argc, argv);
    atexit(exit_all);
    catch_endings();

    Gui_SetQuit(Vantle_Quit);
    gb_driver_hooks hooks = {};
    hooks.open_dropped_file = Gui_OpenDroppedFile;
    hooks.open_dropped_uri = Gui_OpenDroppedUri;
    hooks.quit = Vantle_Quit;
    hooks.screen_lost = on_screen_lost;
    hooks.save_state = menu_save_state;
    hooks.load_state = menu_load_state;
    hooks.set_state_slot = State_SetSlot;
    hooks.menu_shortcut = Gui_MenuShortcut;
    hooks.game_changed = Gui_GameChanged;
    GB_DriverSetHooks(&hooks);

    key_info_array_create();
    Config_Load(gbm);
    GB_CameraUseHostCapture();
    GB_CameraSetNotice(camera_notice);
    GB_PrinterSetFolder(gbm, Config_ScreenshotFolder().c_str());
    GB_PrinterSetWriter(gbm, printed_page);

    LoadMainWindow();
    ShowDebugger();

    // The splash greets a start without a cartridge only.
    if (arguments_load_rom)
        StartGame(GetSelectedROM());
    else
        ORVANE_SPLASH();

    gtk_main();
    return 0;
}
