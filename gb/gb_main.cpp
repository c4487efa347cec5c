// Desktop emulation driver: game start and stop, frame pacing, the SDL/OpenGL
// screen window, screenshots, the palette dialog and the keyboard.
#include "gb_main.h"

#include <SDL/SDL.h>
#include <SDL/SDL_opengl.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../config.h"
#include "../gui.h"
#include "host.h"
#include "interrupts.h"
#include "machine.h"
#include "mbc.h"
#include "sgb.h"
#include "sound.h"
#include "util.h"
#include "video.h"

// The core's host key codes are SDL 1.2's.
static constexpr bool same_key(int core, SDLKey sdl) { return core == (int)sdl; }
// GB_Input_Update hands SDL's key array to gb_input_read_keys without translating the codes, so
// both numberings have to agree. A mismatch stops the build here.
static_assert(same_key(HOST_KEY_RETURN, SDLK_RETURN) && same_key(HOST_KEY_SPACE, SDLK_SPACE) &&
                  same_key(HOST_KEY_RSHIFT, SDLK_RSHIFT) && same_key(HOST_KEY_UP, SDLK_UP) &&
                  same_key(HOST_KEY_LEFT, SDLK_LEFT) && same_key(HOST_KEY_KP8, SDLK_KP8) &&
                  same_key(HOST_KEY_UNDO, SDLK_UNDO) && same_key(HOST_KEY_CODES, SDLK_LAST) && same_key('x', SDLK_x),
              "host key codes");

// How long one call of the driver blocks at most while it waits for the next
// frame slot or sits paused: input is polled at least this often.
static const u32 WAIT_POLL_MS = 4;
static const u32 PAUSE_POLL_MS = 10;

// Key words of the four players as last read from the keyboard.
static int Keys[4];

static bool speedup;
static u32 lastticks;
// A request set by GB_KillLoop and carried out by GB_MainLoop after its next input poll;
// save_when_exit has a meaning only while it is set.
static bool gb_stop;
static bool save_when_exit;
// A game runs: from a successful GB_MainLoad to GB_End.
static bool game_on;
static volatile int screen_lost;

// Belongs to SDL, which frees it in SDL_Quit: here it is only set to null, and null means that
// there is no window to draw on.
static SDL_Surface* screen;
// The staging picture in 32-bit pixels, at the machine's own size and not the window's; created by
// GB_Screen_Init and freed by gb_release_screen.
static SDL_Surface* gb_screen;
// What the window shows: a frame equal to it is not uploaded and drawn again.
static u8* shown_pixels;
static size_t shown_size;
static u32 frames_since_present;
static GLuint scr_texture;
static int scr_texture_loaded;
static int fullscreen_enabled;
static int screenshot_file_number;

static SDL_TimerID timerID;
static char shown_caption[sizeof(window_caption)];

// ---- pause switch ----------------------------------------------------------

void GB_TogglePause(void) { GB_MachineSetPaused(!gb_is_paused()); }

// ---- host timer ------------------------------------------------------------

// The timer thread only counts and formats window_caption; the title itself
// is set on the main thread (gb_update_caption), since X11 and SDL video are
// not to be called from another thread.
int GB_HostTimerStart(void)
{
    // A running timer is removed first, so that a second start cannot leave two timers counting
    // the same second.
    if (timerID)
        SDL_RemoveTimer(timerID);
    timerID = SDL_AddTimer(1000, GB_HandleFPS, nullptr);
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

static void gb_update_caption(void)
{
    if (!screen)
        return;
    char text[sizeof(window_caption)];
    GB_WindowCaptionGet(text, sizeof(text));
    if (text[0] == '\0' || strcmp(text, shown_caption) == 0)
        return;
    memcpy(shown_caption, text, sizeof(shown_caption));
    SDL_WM_SetCaption(shown_caption, nullptr);
}

// ---- save files ------------------------------------------------------------

const char* GB_SaveFallbackFolder(void)
{
    // Static, because the returned pointer leads into it: the text stays valid until the next
    // call.
    static std::string folder;
    folder = Config_SaveFolder();
    return folder.empty() ? nullptr : folder.c_str();
}

// ---- screen window ---------------------------------------------------------

static int gb_screen_scale(void)
{
    int s = Screen_GetSize();
    return s < 1 ? 1 : (s > 3 ? 3 : s);
}

static void gb_init_opengl(int fullscreen)
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    int pw, ph;
    GB_MachinePictureSize(&pw, &ph);
    int w = pw * gb_screen_scale(), h = ph * gb_screen_scale();
    Uint32 flags = SDL_OPENGL | (fullscreen ? SDL_FULLSCREEN : 0);
    screen = SDL_SetVideoMode(w, h, 32, flags);
    if (!screen) {
        printf("Unable to set video mode: %s\n", SDL_GetError());
        fflush(stdout);
        exit(1);
    }
    glEnable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    scr_texture_loaded = 0;
}

