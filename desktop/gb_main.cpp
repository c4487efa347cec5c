// Desktop emulation driver: the run state, game start and stop, frame pacing, the
// SDL/OpenGL screen window, screenshots and the keyboard.
#include "gb_main.h"

#include <SDL/SDL.h>
#include <SDL/SDL_opengl.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cheats_record.h"
#include "common/config.h"
#include "common/gamepad.h"
#include "common/input_keys.h"
#include "common/screen_filters.h"
#include "common/settings_record.h"
#include "common/zip_load.h"
#include "frame_clock.h"
#include "link_menu.h"
#include "osd.h"
#include "timectl.h"
#include "vantle/files.h"
#include "vantle/host.h"
#include "vantle/machine.h"

// The core's host key codes are SDL 1.2's.
static constexpr bool same_key(int core, SDLKey sdl) { return core == (int)sdl; }
static_assert(same_key(HOST_KEY_RETURN, SDLK_RETURN) && same_key(HOST_KEY_SPACE, SDLK_SPACE) &&
                  same_key(HOST_KEY_RSHIFT, SDLK_RSHIFT) && same_key(HOST_KEY_UP, SDLK_UP) &&
                  same_key(HOST_KEY_LEFT, SDLK_LEFT) && same_key(HOST_KEY_KP8, SDLK_KP8) &&
                  same_key(HOST_KEY_UNDO, SDLK_UNDO) && same_key(HOST_KEY_CODES, SDLK_LAST) && same_key('x', SDLK_x),
              "host key codes");

// How long one call of the driver blocks at most while it waits for the next
// frame slot or sits paused: input is polled at least this often.
static const u32 WAIT_POLL_MS = 4;
static const u32 PAUSE_POLL_MS = 10;

// Key words of the four players as last read from the keyboard and the pads.
static int Keys[4];
// Pads of players 1-4 (the first four joysticks SDL finds) and what their events left.
static SDL_Joystick* pads[PAD_PLAYERS];
static gb_pad_state pad_state[PAD_PLAYERS];

static bool speedup;
static u32 lastticks;
static bool gb_stop;
static bool save_when_exit;
// A game runs: from a successful GB_MainLoad to GB_End.
static bool game_on;
static volatile int screen_lost;

static SDL_Surface* screen;
static SDL_Surface* gb_screen;
// What the window shows: a frame equal to it is not uploaded and drawn again.
static u8* shown_pixels;
static size_t shown_size;
static u32 frames_since_present;
static GLuint scr_texture;
static int scr_texture_loaded;
static int fullscreen_enabled;
static int screenshot_file_number;

gb_machine* gbm = GB_MachineCreate(&EmulatorConfig);

static SDL_TimerID timerID;

static void gb_screen_accept_drops(void);
static void gb_screen_x_event(SDL_SysWMmsg* msg);
static void gb_screen_mark_role(void);
static void gb_screen_release_pointer(void);
static bool gb_screen_wm(SDL_SysWMinfo* info);
// The desktop's size, read before the first window: the full screen mode's.
static int desktop_w, desktop_h;
static char shown_caption[100];

static gb_driver_hooks hooks;

void GB_DriverSetHooks(const gb_driver_hooks* h) { hooks = h ? *h : gb_driver_hooks{}; }

// ---- run state -------------------------------------------------------------

static int GB_RUNNING;
static char* selected_rom;

const char* GetSelectedROM(void) { return selected_rom; }

void SetSelectedROM(const char* path)
{
    g_free(selected_rom);
    selected_rom = path ? g_strdup(path) : nullptr;
}

int GB_IsRunning(void) { return GB_RUNNING; }
int Game_Is_Running(void) { return GB_RUNNING; }
void GB_SetRunning(int value) { GB_RUNNING = value; }

void ExitRom(void)
{
    GB_KillLoop(true);
    GB_RUNNING = 0;
}

// ---- pause switch ----------------------------------------------------------

void GB_TogglePause(void) { GB_MachineSetPaused(gbm, !gb_is_paused(gbm)); }

void GB_Reset(void)
{
    GB_MachineReset(gbm);
    FrameClock_Restart();
    GB_ApplyMute();
}

void GB_ApplyMute(void)
{
    if (GB_MachineIsLoaded(gbm) && GB_MachineMuted(gbm) != (EmulatorConfig.mute_sound ? 1 : 0))
        GB_MachineToggleMute(gbm);
}

// ---- host timer ------------------------------------------------------------

// The timer thread only formats the caption and ticks the cartridge clock; the title
// itself is set on the main thread (gb_update_caption), since X11 and SDL video are
// not to be called from another thread.
static Uint32 gb_second(Uint32 interval, void*)
{
    FrameClock_Second();
    GB_MachineClockSecond(gbm);
    return interval;
}

int GB_HostTimerStart(void)
{
    if (timerID)
        SDL_RemoveTimer(timerID);
    timerID = SDL_AddTimer(1000, gb_second, nullptr);
    if (!timerID) {
        fprintf(stderr, "SDL_AddTimer failed: %s\n", SDL_GetError());
        return 1;
    }
    return 0;
}

