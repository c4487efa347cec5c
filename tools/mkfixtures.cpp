// vantle-mkfixtures OUTDIR: writes the benchmark and demo cartridges.
//
// Each cartridge is one builder function in the table at the bottom; to add a
// workload, write a builder and add a row.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/sgb.h"
#include "vantle/files.h"

// SM83 opcodes used below, by name.
// clang-format off
enum : uint8_t {
    NOP = 0x00, INC_B = 0x04, LD_C_A = 0x4F, LD_D_A = 0x57, LD_E_A = 0x5F, LD_A_C = 0x79,
    LD_A_E = 0x7B, LD_A_H = 0x7C, LD_A_L = 0x7D, LD_A_HL = 0x7E, ADD_A_B = 0x80, ADC_A_L = 0x8D,
    XOR_H = 0xAC, OR_D = 0xB2, INC_A = 0x3C, LD_HLI_A = 0x22, LD_HL_NN = 0x21, LD_SP_NN = 0x31,
    LD_A_N = 0x3E, LDH_N_A = 0xE0, LDH_A_N = 0xF0, CP_N = 0xFE, AND_N = 0xE6, XOR_N = 0xEE,
    PUSH_AF = 0xF5, POP_AF = 0xF1, PUSH_DE = 0xD5, POP_DE = 0xD1, LD_NN_A = 0xEA, LD_A_NN = 0xFA,
    RET = 0xC9, RETI = 0xD9, DI = 0xF3, EI = 0xFB, CB = 0xCB, HALT = 0x76,
};

// Registers, as offsets from 0xFF00.
enum : uint8_t {
    rTIMA = 0x05, rTMA = 0x06, rTAC = 0x07, rIF = 0x0F, rNR10 = 0x10, rNR11, rNR12, rNR13, rNR14,
    rNR21 = 0x16, rNR22, rNR23, rNR24, rNR30 = 0x1A, rNR31, rNR32, rNR33, rNR34, rNR41 = 0x20, rNR42,
    rNR43, rNR44, rNR50 = 0x24, rNR51 = 0x25, rNR52 = 0x26, rLCDC = 0x40, rSCX = 0x43, rLY = 0x44,
    rBGP = 0x47, rIE = 0xFF,
};
// clang-format on

// ldh (reg),value through A.
static void set_reg(fx::Fixture& f, uint8_t reg, uint8_t value) { f.db({LD_A_N, value, LDH_N_A, reg}); }

// CPU spinning in a two-instruction loop with the LCD on: the cheapest frame.
static std::vector<uint8_t> build_spin(void)
{
    fx::Options opt;
    opt.title = "SPIN";
    fx::Fixture f(opt);
    f.db({LD_A_N, 0x91, LDH_N_A, rLCDC});
    f.label("loop").db({INC_A}).jr("loop");
    return f.build();
}

// The spin loop on colour hardware at double speed: twice the instructions a frame.
static std::vector<uint8_t> build_spin2x(void)
{
    fx::Options opt;
    opt.title = "SPIN2X";
    opt.cgb_flag = 0xC0;
    fx::Fixture f(opt);
    set_reg(f, 0x4D, 0x01);  // KEY1: arm the speed switch
    f.db({0x10, 0x00});      // STOP switches
    f.db({LD_A_N, 0x91, LDH_N_A, rLCDC});
    f.label("loop").db({INC_A}).jr("loop");
    return f.build();
}

