// The debugger's face of the machine: the CPU registers, memory without side effects, the
// I/O registers view, the disassembler, the symbol file, breakpoints and the PC hook, the
// pictures of video memory and the texts of the debugger's panes. The pause switch, the
// single step and why a run stopped are the machine's (vantle/machine.h).
#pragma once

#include "vantle/types.h"

// ---- CPU registers -----------------------------------------------------------------

struct gb_registers {
    u16 af, bc, de, hl, sp, pc;  // the low four bits of F are always 0
    int ime;                     // interrupts enabled
    int halted;                  // HALT: waiting for an interrupt
    int stopped;                 // STOP: waiting for a key
};
// The registers as the CPU left them (between runs, or from the PC hook).
void GB_Debug_GetRegisters(gb_machine* m, gb_registers* r);
// Sets them between runs: the low bits of F are cleared, stopped wins over halted, a
// change of IME drops a pending EI. Setting what Get gave changes nothing.
void GB_Debug_SetRegisters(gb_machine* m, const gb_registers* r);

// ---- memory ------------------------------------------------------------------------

// The byte at address (16 bits) as the CPU would read it now, with no effect on the
// machine: reading P1 stores nothing, no mapper or clock state moves. Video memory and
// OAM read 0xFF while the LCD or the sprite DMA holds them, as they do for the CPU.
u8 GB_Debug_ReadMemory(gb_machine* m, u32 address);
// The memory editor's write, between runs: a CPU write on the bus (registers and the
// cartridge's controller see it as such).
void GB_Debug_WriteMemory(gb_machine* m, u32 address, u8 value);

// ---- the I/O registers view --------------------------------------------------------

enum { GB_DEBUG_DMA_NONE = 0, GB_DEBUG_DMA_GENERAL = 1, GB_DEBUG_DMA_HBLANK = 2 };
struct gb_io_view {
    u8 io[0x80];        // 0xFF00-0xFF7F as GB_Debug_ReadMemory reads them
    u8 ie;              // 0xFFFF
    int ime;            // interrupts enabled
    int dma_mode;       // the colour DMA: GB_DEBUG_DMA_
    u32 dma_source;     // HDMA1-2 as written
    u32 dma_dest;       // 0x8000 + HDMA3-4 as written (16 bits)
    int mbc;            // the cartridge's controller (the core's number)
    u32 rom_bank;       // mapped at 0x4000
    u32 ram_bank;       // mapped at 0xA000
    int ram_enabled;    // the RAM lock is open
    int mbc_mode;       // the controller's mode bit
    s32 screen_clocks;  // dots into the LCD line
    u32 timer_clocks;   // phase of the counter within one TIMA period
    int timer_enabled;  // TAC bit 2
    u32 timer_period;   // counter steps per TIMA step
    u32 div_clocks;     // phase of the counter within one DIV step
    u32 serial_clocks;  // bits shifted in the transfer under way
    int serial_enabled;
    u32 serial_period;  // counter steps per bit
    int double_speed;   // the colour CPU runs at 8 MHz
};
// What the I/O registers window shows, as it is now.
void GB_Debug_GetIOView(gb_machine* m, gb_io_view* v);

// ---- disassembler ------------------------------------------------------------------

// The instruction at address as text into out (size bytes), without address
// and bytes; jump and call targets become labels when with_labels and one is
// known in the bank in view. Returns its length in bytes, 0 when it would run
// past 0xFFFF (out is then empty).
int GB_Debug_Decode(gb_machine* m, u32 address, char* out, int size, int with_labels);

enum { GB_LISTING_LINES = 13, GB_LISTING_TEXT = 96 };
struct gb_listing_line {
    u32 address;
    int current;                 // the line at PC (shown bold)
    const char* label;           // symbol at the address in the bank in view, or null
    char text[GB_LISTING_TEXT];  // "%04X:%02X..." without the line feed
};
// First address of the listing around pc.
u32 GB_Debug_ListingStart(gb_machine* m, u32 pc);
// The listing around pc, with labels from the symbol file; returns the number
// of lines (13, fewer at the end of memory). The GUI puts "label:" on a line
// of its own before a line whose label is set.
int GB_Debug_Listing(gb_machine* m, u32 pc, gb_listing_line lines[GB_LISTING_LINES]);

// ---- symbols (NAME.sym beside the cartridge) -------------------------------------