void GB_HostTimerStop(void)
{
    if (timerID) {
        SDL_RemoveTimer(timerID);
        timerID = 0;
    }
}

// The game's name in the caption: the header's title, else the file name without its folder.
static std::string game_name;
static std::string game_file;  // the cartridge file of the game being started

void GB_CaptionText(char* out, size_t size, const char* name, int paused, int fps)
{
    if (!name || !*name)
        snprintf(out, size, "Vantle");
    else if (paused)
        snprintf(out, size, "Vantle - %s - Paused", name);
    else if (fps < 0)
        snprintf(out, size, "Vantle - %s", name);
    else
        snprintf(out, size, "Vantle - %s - %d fps", name, fps);
}

static void gb_update_caption(void)
{
    if (!screen)
        return;
    char text[sizeof(shown_caption)];
    char clock[sizeof(shown_caption)];
    FrameClock_Caption(clock, sizeof(clock));  // empty until the first second has been counted
    GB_CaptionText(text, sizeof(text), game_name.c_str(), gb_is_paused(gbm), clock[0] ? (int)FrameClock_FPS() : -1);
    if (strcmp(text, shown_caption) == 0)
        return;
    memcpy(shown_caption, text, sizeof(shown_caption));
    SDL_WM_SetCaption(shown_caption, nullptr);
}

// ---- save files ------------------------------------------------------------

const char* GB_SaveFallbackFolder(void)
{
    static std::string folder;
    folder = Config_SaveFolder();
    return folder.empty() ? nullptr : folder.c_str();
}

// ---- screen window ---------------------------------------------------------

static int gb_screen_scale(void)
{
    int s = EmulatorConfig.screen_size;
    return s < 1 ? 1 : (s > GB_SCREEN_MAX_SCALE ? GB_SCREEN_MAX_SCALE : s);
}

static void gb_init_opengl(int fullscreen)
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    int pw, ph;
    GB_MachinePictureSize(gbm, &pw, &ph);
    int w = pw * gb_screen_scale(), h = ph * gb_screen_scale();
    if (fullscreen) {
        // The whole desktop: the picture goes in the middle at a whole scale (GB_PictureRect).
        w = desktop_w > 0 ? desktop_w : 0;
        h = desktop_h > 0 ? desktop_h : 0;
    }
    Uint32 flags = SDL_OPENGL | (fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
    screen = SDL_SetVideoMode(w, h, 32, flags);
    if (!screen) {
        printf("Unable to set video mode: %s\n", SDL_GetError());
        fflush(stdout);
        exit(1);
    }
    glEnable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glViewport(0, 0, screen->w, screen->h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    scr_texture_loaded = 0;
    gb_screen_accept_drops();
    gb_screen_mark_role();
    gb_screen_release_pointer();
}

// Full screen takes the keyboard and the pointer on some systems and does not always
// give them back on the way out: the window never holds them.
static void gb_screen_release_pointer(void)
{
    SDL_WM_GrabInput(SDL_GRAB_OFF);
    SDL_ShowCursor(fullscreen_enabled ? SDL_DISABLE : SDL_ENABLE);
    SDL_SysWMinfo info;
    if (!gb_screen_wm(&info))
        return;
    info.info.x11.lock_func();
    XUngrabPointer(info.info.x11.display, CurrentTime);
    XUngrabKeyboard(info.info.x11.display, CurrentTime);
    XFlush(info.info.x11.display);
    info.info.x11.unlock_func();
}

void GB_PictureRect(int win_w, int win_h, int pw, int ph, int* x, int* y, int* w, int* h)
{
    int k = pw > 0 && ph > 0 ? (win_w / pw < win_h / ph ? win_w / pw : win_h / ph) : 1;
    if (k < 1)
        k = 1;
    *w = pw * k;
    *h = ph * k;
    *x = (win_w - *w) / 2;
    *y = (win_h - *h) / 2;
}

// ---- gamepads ---------------------------------------------------------------

// Without a joystick subsystem or any pad the keyboard alone plays.
static void gb_pads_close(void);

static void gb_pads_open(void)
{
    gb_pads_close();  // opened again (a new look for pads): the old handles go first
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
        return;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n && i < PAD_PLAYERS; i++) {
        pads[i] = SDL_JoystickOpen(i);
        if (pads[i])
            ConsolePrint("Gamepad %d (player %d): %s\n", i + 1, i + 1, SDL_JoystickName(i));
    }
    SDL_JoystickEventState(SDL_ENABLE);
}

static void gb_pads_close(void)
{
    for (auto& pad : pads)
        if (pad) {
            SDL_JoystickClose(pad);
            pad = nullptr;
        }
    memset(pad_state, 0, sizeof(pad_state));
}

// ---- the gamepad page's pads
//
// SDL 1.2 knows the pads present when its joystick part starts: a new look starts it anew.

