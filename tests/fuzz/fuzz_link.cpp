// Fuzz target: any bytes as what the other side of the link cable sends. The first line goes
// through the hello check; then the whole input is the packet stream a linked machine reads
// (a link test player waiting on the other's clock) for three frames, the stream ending as a
// closed connection. Nothing may crash, and the run must end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/link_net.h"
#include "fixture/link.h"
#include "runner/console_host.h"
#include "vantle/machine.h"

static bool loaded;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    console_set_quiet(true);
    const char* nl = (const char*)memchr(data, '\n', size < 80 ? size : 80);
    std::string line((const char*)data, nl ? (size_t)(nl - (const char*)data) : (size < 80 ? size : 80));
    int model = 0;
    std::string why;
    link_hello_check(line, &model, &why);

    // The packets alone, against the rules a peer keeps.
    link_reader r = {};
    link_peer peer;
    for (size_t i = 0; i < size; i++) {
        link_packet k;
        const int got = link_reader_push(&r, data[i], &k);
        if (got < 0)
            break;
        if (got == 1 && link_peer_accept(&peer, k))
            break;
        if (r.have >= LINK_PACKET_MAX)
            abort();
    }

    // A machine reading them.
    if (!loaded) {
        std::vector<uint8_t> rom = fx::link_player(false);
        u8* image = (u8*)malloc(rom.size());
        memcpy(image, rom.data(), rom.size());
        if (GB_MachineLoad(gbm, image, (u32)rom.size()) != GB_LOAD_OK)
            abort();
        loaded = true;
    }
    GB_MachinePowerOn(gbm);
    link_pipe in, out;
    in.bytes.assign(data, data + size);
    in.closed = true;
    link_transport t;
    t.in = &in;
    t.out = &out;
    link_session s;
    s.quiet = true;
    s.timeout_ms = 1000;
    link_session_start(&s, gbm, &t);
    if (link_session_run(&s, 3) != 3)
        abort();
    return 0;
}
