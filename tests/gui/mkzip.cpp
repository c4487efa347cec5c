// vantle-mkzip OUT.zip NAME FILE [NAME FILE...]: a zip archive of the files (deflated),
// each under the name given, for the desktop tests.
#include <zip.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        fprintf(stderr, "usage: vantle-mkzip OUT.zip NAME FILE [NAME FILE...]\n");
        return 2;
    }
    int error = 0;
    zip_t* z = zip_open(argv[1], ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) {
        fprintf(stderr, "vantle-mkzip: cannot make %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        zip_source_t* s = zip_source_file(z, argv[i + 1], 0, -1);
        if (!s || zip_file_add(z, argv[i], s, ZIP_FL_OVERWRITE) < 0) {
            fprintf(stderr, "vantle-mkzip: cannot add %s: %s\n", argv[i + 1], zip_strerror(z));
            zip_source_free(s);
            zip_discard(z);
            return 1;
        }
    }
    if (zip_close(z) != 0) {
        fprintf(stderr, "vantle-mkzip: cannot write %s: %s\n", argv[1], zip_strerror(z));
        return 1;
    }
    return 0;
}