int GB_PadsRescan(void)
{
    gb_pads_close();
    if (SDL_WasInit(SDL_INIT_JOYSTICK))
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    gb_pads_open();
    int n = 0;
    for (SDL_Joystick* pad : pads)
        n += pad != nullptr;
    return n;
}

const char* GB_PadName(int n)
{
    if (n < 0 || n >= PAD_PLAYERS || !pads[n])
        return nullptr;
    const char* name = SDL_JoystickName(n);
    return name ? name : "gamepad";
}

bool GB_PadRead(int n, gb_pad_state* out)
{
    memset(out, 0, sizeof(*out));
    if (n < 0 || n >= PAD_PLAYERS || !pads[n] || !SDL_WasInit(SDL_INIT_JOYSTICK))
        return false;
    SDL_JoystickUpdate();
    SDL_Joystick* pad = pads[n];
    for (int i = 0; i < SDL_JoystickNumButtons(pad) && i < PAD_BUTTONS; i++)
        GB_PadEvent(out, PAD_BUTTON, i, SDL_JoystickGetButton(pad, i));
    for (int i = 0; i < SDL_JoystickNumHats(pad) && i < PAD_HATS; i++)
        GB_PadEvent(out, PAD_HAT, i, SDL_JoystickGetHat(pad, i));
    for (int i = 0; i < SDL_JoystickNumAxes(pad) && i < PAD_AXES; i++)
        GB_PadEvent(out, PAD_AXIS, i, SDL_JoystickGetAxis(pad, i));
    return true;
}

// A joystick event into its pad's state; false when the event is not a joystick's.
static bool gb_pad_event(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (e.jbutton.which < PAD_PLAYERS)
            GB_PadEvent(&pad_state[e.jbutton.which], PAD_BUTTON, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
        return true;
    case SDL_JOYHATMOTION:
        if (e.jhat.which < PAD_PLAYERS)
            GB_PadEvent(&pad_state[e.jhat.which], PAD_HAT, e.jhat.hat, e.jhat.value);
        return true;
    case SDL_JOYAXISMOTION:
        if (e.jaxis.which < PAD_PLAYERS)
            GB_PadEvent(&pad_state[e.jaxis.which], PAD_AXIS, e.jaxis.axis, e.jaxis.value);
        return true;
    default:
        return false;
    }
}

static void gb_screen_place(void);

int GB_Screen_Init(void)
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        ErrorDialog("Unable to initialize SDL: %s", SDL_GetError());
        return 1;
    }
    if (desktop_w == 0) {
        const SDL_VideoInfo* vi = SDL_GetVideoInfo();
        if (vi && vi->current_w > 0 && vi->current_h > 0) {
            desktop_w = vi->current_w;
            desktop_h = vi->current_h;
        }
    }
    game_name = GB_MachineTitle(gbm);
    if (game_name.empty()) {
        size_t slash = game_file.rfind('/');
        game_name = slash == std::string::npos ? game_file : game_file.substr(slash + 1);
        std::vector<char> shown(game_name.begin(), game_name.end());
        GB_MakePrintable(shown.data(), shown.size());
        game_name.assign(shown.begin(), shown.end());
    }
    shown_caption[0] = '\0';
    {
        char text[sizeof(shown_caption)];
        GB_CaptionText(text, sizeof(text), game_name.c_str(), 0, -1);
        SDL_WM_SetCaption(text, nullptr);
    }
    gb_pads_open();
    FrameClock_Reset();
    fullscreen_enabled = 0;
    gb_init_opengl(0);
    gb_screen_place();

    int w, h;
    GB_MachinePictureSize(gbm, &w, &h);
    gb_screen = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    if (!gb_screen) {
        ErrorDialog("CreateRGBSurface failed: %s", SDL_GetError());
        return 1;
    }
    if (SDL_FillRect(gb_screen, nullptr, 0) != 0) {
        ErrorDialog("SDL_FillRect failed: %s", SDL_GetError());
        return 1;
    }
    free(shown_pixels);
    shown_size = (size_t)gb_screen->pitch * gb_screen->h;
    shown_pixels = (u8*)calloc(shown_size, 1);
    frames_since_present = 0;
    fullscreen_enabled = 0;
    GB_MachineClearFrame(gbm);
    return 0;
}

// Frees the staging surface and the texture and shuts SDL down.
static void gb_release_screen(void)
{
    if (gb_screen) {
        SDL_FreeSurface(gb_screen);
        gb_screen = nullptr;
    }
    free(shown_pixels);
    shown_pixels = nullptr;
    shown_size = 0;
    if (scr_texture_loaded) {
        glDeleteTextures(1, &scr_texture);
        scr_texture_loaded = 0;
    }
    GB_HostTimerStop();
    gb_pads_close();
    GB_ScreenRememberPlace();
    screen = nullptr;
    SDL_Quit();
}

static void gb_drop_texture(void)
{
    if (scr_texture_loaded) {
        glDeleteTextures(1, &scr_texture);
        scr_texture_loaded = 0;
    }
}

void GB_ScreenSizeChanged(void)
{
    // In full screen the new size waits for the window.
    if (!screen || fullscreen_enabled)
        return;
    gb_drop_texture();
    gb_init_opengl(0);
    GB_Screen_UpdateBuffer();
}