int GB_Screen_Init(void)
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        ErrorDialog("Unable to initialize SDL: %s", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption("Vantle - Screen", nullptr);
    shown_caption[0] = '\0';
    window_caption[0] = '\0';
    gb_init_opengl(0);

    int w, h;
    GB_MachinePictureSize(&w, &h);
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
    GB_ClearFrameBuffers();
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
    screen = nullptr;
    SDL_Quit();
}

void GB_ScreenSizeChanged(void)
{
    if (!screen)
        return;
    gb_init_opengl(0);
    // Draws the last picture again at once; otherwise the resized window would wait for the next
    // presented frame, which a paused game does not make.
    GB_Screen_UpdateBuffer();
}

static void gb_toggle_fullscreen(void)
{
    // The texture goes while the context that made it is still current; after the mode change its
    // number may mean nothing.
    if (scr_texture_loaded) {
        glDeleteTextures(1, &scr_texture);
        scr_texture_loaded = 0;
    }
    fullscreen_enabled ^= 1;
    gb_init_opengl(fullscreen_enabled);
    SDL_ShowCursor(fullscreen_enabled != 1 ? SDL_ENABLE : SDL_DISABLE);
    GB_Screen_UpdateBuffer();
}

void GB_Screen_WriteBuffer(void)
{
    if (!gb_screen)
        return;
    if (SDL_MUSTLOCK(gb_screen))
        SDL_LockSurface(gb_screen);
    gb_scr_convert((u8*)gb_screen->pixels, gb_screen->pitch);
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
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, gb_screen->w, gb_screen->h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     gb_screen->pixels);
    } else {
        glBindTexture(GL_TEXTURE_2D, scr_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gb_screen->w, gb_screen->h, GL_RGBA, GL_UNSIGNED_BYTE,
                        gb_screen->pixels);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, scr_texture);
    glLoadIdentity();
    if (GameBoy.Emulator.rumble) {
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
    GB_MachinePictureSize(&w, &h);
    GdkPixbuf* pic = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    if (!pic) {
        ErrorDialog("Not enought memory to save %s!", name.c_str());
        return;
    }
    // Room for 256 x 224 pixels of three bytes, the largest picture this can take. Rows are packed
    // by the actual width, so pixel (x, y) starts at (y * w + x) * 3. Being static keeps these
    // 172032 bytes off the stack.
    static u8 rgb[256 * 224 * 3];
    GB_MachineFrameRGB(rgb);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const u8* p = rgb + (y * w + x) * 3;
            pixbuf_put_pixel(pic, x, y, p[0], p[1], p[2]);
        }

    GError* error = nullptr;
    if (!gdk_pixbuf_save(pic, name.c_str(), "png", &error, NULL)) {
        ErrorDialog("%s", error ? error->message : "Couldn't save the screenshot.");
        if (error)
            g_error_free(error);
    }
    g_object_unref(pic);
}

// ---- palette colour --------------------------------------------------------

void menu_load_gb_palete_from_config(void)
{
    u16 r, g, b;
    menu_get_gb_palette(&r, &g, &b);
    GB_SetPalette(r >> 8, g >> 8, b >> 8);
}

void menu_change_gb_palette(void)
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
        GB_SetPalette(color.red >> 8, color.green >> 8, color.blue >> 8);
    }
    gtk_widget_destroy(dialog);
}

// ---- keyboard --------------------------------------------------------------

