// Every key of the desktop program, one table: Help > Keys shows it, `vantle --keys`
// prints it (the README's key table is that text, and a test compares them).
#pragma once

struct gb_key_row {
    const char* where;  // "Screen window", "Menus (both windows)", "Debugger", "Game (default)"
    const char* keys;   // as written in the menus: "Ctrl+L", "F12", "Ctrl+1 ... Ctrl+9"
    const char* what;
};

extern const gb_key_row gb_key_rows[];
extern const int gb_key_row_count;

// The table as Markdown rows ("| where | keys | what |"), a header row first.
void GB_KeyTablePrint(void);