// Where the window was before full screen. Without a window manager nothing moves a full
// screen window to the corner of the display: it is moved there, and back afterwards.
static int window_x = -1, window_y = -1;

static void gb_screen_place(bool remember, int x, int y)
{
    SDL_SysWMinfo info;
    if (!gb_screen_wm(&info))
        return;
    Display* d = info.info.x11.display;
    Window w = info.info.x11.wmwindow;
    info.info.x11.lock_func();
    if (remember) {
        Window child;
        if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &window_x, &window_y, &child))
            window_x = window_y = -1;
    } else if (x >= 0 && y >= 0) {
        XMoveWindow(d, w, x, y);
    }
    XFlush(d);
    info.info.x11.unlock_func();
}

static void gb_set_fullscreen(int on)
{
    if (!screen || (on ? 1 : 0) == fullscreen_enabled)
        return;
    if (on)
        gb_screen_place(true, 0, 0);
    gb_drop_texture();
    fullscreen_enabled = on ? 1 : 0;
    gb_init_opengl(fullscreen_enabled);
    if (on)
        gb_screen_place(false, 0, 0);
    else
        gb_screen_place(false, window_x, window_y);
    GB_Screen_UpdateBuffer();
}

int GB_ScreenFullscreen(void) { return fullscreen_enabled; }

// A window dragged to a new size: the picture is drawn at the largest whole scale inside it.
static void gb_screen_resized(int w, int h)
{
    if (!screen || fullscreen_enabled || (w == screen->w && h == screen->h) || w <= 0 || h <= 0)
        return;
    gb_drop_texture();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Surface* s = SDL_SetVideoMode(w, h, 32, SDL_OPENGL | SDL_RESIZABLE);
    if (!s) {
        gb_init_opengl(0);  // back to the chosen size
    } else {
        screen = s;
        glEnable(GL_TEXTURE_2D);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 1, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gb_screen_mark_role();
        gb_screen_release_pointer();
    }
    GB_Screen_UpdateBuffer();
}

void GB_Screen_WriteBuffer(void)
{
    if (!gb_screen)
        return;
    if (SDL_MUSTLOCK(gb_screen))
        SDL_LockSurface(gb_screen);
    gb_scr_convert(gbm, (u8*)gb_screen->pixels, gb_screen->pitch);
    if (SDL_MUSTLOCK(gb_screen))
        SDL_UnlockSurface(gb_screen);
}

void GB_Screen_UpdateBuffer(void)
{
    if (!gb_screen || !screen)
        return;
    // One texture per window, refilled in place for every frame.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, gb_screen->pitch / 4);
    if (!scr_texture_loaded) {
        glGenTextures(1, &scr_texture);
        scr_texture_loaded = 1;
        glBindTexture(GL_TEXTURE_2D, scr_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, gb_screen->w, gb_screen->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, gb_screen->pixels);
    } else {
        glBindTexture(GL_TEXTURE_2D, scr_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gb_screen->w, gb_screen->h, GL_RGBA, GL_UNSIGNED_BYTE,
                        gb_screen->pixels);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Smooth scaling goes with the blur; without it (and always in full screen) every pixel
    // stays a sharp square.
    GLint filter = blur && !fullscreen_enabled ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

    // Black around the picture, drawn at a whole scale in the middle of the window.
    int vx, vy, vw, vh;
    GB_PictureRect(screen->w, screen->h, gb_screen->w, gb_screen->h, &vx, &vy, &vw, &vh);
    glViewport(0, 0, screen->w, screen->h);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(vx, vy, vw, vh);
    glBindTexture(GL_TEXTURE_2D, scr_texture);
    glLoadIdentity();
    if (GB_MachineRumble(gbm)) {
        float dx = ((float)rand() / 2147483648.0f - 0.5f) / 100.0f;
        float dy = ((float)rand() / 2147483648.0f - 0.5f) / 100.0f;
        glTranslatef(dx, dy, 0.0f);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
    if (OSD_Pending()) {
        glLoadIdentity();
        glScalef(1.0f / (float)gb_screen->w, 1.0f / (float)gb_screen->h, 1.0f);
        OSD_Draw(gb_screen->w, gb_screen->h);
        glLoadIdentity();
    }
    SDL_GL_SwapBuffers();
}

void GB_Screenshot(void)
{
    std::string folder = Config_ScreenshotFolder();
    if (!GB_MakeFolder(folder.c_str())) {
        ErrorDialog("Couldn't create the folder %s.", folder.c_str());
        return;
    }
    std::string name = gb_screenshot_next_name(folder, &screenshot_file_number);

    int w, h;
    GB_MachinePictureSize(gbm, &w, &h);
    GdkPixbuf* pic = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    if (!pic) {
        ErrorDialog("Not enought memory to save %s!", name.c_str());
        return;
    }
    static u8 rgb[FB_WIDTH * FB_HEIGHT * 3];
    GB_MachineFrameRGB(gbm, rgb);
    guchar* pixels = gdk_pixbuf_get_pixels(pic);
    int rowstride = gdk_pixbuf_get_rowstride(pic);
    for (int y = 0; y < h; y++)
        memcpy(pixels + y * rowstride, rgb + y * w * 3, (size_t)w * 3);

    GError* error = nullptr;
    if (!gdk_pixbuf_save(pic, name.c_str(), "png", &error, NULL)) {
        ErrorDialog("%s", error ? error->message : "Couldn't save the screenshot.");
        if (error)
            g_error_free(error);
    } else {
        std::string text = "Screenshot written to " + name;
        OSD_Show(text.c_str());
    }
    g_object_unref(pic);
}

// ---- screen window focus and dropped files (X11) ---------------------------

// After a game starts the screen window takes the keyboard once it is on screen: once,
// so that a window the user turns to right away keeps it.
static bool focus_wanted;

// XDND, the drop target side, on the window SDL made.
struct xdnd_atoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, copy, uri_list, property;
};
static xdnd_atoms xdnd;
static Window drop_source;

static void gb_x_nothing(void) {}

// The X connection and top-level window of the screen (sdl12-compat leaves wmwindow
// and the lock functions empty: its window is the top-level one).
static bool gb_screen_wm(SDL_SysWMinfo* info)
{
    SDL_VERSION(&info->version);
    if (!screen || SDL_GetWMInfo(info) <= 0 || info->subsystem != SDL_SYSWM_X11 || !info->info.x11.display)
        return false;
    if (!info->info.x11.wmwindow)
        info->info.x11.wmwindow = info->info.x11.window;
    if (!info->info.x11.lock_func || !info->info.x11.unlock_func) {
        info->info.x11.lock_func = gb_x_nothing;
        info->info.x11.unlock_func = gb_x_nothing;
    }
    return info->info.x11.wmwindow != 0;
}

// ---- the screen window's place ------------------------------------------------
//
// Kept in Vantle.ini as the place of its frame (the top-level window under the root, the
// window itself when no window manager frames it), and put back on each load.

// The window's top-level ancestor (its frame) and the root.
static Window gb_x_frame(Display* d, Window w, Window* root_out)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    for (int depth = 0; depth < 16; depth++) {
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        children = nullptr;
        if (parent == root || parent == 0)
            break;
        w = parent;
    }
    *root_out = root;
    return w;
}

