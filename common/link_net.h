// The link cable between two machines: the packets both sides exchange, the transports (an
// in-memory pipe for two machines in one process, TCP for two programs) and the stepping
// logic, the same whatever the transport.
//
// Time is the machine's clock (dots since power-on). Each side tells the other how far it may
// run ahead (a promise: no transfer of mine on the internal clock ends before this clock), runs
// only while its clock is below the other's promise, and ends its own transfers by asking the
// other side for its byte at that clock. See HACKING.md, "Link cable".
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "vantle/types.h"

enum { LINK_VERSION = 1 };

// ---- packets ----------------------------------------------------------------------

// After the hello line, each packet is a type byte, a 64-bit clock (little-endian) and, for
// 'E' and 'R', a byte.
enum {
    LINK_PROMISE = 'P',  // no transfer of mine ends before `clock`
    LINK_EVENT = 'E',    // my transfer on the internal clock ended at `clock`, sending `byte`
    LINK_REPLY = 'R',    // your transfer at `clock`: my port shifted out `byte`
    LINK_BYE = 'B'       // I stop at `clock`; the cable is unplugged after it
};
// The clock of a promise that never ends (a side that has stopped); no clock is larger.
static const u64 LINK_FOREVER = (u64)1 << 62;
enum { LINK_PACKET_MAX = 10 };

struct link_packet {
    u8 type;
    u64 clock;
    u8 byte;
};

// Reads packets from a byte stream, one byte at a time.
struct link_reader {
    u8 buf[LINK_PACKET_MAX];
    u32 have;
};
// 1: a packet is complete in *out; 0: more bytes are needed; -1: not a packet type.
int link_reader_push(link_reader* r, u8 byte, link_packet* out);
// The packet's bytes; returns their count.
u32 link_packet_encode(const link_packet& p, u8* out);

// What the other side has said, and what this side waits for from it.
struct link_peer {
    u64 promise = 0;             // it ends no transfer before this clock
    bool event_pending = false;  // its transfer at event_clock waits for my byte
    u64 event_clock = 0;
    u8 event_byte = 0;
    bool waiting_reply = false;  // my transfer at my_event_clock waits for its byte
    u64 my_event_clock = 0;
    bool reply_ready = false;
    u8 reply_byte = 0xFF;
    bool gone = false;  // it said goodbye at bye_clock
    u64 bye_clock = 0;
};
// Takes a packet into the peer's record; null when it fits, else why it cannot be (a peer
// that breaks the rules is unplugged).
const char* link_peer_accept(link_peer* p, const link_packet& k);

// The hello line each side sends first: "VANTLE-LINK 1 model=N\n".
std::string link_hello(int model);
// Checks the other side's hello line (without its newline); false with *why set when it
// is no link or speaks another version.
bool link_hello_check(const std::string& line, int* model, std::string* why);

// ---- transports -------------------------------------------------------------------

// One direction of the in-memory cable between two threads.
struct link_pipe {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<u8> bytes;
    bool closed = false;
};

// A TCP socket (fd >= 0) or a pair of pipes.
struct link_transport {
    int fd = -1;
    link_pipe* in = nullptr;
    link_pipe* out = nullptr;
};
bool link_send(link_transport* t, const u8* data, u32 n, int timeout_ms);
// Waits up to timeout_ms for bytes: their count, 0 after the time, -1 when the other side is gone.
int link_recv(link_transport* t, u8* buf, u32 cap, int timeout_ms);
// Sends nothing more (the other side reads the end of the stream); still reads.
void link_hangup(link_transport* t);
// Hangs up, reads what the other side still sends until it closes too (at most 2 s), closes.
void link_close(link_transport* t);

// A listening socket on all interfaces (port 0: one the system chooses); -1 with *why set.
int link_listen(int port, int* bound_port, std::string* why);
// Waits for one connection (up to timeout_ms); its socket, or -1 with *why set.
int link_accept(int listener, int timeout_ms, std::string* why);
// Connects to "HOST:PORT", trying again for up to timeout_ms; the socket, or -1 with *why set.
int link_connect(const char* host_port, int timeout_ms, std::string* why);
// Both sides' hello lines; false with *why set (the other side is told when it is refused).
bool link_handshake(link_transport* t, int model, int timeout_ms, std::string* why);

// ---- the stepping logic -----------------------------------------------------------

struct link_session {
    gb_machine* m = nullptr;
    link_transport* t = nullptr;
    link_peer peer;
    link_reader reader = {};
    std::vector<u8> inbox;  // bytes received, not yet read as packets
    size_t inbox_at = 0;
    u64 promised = 0;        // the last promise sent
    bool unplugged = false;  // no partner any more: no packet is sent or read
    int timeout_ms = 10000;  // silence from the other side after which it counts as lost
    std::string note;        // why the cable was unplugged ("" while it is not)
    bool quiet = false;      // the note is not printed (it is still kept)
    bool finishing = false;  // this machine has run its frames
    std::vector<u8> sent;    // every byte this machine's port shifted out
    int frames = 0;          // frames run
    u64 frame_start = 0;     // the clock at the end of the last frame
};

// Plugs the cable into the machine, talking through the transport, and sends the first promise.
void link_session_start(link_session* s, gb_machine* m, link_transport* t);
// Runs `count` more frames linked (fewer after a break or pause); the GB_STOP_ bits of the
// last run (GB_STOP_FRAME with a frame completed).
u32 link_session_frames(link_session* s, int count);
// The end of the linked run: answers the other side up to this clock, says goodbye, unplugs.
void link_session_end(link_session* s);
// Runs the machine linked for `frames` frames (stops early on a break or pause), then waits
// for the other side to pass this clock and says goodbye. Returns the frames run.
int link_session_run(link_session* s, int frames);
// Unplugs the cable (the first reason is kept and printed once).
void link_session_unplug(link_session* s, const std::string& why);
