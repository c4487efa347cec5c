// The link cable: its packets and handshake, two machines in one process, and two runners
// over loopback TCP giving exactly what the two machines in one process give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/link_net.h"
#include "fixture/fixture.h"
#include "fixture/link.h"
#include "testutil.h"

namespace {

// ---- a runner in the background, its output read as it comes ----

struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string out_text, err_text;
};

Child spawn(const std::vector<std::string>& args)
{
    Child c;
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0)
        return c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(o[1], 1);
        dup2(e[1], 2);
        close(o[0]);
        close(e[0]);
        std::vector<char*> argv;
        argv.push_back((char*)VANTLE_HEADLESS);
        for (const std::string& a : args)
            argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(VANTLE_HEADLESS, argv.data());
        _exit(127);
    }
    close(o[1]);
    close(e[1]);
    c.out = o[0];
    c.err = e[0];
    return c;
}

// Reads what has come on both pipes, waiting up to ms; false when both are closed.
bool pump(Child& c, int ms)
{
    pollfd p[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0)
        return c.out >= 0 || c.err >= 0;
    for (int i = 0; i < 2; i++) {
        int& fd = i ? c.err : c.out;
        if (fd < 0 || !(p[i].revents & (POLLIN | POLLHUP)))
            continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            close(fd);
            fd = -1;
        } else {
            (i ? c.err_text : c.out_text).append(buf, (size_t)n);
        }
    }
    return c.out >= 0 || c.err >= 0;
}

// Waits (up to 60 s) until the child's stdout has `text`.
bool wait_for(Child& c, const std::string& text)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (c.out_text.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end || !pump(c, 200))
            return c.out_text.find(text) != std::string::npos;
    }
    return true;
}