static void gb_screen_place(void)
{
    SDL_SysWMinfo info;
    if (!gb_screen_wm(&info))
        return;
    int pw, ph;
    GB_MachinePictureSize(gbm, &pw, &ph);
    t_window_place p = Config_WindowPlace(WINDOW_SCREEN, pw * gb_screen_scale(), ph * gb_screen_scale());
    Display* d = info.info.x11.display;
    info.info.x11.lock_func();
    XMoveWindow(d, info.info.x11.wmwindow, p.x, p.y);
    XFlush(d);
    info.info.x11.unlock_func();
}

void GB_ScreenRememberPlace(void)
{
    SDL_SysWMinfo info;
    // Full screen, the window's place is the one it had before.
    if (screen_lost || fullscreen_enabled || !gb_screen_wm(&info))
        return;
    Display* d = info.info.x11.display;
    info.info.x11.lock_func();
    Window root = 0;
    Window frame = gb_x_frame(d, info.info.x11.wmwindow, &root);
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child;
    bool ok = root != 0 && XGetWindowAttributes(d, frame, &a) &&
              XTranslateCoordinates(d, frame, root, -a.border_width, -a.border_width, &x, &y, &child);
    info.info.x11.unlock_func();
    if (ok)
        Config_RememberWindow(WINDOW_SCREEN, x, y, 0, 0);
}

// Under sdl12-compat, SDL 2 already answers XDND on its window and turns a drop into
// its own event, which the 1.2 interface drops: a watch on SDL 2's queue takes it.
struct sdl2_drop_event {
    Uint32 type, timestamp;
    char* file;
    Uint32 window;
};
enum { SDL2_DROPFILE = 0x1000 };
typedef int (*sdl2_watch_fn)(void* userdata, void* event);
typedef void (*sdl2_add_watch_fn)(sdl2_watch_fn filter, void* userdata);  // also SDL_DelEventWatch

static int gb_sdl2_drop_watch(void*, void* event)
{
    const sdl2_drop_event* e = (const sdl2_drop_event*)event;
    if (e->type == SDL2_DROPFILE && e->file && hooks.open_dropped_file)
        hooks.open_dropped_file(e->file);
    return 1;
}

static bool gb_sdl2_watch_drops(void)
{
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!sdl2)
        return false;
    sdl2_add_watch_fn add = (sdl2_add_watch_fn)dlsym(sdl2, "SDL_AddEventWatch");
    sdl2_add_watch_fn del = (sdl2_add_watch_fn)dlsym(sdl2, "SDL_DelEventWatch");
    if (add && del) {
        del(gb_sdl2_drop_watch, nullptr);  // once, whether or not SDL_Quit forgot it
        add(gb_sdl2_drop_watch, nullptr);
    }
    dlclose(sdl2);
    return add != nullptr;
}

