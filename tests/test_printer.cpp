// Game Boy Printer through the CPU and the serial port: a game's print job, compressed data,
// checksums and answers, commands that store nothing, page numbering, malformed and oversized
// data, the slot limit; and vantle-headless --printer.
#include <cstdio>
#include <cstring>

#include "common/png.h"
#include "common/settings_record.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/printer.h"
#include "fixture/devices.h"
#include "fixture/fixture.h"
#include "testutil.h"
#include "vantle/machine.h"
#include "vantle/settings.h"

namespace {

// A band of 640 tile bytes (two rows of 20 tiles) in a pattern that differs from band to band.
std::vector<uint8_t> band(int n)
{
    std::vector<uint8_t> b(640);
    for (int i = 0; i < 640; i++) {
        int tile = i / 16, row = (i % 16) / 2;
        b[size_t(i)] = (i & 1) ? uint8_t(0xF0 >> (row % 4) ^ (n * 17)) : uint8_t((tile * 37 + row * 11 + n) & 0xFF);
        if (tile % 5 == 2)  // runs for the compressed job
            b[size_t(i)] = uint8_t(n * 29);
    }
    return b;
}

// The page a printer shows for these tile bytes (missing bytes white), written out again.
std::vector<uint8_t> page_of(const std::vector<uint8_t>& tiles)
{
    static const uint8_t shade[4] = {255, 168, 80, 0};
    std::vector<uint8_t> rgb(160 * 144 * 3);
    for (int y = 0; y < 144; y++)
        for (int x = 0; x < 160; x++) {
            size_t at = size_t(((y / 8) * 20 + x / 8) * 16 + 2 * (y % 8));
            uint8_t lo = at < tiles.size() ? tiles[at] : 0, hi = at + 1 < tiles.size() ? tiles[at + 1] : 0;
            int c = ((hi >> (7 - x % 8)) & 1) * 2 + ((lo >> (7 - x % 8)) & 1);
            memset(&rgb[(size_t(y) * 160 + x) * 3], shade[c], 3);
        }
    return rgb;
}

// Answers a printer gives to a packet: 0x81 to the third trailer byte when `good`, else 0.
std::vector<uint8_t> answers_for(const std::vector<uint8_t>& packet, bool good = true)
{
    std::vector<uint8_t> a(packet.size(), 0);
    if (good)
        a[packet.size() - 2] = 0x81;
    return a;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

class Printer : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = tu_temp_dir("printer_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        for (int i = 0; i < 8; i++)
            remove(page(i).c_str());
        EmulatorConfig.serial_device = 1;
        EmulatorConfig.debug_msg_enable = 1;
        GB_PrinterSetFolder(gbm, dir.c_str());
        GB_PrinterSetWriter(gbm, png_write_rgb);
        gbm->printer_output.file_number = 0;
    }
    void TearDown() override
    {
        tu_unload();
        EmulatorConfig.serial_device = 0;
        EmulatorConfig.debug_msg_enable = 0;
        GB_PrinterSetFolder(gbm, nullptr);
        GB_PrinterSetWriter(gbm, nullptr);
    }
    std::string page(int n) const { return dir + "/printer" + std::to_string(n) + ".png"; }
    bool page_exists(int n) const
    {
        FILE* f = fopen(page(n).c_str(), "rb");
        if (f)
            fclose(f);
        return f != nullptr;
    }

    // Sends the stream from a cartridge through the serial port; returns the answers it read.
    std::vector<uint8_t> send(const std::vector<uint8_t>& stream)
    {
        uint16_t done = 0;
        std::vector<uint8_t> image = fx::serial_sender(stream, false, &done);
        EXPECT_TRUE(tu_load(image, HW_GB));
        EXPECT_TRUE(tu_run_until_pc(done, 20000000)) << "the sender did not finish";
        std::vector<uint8_t> got;
        for (size_t i = 0; i < stream.size(); i++)
            got.push_back(uint8_t(GB_MemRead8(gbm, u32(0xC000 + i))));
        return got;
    }

    // Compares a page file with the picture expected; "" when equal.
    std::string page_differs(int n, const std::vector<uint8_t>& expected)
    {
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        if (!png_read_rgb(page(n).c_str(), &w, &h, &rgb))
            return "cannot read " + page(n);
        if (w != 160 || h != 144)
            return "size " + std::to_string(w) + "x" + std::to_string(h);
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (memcmp(&rgb[i], &expected[i], 3) != 0)
                return "first difference at pixel " + std::to_string(i / 3 % 160) + "," + std::to_string(i / 3 / 160);
        return "";
    }
};

}  // namespace