enum { GB_SYM_MAX_FILE = 16 << 20, GB_SYM_MAX_COUNT = 1 << 18, GB_SYM_MAX_NAME = 127 };

// Replaces the symbols with those of the text; returns the count, or -1 with a
// message in error (size bytes) when the text is not a symbol file (then none are kept).
// A label is kept as GB_MakePrintable leaves it (no control codes, ASCII only): that is
// the name shown and the name found.
int GB_Debug_SymbolsParse(gb_machine* m, const char* text, u32 length, char* error, int size);
// For a cartridge at rom_path: reads NAME.sym beside it when there is one (a regular
// file of at most GB_SYM_MAX_FILE bytes) and reports on the console. Returns the
// count, 0 when there is no file, -1 when it was refused.
int GB_Debug_SymbolsLoadBeside(gb_machine* m, const char* rom_path);
void GB_Debug_SymbolsClear(gb_machine* m);
int GB_Debug_SymbolsCount(gb_machine* m);
// The label at address in the given bank (-1: any bank), or null.
const char* GB_Debug_SymbolAt(gb_machine* m, int bank, u32 address);
// The label at address in the bank the CPU sees there now, or null.
const char* GB_Debug_SymbolInView(gb_machine* m, u32 address);
// A label by name (exact): 1 and its bank and address, else 0.
int GB_Debug_SymbolFind(gb_machine* m, const char* name, int* bank, u32* address);
// ROM bank the CPU sees at an address: the bank mapped at 0x0000 below 0x4000,
// the switched one up to 0x7FFF, -1 above (and without a cartridge).
int GB_Debug_BankInView(gb_machine* m, u32 address);

// ---- breakpoints -------------------------------------------------------------------

// A table of count inactive records (0: none).
void GB_Debug_Breakpoint_Create_Array(gb_machine* m, int count);
// Stores a record with bank -1 (fires in any bank).
void GB_Debug_Breakpoint_Set(gb_machine* m, int index, int active, u32 address, const char* description);
// Limits a record to a ROM bank (-1: any).
void GB_Debug_Breakpoint_SetBank(gb_machine* m, int index, int bank);
void GB_Debug_Breakpoint_Get(gb_machine* m, int index, int* active, u32* address, const char** description);
// Records in the table.
int GB_Debug_Breakpoint_Count(gb_machine* m);
// 1 when the PC hook asks for a stop, or the first active breakpoint at the
// address fires (its description shown literally as a debug message).
int GB_Debug_Breakpoint_Check(gb_machine* m, u32 address);

// Called with PC before each instruction (and each halted step) while
// installed; returning 1 stops the CPU as a breakpoint does. Null removes it.
typedef int (*gb_debug_pc_hook_fn)(u32 pc);
void GB_Debug_SetPCHook(gb_machine* m, gb_debug_pc_hook_fn hook);

// An address as typed into the editor: "0000" unless every character is a hex
// digit, else the last four digits, upper case, zero-padded (out holds 5 bytes).
// A known label is accepted too (its address; *bank its bank when bank is not null).
void GB_Debug_Breakpoint_AddressText(gb_machine* m, const char* typed, char out[5], int* bank);
// A breakpoint location for the runner: hex address (optionally 0x, or BB:AAAA)
// or label. 1 and the address and bank (-1 for a plain address), else 0.
int GB_Debug_ParseLocation(gb_machine* m, const char* text, u32* address, int* bank);

// The editor's working copy: edits change only this; GB_Debug_BreakEdit_Close
// publishes it to the table (and frees it). Rows are in list order.
struct gb_break_row {
    int active;
    char address[5];    // four upper-case hex digits
    int bank;           // from a label, else -1
    char* description;  // owned, as typed
};
struct gb_break_edit {
    gb_break_row* rows;
    int count, capacity;
};
// Fills the copy from the table.
void GB_Debug_BreakEdit_Open(gb_machine* m, gb_break_edit* e);
// Appends a row: inactive, "0000", "Description..."; returns its index.
int GB_Debug_BreakEdit_Add(gb_break_edit* e);
void GB_Debug_BreakEdit_Remove(gb_break_edit* e, int row);
void GB_Debug_BreakEdit_Toggle(gb_break_edit* e, int row);
// The address text rule of GB_Debug_Breakpoint_AddressText.
void GB_Debug_BreakEdit_SetAddress(gb_machine* m, gb_break_edit* e, int row, const char* typed);
void GB_Debug_BreakEdit_SetDescription(gb_break_edit* e, int row, const char* text);
// Rebuilds the table from the rows (descriptions cut to 63 characters) and frees the copy.
void GB_Debug_BreakEdit_Close(gb_machine* m, gb_break_edit* e);
// Frees the copy without publishing it.
void GB_Debug_BreakEdit_Free(gb_break_edit* e);