static void gb_screen_accept_drops(void)
{
    if (gb_sdl2_watch_drops())
        return;
    SDL_SysWMinfo info;
    if (!gb_screen_wm(&info))
        return;
    Display* d = info.info.x11.display;
    info.info.x11.lock_func();
    xdnd.aware = XInternAtom(d, "XdndAware", False);
    xdnd.enter = XInternAtom(d, "XdndEnter", False);
    xdnd.position = XInternAtom(d, "XdndPosition", False);
    xdnd.status = XInternAtom(d, "XdndStatus", False);
    xdnd.leave = XInternAtom(d, "XdndLeave", False);
    xdnd.drop = XInternAtom(d, "XdndDrop", False);
    xdnd.finished = XInternAtom(d, "XdndFinished", False);
    xdnd.selection = XInternAtom(d, "XdndSelection", False);
    xdnd.copy = XInternAtom(d, "XdndActionCopy", False);
    xdnd.uri_list = XInternAtom(d, "text/uri-list", False);
    xdnd.property = XInternAtom(d, "VANTLE_DROP", False);
    long version = 5;
    XChangeProperty(d, info.info.x11.wmwindow, xdnd.aware, XA_ATOM, 32, PropModeReplace, (unsigned char*)&version, 1);
    XFlush(d);
    info.info.x11.unlock_func();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// WM_WINDOW_ROLE "vantle-screen": the screen window is known by it whatever its caption says.
static void gb_screen_mark_role(void)
{
    SDL_SysWMinfo info;
    if (!gb_screen_wm(&info))
        return;
    Display* d = info.info.x11.display;
    info.info.x11.lock_func();
    static const char role[] = "vantle-screen";
    XChangeProperty(d, info.info.x11.wmwindow, XInternAtom(d, "WM_WINDOW_ROLE", False), XA_STRING, 8, PropModeReplace,
                    (const unsigned char*)role, (int)strlen(role));
    XFlush(d);
    info.info.x11.unlock_func();
}

// The drag source may be gone by the time it is answered: that error is ours to ignore
// (the default handler would end the program).
static int gb_x_ignore(Display*, XErrorEvent*) { return 0; }

static void xdnd_send(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.display = d;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSync(d, False);
    XErrorHandler old = XSetErrorHandler(gb_x_ignore);
    XSendEvent(d, to, False, NoEventMask, &ev);
    XSync(d, False);
    XSetErrorHandler(old);
}

static void gb_screen_x_event(SDL_SysWMmsg* msg)
{
    SDL_SysWMinfo info;
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || !gb_screen_wm(&info))
        return;
    const XEvent& ev = msg->event.xevent;
    Display* d = info.info.x11.display;
    Window self = info.info.x11.wmwindow;
    std::string uri;
    info.info.x11.lock_func();
    if (ev.type == ClientMessage) {
        Atom type = ev.xclient.message_type;
        if (type == xdnd.enter) {
            drop_source = (Window)ev.xclient.data.l[0];
        } else if (type == xdnd.position) {
            drop_source = (Window)ev.xclient.data.l[0];
            xdnd_send(d, drop_source, xdnd.status, (long)self, 1, 0, 0, (long)xdnd.copy);
        } else if (type == xdnd.leave) {
            drop_source = 0;
        } else if (type == xdnd.drop) {
            drop_source = (Window)ev.xclient.data.l[0];
            XConvertSelection(d, xdnd.selection, xdnd.uri_list, xdnd.property, self, (Time)ev.xclient.data.l[2]);
            XFlush(d);
        }
    } else if (ev.type == SelectionNotify && ev.xselection.selection == xdnd.selection) {
        bool got = false;
        if (ev.xselection.property == xdnd.property) {
            Atom actual;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, self, xdnd.property, 0, 65536, True, AnyPropertyType, &actual, &format, &count,
                                   &after, &data) == Success &&
                data) {
                if (format == 8) {
                    // The first URI of the list (lines end with CR LF, '#' starts a comment).
                    std::string list((const char*)data, count);
                    size_t at = 0;
                    while (at < list.size()) {
                        size_t end = list.find_first_of("\r\n", at);
                        std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
                        if (!line.empty() && line[0] != '#') {
                            uri = line;
                            break;
                        }
                        if (end == std::string::npos)
                            break;
                        at = end + 1;
                    }
                    got = !uri.empty();
                }
                XFree(data);
            }
        }
        if (drop_source)
            xdnd_send(d, drop_source, xdnd.finished, (long)self, got ? 1 : 0, got ? (long)xdnd.copy : 0, 0, 0);
        drop_source = 0;
    }
    info.info.x11.unlock_func();
    if (!uri.empty() && hooks.open_dropped_uri)
        hooks.open_dropped_uri(uri.c_str());
}

void GB_Screen_Focus(void) { focus_wanted = true; }

