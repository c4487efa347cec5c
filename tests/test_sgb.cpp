// Super Game Boy: packets on P1, the commands they carry, attribute files, the coloured
// picture and its border, multiplayer joypads. The fixture cartridges send their commands
// through P1 as games do; the Super Game Boy games run through the headless runner.
#include <cstring>
#include <set>

#include "common/config.h"
#include "common/png.h"
#include "common/settings_record.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/sgb.h"
#include "core/video.h"
#include "fixture/sgb.h"
#include "testutil.h"
#include "vantle/machine.h"

namespace {

// A Super Game Boy cartridge whose program sends commands over P1, loads VRAM for the
// transfer commands and ends in a loop (or runs extra code). Subroutines live at 0x1000,
// packets from 0x1800, the tile map for transfers at 0x3000, 4 KB blocks from 0x4000.
class SgbRom {
public:
    SgbRom() : f_(fx::sgb_options())
    {
        f_.db({0x31, 0xFE, 0xDF});  // ld sp,$DFFE
    }

    // Sends the packets (16 bytes each) as one transfer.
    SgbRom& send(const std::vector<uint8_t>& packets)
    {
        std::string name = "pkt" + std::to_string(packets_.size());
        packets_.push_back(packets);
        f_.ld16(0x21, name);                                       // ld hl,packets
        f_.db({0x06, int(packets.size() / 16)}).call("sgb_send");  // ld b,n
        return *this;
    }

    // Shows a 4 KB block as tiles 0-255 in map order (LCD off, copy to 0x8000, LCDC 0x91).
    SgbRom& show(const std::vector<uint8_t>& block)
    {
        std::string name = "blk" + std::to_string(blocks_.size());
        blocks_.push_back(block);
        f_.call("sgb_lcd_off");
        f_.ld16(0x21, name).db({0x11, 0x00, 0x80, 0x01, 0x00, 0x10}).call("sgb_copy");   // de=$8000, bc=$1000
        f_.ld16(0x21, "map").db({0x11, 0x00, 0x98, 0x01, 0x40, 0x02}).call("sgb_copy");  // de=$9800, bc=$240
        f_.db({0x3E, 0x91, 0xE0, 0x40});                                                 // LCD on
        return *this;
    }

    SgbRom& frames(int n)
    {
        for (int i = 0; i < n; i++)
            f_.call("sgb_wait_frame");
        return *this;
    }

    SgbRom& code(std::initializer_list<int> bytes)
    {
        f_.db(bytes);
        return *this;
    }

    fx::Fixture& fixture() { return f_; }

    std::vector<uint8_t> build()
    {
        f_.label("end").jr("end");
        f_.org(0x1000);
        fx::sgb_subroutines(f_);
        f_.org(0x1800);
        for (size_t i = 0; i < packets_.size(); i++)
            f_.label("pkt" + std::to_string(i)).db(packets_[i]);
        f_.org(0x3000).label("map").db(fx::sgb_transfer_map());
        for (size_t i = 0; i < blocks_.size(); i++)
            f_.org(uint32_t(0x4000 + 0x1000 * i)).label("blk" + std::to_string(i)).db(blocks_[i]);
        return f_.build();
    }

private:
    fx::Fixture f_;
    std::vector<std::vector<uint8_t>> packets_, blocks_;
};

class Sgb : public ::testing::Test {
protected:
    void TearDown() override
    {
        tu_unload();
        for (int p = 0; p < 4; p++)
            GB_MachineSetKeys(gbm, p, 0);
        EmulatorConfig.debug_msg_enable = 0;
    }
    void run(SgbRom& rom, int frames = 20)
    {
        ASSERT_TRUE(tu_load(rom.build(), HW_SGB));
        ASSERT_EQ(gbm->gb.Emulator.SGBEnabled, 1u);
        tu_run_frames(frames);
    }
    // The completed frame.
    static u16 px(int x, int y) { return gbm->video.framebuffer[gbm->video.cur_fb ^ 1][y * FB_WIDTH + x]; }
    static u16 game(int x, int y) { return px(48 + x, 40 + y); }
    static u32 cell(int x, int y, int file = 0) { return gbm->sgb.ATF_list[file][y * 20 + x]; }
};

// Sends one packet straight to the receiver, as the register file hands P1 writes on.
void wire_packet(const uint8_t* p, u32 stop = 0x20)
{
    SGB_WriteP1(gbm, 0x00);
    SGB_WriteP1(gbm, 0x30);
    for (int i = 0; i < 128; i++) {
        SGB_WriteP1(gbm, (p[i / 8] >> (i % 8)) & 1 ? 0x10 : 0x20);
        SGB_WriteP1(gbm, 0x30);
    }
    SGB_WriteP1(gbm, stop);
    SGB_WriteP1(gbm, 0x30);
}

// A 4 KB block whose tile data is given per 16-bit word.
template <typename Word>
std::vector<uint8_t> block_of_words(Word word)
{
    std::vector<uint8_t> b(4096);
    for (int i = 0; i < 2048; i++) {
        u32 w = word(i);
        b[2 * i] = uint8_t(w);
        b[2 * i + 1] = uint8_t(w >> 8);
    }
    return b;
}

}  // namespace

//----------------------------------------------------------------------------
// Receiver

