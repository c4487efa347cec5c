#include "util.h"

#include <cstdio>
#include <cstdlib>

#include "host.h"

void FileLoad(const char* filename, void** buffer, unsigned int* size)
{
    *buffer = nullptr;
    if (size)
        *size = 0;

    FILE* f = fopen(filename, "rb");
    if (f == nullptr) {
        ErrorDialog("%s couldn't be opened!", filename);
        return;
    }

    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        length = ftell(f);
    if (length < 0 || fseek(f, 0, SEEK_SET) != 0) {
        // A pipe or a folder: nothing that can be measured can be read whole.
        ErrorDialog("%s couldn't be opened!", filename);
        fclose(f);
        return;
    }
    if (length > 0x7FFFFFFFL) {
        ErrorDialog("Not enought memory to load %s!", filename);
        fclose(f);
        return;
    }
    if (size)
        *size = (unsigned int)length;

    if (length == 0) {
        ErrorDialog("Size of %s is 0!", filename);
        fclose(f);
        return;
    }

    void* data = malloc((size_t)length);
    if (data == nullptr) {
        ErrorDialog("Not enought memory to load %s!", filename);
        fclose(f);
        if (size)
            *size = 0;
        return;
    }

    // A short read is a failure: nothing half-read is handed back.
    if (fread(data, 1, (size_t)length, f) != (size_t)length) {
        ErrorDialog("Error while reading.");
        free(data);
        fclose(f);
        if (size)
            *size = 0;
        return;
    }

    fclose(f);
    *buffer = data;
}

int asciihextoint(const char* text)
{
    unsigned int value = 0;
    if (text == nullptr)
        return 0;
    for (; *text; text++) {
        char c = *text;
        unsigned int digit;
        if (c >= '0' && c <= '9')
            digit = (unsigned int)(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = (unsigned int)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = (unsigned int)(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return (int)value;
}

void memset_rand(u8* start, u32 size)
{
    for (u32 i = 0; i < size; i++)
        start[i] = (u8)(rand() & 0xFF);
}
