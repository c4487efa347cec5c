// Input recording and playback in the desktop program. A recording starts from a save
// state made at its start (SCRIPT.state beside the script, named in its first line), so
// that vantle-headless --input SCRIPT replays it frame for frame whatever the settings,
// the battery save or the random power-on RAM were. The keys are taken when the machine
// is about to run a frame: the frame number of an event is the frame that first sees it.
// While a script is recorded or played the sound is made at exactly 22050 frames a second,
// as in vantle-headless, not paced by the audio device's level: the pacing is the host's,
// and the sound unit's counters would otherwise differ from the runner's.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cheats_record.h"
#include "common/input_script.h"
#include "gb_main.h"
#include "gui.h"
#include "link_menu.h"
#include "vantle/host.h"
#include "vantle/machine.h"
#include "vantle/state.h"

namespace {

enum Mode { IDLE, RECORDING, PLAYING };

Mode mode = IDLE;
InputRecorder recorder;
std::string record_path;
FILE* record_file = nullptr;
size_t record_written = 0;  // bytes of recorder.text in the file
InputScript script;
InputPlayer player;
int play_frame = 0;
// The clock count the last frame ended at: anything else running the machine meanwhile
// (a reset, a state loaded, the debugger's step) ends the recording or the playback.
u64 clocks_after = 0;

bool flush_recording(void)
{
    if (!record_file)
        return false;
    if (recorder.text.size() > record_written) {
        size_t n = recorder.text.size() - record_written;
        if (fwrite(recorder.text.data() + record_written, 1, n, record_file) != n || fflush(record_file) != 0)
            return false;
        record_written = recorder.text.size();
    }
    return true;
}

// The audio device paces the sound again (when there is one).
void unpace(bool on) { GB_SoundDevicePaced(gbm, on ? 0 : GB_SoundDeviceOpen()); }

void end_recording(const char* why)
{
    unpace(false);
    bool ok = flush_recording();
    if (record_file) {
        fprintf(record_file, "# %d frames\n", recorder.frame);
        ok = fclose(record_file) == 0 && ok;
    }
    record_file = nullptr;
    mode = IDLE;
    if (!ok)
        ErrorDialog("Writing the input script %s failed.", record_path.c_str());
    else
        ConsolePrint("Input recorded: %d frames in %s%s%s.\n", recorder.frame, record_path.c_str(), why ? ": " : "",
                     why ? why : "");
}

void end_playing(const char* why)
{
    unpace(false);
    mode = IDLE;
    ConsolePrint("Input script played: %d frames%s%s.\n", play_frame, why ? ": " : "", why ? why : "");
}

// A file name from a chooser; "" when cancelled.
std::string choose(const char* title, GtkFileChooserAction action)
{
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, GTK_WINDOW(MainWindow), action, GTK_STOCK_CANCEL,
                                                    GTK_RESPONSE_CANCEL,
                                                    action == GTK_FILE_CHOOSER_ACTION_SAVE ? GTK_STOCK_SAVE
                                                                                           : GTK_STOCK_OPEN,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    const char* rom = GetSelectedROM();
    if (rom && *rom) {
        std::string folder = rom;
        size_t slash = folder.rfind('/');
        if (slash != std::string::npos)
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.substr(0, slash + 1).c_str());
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
            size_t dot = name.rfind('.');
            if (dot != std::string::npos && dot > 0)
                name.resize(dot);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), (name + ".input").c_str());
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        }
    }
    std::string path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name) {
            path = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return path;
}