TEST_F(Sgb, ReceiverFollowsTheLines)
{
    SGB_Init(gbm);
    EmulatorConfig.debug_msg_enable = 1;
    std::vector<uint8_t> mask = fx::sgb_command(0x17, 1, {2});
    std::vector<uint8_t> two = fx::sgb_command(0x17, 2, {3});  // MASK_EN announced as 2 packets
    std::vector<uint8_t> none = fx::sgb_command(0x17, 1, {2});
    const uint8_t second_packet[16] = {0xAB};
    none[0] &= 0xF8;  // packet count 0: never runs

    // One packet runs at its stop bit.
    wire_packet(mask.data());
    EXPECT_EQ(gbm->sgb.freeze_screen, 2u);
    EXPECT_EQ(gbm->sgb.sending, 0u);

    // Two packets: nothing after the first, the second lands in row 1 and runs it.
    SGB_Init(gbm);
    wire_packet(two.data());
    EXPECT_EQ(gbm->sgb.freeze_screen, 0u);
    EXPECT_EQ(gbm->sgb.currpacket, 1u);
    wire_packet(second_packet);
    EXPECT_EQ(gbm->sgb.freeze_screen, 3u);
    EXPECT_EQ(gbm->sgb.data[0][0], two[0]);
    EXPECT_EQ(gbm->sgb.data[1][0], 0xABu);

    // Count 0: received, never executed; the next pulse starts afresh.
    SGB_Init(gbm);
    wire_packet(none.data());
    EXPECT_EQ(gbm->sgb.freeze_screen, 0u);
    wire_packet(mask.data());
    EXPECT_EQ(gbm->sgb.freeze_screen, 2u);

    // Every write twice: the receiver sees the lines, and a write that leaves them as they
    // were is nothing to it.
    SGB_Init(gbm);
    for (int twice = 0; twice < 2; twice++)
        SGB_WriteP1(gbm, 0x00);
    SGB_WriteP1(gbm, 0x30);
    for (int i = 0; i < 129; i++) {
        u32 w = i == 128 ? 0x20 : (mask[size_t(i / 8)] >> (i % 8)) & 1 ? 0x10 : 0x20;
        for (int twice = 0; twice < 2; twice++)
            SGB_WriteP1(gbm, w);
        for (int twice = 0; twice < 2; twice++)
            SGB_WriteP1(gbm, 0x30);
    }
    EXPECT_EQ(gbm->sgb.freeze_screen, 2u) << "a packet with every write repeated";

    // A reset pulse in the middle of a packet starts it again: the whole one after a cut
    // one is received, also as the second packet of a command.
    struct Cut {
        const char* what;
        std::vector<u32> writes;  // after the reset pulse and release
    } cuts[] = {
        {"one bit, released", {0x10, 0x30}},
        {"two bits, the reset straight after the second", {0x10, 0x30, 0x20}},
        {"128 bits, no stop bit", {}},
    };
    for (int i = 0; i < 128; i++) {
        cuts[2].writes.push_back(i & 1 ? 0x10 : 0x20);
        cuts[2].writes.push_back(0x30);
    }
    for (const Cut& c : cuts) {
        for (bool second : {false, true}) {
            SGB_Init(gbm);
            if (second)
                wire_packet(two.data());
            console_capture_begin();
            SGB_WriteP1(gbm, 0x00);
            SGB_WriteP1(gbm, 0x30);
            for (u32 w : c.writes)
                SGB_WriteP1(gbm, w);
            EXPECT_EQ(gbm->sgb.sending, 1u) << c.what;
            wire_packet(second ? second_packet : mask.data());
            std::string said = console_capture_end();
            EXPECT_NE(said.find("SGB packet restarted by a reset pulse."), std::string::npos) << c.what << ": " << said;
            EXPECT_EQ(gbm->sgb.freeze_screen, second ? 3u : 2u) << c.what << (second ? ", second packet" : "");
            EXPECT_EQ(gbm->sgb.sending, 0u) << c.what;
        }
    }

    // One line low straight after the other, with no release between, is no bit.
    SGB_Init(gbm);
    SGB_WriteP1(gbm, 0x00);
    SGB_WriteP1(gbm, 0x30);
    SGB_WriteP1(gbm, 0x20);
    SGB_WriteP1(gbm, 0x10);
    SGB_WriteP1(gbm, 0x30);
    EXPECT_EQ(gbm->sgb.currbit, 1u);
    EXPECT_EQ(gbm->sgb.data[0][0], 0u);

    // Stop bit with P14 high.
    SGB_Init(gbm);
    console_capture_begin();
    wire_packet(mask.data(), 0x10);
    EXPECT_NE(console_capture_end().find("Corrupted SGB packet."), std::string::npos);
    EXPECT_EQ(gbm->sgb.freeze_screen, 0u);
}

// Through the CPU: a packet cut short is started again by the next reset pulse, one whose
// stop bit has P14 high is dropped, and the whole command after them is received.
TEST_F(Sgb, CutAndBrokenPacketsThroughTheCpu)
{
    SgbRom rom;
    auto p1 = [&rom](int v) { rom.code({0x3E, v, 0xE0, 0x00}); };  // ld a,v; ldh ($00),a
    p1(0x00);
    p1(0x30);
    p1(0x20);  // bit 0 of byte 0
    p1(0x30);
    p1(0x30);  // released again: nothing
    std::vector<uint8_t> stop_high = fx::sgb_command(0x17, 1, {1});
    // The same packet by hand with a stop bit of 0x10.
    p1(0x00);
    p1(0x30);
    for (int i = 0; i < 128; i++) {
        p1((stop_high[size_t(i / 8)] >> (i % 8)) & 1 ? 0x10 : 0x20);
        p1(0x30);
    }
    p1(0x10);
    p1(0x30);
    rom.send(fx::sgb_command(0x17, 1, {3}));
    EmulatorConfig.debug_msg_enable = 1;
    console_capture_begin();
    run(rom, 5);
    std::string said = console_capture_end();
    EXPECT_NE(said.find("SGB packet restarted by a reset pulse."), std::string::npos) << said;
    EXPECT_NE(said.find("Corrupted SGB packet."), std::string::npos) << said;
    EXPECT_EQ(said.find("Unexpected"), std::string::npos) << said;
    EXPECT_EQ(gbm->sgb.freeze_screen, 3u) << "only the last, whole command ran";
}

