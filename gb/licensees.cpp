// PLACEHOLDER: replaced by the publisher table.
#include "licensees.h"
const char* GB_GetLicenseeName(char, char) { return "Unknown"; }