// Initialise, nine data packets of 640 bytes, the empty packet that ends the data, print:
// the page is exactly the nine bands, in printer0.png. The same job compressed gives the same page.
TEST_F(Printer, GameJobPrintsThePagePlainAndCompressed)
{
    std::vector<std::vector<uint8_t>> bands;
    std::vector<uint8_t> tiles;
    for (int n = 0; n < 9; n++) {
        bands.push_back(band(n));
        append(tiles, bands.back());
    }
    for (int compressed = 0; compressed < 2; compressed++) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        std::vector<uint8_t> job = fx::printer_job(bands, compressed != 0);
        if (compressed) {
            ASSERT_LT(job.size(), 9 * 640u) << "the bands should compress";
        }
        std::vector<uint8_t> expected_answers;
        for (size_t at = 0; at < job.size();) {  // each packet: 6 header bytes, data, 4 trailer bytes
            size_t n = 10 + (job[at + 4] | job[at + 5] << 8);
            append(expected_answers,
                   answers_for(std::vector<uint8_t>(job.begin() + long(at), job.begin() + long(at + n))));
            at += n;
        }
        EXPECT_EQ(send(job), expected_answers);
        EXPECT_EQ(gbm->printer.curpacket, 10u);
        EXPECT_EQ(page_differs(compressed, page_of(tiles)), "");
    }
}

TEST_F(Printer, RunLengthCodes)
{
    // 0x81 0xFF: three 0xFF; 0x02 1 2 3: the bytes 1, 2, 3.
    std::vector<uint8_t> s = fx::printer_packet(0x01, 0, {});
    append(s, fx::printer_packet(0x04, 1, {0x81, 0xFF, 0x02, 0x01, 0x02, 0x03}));
    append(s, fx::printer_packet(0x04, 0, {0x44}));
    append(s, fx::printer_packet(0x02, 0, {}));
    send(s);
    EXPECT_EQ(page_differs(0, page_of({0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x44})), "");
}

TEST_F(Printer, BadChecksumIsAnsweredZeroAndThePacketKept)
{
    std::vector<uint8_t> data = {0x12, 0x34, 0x56};
    std::vector<uint8_t> bad = fx::printer_packet(0x04, 0, data);
    bad[bad.size() - 4] ^= 0x01;  // checksum low byte
    std::vector<uint8_t> s = fx::printer_packet(0x01, 0, {});
    append(s, bad);
    std::vector<uint8_t> expected = answers_for(fx::printer_packet(0x01, 0, {}));
    append(expected, answers_for(bad, false));
    console_capture_begin();
    EXPECT_EQ(send(s), expected);
    std::string said = console_capture_end();
    EXPECT_NE(said.find("GB Printer packet corrupted.\nObtained: 0x00a3 (0x00a2)"), std::string::npos) << said;
    EXPECT_EQ(gbm->printer.curpacket, 1u);
    EXPECT_EQ(gbm->printer.packetsize[0], 3u);
}

// A status query (command 0x0F, no data) is answered and changes nothing; a status packet
// with no data after a data packet leaves no buffer behind to be freed twice.
TEST_F(Printer, StatusQueryAndCommandsThatStoreNothing)
{
    std::vector<uint8_t> status = fx::printer_packet(0x0F, 0, {});
    std::vector<uint8_t> s = fx::printer_packet(0x01, 0, {});
    append(s, fx::printer_packet(0x04, 0, band(1)));
    append(s, status);
    append(s, fx::printer_packet(0x0F, 0, {0x01, 0x02}));  // with data: discarded
    append(s, status);
    std::vector<uint8_t> answers = send(s);
    std::vector<uint8_t> tail(answers.end() - long(status.size()), answers.end());
    EXPECT_EQ(tail, answers_for(status));
    EXPECT_EQ(gbm->printer.curpacket, 1u);
    EXPECT_EQ(gbm->printer.data, nullptr);
    EXPECT_FALSE(page_exists(0)) << "a page was printed";

    // Initialise, then print: a white page.
    std::vector<uint8_t> again = fx::printer_packet(0x01, 0, {});
    append(again, fx::printer_packet(0x02, 0, {0x01, 0x00, 0xE4, 0x40}));
    send(again);
    EXPECT_EQ(page_differs(0, page_of({})), "");
}

