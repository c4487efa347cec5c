// vantle-pngcmp A.png B.png [DIFF.png]: exit 0 when the pictures are equal,
// 1 when they differ (count and first place on stdout), 2 when unreadable.
#include <cstdio>
#include <string>

#include "tools/console_host.h"
#include "tools/png.h"

int main(int argc, char** argv)
{
    console_set_quiet(true);  // the picture code reports through the console host
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: vantle-pngcmp A.png B.png [DIFF.png]\n");
        return 2;
    }
    std::string report;
    int n = png_compare(argv[1], argv[2], argc == 4 ? argv[3] : nullptr, &report);
    if (n < 0) {
        printf("%s\n", report.c_str());
        return 2;
    }
    if (n > 0) {
        printf("%s\n", report.c_str());
        return 1;
    }
    printf("equal\n");
    return 0;
}