static void gb_screen_take_focus(void)
{
    if (!focus_wanted)
        return;
    SDL_SysWMinfo info;
    if (!gb_screen_wm(&info)) {
        focus_wanted = false;
        return;
    }
    Display* d = info.info.x11.display;
    Window w = info.info.x11.wmwindow;
    info.info.x11.lock_func();
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XFlush(d);
        focus_wanted = false;
    }
    info.info.x11.unlock_func();
}

void GB_Screen_Refresh(void)
{
    if (!gb_screen || !screen)
        return;
    GB_Screen_WriteBuffer();
    if (shown_pixels)
        memcpy(shown_pixels, gb_screen->pixels, shown_size);
    GB_Screen_UpdateBuffer();
}

// ---- keyboard --------------------------------------------------------------

void GB_Input_Update(void)
{
    SDL_PumpEvents();
    int numkeys = 0;
    const Uint8* state = SDL_GetKeyState(&numkeys);
    int multiplayer = GB_MachineMultiplayer(gbm);
    gb_input_read_keys(state, numkeys, multiplayer, Keys);

    if (GB_MachineHasTilt(gbm)) {
        auto held = [&](int key) { return state && key < numkeys && state[key] ? 1 : 0; };
        GB_Input_Update_MBC7(gbm, held(SDLK_KP8), held(SDLK_KP2), held(SDLK_KP6), held(SDLK_KP4));
    }

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_VIDEOEXPOSE) {
            GB_Screen_UpdateBuffer();  // the window lost its picture: draw it again
            continue;
        }
        if (event.type == SDL_QUIT) {
            ExitRom();
            continue;
        }
        if (event.type == SDL_SYSWMEVENT) {
            gb_screen_x_event(event.syswm.msg);
            continue;
        }
        if (event.type == SDL_VIDEORESIZE) {
            gb_screen_resized(event.resize.w, event.resize.h);
            continue;
        }
        if (gb_pad_event(event))
            continue;
        if (event.type != SDL_KEYDOWN)
            continue;
        SDLKey key = event.key.keysym.sym;
        bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
        if (TimeCtl_KeyDown((int)key, ctrl))
            continue;
        if (key == SDLK_f && ctrl) {
            gb_set_fullscreen(!fullscreen_enabled);
        } else if (key == SDLK_ESCAPE && fullscreen_enabled) {
            gb_set_fullscreen(0);
        } else if (key == SDLK_p && ctrl) {
            GB_TogglePause();
        } else if (key == SDLK_r && ctrl) {
            GB_MachineSetPaused(gbm, 0);
            GB_Reset();
        } else if (key == SDLK_F12) {
            GB_Screenshot();
        } else if (key == SDLK_q && ctrl) {
            if (hooks.quit)
                hooks.quit();
        } else if (key == SDLK_F2) {
            if (hooks.save_state)
                hooks.save_state();
        } else if (key == SDLK_F3) {
            if (hooks.load_state)
                hooks.load_state();
        } else if (key >= SDLK_1 && key <= SDLK_9 && ctrl) {
            if (hooks.set_state_slot)
                hooks.set_state_slot(key - SDLK_0);
        } else if ((ctrl || (key >= SDLK_F1 && key <= SDLK_F15)) && hooks.menu_shortcut) {
            // The other menu shortcuts, as in the main window (after this pass of the loop).
            hooks.menu_shortcut((int)key, ctrl ? 1 : 0);
        }
    }

    // The pads add their keys to the keyboard's; players 2-4 as the Super Game Boy asks.
    for (int p = 0; p < (multiplayer ? PAD_PLAYERS : 1); p++)
        Keys[p] |= GB_PadKeys(&gb_pad_maps[p], &pad_state[p]);
    Keys[0] = Record_FilterKeys(Keys[0]);  // a script being played has player 1's keys
    for (int p = 0; p < 4; p++)
        GB_MachineSetKeys(gbm, p, Keys[p]);
    // A second player on the link cable plays with joypad 2's keys and pad.
    int all[4];
    gb_input_read_keys(state, numkeys, 1, all);
    link_menu_player2_keys(all[1] | GB_PadKeys(&gb_pad_maps[1], &pad_state[1]));
}

// ---- driver ----------------------------------------------------------------

// A frame is drawn when it differs from what the window shows, when the picture
// shakes (rumble), and at least once a second whatever happens.
static bool gb_frame_needs_present(void)
{
    if (!gb_screen)
        return false;
    if (!shown_pixels)
        return true;
    frames_since_present++;
    bool same = memcmp(shown_pixels, gb_screen->pixels, shown_size) == 0;
    if (!same)
        memcpy(shown_pixels, gb_screen->pixels, shown_size);
    return !same || GB_MachineRumble(gbm) || frames_since_present >= 60;
}

// The converted frame drawn when it differs from what the window shows.
static void gb_present(void)
{
    if (gb_frame_needs_present() || OSD_Pending()) {
        GB_Screen_UpdateBuffer();
        frames_since_present = 0;
    }
}

static void gb_write_ahead(gb_machine*, void*) { GB_Screen_WriteBuffer(); }