// ---- pictures of video memory (RGB, 3 bytes a pixel, rows of `stride` bytes) ------------

void GB_Debug_Print_Tiles(gb_machine* m, u8* rgb, int stride, int bank);                  // 128 x 192
void GB_Debug_Print_Zoomed_Tile(gb_machine* m, u8* rgb, int stride, int bank, int tile);  // 64 x 64
void GB_Debug_Print_Map(gb_machine* m, u8* rgb, int stride, int map, int tile_base);      // 256 x 256
void GB_Debug_Print_Sprites(gb_machine* m, u8* rgb, int stride);                          // 256 x 256
void GB_Debug_Print_Zoomed_Sprite(gb_machine* m, u8* rgb, int stride, int sprite);        // 64 x 128
void GB_Debug_Print_Palettes(gb_machine* m, u8* rgb, int stride, int is_sprite);          // 112 x 224
// Tile number and attribute byte (0 outside colour mode) of map cell (x, y), 0-31.
void GB_Debug_Get_Map_Info(gb_machine* m, int x, int y, int map, u32* tile, u32* info);
void GB_Debug_Get_Sprite_Info(gb_machine* m, int sprite, u8* x, u8* y, u8* tile, u8* info);
// Components 0-255 (multiples of 8 for colour hardware).
void GB_Debug_Get_Palette(gb_machine* m, int is_sprite, int pal, int color, int* red, int* green, int* blue);

// The info texts of the viewer's clicks (x, y inside the clicked picture); out of size bytes.
// Tiles and sprites also return the selected tile (0-383) or sprite (0-39); the pointer may be null.
void GB_Debug_TileClickText(int bank, int x, int y, char* out, int size, int* tile_out);
void GB_Debug_MapClickText(gb_machine* m, int map, int x, int y, char* out, int size);
void GB_Debug_SpriteClickText(gb_machine* m, int x, int y, char* out, int size, int* sprite_out);
void GB_Debug_PaletteClickText(gb_machine* m, int is_sprite, int x, int y, char* out, int size);

// ---- texts of the debugger panes -----------------------------------------------------

// "AF:%04X\n...N:%d  Z:%d".
void GB_Debug_RegistersText(gb_machine* m, char* out, int size);
// Stack lines for SP + 14 down to SP - 12 (14 lines, "" for addresses past
// memory, no line feeds); returns the index of the line at SP.
int GB_Debug_StackLines(gb_machine* m, char lines[14][16]);
// First row of the memory dump for a base address (multiple of 16, at most 0xFF70).
u32 GB_Debug_MemoryFirstRow(u32 base);
// One dump row of 16 bytes at row_address, "%04X:" then the byte pairs, no line feed.
void GB_Debug_MemoryRowText(gb_machine* m, u32 row_address, char out[64]);

// ---- program messages, LD B,B and the profiler ---------------------------------------

// A program message is the no-op LD D,D (0x52) followed by JR over a word 0x6464, a word
// 0 and the text: 52 18 nn 64 64 00 00 then nn - 4 bytes of text (nn 4-127). While on, the
// CPU looks for one before each instruction and prints the text with its %...% expressions
// expanded (GB_Debug_MessageText). Off at creation.
void GB_Debug_SetMessages(gb_machine* m, int on);
int GB_Debug_Messages(gb_machine* m);
// Where expanded messages go (one call each, no line feed); null: ConsolePrint with a line feed.
typedef void (*gb_debug_message_fn)(const char* text);
void GB_Debug_SetMessageSink(gb_machine* m, gb_debug_message_fn sink);
// 1 and the expanded text of the message at address (out of size bytes) when the bytes
// there are one, else 0. Expressions: %A% %F% %B% %C% %D% %E% %H% %L% (2 hex digits),
// %AF% %BC% %DE% %HL% %SP% %PC% (4 hex digits; PC is the message's address), %LY% and
// %CYCLES% (decimal: M-cycles since the last %ZEROCYCLES%, or since power-on),
// %ZEROCYCLES% (nothing; restarts the count). Anything else is left as written; bytes
// outside printable ASCII become '.'. Reads without side effects.
int GB_Debug_MessageText(gb_machine* m, u32 address, char* out, int size);
// LD B,B (0x40) stops the CPU as a breakpoint does (again only once PC has moved on).
void GB_Debug_SetBreakOnLDBB(gb_machine* m, int on);
int GB_Debug_BreakOnLDBB(gb_machine* m);
// Bumped at every cartridge load and symbol change: a listing shown for an older value is stale.
u32 GB_Debug_Generation(gb_machine* m);