// The file is the running cartridge's image (itself or through a link).
bool is_the_cartridge(const std::string& path)
{
    const char* rom = GetSelectedROM();
    struct stat a, b;
    return rom && stat(rom, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void start_recording(bool from_power_on)
{
    if (!GB_IsRunning()) {
        ErrorDialog("Start a game first: a recording is made of a game running.");
        return;
    }
    Record_Stop();
    std::string path = choose(from_power_on ? "Record Input" : "Record Input from Here", GTK_FILE_CHOOSER_ACTION_SAVE);
    if (path.empty() || !GB_IsRunning())
        return;
    if (is_the_cartridge(path) || is_the_cartridge(path + ".state")) {
        ErrorDialog("%s is the cartridge itself: the recording is not written over it.", path.c_str());
        return;
    }
    if (from_power_on) {
        GB_MachineSetPaused(gbm, 0);
        GB_Reset();
    }
    unpace(true);
    // The moment the script starts from, beside it.
    std::string state = path + ".state";
    std::string why;
    if (GB_StateSaveFile(gbm, state.c_str(), &why) != GB_STATE_OK) {
        unpace(false);
        ErrorDialog("Couldn't write the state the recording starts from.\n%s", why.c_str());
        return;
    }
    record_file = fopen(path.c_str(), "w");
    if (!record_file) {
        unpace(false);
        ErrorDialog("Couldn't write the input script %s.", path.c_str());
        return;
    }
    size_t slash = state.rfind('/');
    input_recorder_begin(&recorder, slash == std::string::npos ? state.c_str() : state.c_str() + slash + 1);
    record_path = path;
    record_written = 0;
    if (!flush_recording()) {
        end_recording(nullptr);
        return;
    }
    clocks_after = GB_MachineClocks(gbm);
    mode = RECORDING;
    ConsolePrint("Recording input to %s.\n", path.c_str());
}

void menu_record(void) { start_recording(true); }
void menu_record_here(void) { start_recording(false); }
void menu_stop(void) { Record_Stop(); }

void menu_play(void)
{
    if (!GB_IsRunning()) {
        ErrorDialog("Start the game the script was recorded with first.");
        return;
    }
    Record_Stop();
    std::string path = choose("Play Input", GTK_FILE_CHOOSER_ACTION_OPEN);
    if (path.empty() || !GB_IsRunning())
        return;
    std::string error;
    if (!input_script_read(path.c_str(), &script, &error)) {
        ErrorDialog("%s", error.c_str());
        return;
    }
    GB_MachineSetPaused(gbm, 0);
    if (script.state.empty()) {
        GB_Reset();
    } else if (GB_StateLoadFile(gbm, script.state.c_str(), &error) != GB_STATE_OK) {
        ErrorDialog("Couldn't load the state %s the script starts from.\n%s", script.state.c_str(), error.c_str());
        return;
    }
    GB_Screen_Refresh();
    unpace(true);
    player = InputPlayer();
    player.script = &script;
    play_frame = 0;
    clocks_after = GB_MachineClocks(gbm);
    mode = PLAYING;
    ConsolePrint("Playing the input script %s.\n", path.c_str());
}

template <void (*handler)(void)>
void on_action(GtkAction*, gpointer)
{
    handler();
}

const GtkActionEntry record_entries[] = {
    {"RecordInput", nullptr, "Record _Input...", nullptr, nullptr, G_CALLBACK(on_action<menu_record>)},
    {"RecordInputHere", nullptr, "Record Input from _Here...", nullptr, nullptr,
     G_CALLBACK(on_action<menu_record_here>)},
    {"StopRecording", nullptr, "S_top Recording or Playing", nullptr, nullptr, G_CALLBACK(on_action<menu_stop>)},
    {"PlayInput", nullptr, "Play I_nput...", nullptr, nullptr, G_CALLBACK(on_action<menu_play>)},
    {"CheatsWindow", nullptr, "Chea_ts...", nullptr, nullptr, G_CALLBACK(on_action<Cheats_OpenWindow>)},
};

}  // namespace

unsigned int Record_RunFrame(void)
{
    if (mode != IDLE && GB_MachineClocks(gbm) != clocks_after) {
        if (mode == RECORDING)
            end_recording("the machine was reset, loaded or stepped meanwhile");
        else
            end_playing("the machine was reset, loaded or stepped meanwhile");
    }
    if (mode == RECORDING) {
        input_recorder_frame(&recorder, GB_Input_Get(gbm, 0));
        if (recorder.full || !flush_recording())
            end_recording(recorder.full ? "the script is full" : "writing it failed");
    } else if (mode == PLAYING) {
        GB_MachineSetKeys(gbm, 0, Record_FilterKeys(GB_Input_Get(gbm, 0)));
        play_frame++;
    }
    unsigned int why = link_menu_run_frame();  // linked or alone
    clocks_after = GB_MachineClocks(gbm);
    if (mode == PLAYING && input_player_done(&player))
        end_playing(nullptr);
    return why;
}

int Record_FilterKeys(int keys)
{
    if (mode != PLAYING)
        return keys;
    // The host's own bits (the speed-up key) stay the keyboard's.
    return (keys & ~0xFF) | input_player_keys(&player, play_frame);
}

void Record_Stop(void)
{
    if (mode == RECORDING)
        end_recording(nullptr);
    else if (mode == PLAYING)
        end_playing("stopped");
}

void cheats_record_menus(GtkUIManager* ui)
{
    GtkActionGroup* group = gtk_action_group_new("CheatsRecord");
    gtk_action_group_add_actions(group, record_entries, G_N_ELEMENTS(record_entries), nullptr);
    gtk_ui_manager_insert_action_group(ui, group, -1);
    guint id = gtk_ui_manager_new_merge_id(ui);
    // Before Quit in the File menu, in this order.
    const char* const file_items[] = {"RecordInput", "RecordInputHere", "StopRecording", "PlayInput"};
    for (const char* item : file_items)
        gtk_ui_manager_add_ui(ui, id, "/MenuBar/FileMenu/Quit", item, item, GTK_UI_MANAGER_MENUITEM, TRUE);
    gtk_ui_manager_add_ui(ui, id, "/MenuBar/FileMenu/Quit", "RecordSeparator", nullptr, GTK_UI_MANAGER_SEPARATOR, TRUE);
    gtk_ui_manager_add_ui(ui, id, "/MenuBar/OptionsMenu", "CheatsWindow", "CheatsWindow", GTK_UI_MANAGER_MENUITEM,
                          FALSE);
}