// Reads to the end and returns the exit status (128 + signal when killed).
int finish(Child& c)
{
    while (pump(c, 1000)) {
    }
    int status = 0;
    waitpid(c.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int listening_port(const Child& c)
{
    const char* p = strstr(c.out_text.c_str(), "listening on port ");
    return p ? atoi(p + 18) : -1;
}

// The report lines of the runner ("link: player N ...") but the connection notes.
std::string report(const std::string& out)
{
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.compare(0, 13, "link: player ") == 0)
            kept += line + "\n";
    return kept;
}

// The bytes of "link: player N serial ..." in a report.
std::vector<int> sent_bytes(const std::string& out, int player)
{
    std::string tag = "link: player " + std::to_string(player) + " serial";
    size_t at = out.find(tag);
    std::vector<int> bytes;
    if (at == std::string::npos)
        return bytes;
    std::istringstream in(out.substr(at + tag.size(), out.find('\n', at) - at - tag.size()));
    std::string hex;
    while (in >> hex)
        bytes.push_back((int)strtol(hex.c_str(), nullptr, 16));
    return bytes;
}

struct Roms {
    std::string one, two;
};

Roms write_players(const std::string& name, bool colour = false)
{
    std::string dir = tu_temp_dir(name);
    Roms r{dir + "/one.gb", dir + "/two.gb"};
    EXPECT_TRUE(fx::write_image(r.one, fx::link_player(true, colour)));
    EXPECT_TRUE(fx::write_image(r.two, fx::link_player(false, colour)));
    return r;
}

// ---- packets and handshake ----

TEST(LinkPackets, EncodeAndReadBack)
{
    link_reader r = {};
    const link_packet in[] = {{LINK_PROMISE, 0x0123456789ABull, 0},
                              {LINK_EVENT, 70224, 0x5A},
                              {LINK_REPLY, LINK_FOREVER - 1, 0xFF},
                              {LINK_BYE, 7, 0}};
    for (const link_packet& p : in) {
        u8 bytes[LINK_PACKET_MAX];
        u32 n = link_packet_encode(p, bytes);
        ASSERT_GT(n, 0u);
        link_packet out = {};
        for (u32 i = 0; i + 1 < n; i++)
            ASSERT_EQ(link_reader_push(&r, bytes[i], &out), 0);
        ASSERT_EQ(link_reader_push(&r, bytes[n - 1], &out), 1);
        EXPECT_EQ(out.type, p.type);
        EXPECT_EQ(out.clock, p.clock);
        EXPECT_EQ(out.byte, p.byte);
    }
    link_packet out;
    EXPECT_EQ(link_reader_push(&r, 'Z', &out), -1);
    EXPECT_EQ(link_reader_push(&r, 0, &out), -1);
}

TEST(LinkPackets, PeerThatBreaksTheRulesIsRefused)
{
    link_peer p;
    EXPECT_EQ(link_peer_accept(&p, {LINK_PROMISE, 100, 0}), nullptr);
    EXPECT_NE(link_peer_accept(&p, {LINK_PROMISE, 99, 0}), nullptr);  // back in time
    EXPECT_NE(link_peer_accept(&p, {LINK_EVENT, 50, 1}), nullptr);    // before its promise
    EXPECT_NE(link_peer_accept(&p, {LINK_REPLY, 100, 1}), nullptr);   // nothing asked
    EXPECT_NE(link_peer_accept(&p, {LINK_PROMISE, LINK_FOREVER + 1, 0}), nullptr);
    EXPECT_EQ(link_peer_accept(&p, {LINK_EVENT, 200, 0x42}), nullptr);
    EXPECT_TRUE(p.event_pending);
    EXPECT_EQ(p.event_clock, 200u);
    EXPECT_EQ(p.event_byte, 0x42);
    EXPECT_NE(link_peer_accept(&p, {LINK_EVENT, 300, 0x43}), nullptr);  // before the answer
    p.waiting_reply = true;
    p.my_event_clock = 150;
    EXPECT_NE(link_peer_accept(&p, {LINK_REPLY, 151, 1}), nullptr);
    EXPECT_EQ(link_peer_accept(&p, {LINK_REPLY, 150, 0x33}), nullptr);
    EXPECT_TRUE(p.reply_ready);
    EXPECT_EQ(p.reply_byte, 0x33);
    EXPECT_EQ(link_peer_accept(&p, {LINK_BYE, 400, 0}), nullptr);
    EXPECT_NE(link_peer_accept(&p, {LINK_PROMISE, 500, 0}), nullptr);  // after goodbye
}

TEST(LinkHandshake, AnotherVersionIsRefusedWithASentence)
{
    int model = 0;
    std::string why;
    EXPECT_TRUE(link_hello_check("VANTLE-LINK 1 model=3", &model, &why));
    EXPECT_EQ(model, 3);
    EXPECT_FALSE(link_hello_check("VANTLE-LINK 2 model=3", &model, &why));
    EXPECT_NE(why.find("speaks VANTLE-LINK 2"), std::string::npos) << why;
    EXPECT_FALSE(link_hello_check("SSH-2.0-OpenSSH", &model, &why));
    EXPECT_NE(why.find("not a Vantle link"), std::string::npos) << why;

    // Both sides refuse: the one of version 1 says why, and tells the other.
    link_pipe a, b;
    link_transport t;
    t.in = &a;
    t.out = &b;
    const char hello[] = "VANTLE-LINK 7 model=1\n";
    a.bytes.assign(hello, hello + strlen(hello));
    EXPECT_FALSE(link_handshake(&t, 1, 1000, &why));
    EXPECT_NE(why.find("VANTLE-LINK 7"), std::string::npos) << why;
    std::string told(b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(told.compare(0, 12, "VANTLE-LINK "), 0) << told;
    EXPECT_NE(told.find("REFUSED"), std::string::npos) << told;

    // The side refused hears why.
    link_pipe c, d;
    link_transport u;
    u.in = &c;
    u.out = &d;
    const char refusal[] = "REFUSED the other side speaks VANTLE-LINK 1\x01\n";
    c.bytes.assign(refusal, refusal + strlen(refusal));
    EXPECT_FALSE(link_handshake(&u, 1, 1000, &why));
    EXPECT_EQ(why, "the other side refused the link: the other side speaks VANTLE-LINK 1?");
}

// ---- linked runs ----

TEST(LinkCable, TwoMachinesInOneProcessExchangeTheirBytes)
{
    Roms r = write_players("link_local");
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "120", "--link-local", r.two, r.one}, &out, &err), 0) << err;
    std::vector<int> one = sent_bytes(out, 1), two = sent_bytes(out, 2);
    ASSERT_GT(one.size(), 100u) << out << err;
    ASSERT_GT(two.size(), 100u);
    // Round k: the driver sends k; the listener sends back what it got when it last listened.
    size_t rounds = std::min(one.size(), two.size()) - 1;
    for (size_t k = 1; k < rounds; k++) {
        const std::vector<int>& driver = (k % 2 == 0) ? one : two;
        const std::vector<int>& listener = (k % 2 == 0) ? two : one;
        ASSERT_EQ(driver[k], (int)(k & 0xFF)) << "round " << k;
        ASSERT_EQ(listener[k], k >= 2 ? (int)((k - 2) & 0xFF) : 0) << "round " << k;
    }
    EXPECT_EQ(err.find("no partner"), std::string::npos) << err;
}