TEST_F(Sgb, SevenPacketCommandThroughTheCpu)
{
    // ATTR_LIN with 110 lines fills all 112 bytes of seven packets; later lines win.
    std::vector<int> b = {110};
    for (int i = 0; i < 109; i++)
        b.push_back(0x80 | (i % 18) | ((i % 3) << 5));  // rows, palettes 0-2
    b.push_back(0x00 | 3 | (3 << 5));                   // the last byte: column 3, palette 3
    SgbRom rom;
    rom.send(fx::sgb_command(0x05, 7, b));
    run(rom);
    for (int y = 0; y < 18; y++) {
        // Row y was last written by line i = y + 90 (or y + 108 for rows 0 and 1... 108 < 109).
        int last = y + 18 * ((108 - y) / 18);
        for (int x = 0; x < 20; x++)
            EXPECT_EQ(cell(x, y), x == 3 ? 3u : u32(last % 3)) << x << "," << y;
    }
}

TEST_F(Sgb, PaletteCommandsColourTheCells)
{
    // PAL01: backdrop red, palette 0 greens, palette 1 blues; ATTR_DIV: column 0 palette 1.
    SgbRom rom;
    rom.send(
        fx::sgb_command(0x00, 1, {0x1F, 0x00, 0x20, 0x00, 0x40, 0x00, 0x60, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x0C}));
    rom.send(fx::sgb_command(0x06, 1, {1 << 4, 0}));  // columns: 0 gets palette 1, the rest palette 0
    rom.code({0x3E, 0xE4, 0xE0, 0x47});               // BGP: colour n is shade n
    // Every tile row: colour 1 on the left half, 2 on the right.
    std::vector<uint8_t> blk(4096, 0);
    for (int i = 0; i < 4096; i += 2) {
        blk[i] = 0xF0;
        blk[i + 1] = 0x0F;
    }
    rom.show(blk);
    run(rom);
    EXPECT_EQ(gbm->sgb.palette[0][0], 0x001Fu);
    EXPECT_EQ(gbm->sgb.palette[7][0], 0x001Fu) << "backdrop in every palette";
    EXPECT_EQ(gbm->sgb.palette[1][3], 0x0C00u);
    EXPECT_EQ(game(0, 0), 0x0400) << "cell (0,0): palette 1 colour 1";
    EXPECT_EQ(game(4, 0), 0x0800) << "cell (0,0): palette 1 colour 2";
    EXPECT_EQ(game(8, 0), 0x0020) << "cell (1,0): palette 0 colour 1";
    EXPECT_EQ(game(12, 143), 0x0040) << "cell (1,17): palette 0 colour 2";
    EXPECT_EQ(cell(0, 0), 1u);
    EXPECT_EQ(cell(1, 0), 0u);
}

TEST_F(Sgb, EachPalettePairCommandSetsItsTwoPalettes)
{
    struct Case {
        int code;
        int a, b;
    } cases[] = {{0x00, 0, 1}, {0x01, 2, 3}, {0x02, 0, 3}, {0x03, 1, 2}};
    for (const Case& c : cases) {
        SGB_Init(gbm);
        wire_packet(fx::sgb_command(c.code, 1, {0x21, 0x43, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}).data());
        for (int k = 1; k < 4; k++) {
            EXPECT_EQ(gbm->sgb.palette[c.a][k], u32(k)) << "code " << c.code << " palette " << c.a << " colour " << k;
            EXPECT_EQ(gbm->sgb.palette[c.b][k], u32(3 + k))
                << "code " << c.code << " palette " << c.b << " colour " << k;
        }
        for (int p = 0; p < 8; p++)
            EXPECT_EQ(gbm->sgb.palette[p][0], 0x4321u) << "code " << c.code << ": backdrop of palette " << p;
        // The palettes left alone keep their power-on shades.
        for (int p = 0; p < 4; p++) {
            if (p != c.a && p != c.b) {
                EXPECT_EQ(gbm->sgb.palette[p][1], 0x56B5u) << "code " << c.code << " palette " << p;
                EXPECT_EQ(gbm->sgb.palette[p][3], 0x0000u) << "code " << c.code << " palette " << p;
            }
        }
    }
}

TEST_F(Sgb, IconEnDefaultPalettesMessagesAndReceptionOff)
{
    SGB_Init(gbm);
    gbm->sgb.palette[2][1] = 0x1234;
    EmulatorConfig.debug_msg_enable = 1;
    console_capture_begin();
    wire_packet(fx::sgb_command(0x0E, 1, {0x04}).data());
    std::string said = console_capture_end();
    size_t a = said.find("SGB ICON_EN command - Default palettes\nNot emulated");
    size_t b = said.find("SGB ICON_EN command - Set up screen?");
    size_t c = said.find("SGB ICON_EN command - SGB disabled!");
    ASSERT_NE(a, std::string::npos) << said;
    ASSERT_NE(b, std::string::npos) << said;
    ASSERT_NE(c, std::string::npos) << said;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    for (int p = 0; p < 4; p++)
        for (u32 k = 0; k < 4; k++)
            EXPECT_EQ(gbm->sgb.palette[p][k], GB_GameBoyGetGray(gbm, k)) << p << "/" << k;
    EXPECT_EQ(gbm->sgb.disable_sgb, 1u);
    SGB_Init(gbm);
}

