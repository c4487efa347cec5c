// The desktop program's audio device: SDL 1.2 audio, pulling from the sound ring.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "gb_main.h"
#include "vantle/host.h"
#include "vantle/machine.h"

SDL_AudioSpec obtained_spec;

static int audio_open;
// Why the last attempt to open a device failed ("" when none failed).
static char audio_error[256];
static int audio_error_said;

// No device: the game goes on silent (the ring fills and drops frames, the frames are
// paced by the clock). The console and standard error say why, once.
static int gb_audio_unavailable(const char* what)
{
    snprintf(audio_error, sizeof(audio_error), "%s: %s", what, SDL_GetError());
    if (!audio_error_said) {
        audio_error_said = 1;
        ConsolePrint("[!]No sound: %s. The game runs without sound.\n", audio_error);
        fprintf(stderr, "No sound: %s. The game runs without sound.\n", audio_error);
    }
    GB_SoundDevicePaced(gbm, 0);
    return 1;
}

int GB_HostAudioOpen(void)
{
    if (audio_open) {
        GB_SoundDevicePaced(gbm, 1);
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
        return gb_audio_unavailable("Unable to initialize SDL_AUDIO");
    SDL_AudioSpec desired;
    SDL_memset(&desired, 0, sizeof(desired));
    desired.freq = 22050;
    desired.format = AUDIO_S16SYS;
    desired.channels = 2;
    desired.samples = 1024;
    desired.callback = GB_SoundCallback;
    desired.userdata = gbm;
    if (SDL_OpenAudio(&desired, &obtained_spec) < 0) {
        int failed = gb_audio_unavailable("Couldn't open audio");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return failed;
    }
    audio_open = 1;
    audio_error[0] = '\0';
    GB_SoundDevicePaced(gbm, 1);  // the device drains the ring: pace the frames by its level
    SDL_PauseAudio(0);
    return 0;
}

void GB_HostAudioClose(void)
{
    if (!audio_open)
        return;
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_open = 0;
}

void GB_HostAudioLock(void)
{
    if (audio_open)
        SDL_LockAudio();
}

void GB_HostAudioUnlock(void)
{
    if (audio_open)
        SDL_UnlockAudio();
}

int GB_SoundDeviceOpen(void) { return audio_open; }

const char* GB_SoundDeviceError(void) { return audio_error; }
