// Input scripts (the runner's --input, the desktop's File > Play Input) and the recorder that
// writes them (File > Record Input). A script: an optional first line "state PATH", then
// "FRAME press|release BUTTON..." lines; frames count from 0, the first frame after power-on
// (or after the state is loaded), and an event for frame N takes effect before frame N runs.
#pragma once

#include <string>
#include <vector>

// One event: at frame `frame` the buttons in `press` go down and those in `release` go up.
struct InputEvent {
    int frame;
    int press;
    int release;
};

// A script as read.
struct InputScript {
    std::string state;  // the state the script starts from, resolved against the script's folder ("" power-on)
    std::vector<InputEvent> events;
};

// Scripts are short: a few lines per button press.
enum : size_t { kMaxInputScript = 1u << 20 };

// Reads a script (a regular file of at most kMaxInputScript bytes); false with
// "FILE:LINE: what" (or why the file cannot be read) in *error.
bool input_script_read(const char* path, InputScript* script, std::string* error);
// Reads a script from text; `path` names it in the errors and is the folder a relative state path starts from.
bool input_script_parse(const char* path, const char* text, size_t size, InputScript* script, std::string* error);

// Follows the events of a script frame by frame.
struct InputPlayer {
    const InputScript* script = nullptr;
    size_t next = 0;
    int keys = 0;
};
// The keys (bits 0-7 as GB_MachineSetKeys takes them) for frame `frame`, the frames asked for in order.
int input_player_keys(InputPlayer* player, int frame);
// Every event of the script is past.
bool input_player_done(const InputPlayer* player);

// The recorder: given the keys the machine sees before each frame, it writes the events.
struct InputRecorder {
    std::string text;   // the script so far
    int frame = 0;      // the frame about to run
    int keys = 0;       // the keys of the last frame
    bool full = false;  // the script reached kMaxInputScript less 256 bytes: nothing more is kept
};
// Starts a script; `state` (null or "") is the state it starts from, written as given.
void input_recorder_begin(InputRecorder* r, const char* state);
// The keys of player 1 for the frame about to run; then counts the frame.
void input_recorder_frame(InputRecorder* r, int keys);
// Writes the script to path (safely, through GB_SaveFile); false with *error.
bool input_recorder_write(const InputRecorder* r, const char* path, std::string* error);
