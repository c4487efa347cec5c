// The desktop program's audio device: SDL 1.2 audio, pulling from the sound ring.
#include <SDL.h>

#include <cstdlib>

#include "host.h"
#include "sound.h"

SDL_AudioSpec obtained_spec;

static int audio_open;

int GB_HostAudioOpen(void)
{
    if (audio_open) {
        GB_SoundDevicePaced(1);
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        ErrorDialog("Unable to initialize SDL_AUDIO: %s", SDL_GetError());
        exit(1);
    }
    SDL_AudioSpec desired;
    SDL_memset(&desired, 0, sizeof(desired));
    desired.freq = 22050;
    desired.format = AUDIO_S16SYS;
    desired.channels = 2;
    desired.samples = 1024;
    desired.callback = GB_SoundCallback;
    desired.userdata = NULL;
    if (SDL_OpenAudio(&desired, &obtained_spec) < 0) {
        ErrorDialog("Couldn't open audio: %s\n", SDL_GetError());
        exit(1);
    }
    audio_open = 1;
    GB_SoundDevicePaced(1);  // the device drains the ring: pace the frames by its level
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