TEST(LinkCable, OverTcpExactlyAsInOneProcess)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour, fast clock" : "monochrome");
        Roms r = write_players(colour ? "link_tcp_colour" : "link_tcp", colour);
        const std::string frames = colour ? "30" : "600";  // the fast clock allows short windows only
        std::string local, err;
        ASSERT_EQ(tu_run_headless({"--quiet", "--frames", frames, "--link-local", r.two, r.one}, &local, &err), 0)
            << err;

        Child one = spawn({"--quiet", "--frames", frames, "--link-listen", "0", r.one});
        ASSERT_TRUE(wait_for(one, "listening on port")) << one.err_text;
        const int port = listening_port(one);
        ASSERT_GT(port, 0);
        Child two = spawn(
            {"--quiet", "--frames", frames, "--link-connect", "127.0.0.1:" + std::to_string(port), r.two});
        const int status_two = finish(two);
        const int status_one = finish(one);
        ASSERT_EQ(status_one, 0) << one.err_text;
        ASSERT_EQ(status_two, 0) << two.err_text;
        EXPECT_EQ(report(one.out_text) + report(two.out_text), report(local));
        // Neither side broke a promise (the other would have unplugged the cable).
        EXPECT_EQ(one.err_text.find("no partner"), std::string::npos) << one.err_text;
        EXPECT_EQ(two.err_text.find("no partner"), std::string::npos) << two.err_text;
        EXPECT_EQ(err.find("no partner"), std::string::npos) << err;
        EXPECT_GT(sent_bytes(local, 1).size(), 50u);
        EXPECT_NE(local.find("player 1 frames " + frames), std::string::npos) << local;
    }
}

TEST(LinkCable, AKilledPeerLeavesNoPartner)
{
    Roms r = write_players("link_killed");
    Child one = spawn({"--quiet", "--frames", "600", "--link-timeout", "5", "--link-listen", "0", r.one});
    ASSERT_TRUE(wait_for(one, "listening on port")) << one.err_text;
    Child two = spawn(
        {"--quiet", "--frames", "100000", "--link-connect", "127.0.0.1:" + std::to_string(listening_port(one)), r.two});
    ASSERT_TRUE(wait_for(two, "link: connected")) << two.err_text;
    ASSERT_TRUE(wait_for(one, "link: connected")) << one.err_text;
    kill(two.pid, SIGKILL);
    finish(two);
    ASSERT_EQ(finish(one), 0) << one.err_text;
    EXPECT_NE(one.err_text.find("link: no partner"), std::string::npos) << one.err_text;
    EXPECT_NE(one.out_text.find("link: player 1 frames 600"), std::string::npos) << one.out_text;
}

// A peer of our own making: it listens, answers the hello with `hello`, then sends `after`.
struct FakePeer {
    int listener = -1, port = 0;
    std::string heard;
    std::thread thread;
    void start(const std::string& hello, const std::string& after)
    {
        std::string why;
        listener = link_listen(0, &port, &why);
        ASSERT_GE(listener, 0) << why;
        thread = std::thread([this, hello, after] {
            std::string why;
            link_transport t;
            t.fd = link_accept(listener, 30000, &why);
            if (t.fd < 0)
                return;
            link_send(&t, (const u8*)hello.data(), (u32)hello.size(), 1000);
            link_send(&t, (const u8*)after.data(), (u32)after.size(), 1000);
            u8 buf[4096];
            int n;
            while ((n = link_recv(&t, buf, sizeof buf, 15000)) > 0)
                if (heard.size() < 256)
                    heard.append((const char*)buf, (size_t)std::min(n, 256));
            link_close(&t);
        });
    }
    void stop()
    {
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            close(listener);
    }
};

TEST(LinkCable, APeerOfAnotherVersionIsRefused)
{
    Roms r = write_players("link_version");
    FakePeer peer;
    peer.start("VANTLE-LINK 2 model=1\n", "");
    std::string out, err;
    int status = tu_run_headless_within(60,
                                        {"--quiet", "--frames", "60", "--link-connect",
                                         "127.0.0.1:" + std::to_string(peer.port), r.two},
                                        &out, &err);
    peer.stop();
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("speaks VANTLE-LINK 2 and this program VANTLE-LINK 1"), std::string::npos) << err;
    EXPECT_NE(peer.heard.find("REFUSED"), std::string::npos) << peer.heard;
}

TEST(LinkCable, AHostilePeerUnplugsTheCableAndTheRunEnds)
{
    Roms r = write_players("link_hostile");
    struct Case {
        std::string after, says;
    };
    std::string backwards;
    for (u64 clock : {(u64)5000, (u64)10}) {
        u8 b[LINK_PACKET_MAX];
        u32 n = link_packet_encode({LINK_PROMISE, clock, 0}, b);
        backwards.append((const char*)b, n);
    }
    const Case cases[] = {{"Zgarbage", "not a link packet"},
                          {backwards, "a promise that goes back in time"},
                          {"", "nothing heard from the other side"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        FakePeer peer;
        peer.start("VANTLE-LINK 1 model=1\n", c.after);
        std::string out, err;
        int status = tu_run_headless_within(60,
                                            {"--quiet", "--frames", "120", "--link-timeout", "1", "--link-connect",
                                             "127.0.0.1:" + std::to_string(peer.port), r.two},
                                            &out, &err);
        peer.stop();
        EXPECT_EQ(status, 0) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(out.find("link: player 2 frames 120"), std::string::npos) << out;
    }
}

}  // namespace
