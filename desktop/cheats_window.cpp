// The Cheats window: the loaded game's codes, each switched on or off with its box, named in
// place, added from the two fields below the list and removed with the button. Every change
// is written to NAME.cht at once (GB_CheatsSave).
#include <string>

#include "cheats_record.h"
#include "gtk_windows.h"
#include "vantle/machine.h"

#include "gb_main.h"

namespace {

enum { COL_ON, COL_CODE, COL_NAME, COL_COUNT };

GtkWidget* window = nullptr;
GtkListStore* store = nullptr;
GtkWidget* view = nullptr;
GtkWidget* code_entry = nullptr;
GtkWidget* name_entry = nullptr;
GtkWidget* status = nullptr;

void say(const std::string& text) { gtk_label_set_text(GTK_LABEL(status), text.c_str()); }

// The list is kept in its file; without one (no cartridge) it lives until the game ends.
void keep(const char* done)
{
    std::string why;
    if (!GB_MachineIsLoaded(gbm))
        say("No game is running.");
    else if (GB_CheatsPath(gbm).empty())
        say(std::string(done) + " (the game keeps no files: the list is not kept)");
    else if (!GB_CheatsSave(gbm, &why))
        say("Couldn't write the cheats: " + why);
    else
        say(done);
}

void fill(void)
{
    gtk_list_store_clear(store);
    for (int i = 0; i < GB_CheatCount(gbm); i++) {
        std::string code, name;
        int on = 0;
        GB_CheatGet(gbm, i, &code, &name, &on);
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        gtk_list_store_set(store, &it, COL_ON, on ? TRUE : FALSE, COL_CODE, code.c_str(), COL_NAME, name.c_str(), -1);
    }
}

int row_of(const gchar* path_text)
{
    GtkTreePath* path = gtk_tree_path_new_from_string(path_text);
    int row = path && gtk_tree_path_get_depth(path) == 1 ? gtk_tree_path_get_indices(path)[0] : -1;
    if (path)
        gtk_tree_path_free(path);
    return row;
}

void on_toggled(GtkCellRendererToggle*, gchar* path, gpointer)
{
    int row = row_of(path);
    int on = 0;
    if (!GB_CheatGet(gbm, row, nullptr, nullptr, &on))
        return;
    GB_CheatSwitch(gbm, row, !on);
    fill();
    keep(on ? "Switched off." : "Switched on.");
}

void on_renamed(GtkCellRendererText*, gchar* path, gchar* text, gpointer)
{
    int row = row_of(path);
    if (!GB_CheatGet(gbm, row, nullptr, nullptr, nullptr))
        return;
    GB_CheatRename(gbm, row, text);
    fill();
    keep("Renamed.");
}

void on_add(GtkWidget*, gpointer)
{
    if (!GB_MachineIsLoaded(gbm)) {
        say("Start a game first: codes belong to a game.");
        return;
    }
    std::string why;
    const char* code = gtk_entry_get_text(GTK_ENTRY(code_entry));
    const char* name = gtk_entry_get_text(GTK_ENTRY(name_entry));
    if (GB_CheatAdd(gbm, code, name, 1, &why) < 0) {
        say("Not added: " + why + ".");
        return;
    }
    gtk_entry_set_text(GTK_ENTRY(code_entry), "");
    gtk_entry_set_text(GTK_ENTRY(name_entry), "");
    fill();
    keep("Added and switched on.");
}

void on_remove(GtkWidget*, gpointer)
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(selection, &model, &it)) {
        say("Choose the code to remove in the list.");
        return;
    }
    GtkTreePath* path = gtk_tree_model_get_path(model, &it);
    int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    GB_CheatRemove(gbm, row);
    fill();
    keep("Removed.");
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer)
{
    gtk_widget_hide(window);
    return TRUE;
}

void make_window(void)
{
    window = gui_aux_window("Cheats", 420, 320, 120, 120, G_CALLBACK(on_delete));
    GtkWidget* box = gtk_vbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_container_add(GTK_CONTAINER(window), box);

    store = gtk_list_store_new(COL_COUNT, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING);
    view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", G_CALLBACK(on_toggled), nullptr);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "On", toggle, "active", COL_ON, nullptr);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Code", text, "text", COL_CODE, nullptr);
    GtkCellRenderer* name = gtk_cell_renderer_text_new();
    g_object_set(name, "editable", TRUE, nullptr);
    g_signal_connect(name, "edited", G_CALLBACK(on_renamed), nullptr);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Name", name, "text", COL_NAME, nullptr);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);

    GtkWidget* row = gtk_hbox_new(FALSE, 4);
    GtkWidget* code_label = gtk_label_new_with_mnemonic("C_ode:");
    gtk_box_pack_start(GTK_BOX(row), code_label, FALSE, FALSE, 0);
    code_entry = gtk_entry_new();
    gtk_label_set_mnemonic_widget(GTK_LABEL(code_label), code_entry);
    gtk_entry_set_max_length(GTK_ENTRY(code_entry), 16);
    gtk_entry_set_width_chars(GTK_ENTRY(code_entry), 12);
    gtk_box_pack_start(GTK_BOX(row), code_entry, FALSE, FALSE, 0);
    GtkWidget* name_label = gtk_label_new_with_mnemonic("_Name:");
    gtk_box_pack_start(GTK_BOX(row), name_label, FALSE, FALSE, 0);
    name_entry = gtk_entry_new();
    gtk_label_set_mnemonic_widget(GTK_LABEL(name_label), name_entry);
    gtk_entry_set_max_length(GTK_ENTRY(name_entry), GB_CHEAT_NAME_MAX);
    gtk_box_pack_start(GTK_BOX(row), name_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    g_signal_connect(code_entry, "activate", G_CALLBACK(on_add), nullptr);
    g_signal_connect(name_entry, "activate", G_CALLBACK(on_add), nullptr);

    GtkWidget* buttons = gtk_hbox_new(FALSE, 4);
    GtkWidget* add = gtk_button_new_with_mnemonic("_Add");
    GtkWidget* remove = gtk_button_new_with_mnemonic("_Remove");
    g_signal_connect(add, "clicked", G_CALLBACK(on_add), nullptr);
    g_signal_connect(remove, "clicked", G_CALLBACK(on_remove), nullptr);
    gtk_box_pack_start(GTK_BOX(buttons), add, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), remove, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);

    status = gtk_label_new("GameShark: ttvvaaaa. Game Genie: ABC-DEF or ABC-DEF-GHI.");
    gtk_label_set_line_wrap(GTK_LABEL(status), TRUE);
    gtk_misc_set_alignment(GTK_MISC(status), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), status, FALSE, FALSE, 0);
}

}  // namespace

void Cheats_OpenWindow(void)
{
    if (!window)
        make_window();
    fill();
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
}