// A sprite over two cells of different palettes takes each cell's palette, not one of its own.
TEST_F(Sgb, SpriteOverTwoCellsIsDrawnInBoth)
{
    std::vector<uint8_t> blk(4096, 0);
    for (int i = 0; i < 16; i++)
        blk[200 * 16 + i] = 0xFF;  // tile 200: colour 3 (shown by the map only in row 10)
    SgbRom rom;
    // PAL12: palette 1 colour 3 red, palette 2 colour 3 blue.
    rom.send(fx::sgb_command(0x03, 1, {0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0, 0, 0, 0, 0x00, 0x7C}));
    rom.send(fx::sgb_command(0x06, 1, {1 << 2 | 2 << 4, 1}));  // column 0: palette 1, column 1: 2, the rest 0
    rom.show(blk);
    fx::Fixture& f = rom.fixture();
    f.call("sgb_lcd_off");
    f.db({0x21, 0x00, 0xFE, 0x06, 160, 0xAF});  // ld hl,$FE00; ld b,160; xor a
    f.label("oam").db({0x22, 0x05}).jr(fx::NZ, "oam");
    // Sprite 0 at picture (4, 128), tile 200; OBP0 maps colour 3 to shade 3; sprites on.
    f.db({0x21, 0x00, 0xFE, 0x3E, 128 + 16, 0x22, 0x3E, 4 + 8, 0x22, 0x3E, 200, 0x22, 0xAF, 0x22});
    rom.code({0x3E, 0xE4, 0xE0, 0x48, 0x3E, 0x93, 0xE0, 0x40});
    run(rom, 10);
    for (int y = 128; y < 136; y++) {
        for (int x = 4; x < 8; x++)
            EXPECT_EQ(game(x, y), 0x001F) << x << "," << y << ": cell column 0, palette 1";
        for (int x = 8; x < 12; x++)
            EXPECT_EQ(game(x, y), 0x7C00) << x << "," << y << ": cell column 1, palette 2";
        EXPECT_EQ(game(3, y), gbm->sgb.palette[0][0]);
        EXPECT_EQ(game(12, y), gbm->sgb.palette[0][0]);
    }
}

TEST_F(Sgb, PalTrnThenPalSet)
{
    // System palette p colour k = p * 4 + k.
    SgbRom rom;
    rom.show(block_of_words([](int i) { return u32(i) & 0x7FFF; }));
    rom.send(fx::sgb_command(0x0B, 1, {}));
    rom.send(fx::sgb_command(0x17, 1, {2}));  // black mask, cancelled by PAL_SET
    // PAL_SET 5, 6, 7 and 1023 (511 once taken modulo 512); file 5, mask off.
    rom.send(fx::sgb_command(0x0A, 1, {5, 0, 6, 0, 7, 0, 0xFF, 0x03, 0xC5}));
    run(rom);
    EXPECT_EQ(gbm->sgb.snes_palette[511][3], 511u * 4 + 3);
    for (int k = 1; k < 4; k++) {
        EXPECT_EQ(gbm->sgb.palette[0][k], 5u * 4 + k);
        EXPECT_EQ(gbm->sgb.palette[1][k], 6u * 4 + k);
        EXPECT_EQ(gbm->sgb.palette[2][k], 7u * 4 + k);
        EXPECT_EQ(gbm->sgb.palette[3][k], 511u * 4 + k);
    }
    for (int p = 0; p < 8; p++)
        EXPECT_EQ(gbm->sgb.palette[p][0], 5u * 4) << "backdrop from palette 0's system palette";
    EXPECT_EQ(gbm->sgb.curr_ATF, 5u);
    EXPECT_EQ(gbm->sgb.freeze_screen, 0u);
    EXPECT_NE(game(0, 0), 0x0000) << "the mask is gone";
}

TEST_F(Sgb, AttributeCommandsOnTheEdges)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> cmd;
        std::vector<std::pair<std::pair<int, int>, u32>> cells;  // (x, y) -> palette
    } cases[] = {
        {"block over the whole screen, line 2 inside 1",
         fx::sgb_command(0x04, 1, {1, 7, 1 | 2 << 2 | 3 << 4, 0, 0, 19, 17}),
         {{{0, 0}, 2}, {{19, 0}, 2}, {{19, 17}, 2}, {{0, 17}, 2}, {{1, 1}, 1}, {{18, 16}, 1}}},
        {"block past the corner: only the cells on screen change",
         fx::sgb_command(0x04, 1, {1, 1, 1, 18, 16, 40, 200}),
         {{{18, 16}, 1}, {{19, 17}, 1}, {{17, 17}, 0}, {{18, 15}, 0}}},
        {"block outside only: everything around it, the line with it",
         fx::sgb_command(0x04, 1, {1, 4, 3 << 4, 1, 1, 18, 16}),
         {{{0, 0}, 3}, {{19, 17}, 3}, {{10, 0}, 3}, {{1, 1}, 3}, {{2, 2}, 0}}},
        {"third block set across the packet boundary",
         fx::sgb_command(0x04, 2, {3, 1, 1, 0, 0, 0, 0, 1, 2, 1, 1, 1, 1, 1, 3, 19, 17, 19, 17}),
         {{{0, 0}, 1}, {{1, 1}, 2}, {{19, 17}, 3}}},
        {"lines: row 17, column 19, row 31 taken as row 17 after the column",
         fx::sgb_command(0x05, 1, {3, 0x80 | 17 | 1 << 5, 19 | 2 << 5, 0x80 | 31 | 3 << 5}),
         {{{0, 17}, 3}, {{18, 17}, 3}, {{19, 0}, 2}, {{19, 16}, 2}, {{19, 17}, 3}, {{0, 16}, 0}}},
        {"lines: column 31 is column 19, row 17 before it",
         fx::sgb_command(0x05, 1, {2, 0x80 | 17 | 1 << 5, 31 | 2 << 5}),
         {{{0, 17}, 1}, {{18, 17}, 1}, {{19, 0}, 2}, {{19, 17}, 2}, {{18, 16}, 0}}},
        {"division by rows at 17",
         fx::sgb_command(0x06, 1, {0x40 | 1 | 2 << 2 | 3 << 4, 17}),
         {{{0, 0}, 2}, {{19, 16}, 2}, {{0, 17}, 3}, {{19, 17}, 3}}},
        {"division by columns past the screen",
         fx::sgb_command(0x06, 1, {1 | 2 << 2 | 3 << 4, 40}),
         {{{0, 0}, 2}, {{19, 17}, 2}}},
        {"cells along rows from the last row wrap to the top",
         fx::sgb_command(0x07, 1, {18, 17, 3, 0, 0, 0xB0}),  // 2, 3, 0
         {{{18, 17}, 2}, {{19, 17}, 3}, {{0, 0}, 0}, {{17, 17}, 0}}},
        {"cells down the last column wrap to the first",
         fx::sgb_command(0x07, 1, {19, 16, 3, 0, 1, 0xFC}),  // 3, 3, 3
         {{{19, 16}, 3}, {{19, 17}, 3}, {{0, 0}, 3}, {{0, 1}, 0}}},
        {"cells from a column past the screen start on the next row",
         fx::sgb_command(0x07, 1, {200, 0, 3, 0, 0, 0xFF}),
         {{{0, 1}, 3}, {{1, 1}, 3}, {{2, 1}, 0}, {{19, 0}, 0}}},
    };
    for (const Case& c : cases) {
        SgbRom rom;
        rom.send(c.cmd);
        run(rom, 5);
        for (const auto& e : c.cells)
            EXPECT_EQ(cell(e.first.first, e.first.second), e.second)
                << c.what << " at " << e.first.first << "," << e.first.second;
        for (int f = 1; f < SGB_ATF_COUNT; f++)
            for (int i = 0; i < SGB_ATF_CELLS; i++)
                ASSERT_EQ(gbm->sgb.ATF_list[f][i], 0u) << c.what << ": file " << f << " written";
        tu_unload();
    }
}

