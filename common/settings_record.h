// The hosts' settings record (defined once for the desktop, the runner and the tests).
#pragma once

#include "vantle/settings.h"

// Start values: no debug messages, fonts 10 and 5, scale 2, automatic hardware,
// no serial device, boot ROMs allowed, blur wanted, no real colours, volume 64, all channels.
extern t_config EmulatorConfig;