// Everything at once: background on screen and scrolling, the timer with its
// interrupt, all four sound channels playing, and a main loop of mixed ALU,
// memory, stack and call work.
static std::vector<uint8_t> build_busy(void)
{
    fx::Options opt;
    opt.title = "BUSY";
    fx::Fixture f(opt);

    // VBlank: scroll the background one pixel.
    f.org(0x40).db({PUSH_AF, LDH_A_N, rSCX, INC_A, LDH_N_A, rSCX, POP_AF, RETI});
    // Timer: count overflows in 0xD000.
    f.org(0x50).db({PUSH_AF, LD_A_NN, 0x00, 0xD0, INC_A, LD_NN_A, 0x00, 0xD0, POP_AF, RETI});

    f.org(0x150);
    f.db({DI, LD_SP_NN, 0xFE, 0xFF});
    // Switch the LCD off in vertical blank (if it is on) to fill video RAM.
    f.db({LDH_A_N, rLCDC, CB, 0x7F}).jr(fx::Z, "lcd_off");  // bit 7,a
    f.label("wait_vbl").db({LDH_A_N, rLY, CP_N, 0x90}).jr(fx::NZ, "wait_vbl");
    f.label("lcd_off");
    set_reg(f, rLCDC, 0x00);
    // Tiles 0x8000-0x97FF: a pattern from the address.
    f.db({LD_HL_NN, 0x00, 0x80});
    f.label("fill_tiles").db({LD_A_L, XOR_H, LD_HLI_A, LD_A_H, CP_N, 0x98}).jr(fx::NZ, "fill_tiles");
    // Map 0x9800-0x9BFF: tile number from the low address byte.
    f.label("fill_map").db({LD_A_L, LD_HLI_A, LD_A_H, CP_N, 0x9C}).jr(fx::NZ, "fill_map");
    set_reg(f, rBGP, 0xE4);
    set_reg(f, rLCDC, 0x91);  // on, background, tiles at 0x8000, map at 0x9800

    // Sound: master on, full volume both sides, every channel to both outputs.
    set_reg(f, rNR52, 0x80);
    set_reg(f, rNR50, 0x77);
    set_reg(f, rNR51, 0xFF);
    // Channel 1: 50% duty, volume 15, no sweep, no length.
    set_reg(f, rNR10, 0x00);
    set_reg(f, rNR11, 0x80);
    set_reg(f, rNR12, 0xF0);
    set_reg(f, rNR13, 0x00);
    set_reg(f, rNR14, 0x87);
    // Channel 2: 25% duty, another pitch.
    set_reg(f, rNR21, 0x40);
    set_reg(f, rNR22, 0xF0);
    set_reg(f, rNR23, 0x80);
    set_reg(f, rNR24, 0x86);
    // Channel 3: a ramp in wave RAM, full level.
    set_reg(f, rNR30, 0x00);
    for (int i = 0; i < 16; i++)
        set_reg(f, uint8_t(0x30 + i), uint8_t(i << 4 | i));
    set_reg(f, rNR30, 0x80);
    set_reg(f, rNR31, 0x00);
    set_reg(f, rNR32, 0x20);
    set_reg(f, rNR33, 0x00);
    set_reg(f, rNR34, 0x87);
    // Channel 4: noise.
    set_reg(f, rNR41, 0x00);
    set_reg(f, rNR42, 0xF0);
    set_reg(f, rNR43, 0x55);
    set_reg(f, rNR44, 0x80);

    // Timer: 16-clock period, interrupt at every overflow of TIMA.
    set_reg(f, rTMA, 0x00);
    set_reg(f, rTIMA, 0x00);
    set_reg(f, rTAC, 0x05);
    set_reg(f, rIF, 0x00);
    set_reg(f, rIE, 0x05);  // VBlank and timer
    f.db({EI});

    // Main loop over 0xC000-0xC3FF.
    f.label("main").db({LD_HL_NN, 0x00, 0xC0});
    f.label("work");
    f.db({LD_A_HL, ADD_A_B, XOR_N, 0x5A, LD_HLI_A, INC_B, LD_C_A});
    f.db({CB, 0x31, CB, 0x39});  // swap c; srl c
    f.db({LD_A_C, ADC_A_L, LD_E_A, PUSH_DE});
    f.call("mix");
    f.db({POP_DE, LD_A_H, CP_N, 0xC4}).jr(fx::NZ, "work");
    f.jr("main");
    f.label("mix").db({LD_A_E, AND_N, 0x0F, OR_D, LD_D_A, RET});
    return f.build();
}

// The spin loop with the sound unit either playing all four channels or
// switched off: the difference is the cost of the channels and the mixer.
static std::vector<uint8_t> build_sound(bool on)
{
    fx::Options opt;
    opt.title = on ? "SOUNDON" : "SOUNDOFF";
    fx::Fixture f(opt);
    set_reg(f, rNR52, 0x80);
    set_reg(f, rNR50, 0x77);
    set_reg(f, rNR51, 0xFF);
    const uint8_t regs[][2] = {{rNR10, 0x00}, {rNR11, 0x80}, {rNR12, 0xF0}, {rNR13, 0x00}, {rNR14, 0x87}, {rNR21, 0x40},
                               {rNR22, 0xF0}, {rNR23, 0x80}, {rNR24, 0x86}, {rNR30, 0x80}, {rNR32, 0x20}, {rNR33, 0x00},
                               {rNR34, 0x87}, {rNR42, 0xF0}, {rNR43, 0x55}, {rNR44, 0x80}};
    for (const auto& r : regs)
        set_reg(f, r[0], r[1]);
    if (!on)
        set_reg(f, rNR52, 0x00);
    f.label("loop").db({INC_A}).jr("loop");
    return f.build();
}
static std::vector<uint8_t> build_sound_on(void) { return build_sound(true); }
static std::vector<uint8_t> build_sound_off(void) { return build_sound(false); }