// The profiler charges the M-cycles from one instruction to the next to the row of the
// first one: the label it is in (the nearest label at or below PC in the bank in view;
// above 0x7FFF in the same memory area) or, without one, its 256-byte block ("BB:AAAA"
// in ROM, "VRAM:", "SRAM:", "WRAM:", "ECHO:", "OAM:" or "HRAM:" and the address above).
// Cycles with the CPU halted go to a count of their own. A frame ends when LY reaches
// 144; its budget is the M-cycles not halted within it (of 17556, 35112 at double speed).
// Frames with the LCD off at any time (and the first, partial one) are left out.
// Starting clears what was counted; so does a cartridge load or a new symbol file.
void GB_Profile_Start(gb_machine* m);
void GB_Profile_Stop(gb_machine* m);
int GB_Profile_Running(gb_machine* m);
struct gb_profile_row {
    char label[GB_SYM_MAX_NAME + 1];
    int bank;      // -1 above 0x7FFF
    u32 address;   // the label's or the block's first address
    int is_label;  // from the symbol file
    unsigned long long cycles;
    unsigned long long calls;  // times PC came to the first byte from another row
};
struct gb_profile_summary {
    unsigned long long total;                                        // M-cycles counted: the rows and halted
    unsigned long long halted;                                       // M-cycles with the CPU halted
    unsigned long long frames;                                       // frames ended
    unsigned long long frame_min, frame_max, frame_avg, frame_last;  // M-cycles not halted per frame
    unsigned long long frame_cycles;  // M-cycles of a frame now: 17556 (35112 at double speed)
};
// Rows counted so far (every row has cycles > 0 or calls > 0).
int GB_Profile_RowCount(gb_machine* m);
// Up to max rows, most cycles first (then by bank and address); returns how many.
int GB_Profile_Rows(gb_machine* m, gb_profile_row* rows, int max);
// Brings the count up to now (the last instruction's cycles) and fills the summary.
void GB_Profile_Summary(gb_machine* m, gb_profile_summary* s);
// The memory pane's line of 16 bytes: "AAAA: " then "XX " for each byte, a blank, and the
// 16 bytes as text ('.' outside printable ASCII); no line feed.
enum { GB_MEMLINE_TEXT = 72 };
void GB_Debug_MemoryLine(gb_machine* m, u32 row_address, char out[GB_MEMLINE_TEXT]);
// Which byte of a memory line a column shows (0-15; *nibble 0 high, 1 low digit), -1 none.
int GB_Debug_MemoryLineByte(int column, int* nibble);

// ---- misuse checks and watchpoints -----------------------------------------------

// What a program may do that the hardware does not answer as it expects. Each kind is
// checked only while switched on; while none is on (and no watchpoint) nothing is looked at.
enum {
    GB_MISUSE_VRAM_MODE3,              // VRAM read or written while mode 3 holds it
    GB_MISUSE_OAM_BUSY,                // OAM while modes 2/3 or a sprite DMA hold it
    GB_MISUSE_PALETTE_MODE3,           // colour palette data (FF69, FF6B) during mode 3
    GB_MISUSE_UNINIT_READ,             // work, high or cartridge RAM read before any write since power-on
    GB_MISUSE_ROM_WRITE_IGNORED,       // a write to 0000-7FFF the cartridge's controller has no register for
    GB_MISUSE_CART_RAM_DISABLED,       // cartridge RAM read or written while disabled
    GB_MISUSE_SP_OUT_OF_RAM,           // SP outside A000-E000 and FF81-FFFF (0000: a push reaches IE)
    GB_MISUSE_PUSH_CLOBBERS,           // a push, call or RST writes OAM, I/O (FF00-FF7F) or IE
    GB_MISUSE_UNDEFINED_OPCODE,        // one of the eleven holes of the opcode map
    GB_MISUSE_HALT_FOREVER,            // HALT with no interrupt enabled in IE
    GB_MISUSE_STOP_HANGS,              // STOP with no key row selected and no speed switch armed
    GB_MISUSE_DMA_SOURCE,              // a sprite DMA from E000 or above
    GB_MISUSE_HDMA_VRAM_SOURCE,        // a colour DMA started with its source in VRAM
    GB_MISUSE_LCD_OFF_OUTSIDE_VBLANK,  // LCD switched off outside VBlank on monochrome hardware
    GB_MISUSE_KINDS
};
enum { GB_MISUSE_ALL = (1u << GB_MISUSE_KINDS) - 1, GB_MISUSE_WATCH = -1 };

