// The link cable: packets, transports and the stepping logic both transports share.
#include "link_net.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vantle/machine.h"

// ---- packets ----------------------------------------------------------------------

static u32 packet_size(u8 type)
{
    switch (type) {
    case LINK_PROMISE:
    case LINK_BYE:
        return 9;
    case LINK_EVENT:
    case LINK_REPLY:
        return 10;
    default:
        return 0;
    }
}

int link_reader_push(link_reader* r, u8 byte, link_packet* out)
{
    if (r->have == 0 && packet_size(byte) == 0)
        return -1;
    r->buf[r->have++] = byte;
    const u32 size = packet_size(r->buf[0]);
    if (r->have < size)
        return 0;
    out->type = r->buf[0];
    out->clock = 0;
    for (int i = 7; i >= 0; i--)
        out->clock = out->clock << 8 | r->buf[1 + i];
    out->byte = size == 10 ? r->buf[9] : 0;
    r->have = 0;
    return 1;
}

u32 link_packet_encode(const link_packet& p, u8* out)
{
    const u32 size = packet_size(p.type);
    if (!size)
        return 0;
    out[0] = p.type;
    for (int i = 0; i < 8; i++)
        out[1 + i] = (u8)(p.clock >> (8 * i));
    if (size == 10)
        out[9] = p.byte;
    return size;
}

const char* link_peer_accept(link_peer* p, const link_packet& k)
{
    if (p->gone)
        return "a packet after its goodbye";
    if (k.clock > LINK_FOREVER)
        return "a clock out of range";
    switch (k.type) {
    case LINK_PROMISE:
        if (k.clock < p->promise)
            return "a promise that goes back in time";
        p->promise = k.clock;
        return nullptr;
    case LINK_EVENT:
        if (p->event_pending)
            return "a second transfer before the answer to the first";
        if (k.clock < p->promise || k.clock == LINK_FOREVER)
            return "a transfer earlier than it promised";
        p->event_pending = true;
        p->event_clock = k.clock;
        p->event_byte = k.byte;
        p->promise = k.clock;  // it waits there for the answer
        return nullptr;
    case LINK_REPLY:
        if (!p->waiting_reply || p->reply_ready || k.clock != p->my_event_clock)
            return "an answer to no transfer";
        p->reply_ready = true;
        p->reply_byte = k.byte;
        return nullptr;
    case LINK_BYE:
        p->gone = true;
        p->bye_clock = k.clock;
        return nullptr;
    default:
        return "an unknown packet";
    }
}

std::string link_hello(int model)
{
    char line[64];
    snprintf(line, sizeof line, "VANTLE-LINK %d model=%d\n", (int)LINK_VERSION, model);
    return line;
}

bool link_hello_check(const std::string& line, int* model, std::string* why)
{
    static const char kTag[] = "VANTLE-LINK ";
    if (line.compare(0, sizeof kTag - 1, kTag) != 0) {
        *why = "the other side is not a Vantle link cable";
        return false;
    }
    const char* p = line.c_str() + sizeof kTag - 1;
    char* end = nullptr;
    errno = 0;
    long version = strtol(p, &end, 10);
    if (end == p || errno || version < 0 || version > 1000000) {
        *why = "the other side sent a hello without a version";
        return false;
    }
    if (version != LINK_VERSION) {
        *why = "the other side speaks VANTLE-LINK " + std::to_string(version) + " and this program VANTLE-LINK " +
               std::to_string((int)LINK_VERSION) + "; they cannot link";
        return false;
    }
    *model = -1;
    const char* m = strstr(end, "model=");
    if (m)
        *model = atoi(m + 6);
    return true;
}

// ---- transports -------------------------------------------------------------------

