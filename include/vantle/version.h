// The program's version, shown by --version and the About box.
#pragma once

#define VANTLE_VERSION "0.1"