// A check that fired, or a watchpoint's access.
struct gb_misuse_event {
    int kind;           // GB_MISUSE_, or GB_MISUSE_WATCH
    int watch;          // the watchpoint's index (kind GB_MISUSE_WATCH), else -1
    u32 pc;             // the instruction's address
    int bank;           // ROM bank in view at pc (-1 outside ROM)
    const char* label;  // the symbol file's label at or before pc in that bank (null: none)
    u32 label_offset;   // pc - the label's address
    u32 address;        // the access (0 for the checks before an instruction)
    u32 value;          // the byte read or written
    int write;          // 1 write, 0 read
    u32 frame;          // frame times since power-on (dots / 70224)
    int stops;          // it paused the machine
    char text[200];     // the sentence, "KIND at PC ...: what happened"
};
// Called for every event of a stopping kind or a watchpoint, and for the first of each
// other kind since power-on.
typedef void (*gb_misuse_report_fn)(void* user, const gb_misuse_event* e);

// The short name of a kind ("vram-mode3"...), or "" past the last.
const char* GB_Misuse_Name(int kind);
// The kinds of a list "KIND,KIND" (null or empty: all); 0 with a sentence in error when a name is unknown.
int GB_Misuse_ParseList(const char* text, u32* kinds, char* error, int size);
// The kinds checked, and those of them that pause the machine (debugger shown) when they fire.
void GB_Misuse_Set(gb_machine* m, u32 checked, u32 stopping);
u32 GB_Misuse_Checked(gb_machine* m);
u32 GB_Misuse_Stopping(gb_machine* m);
void GB_Misuse_SetReport(gb_machine* m, gb_misuse_report_fn fn, void* user);
// 1 and the event when the last pause came from a check or a watchpoint (until the machine
// runs on, the next power-on or GB_Misuse_ClearStop), else 0.
int GB_Misuse_LastStop(gb_machine* m, gb_misuse_event* e);
void GB_Misuse_ClearStop(gb_machine* m);

// A watchpoint: reads, writes or both of first..last, optionally only for a value.
enum { GB_WATCH_READ = 1, GB_WATCH_WRITE = 2, GB_WATCH_ANY = 3 };
enum { GB_WATCH_ALWAYS = 0, GB_WATCH_EQUAL = 1, GB_WATCH_DIFFERENT = 2 };
struct gb_watchpoint {
    int access;  // GB_WATCH_ bits
    u32 first, last;
    int compare;  // GB_WATCH_ALWAYS, _EQUAL, _DIFFERENT
    u32 value;    // the byte compared with
    int stops;    // 1 pauses the machine, 0 reports and goes on
};
// "w:C000", "rw:C000-C0FF", "r:wScore", "w:wScore=05", "w:wScore!=00", each with an optional
// ",stop" or ",go" (default stop); addresses hex, labels from the symbol file. 0 and a
// sentence in error when the text is not one.
int GB_Watch_Parse(gb_machine* m, const char* spec, gb_watchpoint* w, char* error, int size);
// Adds one; returns its index (-1: refused, past 256).
int GB_Watch_Add(gb_machine* m, const gb_watchpoint* w);
void GB_Watch_Clear(gb_machine* m);
int GB_Watch_Count(gb_machine* m);
// 1 and the record at index, else 0.
int GB_Watch_Get(gb_machine* m, int index, gb_watchpoint* w);
// The spec text of a record ("rw:C000-C0FF=05,go"), into out (size bytes).
void GB_Watch_Text(const gb_watchpoint* w, char* out, int size);
