// Included first by every header of core/: the machine's insides are its own. The core
// and the white-box tests of its files are built with VANTLE_CORE_INTERNAL; a host (the
// desktop, the runner, common/, a test of the public face) that includes a core header
// stops here, and includes include/vantle/ instead.
#pragma once

#ifndef VANTLE_CORE_INTERNAL
#error "a core-internal header: hosts include only the machine's public headers (include/vantle/)"
#endif