static long long now_ms(void)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool link_send(link_transport* t, const u8* data, u32 n, int timeout_ms)
{
    if (t->out) {
        std::lock_guard<std::mutex> g(t->out->lock);
        if (t->out->closed)
            return false;
        t->out->bytes.insert(t->out->bytes.end(), data, data + n);
        t->out->ready.notify_all();
        return true;
    }
    if (t->fd < 0)
        return false;
    const long long end = now_ms() + timeout_ms;
    while (n > 0) {
        pollfd p = {t->fd, POLLOUT, 0};
        const long long left = end - now_ms();
        if (left <= 0)
            return false;
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        ssize_t w = send(t->fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= (u32)w;
    }
    return true;
}

int link_recv(link_transport* t, u8* buf, u32 cap, int timeout_ms)
{
    if (t->in) {
        std::unique_lock<std::mutex> g(t->in->lock);
        t->in->ready.wait_for(g, std::chrono::milliseconds(timeout_ms),
                              [&] { return !t->in->bytes.empty() || t->in->closed; });
        if (t->in->bytes.empty())
            return t->in->closed ? -1 : 0;
        u32 n = 0;
        while (n < cap && !t->in->bytes.empty()) {
            buf[n++] = t->in->bytes.front();
            t->in->bytes.pop_front();
        }
        return (int)n;
    }
    if (t->fd < 0)
        return -1;
    for (;;) {
        pollfd p = {t->fd, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        ssize_t got = recv(t->fd, buf, cap, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return got > 0 ? (int)got : -1;
    }
}

void link_hangup(link_transport* t)
{
    if (t->out) {
        std::lock_guard<std::mutex> g(t->out->lock);
        t->out->closed = true;
        t->out->ready.notify_all();
    }
    if (t->fd >= 0)
        shutdown(t->fd, SHUT_WR);
}

void link_close(link_transport* t)
{
    if (t->out) {
        std::lock_guard<std::mutex> g(t->out->lock);
        t->out->closed = true;
        t->out->ready.notify_all();
    }
    if (t->fd >= 0) {
        // A goodbye, not a reset: what the other side sent before it heard ours is read and
        // dropped (for up to two seconds) until it closes too, so that it reads ours whole.
        shutdown(t->fd, SHUT_WR);
        const long long end = now_ms() + 2000;
        u8 buf[4096];
        for (;;) {
            const long long left = end - now_ms();
            if (left <= 0)
                break;
            pollfd p = {t->fd, POLLIN, 0};
            int r = poll(&p, 1, (int)left);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0 || recv(t->fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                break;
        }
        close(t->fd);
    }
    t->fd = -1;
}

static void socket_options(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int link_listen(int port, int* bound_port, std::string* why)
{
    if (port < 0 || port > 65535) {
        *why = "the port must be 0-65535";
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons((u16)port);
    socklen_t len = sizeof a;
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 1) != 0 || getsockname(fd, (sockaddr*)&a, &len) != 0) {
        *why = strerror(errno);
        close(fd);
        return -1;
    }
    *bound_port = ntohs(a.sin_port);
    return fd;
}

int link_accept(int listener, int timeout_ms, std::string* why)
{
    pollfd p = {listener, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
        *why = r == 0 ? "nobody connected in time" : strerror(errno);
        return -1;
    }
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    socket_options(fd);
    return fd;
}

int link_connect(const char* host_port, int timeout_ms, std::string* why)
{
    std::string s = host_port ? host_port : "";
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) {
        *why = "the address must be HOST:PORT";
        return -1;
    }
    std::string host = s.substr(0, colon), port = s.substr(colon + 1);
    addrinfo hints = {}, *list = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (e != 0) {
        *why = gai_strerror(e);
        return -1;
    }
    const long long end = now_ms() + timeout_ms;
    int fd = -1;
    for (;;) {
        for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
            fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                *why = strerror(errno);
                close(fd);
                fd = -1;
            }
        }
        if (fd >= 0 || now_ms() >= end)
            break;
        usleep(100 * 1000);  // the other program may not listen yet
    }
    freeaddrinfo(list);
    if (fd >= 0)
        socket_options(fd);
    return fd;
}

bool link_handshake(link_transport* t, int model, int timeout_ms, std::string* why)
{
    const std::string hello = link_hello(model);
    if (!link_send(t, (const u8*)hello.data(), (u32)hello.size(), timeout_ms)) {
        *why = "the other side does not answer";
        return false;
    }
    // The hello line, read a byte at a time so that no packet after it is taken.
    std::string line;
    const long long end = now_ms() + timeout_ms;
    for (;;) {
        const long long left = end - now_ms();
        u8 c;
        int r = left > 0 ? link_recv(t, &c, 1, (int)left) : 0;
        if (r <= 0) {
            *why = r == 0 ? "the other side sent no hello in time" : "the other side closed the connection";
            return false;
        }
        if (c == '\n')
            break;
        line.push_back((char)c);
        if (line.size() > 64) {
            *why = "the other side is not a Vantle link cable";
            return false;
        }
    }
    if (line.compare(0, 8, "REFUSED ") == 0) {
        *why = "the other side refused the link: " + line.substr(8);
        for (char& c : *why)
            if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E)
                c = '?';
        return false;
    }
    int peer_model = -1;
    if (!link_hello_check(line, &peer_model, why)) {
        const std::string refusal = "REFUSED " + *why + "\n";
        link_send(t, (const u8*)refusal.data(), (u32)refusal.size(), 1000);
        return false;
    }
    return true;
}