TEST_F(Sgb, AttrTrnAndAttrSet)
{
    // File a cell i has palette (a + i) & 3, four cells a byte, most significant first.
    std::vector<uint8_t> blk(4096, 0);
    for (int a = 0; a < 45; a++)
        for (int j = 0; j < 90; j++) {
            int v = 0;
            for (int k = 0; k < 4; k++)
                v |= ((a + 4 * j + k) & 3) << (6 - 2 * k);
            blk[a * 90 + j] = uint8_t(v);
        }
    SgbRom rom;
    rom.show(blk);
    rom.send(fx::sgb_command(0x15, 1, {}));
    rom.send(fx::sgb_command(0x16, 1, {0x7F}));  // file 44 (63 is past the last), mask cancelled
    run(rom);
    for (int a : {0, 7, 44})
        for (int i : {0, 1, 359})
            EXPECT_EQ(gbm->sgb.ATF_list[a][i], u32((a + i) & 3)) << a << "/" << i;
    EXPECT_EQ(gbm->sgb.curr_ATF, 44u);
}

TEST_F(Sgb, ScreenMasks)
{
    // The picture: tile 0 in colour 3 all over; PAL01 makes the backdrop red first.
    std::vector<uint8_t> blk(4096, 0);
    for (int i = 0; i < 16; i++)
        blk[i] = 0xFF;
    struct Case {
        int mask;
        u16 want;  // 0xFFFF: the picture from before the mask
    } cases[] = {{0, 0x0020}, {1, 0xFFFF}, {2, 0x0000}, {3, 0x001F}};
    for (const Case& c : cases) {
        SgbRom rom;
        rom.send(fx::sgb_command(0x00, 1, {0x1F, 0x00, 0x20, 0x00, 0x40, 0x00, 0x60, 0x00}));
        rom.code({0x3E, 0xFF, 0xE0, 0x47});  // BGP: every colour black
        rom.show(blk).frames(3);
        rom.send(fx::sgb_command(0x17, 1, {c.mask}));
        rom.code({0x3E, 0x55, 0xE0, 0x47});  // BGP: every colour shade 1
        run(rom, 30);
        u16 want = c.want == 0xFFFF ? u16(gbm->sgb.palette[0][3]) : c.want;
        int wrong = 0;
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++)
                wrong += game(x, y) != want;
        EXPECT_EQ(wrong, 0) << "mask " << c.mask;
        for (int b = 0; b < 2; b++)
            EXPECT_EQ(gbm->video.framebuffer[b][0], 0x001F) << "the border keeps the backdrop";
        tu_unload();
    }
}

TEST_F(Sgb, ChrTrnAndPctTrnGiveABorder)
{
    // Tiles: 0 empty, 1 all colour 1, 2 all colour 15, 3 only its top-left pixel (colour 1).
    std::vector<uint8_t> tiles(4096, 0);
    for (int r = 0; r < 8; r++) {
        tiles[32 + 2 * r] = 0xFF;
        for (int p : {0, 1, 16, 17})
            tiles[64 + p + 2 * r] = 0xFF;
    }
    tiles[96] = 0x80;
    // Map: tile 1 in palette 4 everywhere but the game area (tile 0); (0,0) tile 2 in palette 5;
    // (1,0) tile 3 flipped both ways; (6,5), over the game, tile 1 in palette 6; (31,27) tile 0.
    // Palettes 4-6 colour 1 red, green, blue; colour 15 of palette 5 white-ish.
    auto map = [](int i) -> u32 {
        if (i >= 1024) {
            int k = i - 1024;  // palette words from 0x800
            if (k == 1)
                return 0x001F;
            if (k == 16 + 1)
                return 0x03E0;
            if (k == 16 + 15)
                return 0x5555;
            if (k == 32 + 1)
                return 0x7C00;
            return 0x1111;
        }
        int x = i % 32, y = i / 32;
        if (x == 0 && y == 0)
            return 2 | 1 << 10;
        if (x == 1 && y == 0)
            return 3 | 0xC000;
        if (x == 6 && y == 5)
            return 1 | 2 << 10;
        if (x == 31 && y == 27)
            return 0;
        if (x >= 6 && x <= 25 && y >= 5 && y <= 22)
            return 0;
        return 1;
    };
    SgbRom rom;
    rom.show(tiles);
    rom.send(fx::sgb_command(0x13, 1, {0}));
    rom.show(block_of_words(map));
    rom.send(fx::sgb_command(0x14, 1, {}));
    run(rom);
    EXPECT_EQ(px(0, 0), 0x5555) << "tile 2, colour 15 of palette 5";
    EXPECT_EQ(px(8, 0), gbm->sgb.palette[0][0]) << "flipped tile 3: its pixel moves to the corner";
    EXPECT_EQ(px(15, 7), 0x001F);
    EXPECT_EQ(px(16, 0), 0x001F);
    EXPECT_EQ(px(255, 223 - 8), 0x001F);
    EXPECT_EQ(px(248, 216), gbm->sgb.palette[0][0]) << "colour 0 is the backdrop";
    EXPECT_EQ(gbm->sgb.tile_data[64 + 17], 0xFFu);
    EXPECT_EQ(game(0, 0), 0x7C00) << "an opaque border tile covers the game";
    EXPECT_NE(game(8, 0), 0x7C00);
    for (int b = 0; b < 2; b++)
        EXPECT_EQ(gbm->video.framebuffer[b][200 * FB_WIDTH + 4], 0x001F) << "border in both buffers";
}