// All four channels at short periods, new periods on every line: the horizontal-blank
// interrupt writes the period low bytes from a counter (squares 4-1024 clocks, the wave half
// that, noise 8-224 clocks in both register modes) and retriggers a channel every 8 lines
// with the routing turned; between lines the CPU halts, after a delay loop that grows with
// the counter, so the channels change in halted M-cycles and in instructions alike.
static std::vector<uint8_t> build_sound_lines(void)
{
    fx::Options opt;
    opt.title = "SOUNDLINES";
    fx::Fixture f(opt);
    // STAT: counter in 0xFF80, periods from it.
    f.org(0x48).jp("hblank");
    f.org(0x150);
    f.db({DI, LD_SP_NN, 0xFE, 0xFF});
    set_reg(f, rNR52, 0x80);
    set_reg(f, rNR50, 0x77);
    set_reg(f, rNR51, 0xFF);
    set_reg(f, rNR30, 0x00);
    for (int i = 0; i < 16; i++)
        set_reg(f, uint8_t(0x30 + i), uint8_t((i * 37) ^ (i << 5)));
    const uint8_t regs[][2] = {{rNR10, 0x00}, {rNR11, 0x80}, {rNR12, 0xF0}, {rNR13, 0xC0}, {rNR14, 0x87}, {rNR21, 0x40},
                               {rNR22, 0xA0}, {rNR23, 0xE0}, {rNR24, 0x87}, {rNR30, 0x80}, {rNR32, 0x20}, {rNR33, 0xF0},
                               {rNR34, 0x87}, {rNR42, 0xC0}, {rNR43, 0x00}, {rNR44, 0x80}};
    for (const auto& r : regs)
        set_reg(f, r[0], r[1]);
    set_reg(f, 0x80, 0x00);
    set_reg(f, 0x41, 0x08);  // STAT: mode 0 source
    set_reg(f, rIF, 0x00);
    set_reg(f, rIE, 0x02);
    f.db({EI});
    // Halt to the next line, then a delay of counter & 31 passes.
    f.label("main").db({HALT, NOP, LDH_A_N, 0x80, AND_N, 0x1F, INC_A, LD_C_A});
    f.label("delay").db({0x0D}).jr(fx::NZ, "delay");  // dec c
    f.jr("main");

    f.label("hblank").db({PUSH_AF, LDH_A_N, 0x80, INC_A, LDH_N_A, 0x80});
    f.db({LDH_N_A, rNR13, XOR_N, 0x5A, LDH_N_A, rNR23, 0x07, LDH_N_A, rNR33});  // rlca
    f.db({AND_N, 0x1F, LDH_N_A, rNR43});  // noise: shift 0-1, either mode, any divisor
    f.db({LDH_A_N, 0x80, AND_N, 0x07}).jr(fx::NZ, "done");
    // Every 8 lines: retrigger one channel by the counter's bits 3-4, routing turned.
    f.db({LDH_A_N, rNR51, 0x07, LDH_N_A, rNR51});  // rlca
    f.db({LDH_A_N, 0x80, AND_N, 0x18}).jr(fx::NZ, "not1");
    set_reg(f, rNR14, 0x87);
    f.jr("done");
    f.label("not1").db({CP_N, 0x08}).jr(fx::NZ, "not2");
    set_reg(f, rNR24, 0x87);
    f.jr("done");
    f.label("not2").db({CP_N, 0x10}).jr(fx::NZ, "not3");
    set_reg(f, rNR34, 0x87);
    f.jr("done");
    f.label("not3");
    set_reg(f, rNR44, 0x80);
    f.label("done").db({POP_AF, RETI});
    return f.build();
}