// One frame of the machine; `show`: its picture (that of the look-ahead when it is on,
// not at more than one frame a slot) goes to the window.
static void gb_run_frame(bool show)
{
    FrameClock_Count(Record_RunFrame());  // recorded or played input, the link cable
    TimeCtl_FrameRun(gbm);
    if (show && !GB_MachineFrameSkipped(gbm)) {
        int ahead = speedup ? 0 : TimeCtl_LookAhead();
        if (ahead == 0 || !GB_MachineLookAhead(gbm, ahead, gb_write_ahead, nullptr))
            GB_Screen_WriteBuffer();
        gb_present();
    }
    GB_MachineFrameSkipNext(gbm);
}

int GB_MainLoad(const char* rom_path)
{
    std::string why;
    int loaded = Zip_MachineLoadFile(gbm, rom_path, 1, &why);
    if (loaded == GB_LOAD_UNREADABLE)
        ErrorDialog("Couldn't load data from %s: %s.", rom_path, why.c_str());
    else if (loaded == GB_LOAD_REFUSED)
        ErrorDialog("Error while loading cartridge.\n%s\nRead the console output for details.", GB_MachineRefusal(gbm));
    if (loaded != GB_LOAD_OK) {
        gb_release_screen();
        return 0;
    }
    game_file = rom_path;
    if (GB_Screen_Init() != 0) {
        GB_MachineUnload(gbm);
        gb_release_screen();
        return 0;
    }
    GB_MachinePowerOn(gbm);
    GB_ApplyMute();

    GB_MachineSetFrameSkip(gbm, 0);
    speedup = false;
    TimeCtl_GameStarted();
    lastticks = 0;
    gb_stop = false;
    game_on = true;
    if (hooks.game_changed)
        hooks.game_changed(1);
    return 1;
}

void GB_KillLoop(bool save)
{
    gb_stop = true;
    save_when_exit = save;
}

void GB_StopNow(void)
{
    if (GB_MachineIsLoaded(gbm))
        GB_End(gb_stop ? save_when_exit : true);
}

void GB_End(bool save)
{
    if (!game_on)
        return;
    // First: the driver's idle call ends itself, also inside a message box the save may show.
    game_on = false;
    Record_Stop();
    gb_stop = false;
    link_menu_unplug();
    GB_MachineStop(gbm, save);
    gb_release_screen();
    if (hooks.game_changed)
        hooks.game_changed(0);
}

void GB_EndAtExit(bool with_screen)
{
    if (!game_on)
        return;
    bool save = gb_stop ? save_when_exit : true;
    if (with_screen) {
        GB_End(save);
        return;
    }
    game_on = false;
    gb_stop = false;
    GB_MachineStop(gbm, save);
}

void GB_ScreenLost(void) { screen_lost = 1; }

int GB_MainLoop(void* data)
{
    (void)data;
    if (!game_on)
        return 0;
    if (screen_lost) {
        fputs("Vantle: the screen window failed (X error); ending.\n", stderr);
        if (hooks.screen_lost)
            hooks.screen_lost();
        return 0;
    }
    GB_Input_Update();

    if (gb_stop) {
        GB_End(save_when_exit);
        return 0;
    }
    GB_MachineAutoSave(gbm, SDL_GetTicks());

    gb_update_caption();
    gb_screen_take_focus();

    if (gb_is_paused(gbm)) {
        if (TimeCtl_TakeFrameAdvance()) {  // one frame, and paused again
            GB_MachineSetPaused(gbm, 0);
            gb_run_frame(true);
            GB_MachineSetPaused(gbm, 1);
            return 1;
        }
        if (OSD_Pending())
            GB_Screen_UpdateBuffer();  // the message line fades over the paused picture
        SDL_Delay(PAUSE_POLL_MS);
        return 1;
    }

    // Frames a slot: 1, the fast-forward speed, or 0 for no pacing at all.
    int speed = TimeCtl_Speed((Keys[0] & KEY_BIT_SPEEDUP) != 0);
    if (speed == 0) {
        if (!speedup) {
            GB_MachineSetFrameSkip(gbm, 100);
            speedup = true;
        }
        gb_run_frame(true);
        return 1;
    }
    if (speedup) {
        GB_MachineSetFrameSkip(gbm, 0);
        speedup = false;
        GB_MachineSoundRestart(gbm);
    }
    u32 now = SDL_GetTicks();
    u32 wait = gb_frame_slot_wait(now, lastticks, FrameClock_Frames());
    if (wait) {
        SDL_Delay(wait < WAIT_POLL_MS ? wait : WAIT_POLL_MS);
        return 1;
    }
    lastticks = SDL_GetTicks();
    if (TimeCtl_Rewinding()) {
        // One kept state a slot, shown; at the oldest the picture stays.
        if (TimeCtl_RewindStep(gbm)) {
            GB_Screen_WriteBuffer();
            gb_present();
        }
        return 1;
    }
    for (int i = 1; i < speed; i++)
        gb_run_frame(false);
    gb_run_frame(true);
    return 1;
}