// The transfer snapshot follows LCDC: here the signed tile area and the map at 0x1C00, read
// in map order from row 0 column 0, 20 tiles a row, until 256 tiles are in.
TEST_F(Sgb, TransferSnapshotReadsTheSelectedMapAndTileArea)
{
    SGB_Init(gbm);
    u8* vram = gbm->gb.Memory.VideoRAM;
    memset(vram, 0, 0x2000);
    for (int i = 0; i < 0x400; i++) {
        vram[0x1C00 + i] = uint8_t(i * 7 + 3);  // the selected map
        vram[0x1800 + i] = 0x00;                // the other map: tile 0 everywhere
    }
    // Tile t of the signed area (0x0800-0x17FF): its 16 bytes are t, t+1, ...
    for (int t = 0; t < 256; t++)
        for (int b = 0; b < 16; b++)
            vram[0x1000 + int8_t(t) * 16 + b] = uint8_t(t + b);
    gbm->gb.Memory.IO_Ports[LCDC_REG] = 0x80 | 0x08;  // signed tiles, map 0x1C00
    SGB_RenderScreenBuffer(gbm);
    int wrong = 0;
    for (int n = 0; n < 256; n++) {
        int row = n / 20, col = n % 20;
        uint8_t tile = vram[0x1C00 + row * 32 + col];
        for (int b = 0; b < 16; b++)
            wrong += gbm->sgb.sgb_screenbuffer[n * 16 + b] != uint8_t(tile + b);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(gbm->sgb.sgb_screenbuffer[255 * 16], uint8_t(vram[0x1C00 + 12 * 32 + 15]))
        << "the last tile is row 12, column 15";
}

TEST_F(Sgb, BackdropChangeRedrawsTheBorder)
{
    SgbRom rom;
    rom.send(fx::sgb_command(0x00, 1, {0xE0, 0x03}));  // PAL01, backdrop green
    run(rom, 5);
    // The border map is all tile 0: every border pixel shows the backdrop.
    EXPECT_EQ(px(0, 0), 0x03E0);
    EXPECT_EQ(px(255, 223), 0x03E0);
    EXPECT_EQ(px(47, 100), 0x03E0);
}

TEST_F(Sgb, NoLinesKeepTheLastPictureUnderTheBorder)
{
    // LCD off, or the CPU stopped: the last picture stays, with the border's opaque pixels
    // over it (tile 1 at the game's top-left corner has one).
    for (int mode = 0; mode < 2; mode++) {
        SGB_Init(gbm);
        gbm->gb.Emulator.lcd_on = 1;
        gbm->gb.Emulator.cpu_state = CPU_RUNNING;
        gbm->video.frames_skipped = 0;
        for (int b = 0; b < 2; b++)
            for (int i = 0; i < FB_WIDTH * FB_HEIGHT; i++)
                gbm->video.framebuffer[b][i] = 0x1234;
        gbm->video.framebuffer[gbm->video.cur_fb ^ 1][100 * FB_WIDTH + 100] = 0x4321;
        gbm->sgb.tile_data[32 + 0] = 0x80;  // tile 1: top-left pixel colour 1
        gbm->sgb.tile_map[5 * 32 + 6] = 1 | 1 << 10;
        gbm->sgb.palette[5][1] = 0x001F;
        SGB_ScreenDrawBorder(gbm);
        if (mode == 0)
            gbm->gb.Emulator.lcd_on = 0;
        else
            gbm->gb.Emulator.cpu_state = CPU_STOPPED;
        u32 fb = gbm->video.cur_fb;
        for (int y = 0; y < 144; y++)
            SGB_ScreenDrawScanline(gbm, y);
        EXPECT_EQ(gbm->video.cur_fb, fb ^ 1) << mode;
        EXPECT_EQ(game(0, 0), 0x001F) << mode;
        EXPECT_EQ(game(1, 0), 0x1234) << mode;
        EXPECT_EQ(px(100, 100), 0x4321) << mode;
        EXPECT_EQ(game(159, 143), 0x1234) << mode;
    }
    gbm->gb.Emulator.lcd_on = 1;
    gbm->gb.Emulator.cpu_state = CPU_RUNNING;
    SGB_Init(gbm);
}

TEST_F(Sgb, PacketFieldsStayInRange)
{
    SgbRom rom;
    // DATA_SND at 0x1FFC with 11 bytes: 4 stored, the rest dropped.
    rom.send(fx::sgb_command(0x0F, 1, {0xFC, 0x1F, 0, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    rom.send(fx::sgb_command(0x0F, 1, {0x00, 0x20, 0, 1, 0x55}));  // 0x2000: reported, nothing stored
    rom.send(fx::sgb_command(0x0F, 1, {0x00, 0x00, 1, 1, 0x55}));  // bank 1: reported, nothing stored
    // OBJ_TRN with system palette 511: the four palettes after it wrap to 0-2.
    rom.send(fx::sgb_command(0x18, 1, {2, 0xFF, 0x01, 0, 0, 0, 0, 0, 0}));
    EmulatorConfig.debug_msg_enable = 1;
    console_capture_begin();
    run(rom, 5);
    std::string said = console_capture_end();
    EXPECT_EQ(gbm->sgb.sgb_bank0_ram[0x1FFC], 1);
    EXPECT_EQ(gbm->sgb.sgb_bank0_ram[0x1FFF], 4);
    EXPECT_EQ(gbm->sgb.sgb_bank0_ram[0x0000], 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(gbm->sgb.sgb_screenbuffer[i], 0) << "nothing past the 8 KB area";
    EXPECT_NE(said.find("SGB DATA_SND warning - 2000h bank 0, 1 Bytes"), std::string::npos) << said;
    EXPECT_NE(said.find("SGB DATA_SND warning - Wrote to bank 01h"), std::string::npos) << said;
    EXPECT_EQ(gbm->sgb.palette[4][4], 0x7FFFu) << "system palette 0 after 511";
    EXPECT_EQ(gbm->sgb.palette[4][3], 0x0000u);
}

TEST_F(Sgb, CommandsWithoutEffectReportAsTheyShould)
{
    struct Case {
        int code;
        std::vector<int> bytes;
        const char* says;  // nullptr: silent
    } cases[] = {
        {0x08, {}, nullptr},
        {0x09, {}, nullptr},
        {0x19, {}, nullptr},
        {0x1E, {}, nullptr},
        {0x1F, {}, nullptr},
        {0x10, {0x34, 0x12, 0x7F}, "SGB DATA_TRN warning - Wrote to 1234, bank 7fh"},
        {0x12, {}, "SGB JUMP command - Not emulated"},
        {0x1A, {0xAA}, "Unknown command: 1a, Packets: 01"},
        {0x0E, {0x04}, "SGB ICON_EN command - SGB disabled!"},
    };
    for (const Case& c : cases) {
        SGB_Init(gbm);
        EmulatorConfig.debug_msg_enable = 1;
        console_capture_begin();
        wire_packet(fx::sgb_command(c.code, 1, c.bytes).data());
        std::string said = console_capture_end();
        if (c.says)
            EXPECT_NE(said.find(c.says), std::string::npos) << std::hex << c.code << ": " << said;
        else
            EXPECT_EQ(said, "") << std::hex << c.code;
    }
    // After ICON_EN bit 2 nothing more is received.
    wire_packet(fx::sgb_command(0x17, 1, {2}).data());
    EXPECT_EQ(gbm->sgb.freeze_screen, 0u);
    SGB_Init(gbm);
}

TEST_F(Sgb, MultiplayerRotatesTheJoypads)
{
    struct Case {
        int request, players;
    } cases[] = {{0, 1}, {1, 2}, {3, 4}};
    const int keys[4] = {0x01 | 0x20, 0x02 | 0x10, 0x04 | 0x80, 0x08 | 0x40};
    for (const Case& c : cases) {
        SgbRom rom;
        rom.send(fx::sgb_command(0x11, 1, {c.request}));
        // Eight rounds, again and again, into 0xC000: number, directions, buttons.
        fx::Fixture& f = rom.fixture();
        f.label("rounds").db({0x21, 0x00, 0xC0, 0x06, 0x08});
        f.label("round");
        f.db({0x3E, 0x30, 0xE0, 0x00, 0xF0, 0x00, 0x22});
        f.db({0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x22});
        f.db({0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x22});
        f.db({0x3E, 0x30, 0xE0, 0x00, 0x05}).jr(fx::NZ, "round").jr("rounds");
        for (int p = 0; p < 4; p++)
            GB_MachineSetKeys(gbm, p, keys[p]);
        run(rom, 10);
        EXPECT_EQ(SGB_MultiplayerIsEnabled(gbm), c.players == 1 ? 0 : c.players);
        for (int i = 0; i < 8; i++) {
            int p = i % c.players;
            u32 id = GB_MemRead8(gbm, 0xC000 + 3 * i), dirs = GB_MemRead8(gbm, 0xC001 + 3 * i),
                buttons = GB_MemRead8(gbm, 0xC002 + 3 * i);
            EXPECT_EQ(id & 0x0F, c.players == 1 ? 0x0Fu : u32(0x0F - p)) << c.players << " players, round " << i;
            u32 k = u32(keys[p]);
            u32 want_dirs = ((k >> 5) & 1) | ((k >> 6) & 2) | ((k >> 2) & 4) | ((k >> 3) & 8);
            EXPECT_EQ(dirs & 0x0F, ~want_dirs & 0x0F) << c.players << " players, round " << i;
            EXPECT_EQ(buttons & 0x0F, ~k & 0x0F) << c.players << " players, round " << i;
        }
        tu_unload();
    }
}

TEST_F(Sgb, MultiplayerRequestKeepsThePlayerInTheNewCount)
{
    // The request's own packet moves the joypad on; the command itself only narrows it.
    SGB_Init(gbm);
    auto request = [](int players) {
        std::vector<uint8_t> p = fx::sgb_command(0x11, 1, {players});
        for (int i = 0; i < 16; i++)
            gbm->sgb.data[0][i] = p[size_t(i)];
        SGB_ExecuteCommand(gbm);
    };
    request(3);
    EXPECT_EQ(gbm->sgb.current_joypad, 0u) << "one player to four starts with player 1";
    gbm->sgb.current_joypad = 3;
    request(1);
    EXPECT_EQ(gbm->sgb.multiplayer, 2u);
    EXPECT_EQ(gbm->sgb.current_joypad, 1u);
    // Values other than 0, 1 and 3 leave the count as it is.
    for (int other : {2, 4, 5, 0x83}) {
        request(other);
        EXPECT_EQ(gbm->sgb.multiplayer, 2u) << other;
    }
    request(0);
    EXPECT_EQ(gbm->sgb.multiplayer, 0u);
    EXPECT_EQ(gbm->sgb.current_joypad, 0u);
}

// The joypad interrupt sees the lines P1 reads: with two joypads, the keys of the one
// selected. Eight rounds select the buttons and release them; the handler counts the
// interrupts by the round's joypad (even rounds 0, odd rounds 1) at 0xC100.
TEST_F(Sgb, JoypadInterruptSeesTheSelectedJoypad)
{
    struct Case {
        int request;  // MLT_REQ: 0 one joypad, 1 two
        int player;   // who holds A
        u32 counts[2];
    } cases[] = {
        {1, 0, {4, 0}},
        {1, 1, {0, 4}},
        {0, 0, {4, 4}},
        {0, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SgbRom rom;
        fx::Fixture& f = rom.fixture();
        uint32_t at = f.offset();
        // 0x60: push af, hl; ld hl,$C100; ld a,($C0FF); add l; ld l,a; inc (hl); pop; reti
        f.org(0x60).db({0xF5, 0xE5, 0x21, 0x00, 0xC1, 0xFA, 0xFF, 0xC0, 0x85, 0x6F, 0x34, 0xE1, 0xF1, 0xD9});
        f.org(at);
        rom.send(fx::sgb_command(0x11, 1, {c.request}));
        f.db({0xAF, 0x21, 0x00, 0xC1, 0x22, 0x77});        // the counts 0
        f.db({0x3E, 0x10, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F});  // IE joypad only, IF clear
        f.db({0xFB, 0x06, 0x08});                          // ei; ld b,8
        f.label("round");
        f.db({0x78, 0xE6, 0x01, 0xEA, 0xFF, 0xC0});  // ($C0FF) = b & 1: 0 in the first round
        f.db({0x3E, 0x10, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00});
        f.db({0x3E, 0x30, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00});
        f.db({0x05}).jr(fx::NZ, "round").db({0xF3});  // di
        GB_MachineSetKeys(gbm, c.player, 0x01);
        run(rom, 10);
        for (int j = 0; j < 2; j++)
            EXPECT_EQ(GB_MemRead8(gbm, 0xC100 + u32(j)), c.counts[j])
                << "MLT_REQ " << c.request << ", player " << c.player + 1 << " holds A, joypad " << j + 1;
        GB_MachineSetKeys(gbm, c.player, 0);
        tu_unload();
    }
}

// ICON_EN's reception off stops the commands, not the joypads: they still take turns.
TEST_F(Sgb, ReceptionOffKeepsTheJoypadsGoing)
{
    SGB_Init(gbm);
    wire_packet(fx::sgb_command(0x11, 1, {3}).data());
    wire_packet(fx::sgb_command(0x0E, 1, {0x05}).data());
    ASSERT_EQ(gbm->sgb.disable_sgb, 1u);
    u32 first = gbm->sgb.current_joypad;
    SGB_WriteP1(gbm, 0x10);
    SGB_WriteP1(gbm, 0x30);
    EXPECT_EQ(gbm->sgb.current_joypad, (first + 1) & 3);
    wire_packet(fx::sgb_command(0x11, 1, {0}).data());
    EXPECT_EQ(gbm->sgb.multiplayer, 4u) << "no command is received";
    SGB_Init(gbm);
}

//----------------------------------------------------------------------------
// The Super Game Boy games: border and colours

namespace {

struct GameShot {
    const char* rom;
    const char* expected;  // under tests/sgb/
    int frames;
};

}  // namespace

class SgbGames : public ::testing::TestWithParam<GameShot> {};

TEST_P(SgbGames, BorderAndColours)
{
    TU_REQUIRE_TESTROMS();
    const GameShot& g = GetParam();
    std::string rom = tu_testroms() + "/homebrew/" + g.rom;
    std::string dir = tu_temp_dir("sgb_games");
    std::string shot = dir + "/" + std::string(g.expected);
    std::string err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--hardware", "SGB", "--frames", std::to_string(g.frames), "--screenshot",
                               shot, rom},
                              nullptr, &err),
              0)
        << err;
    int w, h, ew, eh;
    std::vector<uint8_t> got, want;
    ASSERT_TRUE(png_read_rgb(shot.c_str(), &w, &h, &got));
    std::string expected = std::string(VANTLE_SOURCE_DIR) + "/tests/sgb/" + g.expected;
    ASSERT_TRUE(png_read_rgb(expected.c_str(), &ew, &eh, &want)) << expected;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 224);
    ASSERT_EQ(ew, w);
    ASSERT_EQ(eh, h);
    // The border, pixel for pixel; the game area must hold colours, not greys.
    int border_wrong = 0;
    std::set<u32> colours;
    bool tinted = false;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t* p = &got[size_t(y * w + x) * 3];
            const uint8_t* q = &want[size_t(y * w + x) * 3];
            bool inside = x >= 48 && x < 208 && y >= 40 && y < 184;
            if (!inside) {
                border_wrong += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
            } else {
                colours.insert(u32(p[0]) << 16 | u32(p[1]) << 8 | p[2]);
                tinted |= p[0] != p[1] || p[1] != p[2];
            }
        }
    EXPECT_EQ(border_wrong, 0) << g.rom << ": border differs from " << expected;
    EXPECT_GE(colours.size(), 3u) << g.rom;
    EXPECT_TRUE(tinted) << g.rom << ": the game area is grey";
}

INSTANTIATE_TEST_SUITE_P(Homebrew, SgbGames,
                         ::testing::Values(GameShot{"libbet/libbet.gb", "libbet.png", 600},
                                           GameShot{"tobutobugirldeluxe/tobudx.gb", "tobudx.png", 600}),
                         [](const ::testing::TestParamInfo<GameShot>& i) {
                             return std::string(i.param.expected).substr(0, std::string(i.param.expected).find('.'));
                         });