// A busy picture: scrolling background, window, and ten 8x8 sprites on every line
// (an LYC interrupt moves the ten sprites down a band every 8 lines), with the CPU
// in the spin loop otherwise. The colour one also uses attributes, both tile banks
// and all sixteen palettes.
static std::vector<uint8_t> build_picture(bool colour, bool sgb = false)
{
    fx::Options opt = sgb ? fx::sgb_options("PICTURES") : fx::Options();
    if (!sgb)
        opt.title = colour ? "PICTUREC" : "PICTURE";
    opt.cgb_flag = colour ? 0xC0 : 0x00;
    fx::Fixture f(opt);
    // Sprite attribute table: ten sprites on lines 0-7 across the screen, the rest off.
    std::vector<uint8_t> oam(160, 0);
    for (int i = 0; i < 10; i++) {
        oam[i * 4 + 0] = 16;
        oam[i * 4 + 1] = uint8_t(12 + 15 * i);
        oam[i * 4 + 2] = uint8_t(0x20 + i);
        oam[i * 4 + 3] = colour ? uint8_t((i & 7) | (i & 1) << 3 | (i & 6) << 4) : uint8_t((i & 7) << 4);
    }
    f.org(0x1000).label("oam").db(oam);

    // ld hl,0xFE00; ld de,4; then ld (hl),c; add hl,de for each of the ten sprites.
    auto set_sprite_y = [&f]() {
        f.db({LD_HL_NN, 0x00, 0xFE, 0x11, 0x04, 0x00});
        for (int i = 0; i < 10; i++)
            f.db({0x71, 0x19});
    };
    // VBlank: sprites back to lines 0-7, first band change at line 7, scroll.
    f.org(0x40).jp("vblank");
    // STAT (LYC): wait for this line's horizontal blank, move the sprites 8 lines down.
    f.org(0x48).jp("band");
    f.org(0x200).label("vblank").db({PUSH_AF, 0xE5, 0xC5, 0x0E, 16});
    set_sprite_y();
    f.db({LD_A_N, 7, LDH_N_A, 0x45, LDH_A_N, rSCX, INC_A, LDH_N_A, rSCX, 0xC1, 0xE1, POP_AF, RETI});
    f.label("band").db({PUSH_AF, 0xE5, 0xC5});
    f.label("hblank").db({LDH_A_N, 0x41, AND_N, 0x03}).jr(fx::NZ, "hblank");
    f.db({LD_A_NN, 0x00, 0xFE, 0xC6, 8, LD_C_A});
    set_sprite_y();
    f.db({LDH_A_N, 0x45, 0xC6, 8, LDH_N_A, 0x45, 0xC1, 0xE1, POP_AF, RETI});

    f.org(0x150);
    f.db({DI, LD_SP_NN, 0xFE, 0xFF});
    f.db({LDH_A_N, rLCDC, CB, 0x7F}).jr(fx::Z, "lcd_off");
    f.label("wait_vbl").db({LDH_A_N, rLY, CP_N, 0x90}).jr(fx::NZ, "wait_vbl");
    f.label("lcd_off");
    set_reg(f, rLCDC, 0x00);
    for (int bank = 0; bank < (colour ? 2 : 1); bank++) {
        std::string b = std::to_string(bank);
        set_reg(f, 0x4F, uint8_t(bank));  // VBK
        // Tiles 0x8000-0x97FF from the address; in bank 1 inverted.
        f.db({LD_HL_NN, 0x00, 0x80});
        f.label("tiles" + b).db({LD_A_L, XOR_H});
        if (bank)
            f.db({0x2F});  // cpl
        f.db({LD_HLI_A, LD_A_H, CP_N, 0x98}).jr(fx::NZ, "tiles" + b);
        // Maps 0x9800-0x9FFF: tile numbers, or attributes (palette, bank, flips) in bank 1.
        f.label("map" + b).db({LD_A_L});
        if (bank)
            f.db({AND_N, 0x6F});
        f.db({LD_HLI_A, LD_A_H, CP_N, 0xA0}).jr(fx::NZ, "map" + b);
    }
    set_reg(f, 0x4F, 0);
    if (colour) {
        // All 64 bytes of both palette memories, auto-increment.
        set_reg(f, 0x68, 0x80);
        set_reg(f, 0x6A, 0x80);
        f.db({0x06, 64, LD_A_N, 0x13});  // ld b,64
        f.label("pal").db({LDH_N_A, 0x69, 0xEE, 0x5A, LDH_N_A, 0x6B, 0xC6, 37, 0x05}).jr(fx::NZ, "pal");
    }
    // OAM from the table.
    f.db({LD_HL_NN, 0x00, 0xFE}).ld16(0x11, "oam").db({0x06, 160});
    f.label("oamcopy").db({0x1A, LD_HLI_A, 0x13, 0x05}).jr(fx::NZ, "oamcopy");
    set_reg(f, rBGP, 0xE4);
    set_reg(f, 0x48, 0xD2);  // OBP0
    set_reg(f, 0x49, 0x1B);  // OBP1
    set_reg(f, 0x4A, 40);    // WY
    set_reg(f, 0x4B, 47);    // WX: window from x 40
    set_reg(f, 0x45, 7);     // LYC
    set_reg(f, 0x41, 0x40);  // STAT: LYC interrupt
    set_reg(f, rIF, 0x00);
    set_reg(f, rIE, 0x03);    // VBlank and STAT
    set_reg(f, rLCDC, 0xF3);  // window map 0x9C00, window, tiles 0x8000, map 0x9800, sprites, background
    f.db({EI});
    f.label("loop").db({INC_A}).jr("loop");
    return f.build();
}
static std::vector<uint8_t> build_picture_gb(void) { return build_picture(false); }
static std::vector<uint8_t> build_picture_gbc(void) { return build_picture(true); }
static std::vector<uint8_t> build_picture_sgb(void) { return build_picture(false, true); }

