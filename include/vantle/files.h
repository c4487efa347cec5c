// File helpers that the machine and its hosts share: whole-file reads that never block,
// safe replacement of a file, folders, printable text and free picture names.
#pragma once

#include <cstddef>
#include <string>

// Reads a whole regular file of at most max_size bytes into a new buffer (caller frees).
// Never blocks on a pipe or a device. On failure returns false, *buffer is null and
// *reason says why ("No such file or directory", "it is a folder", ...); an empty file
// fails with *size 0 and the reason "it is empty".
bool GB_ReadFile(const char* path, size_t max_size, void** buffer, unsigned int* size, std::string* reason);
// The same, reporting a failure in one error box ("... couldn't be opened: reason.").
void FileLoadMax(const char* filename, size_t max_size, void** buffer, unsigned int* size);
// FileLoadMax with a limit of 64 MiB.
void FileLoad(const char* filename, void** buffer, unsigned int* size);
// The value of a hexadecimal number (digits 0-9, a-f, A-F; stops at any other character).
int asciihextoint(const char* text);

// Text from a file (a cartridge title, a label of a symbol file) made safe for a terminal
// and a GTK widget: every byte that is not printable ASCII (control codes such as ESC,
// DEL, and any byte from 0x80 up) becomes '.'.
inline char GB_PrintableChar(char c) { return ((unsigned char)c >= 0x20 && (unsigned char)c < 0x7F) ? c : '.'; }
void GB_MakePrintable(char* text, size_t length);

// Creates a folder and its parents (mode 0755) when missing; a trailing '/' is allowed.
// True when the folder exists afterwards.
bool GB_MakeFolder(const char* folder);

// Replaces a file safely, through its symbolic links: the parts are written to a new
// temporary file beside the real file (unnamed when the file system allows it, else a
// unique name made with O_EXCL), with the old file's permissions, flushed to the disk,
// then renamed over it, and the folder synced. A read-only file, a folder or any other
// kind of file is never replaced. On any failure the old file is left as it was, no
// temporary file stays behind, and *error (when given) holds the reason. Temporary files
// that an interrupted save left beside the file are removed.
bool GB_SaveFile(const char* path, const void* const* parts, const size_t* sizes, int count,
                 std::string* error = nullptr);

// First "<stem>%d.png" in `folder` (with its trailing '/') from *number on that does not
// exist yet; *number is advanced past the names that exist.
std::string gb_next_free_name(const std::string& folder, const char* stem, int* number);