TEST_F(Printer, PagesAreNumberedPastExistingFiles)
{
    for (int n = 0; n < 2; n++)
        fclose(fopen(page(n).c_str(), "wb"));
    std::vector<uint8_t> s = fx::printer_job({band(3)}, false);
    append(s, fx::printer_packet(0x02, 0, {}));  // the stored data prints again
    send(s);
    EXPECT_EQ(tu_read_file(page(0)), "");
    EXPECT_EQ(page_differs(2, page_of(band(3))), "");
    EXPECT_EQ(page_differs(3, page_of(band(3))), "");
}

// A compressed packet whose last block claims more bytes than the packet has: decoding stops
// there. A packet that decodes to more than the page: the page takes what fits.
TEST_F(Printer, MalformedAndOversizedDataStayInside)
{
    std::vector<uint8_t> s = fx::printer_packet(0x01, 0, {});
    append(s, fx::printer_packet(0x04, 1, {0x80, 0x0F, 0x05, 0x01, 0x02}));  // two 0x0F, then 6 of 2 bytes
    append(s, fx::printer_packet(0x02, 0, {}));
    send(s);
    EXPECT_EQ(console_last_error(), "GB_PrinterPrint: size < 0 (-4)");
    EXPECT_EQ(page_differs(0, page_of({0x0F, 0x0F})), "");

    std::vector<uint8_t> runs;
    for (int i = 0; i < 60; i++) {  // 60 runs of 129 bytes: 7740 bytes
        runs.push_back(0xFF);
        runs.push_back(0x5A);
    }
    s = fx::printer_packet(0x01, 0, {});
    append(s, fx::printer_packet(0x04, 1, runs));
    append(s, fx::printer_packet(0x04, 0, std::vector<uint8_t>(700, 0xFF)));  // nothing left for it
    append(s, fx::printer_packet(0x02, 0, {}));
    send(s);
    EXPECT_EQ(page_differs(1, page_of(std::vector<uint8_t>(5760, 0x5A))), "");
}

// A page that cannot be written is reported with the writer's own text, shown as it is (never
// as a format), and the next page tries the following number.
TEST_F(Printer, FailedPageWriteShowsTheWritersText)
{
    GB_PrinterSetWriter(gbm, [](const char*, int, int, const u8*, std::string* error) {
        *error = "disk full: 100% used %s %d %n";
        return false;
    });
    std::vector<uint8_t> s = fx::printer_job({band(0)}, false);
    int errors = console_error_count();
    send(s);
    EXPECT_EQ(console_error_count(), errors + 1);
    EXPECT_EQ(console_last_error(), "disk full: 100% used %s %d %n");
    EXPECT_FALSE(page_exists(0));
    EXPECT_EQ(gbm->printer_output.file_number, 1);
}

TEST_F(Printer, EleventhDataPacketIsRefused)
{
    std::vector<uint8_t> s = fx::printer_packet(0x01, 0, {});
    for (int n = 0; n < 11; n++)
        append(s, fx::printer_packet(0x04, 0, {uint8_t(n)}));
    int errors = console_error_count();
    send(s);
    EXPECT_EQ(console_error_count(), errors + 1);
    EXPECT_EQ(console_last_error(), "GB Printer packet limit reached.");
    EXPECT_EQ(gbm->printer.curpacket, 10u);
    EXPECT_EQ(gbm->printer.data, nullptr);
}

TEST_F(Printer, ChangingTheDeviceDiscardsThePackets)
{
    send(fx::printer_packet(0x04, 0, band(0)));
    ASSERT_EQ(gbm->printer.curpacket, 1u);
    GB_MachineSerialAttach(gbm, GB_SERIAL_NONE);
    EXPECT_EQ(gbm->printer.curpacket, 0u);
    EXPECT_EQ(gbm->printer.packets[0], nullptr);
    EXPECT_EQ(gbm->gb.Emulator.SerialRecv_Fn(gbm), 0xFFu);
}

TEST_F(Printer, RunnerWritesPagesIntoItsFolder)
{
    std::vector<std::vector<uint8_t>> bands;
    std::vector<uint8_t> tiles;
    for (int n = 0; n < 4; n++) {
        bands.push_back(band(n + 2));
        append(tiles, bands.back());
    }
    std::string rom = dir + "/job.gb";
    std::vector<uint8_t> image = fx::serial_sender(fx::printer_job(bands, true), false, nullptr);
    ASSERT_TRUE(fx::write_image(rom, image));
    std::string err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "200", "--printer", dir, rom}, nullptr, &err), 0) << err;
    EXPECT_EQ(page_differs(0, page_of(tiles)), "");
    // Without --printer nothing answers and nothing is written.
    remove(page(0).c_str());
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "200", rom}, nullptr, &err), 0) << err;
    EXPECT_FALSE(page_exists(0));
}