// Super Game Boy, four players: a border sent by CHR_TRN and PCT_TRN, two game palettes
// split left and right, and one sprite per joypad that its d-pad moves a pixel a frame.
// Sprite p starts at screen (32 + 24p, 64).
static std::vector<uint8_t> build_sgb4(void)
{
    fx::Fixture f(fx::sgb_options("SGB4P"));
    auto show = [&f](const char* block) {
        f.call("sgb_lcd_off");
        f.ld16(LD_HL_NN, block).db({0x11, 0x00, 0x80, 0x01, 0x00, 0x10}).call("sgb_copy");  // de=$8000, bc=$1000
        f.ld16(LD_HL_NN, "map").db({0x11, 0x00, 0x98, 0x01, 0x40, 0x02}).call("sgb_copy");  // de=$9800, bc=$240
        set_reg(f, rLCDC, 0x91);
        f.call("sgb_wait_frame");
    };
    auto send = [&f](const char* packet) { f.ld16(LD_HL_NN, packet).db({0x06, 1}).call("sgb_send"); };
    f.db({DI, LD_SP_NN, 0xFE, 0xDF});
    set_reg(f, rBGP, 0xE4);
    set_reg(f, 0x48, 0xE4);  // OBP0
    show("chr");
    send("chr_trn");
    show("pct");
    send("pct_trn");
    send("pal01");
    send("attr_div");
    send("mlt_req");
    // Picture: tile 0 blank, tile 1 solid colour 3, map all tile 0, four sprites.
    f.call("sgb_lcd_off");
    f.db({LD_HL_NN, 0x00, 0x80, 0x01, 0x00, 0x20});  // ld bc,$2000
    f.label("clear").db({0xAF, LD_HLI_A, 0x0B, 0x78, 0xB1}).jr(fx::NZ, "clear");
    f.db({LD_HL_NN, 0x10, 0x80, 0x06, 16, LD_A_N, 0xFF});
    f.label("tile1").db({LD_HLI_A, 0x05}).jr(fx::NZ, "tile1");
    f.db({LD_HL_NN, 0x00, 0xFE, 0x06, 160, 0xAF});
    f.label("oam0").db({LD_HLI_A, 0x05}).jr(fx::NZ, "oam0");
    f.db({LD_HL_NN, 0x00, 0xFE});
    for (int p = 0; p < 4; p++)
        f.db({LD_A_N, 80, LD_HLI_A, LD_A_N, uint8_t(40 + 24 * p), LD_HLI_A, LD_A_N, 1, LD_HLI_A, 0xAF, LD_HLI_A});
    set_reg(f, rLCDC, 0x93);
    // Each frame in vertical blank: four rounds of number, directions, buttons; P15 rising
    // at the end of a round brings up the next joypad.
    f.label("frame").call("sgb_wait_frame").db({0x06, 4});
    f.label("player");
    f.db({LD_A_N, 0x30, LDH_N_A, 0x00, LDH_A_N, 0x00, 0x2F, AND_N, 3, LD_C_A});  // c = joypad number
    f.db({LD_A_N, 0x20, LDH_N_A, 0x00, LDH_A_N, 0x00, LDH_A_N, 0x00, 0x2F, AND_N, 0x0F, LD_D_A});
    f.db({LD_A_N, 0x10, LDH_N_A, 0x00, LDH_A_N, 0x00, LD_A_N, 0x30, LDH_N_A, 0x00});
    f.db({LD_A_C, 0x87, 0x87, 0x6F, 0x26, 0xFE});                          // hl = $FE00 + 4c
    f.db({CB, 0x52, 0x28, 0x01, 0x35, CB, 0x5A, 0x28, 0x01, 0x34});        // up: y-1, down: y+1
    f.db({0x2C, CB, 0x42, 0x28, 0x01, 0x34, CB, 0x4A, 0x28, 0x01, 0x35});  // right: x+1, left: x-1
    f.db({0x05}).jr(fx::NZ, "player").jr("frame");

    f.org(0x1000);
    fx::sgb_subroutines(f);
    f.org(0x1800);
    f.label("chr_trn").db(fx::sgb_command(0x13, 1, {0}));
    f.label("pct_trn").db(fx::sgb_command(0x14, 1, {}));
    // Backdrop dark blue; palette 0 sprites red, palette 1 sprites green.
    f.label("pal01").db(fx::sgb_command(0x00, 1,
                                        {0x00, 0x30, 0x10, 0x42, 0x08, 0x21, 0x1F, 0x00,  //
                                         0x10, 0x42, 0x08, 0x21, 0xE0, 0x03}));
    f.label("attr_div").db(fx::sgb_command(0x06, 1, {1 << 0 | 1 << 4, 10}));  // columns 10-19: palette 1
    f.label("mlt_req").db(fx::sgb_command(0x11, 1, {3}));
    f.org(0x3000).label("map").db(fx::sgb_transfer_map());
    // Border tiles: 1 stripes of colours 1 and 2, 2 solid colour 3.
    std::vector<uint8_t> chr(4096, 0);
    for (int r = 0; r < 8; r++) {
        chr[32 + 2 * r] = 0xAA;
        chr[32 + 2 * r + 1] = 0x55;
        chr[64 + 2 * r] = 0xFF;
        chr[64 + 2 * r + 1] = 0xFF;
    }
    f.org(0x4000).label("chr").db(chr);
    // Border map: tiles 1 and 2 in a checkerboard, palette 4, tile 0 over the game.
    std::vector<uint8_t> pct(4096, 0);
    for (int j = 0; j < 28; j++)
        for (int i = 0; i < 32; i++) {
            bool game = i >= 6 && i <= 25 && j >= 5 && j <= 22;
            pct[2 * (j * 32 + i)] = game ? 0 : uint8_t(1 + ((i + j) & 1));
        }
    const uint16_t colours[3] = {0x7C1F, 0x03FF, 0x7FE0};  // magenta, yellow, cyan
    for (int k = 1; k <= 3; k++) {
        pct[0x800 + 2 * k] = uint8_t(colours[k - 1]);
        pct[0x801 + 2 * k] = uint8_t(colours[k - 1] >> 8);
    }
    f.org(0x5000).label("pct").db(pct);
    return f.build();
}