// ---- the stepping logic -----------------------------------------------------------

static thread_local link_session* monitor_session;

static void link_monitor(u32 byte)
{
    if (monitor_session)
        monitor_session->sent.push_back((u8)byte);
}

void link_session_unplug(link_session* s, const std::string& why)
{
    if (s->unplugged)
        return;
    s->unplugged = true;
    s->note = why;
    if (!s->quiet)
        fprintf(stderr, "link: %s\n", why.c_str());
}

static void put(link_session* s, u8 type, u64 clock, u8 byte)
{
    if (s->unplugged)
        return;
    link_packet p = {type, clock, byte};
    u8 bytes[LINK_PACKET_MAX];
    const u32 n = link_packet_encode(p, bytes);
    if (!link_send(s->t, bytes, n, s->timeout_ms))
        link_session_unplug(s, "no partner: the other side is gone");
}

// The next packet into the peer's record; false when none is complete (after waiting up to
// timeout_ms for bytes; 0: only what has arrived).
static bool take_packet(link_session* s, int timeout_ms)
{
    for (;;) {
        if (s->unplugged)
            return false;
        while (s->inbox_at < s->inbox.size()) {
            link_packet k;
            const int r = link_reader_push(&s->reader, s->inbox[s->inbox_at++], &k);
            if (r < 0) {
                link_session_unplug(s, "no partner: the other side sent something that is not a link packet");
                return false;
            }
            if (r == 1) {
                const char* why = link_peer_accept(&s->peer, k);
                if (why) {
                    link_session_unplug(s, std::string("no partner: the other side sent ") + why);
                    return false;
                }
                if (s->peer.gone) {
                    // Said at the end of both runs, it is no news.
                    const bool was_quiet = s->quiet;
                    s->quiet = s->quiet || s->finishing;
                    link_session_unplug(s, "the other side has stopped its run; the cable is unplugged");
                    s->quiet = was_quiet;
                    link_hangup(s->t);  // nothing more to say: its goodbye can end
                }
                return true;
            }
        }
        s->inbox.clear();
        s->inbox_at = 0;
        u8 buf[4096];
        const int got = link_recv(s->t, buf, sizeof buf, timeout_ms);
        if (got < 0) {
            link_session_unplug(s, "no partner: the other side closed the connection");
            return false;
        }
        if (got == 0) {
            if (timeout_ms > 0)
                link_session_unplug(s, "no partner: nothing heard from the other side for " +
                                           std::to_string(timeout_ms / 1000) + " s");
            return false;
        }
        s->inbox.assign(buf, buf + got);
        timeout_ms = 0;  // more bytes may follow, but what has come is read first
    }
}

// The other side's transfer, answered where this machine stands.
static void answer_event(link_session* s)
{
    link_peer& p = s->peer;
    p.event_pending = false;
    const u32 out = GB_MachineLinkDrive(s->m, p.event_byte);
    put(s, LINK_REPLY, p.event_clock, (u8)out);
}

// Called by the machine in the M-cycle its transfer on the internal clock ends.
static u32 link_exchange(void* user, u64 clock, u32 out)
{
    link_session* s = (link_session*)user;
    if (s->unplugged)
        return 0xFF;
    link_peer& p = s->peer;
    const u64 at = clock + 1;  // after the boundary the step started at, whatever its promise
    p.waiting_reply = true;
    p.reply_ready = false;
    p.my_event_clock = at;
    put(s, LINK_EVENT, at, (u8)out);
    // Until the answer, a transfer of the other side that crossed this one is answered here.
    const long long asked = now_ms();
    while (!s->unplugged && !p.reply_ready) {
        if (now_ms() - asked > s->timeout_ms) {
            link_session_unplug(s, "no partner: the other side does not answer");
            break;
        }
        if (!take_packet(s, s->timeout_ms))
            break;
        if (p.event_pending)
            answer_event(s);
    }
    p.waiting_reply = false;
    if (s->unplugged || !p.reply_ready)
        return 0xFF;
    p.reply_ready = false;
    return p.reply_byte;
}