void GB_Input_Update(void)
{
    SDL_PumpEvents();
    int numkeys = 0;
    const Uint8* state = SDL_GetKeyState(&numkeys);
    gb_input_read_keys(state, numkeys, SGB_MultiplayerIsEnabled(), Keys);
    for (int p = 0; p < 4; p++)
        GB_MachineSetKeys(p, Keys[p]);

    if (GameBoy.Emulator.MemoryController == MBC_7) {
        auto held = [&](int key) { return state && key < numkeys && state[key] ? 1 : 0; };
        GB_Input_Update_MBC7(held(SDLK_KP8), held(SDLK_KP2), held(SDLK_KP6), held(SDLK_KP4));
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
        if (event.type != SDL_KEYDOWN)
            continue;
        SDLKey key = event.key.keysym.sym;
        bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
        if (key == SDLK_f && ctrl) {
            gb_toggle_fullscreen();
        } else if (key == SDLK_p && ctrl) {
            GB_TogglePause();
        } else if (key == SDLK_r && ctrl) {
            GB_MachineSetPaused(0);
            GB_MachineReset();
        } else if (key == SDLK_F12) {
            GB_Screenshot();
        }
    }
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
    // Counts frames compared since the last draw; GB_MainLoop sets it back to 0 after drawing. At
    // about 60 frames a second, the limit of 60 below makes up the second.
    frames_since_present++;
    bool same = memcmp(shown_pixels, gb_screen->pixels, shown_size) == 0;
    // The new frame is recorded as shown already here, so a caller that gets true has to draw it.
    if (!same)
        memcpy(shown_pixels, gb_screen->pixels, shown_size);
    return !same || GameBoy.Emulator.rumble || frames_since_present >= 60;
}

// Returns 1 with game_on set, or 0 with the window taken down again. Afterwards GB_MainLoop has to
// be called repeatedly for the game to run.
int GB_MainLoad(const char* rom_path)
{
    int loaded = GB_MachineLoadFile(rom_path, 1);
    if (loaded == GB_LOAD_UNREADABLE)
        ErrorDialog("Couldn't load data from %s: %s.", rom_path, GB_MachineLoadError());
    else if (loaded == GB_LOAD_REFUSED)
        ErrorDialog("Error while loading cartridge.\nRead the console output for details.");
    if (loaded != GB_LOAD_OK) {
        gb_release_screen();
        return 0;
    }
    if (GB_Screen_Init() != 0) {
        GB_MachineUnload();
        gb_release_screen();
        return 0;
    }
    GB_MachinePowerOn();

    Video_Frameskip(0);
    speedup = false;
    lastticks = 0;
    gb_stop = false;
    game_on = true;
    return 1;
}

// Only leaves a request, so the window is not taken down under a running event loop: GB_MainLoop
// ends the game once GB_Input_Update has returned.
void GB_KillLoop(bool save)
{
    gb_stop = true;
    save_when_exit = save;
}

void GB_End(bool save)
{
    if (!game_on)
        return;
    // First: the driver's idle call ends itself, also inside a message box the save may show.
    game_on = false;
    gb_stop = false;
    GB_MachineStop(save);
    gb_release_screen();
}

void GB_EndAtExit(bool with_screen)
{
    if (!game_on)
        return;
    // Read before gb_stop is cleared, since a pending request decides about saving. Without
    // with_screen only the machine is stopped, and window, timer and pads are left as they are.
    bool save = gb_stop ? save_when_exit : true;
    if (with_screen) {
        GB_End(save);
        return;
    }
    game_on = false;
    gb_stop = false;
    GB_MachineStop(save);
}

// Only sets a flag; the ending happens on the next GB_MainLoop, which tests it before touching the
// window.
void GB_ScreenLost(void) { screen_lost = 1; }

int GB_MainLoop(void* data)
{
    (void)data;
    if (!game_on)
        return 0;
    if (screen_lost) {
        fputs("Vantle: the screen window failed (X error); ending.\n", stderr);
        GUI_MessageBoxesOff();
        Vantle_Quit();
        return 0;
    }
    GB_Input_Update();

    if (gb_stop) {
        GB_End(save_when_exit);
        return 0;
    }
    GB_MachineAutoSave(SDL_GetTicks());

    gb_update_caption();

    if (gb_is_paused()) {
        SDL_Delay(PAUSE_POLL_MS);
        return 1;
    }

    if (!speedup) {
        u32 now = SDL_GetTicks();
        u32 wait = gb_frame_slot_wait(now, lastticks, __atomic_load_n(&GameBoy.Emulator.FrameCount, __ATOMIC_RELAXED));
        if (wait) {
            SDL_Delay(wait < WAIT_POLL_MS ? wait : WAIT_POLL_MS);
            return 1;
        }
        lastticks = SDL_GetTicks();
        if (Keys[0] & KEY_BIT_SPEEDUP) {
            Video_Frameskip(100);
            speedup = true;
        }
    } else if (!(Keys[0] & KEY_BIT_SPEEDUP)) {
        Video_Frameskip(0);
        speedup = false;
        GB_SoundResetBufferPointers();
    }

    GB_MachineRunFrame();

    if (!Video_HaveToFrameskip()) {
        GB_Screen_WriteBuffer();
        if (gb_frame_needs_present()) {
            GB_Screen_UpdateBuffer();
            frames_since_present = 0;
        }
    }
    Video_FrameskipUpdate();
    return 1;
}