struct Builder {
    const char* file;
    const char* what;
    std::vector<uint8_t> (*build)(void);
};

static const Builder kBuilders[] = {
    {"spin.gb", "CPU in a tight loop, LCD on", build_spin},
    {"spin2x.gb", "the spin loop on colour hardware at double speed", build_spin2x},
    {"busy.gb", "background, timer interrupt, four sound channels, mixed main loop", build_busy},
    {"soundon.gb", "spin loop, all four sound channels playing", build_sound_on},
    {"soundoff.gb", "spin loop, sound unit switched off", build_sound_off},
    {"soundlines.gb", "four channels at short periods, new ones every line, halted between", build_sound_lines},
    {"picture.gb", "spin loop, background, window and ten sprites on every line", build_picture_gb},
    {"picturec.gb", "the same in colour: attributes, both banks, all palettes", build_picture_gbc},
    {"pictures.gb", "the same monochrome picture through the Super Game Boy renderer, default palettes",
     build_picture_sgb},
    {"sgb4.gb", "Super Game Boy border, four joypads each moving a sprite", build_sgb4},
};

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--list") == 0)) {
        for (const Builder& b : kBuilders)
            printf("%-12s %s\n", b.file, b.what);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr,
                "Usage: vantle-mkfixtures OUTDIR   (writes the fixture cartridges)\n"
                "       vantle-mkfixtures --list\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!GB_MakeFolder(dir.c_str())) {
        fprintf(stderr, "vantle-mkfixtures: cannot make %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    for (const Builder& b : kBuilders) {
        std::string path = dir + "/" + b.file;
        if (!fx::write_image(path, b.build())) {
            fprintf(stderr, "vantle-mkfixtures: cannot write %s: %s\n", path.c_str(), strerror(errno));
            return 1;
        }
    }
    return 0;
}