static void promise(link_session* s, u64 clock)
{
    if (clock > s->promised) {
        s->promised = clock;
        put(s, LINK_PROMISE, clock, 0);
    }
}

static const u64 kFrameDots = 70224;

void link_session_start(link_session* s, gb_machine* m, link_transport* t)
{
    s->m = m;
    s->t = t;
    s->frame_start = GB_MachineClocks(m);
    monitor_session = s;
    GB_MachineSerialMonitor(m, link_monitor);
    GB_MachineLinkPlug(m, link_exchange, s);
    promise(s, GB_MachineClocks(m) + 1 + GB_MachineLinkLookahead(m));
}

u32 link_session_frames(link_session* s, int count)
{
    gb_machine* m = s->m;
    monitor_session = s;
    const int frames = s->frames + count;
    u32 last = 0;
    bool stopped = false;
    long long waiting_since = -1;  // when this machine began to wait for the other side
    u64 waited_for = 0;            // the horizon it waits to pass
    while (s->frames < frames && !stopped) {
        // What has come (a flood is read in parts), then the other side's transfer if this
        // machine is there.
        for (int n = 0; n < 4096 && take_packet(s, 0); n++) {
        }
        link_peer& p = s->peer;
        const u64 now = GB_MachineClocks(m);
        if (p.event_pending && now >= p.event_clock)
            answer_event(s);
        u64 horizon = s->unplugged ? ~(u64)0 : p.promise;
        if (!s->unplugged && p.event_pending && p.event_clock < horizon)
            horizon = p.event_clock;
        if (now >= horizon) {
            // The other side is behind: wait for it, as long as it moves on (a side that sends
            // packets but never passes this clock is as good as gone).
            if (waiting_since < 0 || horizon != waited_for) {
                waiting_since = now_ms();
                waited_for = horizon;
            } else if (now_ms() - waiting_since > s->timeout_ms) {
                link_session_unplug(s, "no partner: the other side makes no progress");
                continue;
            }
            take_packet(s, s->timeout_ms);
            continue;
        }
        waiting_since = -1;
        gb_run_limits l = GB_RunLimitsNone();
        l.frames = 1;
        l.clocks = horizon < s->frame_start + kFrameDots ? horizon : s->frame_start + kFrameDots;
        const u32 why = GB_MachineRun(m, &l);
        const u64 after = GB_MachineClocks(m);
        if ((why & GB_STOP_FRAME) || after >= s->frame_start + kFrameDots) {
            s->frames++;
            s->frame_start = after;
            last = why | GB_STOP_FRAME;
        }
        if (why & (GB_STOP_BREAK | GB_STOP_PAUSED | GB_STOP_HOST)) {
            stopped = true;
            last = why;
        }
        promise(s, after + 1 + GB_MachineLinkLookahead(m));
    }
    return last;
}

void link_session_end(link_session* s)
{
    gb_machine* m = s->m;
    monitor_session = s;
    // This machine stops here: it ends no more transfers, and answers the other side's up to
    // this clock before it says goodbye.
    const u64 end = GB_MachineClocks(m);
    s->finishing = true;
    promise(s, LINK_FOREVER);
    long long waiting_since = now_ms();
    u64 waited_for = s->peer.promise;
    while (!s->unplugged) {
        link_peer& p = s->peer;
        if (p.event_pending && p.event_clock <= end) {
            answer_event(s);
            continue;
        }
        if (p.event_pending || p.promise > end)
            break;
        if (p.promise != waited_for) {
            waiting_since = now_ms();
            waited_for = p.promise;
        } else if (now_ms() - waiting_since > s->timeout_ms) {
            link_session_unplug(s, "no partner: the other side makes no progress");
            break;
        }
        take_packet(s, s->timeout_ms);
    }
    if (!s->unplugged) {
        put(s, LINK_BYE, end, 0);
        s->unplugged = true;  // no note: a normal end
    }
    GB_MachineLinkPlug(m, nullptr, nullptr);
    GB_MachineSerialMonitor(m, nullptr);
    monitor_session = nullptr;
}

int link_session_run(link_session* s, int frames)
{
    if (frames > s->frames)
        link_session_frames(s, frames - s->frames);
    link_session_end(s);
    return s->frames;
}
