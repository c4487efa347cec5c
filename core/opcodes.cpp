// The instruction set's facts, one record an opcode.
#include "opcodes.h"

// clang-format off
const gb_opcode gb_opcodes[256] = {
    {"nop", OPERAND_NONE, 4},  // 00
    {"ld bc,%04X", OPERAND_WORD, 12},  // 01
    {"ld (bc),a", OPERAND_NONE, 8},  // 02
    {"inc bc", OPERAND_NONE, 8},  // 03
    {"inc b", OPERAND_NONE, 4},  // 04
    {"dec b", OPERAND_NONE, 4},  // 05
    {"ld b,%02X", OPERAND_BYTE, 8},  // 06
    {"rlca", OPERAND_NONE, 4},  // 07
    {"ld (%04X),sp", OPERAND_WORD, 20},  // 08
    {"add hl,bc", OPERAND_NONE, 8},  // 09
    {"ld a,(bc)", OPERAND_NONE, 8},  // 0A
    {"dec bc", OPERAND_NONE, 8},  // 0B
    {"inc c", OPERAND_NONE, 4},  // 0C
    {"dec c", OPERAND_NONE, 4},  // 0D
    {"ld c,%02X", OPERAND_BYTE, 8},  // 0E
    {"rrca", OPERAND_NONE, 4},  // 0F
    {nullptr, OPERAND_BYTE, 4},  // 10
    {"ld de,%04X", OPERAND_WORD, 12},  // 11
    {"ld (de),a", OPERAND_NONE, 8},  // 12
    {"inc de", OPERAND_NONE, 8},  // 13
    {"inc d", OPERAND_NONE, 4},  // 14
    {"dec d", OPERAND_NONE, 4},  // 15
    {"ld d,%02X", OPERAND_BYTE, 8},  // 16
    {"rla", OPERAND_NONE, 4},  // 17
    {"jr %04X", OPERAND_RELATIVE, 12},  // 18
    {"add hl,de", OPERAND_NONE, 8},  // 19
    {"ld a,(de)", OPERAND_NONE, 8},  // 1A
    {"dec de", OPERAND_NONE, 8},  // 1B
    {"inc e", OPERAND_NONE, 4},  // 1C
    {"dec e", OPERAND_NONE, 4},  // 1D
    {"ld e,%02X", OPERAND_BYTE, 8},  // 1E
    {"rra", OPERAND_NONE, 4},  // 1F
    {"jr nz,%04X", OPERAND_RELATIVE, 0},  // 20
    {"ld hl,%04X", OPERAND_WORD, 12},  // 21
    {"ld (hl+),a", OPERAND_NONE, 8},  // 22
    {"inc hl", OPERAND_NONE, 8},  // 23
    {"inc h", OPERAND_NONE, 4},  // 24
    {"dec h", OPERAND_NONE, 4},  // 25
    {"ld h,%02X", OPERAND_BYTE, 8},  // 26
    {"daa", OPERAND_NONE, 4},  // 27
    {"jr z,%04X", OPERAND_RELATIVE, 0},  // 28
    {"add hl,hl", OPERAND_NONE, 8},  // 29
    {"ld a,(hl+)", OPERAND_NONE, 8},  // 2A
    {"dec hl", OPERAND_NONE, 8},  // 2B
    {"inc l", OPERAND_NONE, 4},  // 2C
    {"dec l", OPERAND_NONE, 4},  // 2D
    {"ld l,%02X", OPERAND_BYTE, 8},  // 2E
    {"cpl", OPERAND_NONE, 4},  // 2F
    {"jr nc,%04X", OPERAND_RELATIVE, 0},  // 30
    {"ld sp,%04X", OPERAND_WORD, 12},  // 31
    {"ld (hl-),a", OPERAND_NONE, 8},  // 32
    {"inc sp", OPERAND_NONE, 8},  // 33
    {"inc (hl)", OPERAND_NONE, 12},  // 34
    {"dec (hl)", OPERAND_NONE, 12},  // 35
    {"ld (hl),%02X", OPERAND_BYTE, 12},  // 36
    {"scf", OPERAND_NONE, 4},  // 37
    {"jr c,%04X", OPERAND_RELATIVE, 0},  // 38
    {"add hl,sp", OPERAND_NONE, 8},  // 39
    {"ld a,(hl-)", OPERAND_NONE, 8},  // 3A
    {"dec sp", OPERAND_NONE, 8},  // 3B
    {"inc a", OPERAND_NONE, 4},  // 3C
    {"dec a", OPERAND_NONE, 4},  // 3D
    {"ld a,%02X", OPERAND_BYTE, 8},  // 3E
    {"ccf", OPERAND_NONE, 4},  // 3F
    {"ld b,b", OPERAND_NONE, 4},  // 40
    {"ld b,c", OPERAND_NONE, 4},  // 41
    {"ld b,d", OPERAND_NONE, 4},  // 42
    {"ld b,e", OPERAND_NONE, 4},  // 43
    {"ld b,h", OPERAND_NONE, 4},  // 44
    {"ld b,l", OPERAND_NONE, 4},  // 45
    {"ld b,(hl)", OPERAND_NONE, 8},  // 46
    {"ld b,a", OPERAND_NONE, 4},  // 47
    {"ld c,b", OPERAND_NONE, 4},  // 48
    {"ld c,c", OPERAND_NONE, 4},  // 49
    {"ld c,d", OPERAND_NONE, 4},  // 4A
    {"ld c,e", OPERAND_NONE, 4},  // 4B
    {"ld c,h", OPERAND_NONE, 4},  // 4C
    {"ld c,l", OPERAND_NONE, 4},  // 4D
    {"ld c,(hl)", OPERAND_NONE, 8},  // 4E
    {"ld c,a", OPERAND_NONE, 4},  // 4F
    {"ld d,b", OPERAND_NONE, 4},  // 50
    {"ld d,c", OPERAND_NONE, 4},  // 51
    {"ld d,d", OPERAND_NONE, 4},  // 52
    {"ld d,e", OPERAND_NONE, 4},  // 53
    {"ld d,h", OPERAND_NONE, 4},  // 54
    {"ld d,l", OPERAND_NONE, 4},  // 55
    {"ld d,(hl)", OPERAND_NONE, 8},  // 56
    {"ld d,a", OPERAND_NONE, 4},  // 57
    {"ld e,b", OPERAND_NONE, 4},  // 58
    {"ld e,c", OPERAND_NONE, 4},  // 59
    {"ld e,d", OPERAND_NONE, 4},  // 5A
    {"ld e,e", OPERAND_NONE, 4},  // 5B
    {"ld e,h", OPERAND_NONE, 4},  // 5C
    {"ld e,l", OPERAND_NONE, 4},  // 5D
    {"ld e,(hl)", OPERAND_NONE, 8},  // 5E
    {"ld e,a", OPERAND_NONE, 4},  // 5F
    {"ld h,b", OPERAND_NONE, 4},  // 60
    {"ld h,c", OPERAND_NONE, 4},  // 61
    {"ld h,d", OPERAND_NONE, 4},  // 62
    {"ld h,e", OPERAND_NONE, 4},  // 63
    {"ld h,h", OPERAND_NONE, 4},  // 64
    {"ld h,l", OPERAND_NONE, 4},  // 65
    {"ld h,(hl)", OPERAND_NONE, 8},  // 66
    {"ld h,a", OPERAND_NONE, 4},  // 67
    {"ld l,b", OPERAND_NONE, 4},  // 68
    {"ld l,c", OPERAND_NONE, 4},  // 69
    {"ld l,d", OPERAND_NONE, 4},  // 6A
    {"ld l,e", OPERAND_NONE, 4},  // 6B
    {"ld l,h", OPERAND_NONE, 4},  // 6C
    {"ld l,l", OPERAND_NONE, 4},  // 6D
    {"ld l,(hl)", OPERAND_NONE, 8},  // 6E
    {"ld l,a", OPERAND_NONE, 4},  // 6F
    {"ld (hl),b", OPERAND_NONE, 8},  // 70
    {"ld (hl),c", OPERAND_NONE, 8},  // 71
    {"ld (hl),d", OPERAND_NONE, 8},  // 72
    {"ld (hl),e", OPERAND_NONE, 8},  // 73
    {"ld (hl),h", OPERAND_NONE, 8},  // 74
    {"ld (hl),l", OPERAND_NONE, 8},  // 75
    {"halt", OPERAND_NONE, 4},  // 76
    {"ld (hl),a", OPERAND_NONE, 8},  // 77
    {"ld a,b", OPERAND_NONE, 4},  // 78
    {"ld a,c", OPERAND_NONE, 4},  // 79
    {"ld a,d", OPERAND_NONE, 4},  // 7A
    {"ld a,e", OPERAND_NONE, 4},  // 7B
    {"ld a,h", OPERAND_NONE, 4},  // 7C
    {"ld a,l", OPERAND_NONE, 4},  // 7D
    {"ld a,(hl)", OPERAND_NONE, 8},  // 7E
    {"ld a,a", OPERAND_NONE, 4},  // 7F
    {"add a,b", OPERAND_NONE, 4},  // 80
    {"add a,c", OPERAND_NONE, 4},  // 81
    {"add a,d", OPERAND_NONE, 4},  // 82
    {"add a,e", OPERAND_NONE, 4},  // 83
    {"add a,h", OPERAND_NONE, 4},  // 84
    {"add a,l", OPERAND_NONE, 4},  // 85
    {"add a,(hl)", OPERAND_NONE, 8},  // 86
    {"add a,a", OPERAND_NONE, 4},  // 87
    {"adc a,b", OPERAND_NONE, 4},  // 88
    {"adc a,c", OPERAND_NONE, 4},  // 89
    {"adc a,d", OPERAND_NONE, 4},  // 8A
    {"adc a,e", OPERAND_NONE, 4},  // 8B
    {"adc a,h", OPERAND_NONE, 4},  // 8C
    {"adc a,l", OPERAND_NONE, 4},  // 8D
    {"adc a,(hl)", OPERAND_NONE, 8},  // 8E
    {"adc a,a", OPERAND_NONE, 4},  // 8F
    {"sub b", OPERAND_NONE, 4},  // 90
    {"sub c", OPERAND_NONE, 4},  // 91
    {"sub d", OPERAND_NONE, 4},  // 92
    {"sub e", OPERAND_NONE, 4},  // 93
    {"sub h", OPERAND_NONE, 4},  // 94
    {"sub l", OPERAND_NONE, 4},  // 95
    {"sub (hl)", OPERAND_NONE, 8},  // 96
    {"sub a", OPERAND_NONE, 4},  // 97
    {"sbc a,b", OPERAND_NONE, 4},  // 98
    {"sbc a,c", OPERAND_NONE, 4},  // 99
    {"sbc a,d", OPERAND_NONE, 4},  // 9A
    {"sbc a,e", OPERAND_NONE, 4},  // 9B
    {"sbc a,h", OPERAND_NONE, 4},  // 9C
    {"sbc a,l", OPERAND_NONE, 4},  // 9D
    {"sbc a,(hl)", OPERAND_NONE, 8},  // 9E
    {"sbc a,a", OPERAND_NONE, 4},  // 9F
    {"and b", OPERAND_NONE, 4},  // A0
    {"and c", OPERAND_NONE, 4},  // A1
    {"and d", OPERAND_NONE, 4},  // A2
    {"and e", OPERAND_NONE, 4},  // A3
    {"and h", OPERAND_NONE, 4},  // A4
    {"and l", OPERAND_NONE, 4},  // A5
    {"and (hl)", OPERAND_NONE, 8},  // A6
    {"and a", OPERAND_NONE, 4},  // A7
    {"xor b", OPERAND_NONE, 4},  // A8
    {"xor c", OPERAND_NONE, 4},  // A9
    {"xor d", OPERAND_NONE, 4},  // AA
    {"xor e", OPERAND_NONE, 4},  // AB
    {"xor h", OPERAND_NONE, 4},  // AC
    {"xor l", OPERAND_NONE, 4},  // AD
    {"xor (hl)", OPERAND_NONE, 8},  // AE
    {"xor a", OPERAND_NONE, 4},  // AF
    {"or b", OPERAND_NONE, 4},  // B0
    {"or c", OPERAND_NONE, 4},  // B1
    {"or d", OPERAND_NONE, 4},  // B2
    {"or e", OPERAND_NONE, 4},  // B3
    {"or h", OPERAND_NONE, 4},  // B4
    {"or l", OPERAND_NONE, 4},  // B5
    {"or (hl)", OPERAND_NONE, 8},  // B6
    {"or a", OPERAND_NONE, 4},  // B7
    {"cp b", OPERAND_NONE, 4},  // B8
    {"cp c", OPERAND_NONE, 4},  // B9
    {"cp d", OPERAND_NONE, 4},  // BA
    {"cp e", OPERAND_NONE, 4},  // BB
    {"cp h", OPERAND_NONE, 4},  // BC
    {"cp l", OPERAND_NONE, 4},  // BD
    {"cp (hl)", OPERAND_NONE, 8},  // BE
    {"cp a", OPERAND_NONE, 4},  // BF
    {"ret nz", OPERAND_NONE, 0},  // C0
    {"pop bc", OPERAND_NONE, 12},  // C1
    {"jp nz,%04X", OPERAND_WORD, 0},  // C2
    {"jp %04X", OPERAND_WORD, 16},  // C3
    {"call nz,%04X", OPERAND_WORD, 0},  // C4
    {"push bc", OPERAND_NONE, 16},  // C5
    {"add a,%02X", OPERAND_BYTE, 8},  // C6
    {"rst 0x00", OPERAND_NONE, 16},  // C7
    {"ret z", OPERAND_NONE, 0},  // C8
    {"ret", OPERAND_NONE, 16},  // C9
    {"jp z,%04X", OPERAND_WORD, 0},  // CA
    {nullptr, OPERAND_BYTE, 0},  // CB
    {"call z,%04X", OPERAND_WORD, 0},  // CC
    {"call %04X", OPERAND_WORD, 24},  // CD
    {"adc a,%02X", OPERAND_BYTE, 8},  // CE
    {"rst 0x08", OPERAND_NONE, 16},  // CF
    {"ret nc", OPERAND_NONE, 0},  // D0
    {"pop de", OPERAND_NONE, 12},  // D1
    {"jp nc,%04X", OPERAND_WORD, 0},  // D2
    {" --- ", OPERAND_NONE, 0},  // D3
    {"call nc,%04X", OPERAND_WORD, 0},  // D4
    {"push de", OPERAND_NONE, 16},  // D5
    {"sub %02X", OPERAND_BYTE, 8},  // D6
    {"rst 0x10", OPERAND_NONE, 16},  // D7
    {"ret c", OPERAND_NONE, 0},  // D8
    {"reti", OPERAND_NONE, 16},  // D9
    {"jp c,%04X", OPERAND_WORD, 0},  // DA
    {" --- ", OPERAND_NONE, 0},  // DB
    {"call c,%04X", OPERAND_WORD, 0},  // DC
    {" --- ", OPERAND_NONE, 0},  // DD
    {"sbc a,%02X", OPERAND_BYTE, 8},  // DE
    {"rst 0x18", OPERAND_NONE, 16},  // DF
    {"ldh (%02X),a", OPERAND_BYTE, 12},  // E0
    {"pop hl", OPERAND_NONE, 12},  // E1
    {"ld (c),a", OPERAND_NONE, 8},  // E2
    {" --- ", OPERAND_NONE, 0},  // E3
    {" --- ", OPERAND_NONE, 0},  // E4
    {"push hl", OPERAND_NONE, 16},  // E5
    {"and %02X", OPERAND_BYTE, 8},  // E6
    {"rst 0x20", OPERAND_NONE, 16},  // E7
    {"add sp,%02X ", OPERAND_BYTE, 16},  // E8
    {"jp hl", OPERAND_NONE, 4},  // E9
    {"ld (%04X),a", OPERAND_WORD, 16},  // EA
    {" --- ", OPERAND_NONE, 0},  // EB
    {" --- ", OPERAND_NONE, 0},  // EC
    {" --- ", OPERAND_NONE, 0},  // ED
    {"xor %02X", OPERAND_BYTE, 8},  // EE
    {"rst 0x28", OPERAND_NONE, 16},  // EF
    {"ldh a,(%02X)", OPERAND_BYTE, 12},  // F0
    {"pop af", OPERAND_NONE, 12},  // F1
    {"ld a,(c)", OPERAND_NONE, 8},  // F2
    {"di", OPERAND_NONE, 4},  // F3
    {" --- ", OPERAND_NONE, 0},  // F4
    {"push af", OPERAND_NONE, 16},  // F5
    {"or %02X", OPERAND_BYTE, 8},  // F6
    {"rst 0x30", OPERAND_NONE, 16},  // F7
    {"ld hl,sp+%02X", OPERAND_BYTE, 12},  // F8
    {"ld sp,hl", OPERAND_NONE, 8},  // F9
    {"ld a,(%04X)", OPERAND_WORD, 16},  // FA
    {"ei", OPERAND_NONE, 4},  // FB
    {" --- ", OPERAND_NONE, 0},  // FC
    {" --- ", OPERAND_NONE, 0},  // FD
    {"cp %02X", OPERAND_BYTE, 8},  // FE
    {"rst 0x38", OPERAND_NONE, 16},  // FF
};

const gb_opcode gb_opcodes_cb[256] = {
    {"rlc b", OPERAND_NONE, 8},  // CB 00
    {"rlc c", OPERAND_NONE, 8},  // CB 01
    {"rlc d", OPERAND_NONE, 8},  // CB 02
    {"rlc e", OPERAND_NONE, 8},  // CB 03
    {"rlc h", OPERAND_NONE, 8},  // CB 04
    {"rlc l", OPERAND_NONE, 8},  // CB 05
    {"rlc (hl)", OPERAND_NONE, 16},  // CB 06
    {"rlc a", OPERAND_NONE, 8},  // CB 07
    {"rrc b", OPERAND_NONE, 8},  // CB 08
    {"rrc c", OPERAND_NONE, 8},  // CB 09
    {"rrc d", OPERAND_NONE, 8},  // CB 0A
    {"rrc e", OPERAND_NONE, 8},  // CB 0B
    {"rrc h", OPERAND_NONE, 8},  // CB 0C
    {"rrc l", OPERAND_NONE, 8},  // CB 0D
    {"rrc (hl)", OPERAND_NONE, 16},  // CB 0E
    {"rrc a", OPERAND_NONE, 8},  // CB 0F
    {"rl b", OPERAND_NONE, 8},  // CB 10
    {"rl c", OPERAND_NONE, 8},  // CB 11
    {"rl d", OPERAND_NONE, 8},  // CB 12
    {"rl e", OPERAND_NONE, 8},  // CB 13
    {"rl h", OPERAND_NONE, 8},  // CB 14
    {"rl l", OPERAND_NONE, 8},  // CB 15
    {"rl (hl)", OPERAND_NONE, 16},  // CB 16
    {"rl a", OPERAND_NONE, 8},  // CB 17
    {"rr b", OPERAND_NONE, 8},  // CB 18
    {"rr c", OPERAND_NONE, 8},  // CB 19
    {"rr d", OPERAND_NONE, 8},  // CB 1A
    {"rr e", OPERAND_NONE, 8},  // CB 1B
    {"rr h", OPERAND_NONE, 8},  // CB 1C
    {"rr l", OPERAND_NONE, 8},  // CB 1D
    {"rr (hl)", OPERAND_NONE, 16},  // CB 1E
    {"rr a", OPERAND_NONE, 8},  // CB 1F
    {"sla b", OPERAND_NONE, 8},  // CB 20
    {"sla c", OPERAND_NONE, 8},  // CB 21
    {"sla d", OPERAND_NONE, 8},  // CB 22
    {"sla e", OPERAND_NONE, 8},  // CB 23
    {"sla h", OPERAND_NONE, 8},  // CB 24
    {"sla l", OPERAND_NONE, 8},  // CB 25
    {"sla (hl)", OPERAND_NONE, 16},  // CB 26
    {"sla a", OPERAND_NONE, 8},  // CB 27
    {"sra b", OPERAND_NONE, 8},  // CB 28
    {"sra c", OPERAND_NONE, 8},  // CB 29
    {"sra d", OPERAND_NONE, 8},  // CB 2A
    {"sra e", OPERAND_NONE, 8},  // CB 2B
    {"sra h", OPERAND_NONE, 8},  // CB 2C
    {"sra l", OPERAND_NONE, 8},  // CB 2D
    {"sra (hl)", OPERAND_NONE, 16},  // CB 2E
    {"sra a", OPERAND_NONE, 8},  // CB 2F
    {"swap b", OPERAND_NONE, 8},  // CB 30
    {"swap c", OPERAND_NONE, 8},  // CB 31
    {"swap d", OPERAND_NONE, 8},  // CB 32
    {"swap e", OPERAND_NONE, 8},  // CB 33
    {"swap h", OPERAND_NONE, 8},  // CB 34
    {"swap l", OPERAND_NONE, 8},  // CB 35
    {"swap (hl)", OPERAND_NONE, 16},  // CB 36
    {"swap a", OPERAND_NONE, 8},  // CB 37
    {"srl b", OPERAND_NONE, 8},  // CB 38
    {"srl c", OPERAND_NONE, 8},  // CB 39
    {"srl d", OPERAND_NONE, 8},  // CB 3A
    {"srl e", OPERAND_NONE, 8},  // CB 3B
    {"srl h", OPERAND_NONE, 8},  // CB 3C
    {"srl l", OPERAND_NONE, 8},  // CB 3D
    {"srl (hl)", OPERAND_NONE, 16},  // CB 3E
    {"srl a", OPERAND_NONE, 8},  // CB 3F
    {"bit 0,b", OPERAND_NONE, 8},  // CB 40
    {"bit 0,c", OPERAND_NONE, 8},  // CB 41
    {"bit 0,d", OPERAND_NONE, 8},  // CB 42
    {"bit 0,e", OPERAND_NONE, 8},  // CB 43
    {"bit 0,h", OPERAND_NONE, 8},  // CB 44
    {"bit 0,l", OPERAND_NONE, 8},  // CB 45
    {"bit 0,(hl)", OPERAND_NONE, 12},  // CB 46
    {"bit 0,a", OPERAND_NONE, 8},  // CB 47
    {"bit 1,b", OPERAND_NONE, 8},  // CB 48
    {"bit 1,c", OPERAND_NONE, 8},  // CB 49
    {"bit 1,d", OPERAND_NONE, 8},  // CB 4A
    {"bit 1,e", OPERAND_NONE, 8},  // CB 4B
    {"bit 1,h", OPERAND_NONE, 8},  // CB 4C
    {"bit 1,l", OPERAND_NONE, 8},  // CB 4D
    {"bit 1,(hl)", OPERAND_NONE, 12},  // CB 4E
    {"bit 1,a", OPERAND_NONE, 8},  // CB 4F
    {"bit 2,b", OPERAND_NONE, 8},  // CB 50
    {"bit 2,c", OPERAND_NONE, 8},  // CB 51
    {"bit 2,d", OPERAND_NONE, 8},  // CB 52
    {"bit 2,e", OPERAND_NONE, 8},  // CB 53
    {"bit 2,h", OPERAND_NONE, 8},  // CB 54
    {"bit 2,l", OPERAND_NONE, 8},  // CB 55
    {"bit 2,(hl)", OPERAND_NONE, 12},  // CB 56
    {"bit 2,a", OPERAND_NONE, 8},  // CB 57
    {"bit 3,b", OPERAND_NONE, 8},  // CB 58
    {"bit 3,c", OPERAND_NONE, 8},  // CB 59
    {"bit 3,d", OPERAND_NONE, 8},  // CB 5A
    {"bit 3,e", OPERAND_NONE, 8},  // CB 5B
    {"bit 3,h", OPERAND_NONE, 8},  // CB 5C
    {"bit 3,l", OPERAND_NONE, 8},  // CB 5D
    {"bit 3,(hl)", OPERAND_NONE, 12},  // CB 5E
    {"bit 3,a", OPERAND_NONE, 8},  // CB 5F
    {"bit 4,b", OPERAND_NONE, 8},  // CB 60
    {"bit 4,c", OPERAND_NONE, 8},  // CB 61
    {"bit 4,d", OPERAND_NONE, 8},  // CB 62
    {"bit 4,e", OPERAND_NONE, 8},  // CB 63
    {"bit 4,h", OPERAND_NONE, 8},  // CB 64
    {"bit 4,l", OPERAND_NONE, 8},  // CB 65
    {"bit 4,(hl)", OPERAND_NONE, 12},  // CB 66
    {"bit 4,a", OPERAND_NONE, 8},  // CB 67
    {"bit 5,b", OPERAND_NONE, 8},  // CB 68
    {"bit 5,c", OPERAND_NONE, 8},  // CB 69
    {"bit 5,d", OPERAND_NONE, 8},  // CB 6A
    {"bit 5,e", OPERAND_NONE, 8},  // CB 6B
    {"bit 5,h", OPERAND_NONE, 8},  // CB 6C
    {"bit 5,l", OPERAND_NONE, 8},  // CB 6D
    {"bit 5,(hl)", OPERAND_NONE, 12},  // CB 6E
    {"bit 5,a", OPERAND_NONE, 8},  // CB 6F
    {"bit 6,b", OPERAND_NONE, 8},  // CB 70
    {"bit 6,c", OPERAND_NONE, 8},  // CB 71
    {"bit 6,d", OPERAND_NONE, 8},  // CB 72
    {"bit 6,e", OPERAND_NONE, 8},  // CB 73
    {"bit 6,h", OPERAND_NONE, 8},  // CB 74
    {"bit 6,l", OPERAND_NONE, 8},  // CB 75
    {"bit 6,(hl)", OPERAND_NONE, 12},  // CB 76
    {"bit 6,a", OPERAND_NONE, 8},  // CB 77
    {"bit 7,b", OPERAND_NONE, 8},  // CB 78
    {"bit 7,c", OPERAND_NONE, 8},  // CB 79
    {"bit 7,d", OPERAND_NONE, 8},  // CB 7A
    {"bit 7,e", OPERAND_NONE, 8},  // CB 7B
    {"bit 7,h", OPERAND_NONE, 8},  // CB 7C
    {"bit 7,l", OPERAND_NONE, 8},  // CB 7D
    {"bit 7,(hl)", OPERAND_NONE, 12},  // CB 7E
    {"bit 7,a", OPERAND_NONE, 8},  // CB 7F
    {"res 0,b", OPERAND_NONE, 8},  // CB 80
    {"res 0,c", OPERAND_NONE, 8},  // CB 81
    {"res 0,d", OPERAND_NONE, 8},  // CB 82
    {"res 0,e", OPERAND_NONE, 8},  // CB 83
    {"res 0,h", OPERAND_NONE, 8},  // CB 84
    {"res 0,l", OPERAND_NONE, 8},  // CB 85
    {"res 0,(hl)", OPERAND_NONE, 16},  // CB 86
    {"res 0,a", OPERAND_NONE, 8},  // CB 87
    {"res 1,b", OPERAND_NONE, 8},  // CB 88
    {"res 1,c", OPERAND_NONE, 8},  // CB 89
    {"res 1,d", OPERAND_NONE, 8},  // CB 8A
    {"res 1,e", OPERAND_NONE, 8},  // CB 8B
    {"res 1,h", OPERAND_NONE, 8},  // CB 8C
    {"res 1,l", OPERAND_NONE, 8},  // CB 8D
    {"res 1,(hl)", OPERAND_NONE, 16},  // CB 8E
    {"res 1,a", OPERAND_NONE, 8},  // CB 8F
    {"res 2,b", OPERAND_NONE, 8},  // CB 90
    {"res 2,c", OPERAND_NONE, 8},  // CB 91
    {"res 2,d", OPERAND_NONE, 8},  // CB 92
    {"res 2,e", OPERAND_NONE, 8},  // CB 93
    {"res 2,h", OPERAND_NONE, 8},  // CB 94
    {"res 2,l", OPERAND_NONE, 8},  // CB 95
    {"res 2,(hl)", OPERAND_NONE, 16},  // CB 96
    {"res 2,a", OPERAND_NONE, 8},  // CB 97
    {"res 3,b", OPERAND_NONE, 8},  // CB 98
    {"res 3,c", OPERAND_NONE, 8},  // CB 99
    {"res 3,d", OPERAND_NONE, 8},  // CB 9A
    {"res 3,e", OPERAND_NONE, 8},  // CB 9B
    {"res 3,h", OPERAND_NONE, 8},  // CB 9C
    {"res 3,l", OPERAND_NONE, 8},  // CB 9D
    {"res 3,(hl)", OPERAND_NONE, 16},  // CB 9E
    {"res 3,a", OPERAND_NONE, 8},  // CB 9F
    {"res 4,b", OPERAND_NONE, 8},  // CB A0
    {"res 4,c", OPERAND_NONE, 8},  // CB A1
    {"res 4,d", OPERAND_NONE, 8},  // CB A2
    {"res 4,e", OPERAND_NONE, 8},  // CB A3
    {"res 4,h", OPERAND_NONE, 8},  // CB A4
    {"res 4,l", OPERAND_NONE, 8},  // CB A5
    {"res 4,(hl)", OPERAND_NONE, 16},  // CB A6
    {"res 4,a", OPERAND_NONE, 8},  // CB A7
    {"res 5,b", OPERAND_NONE, 8},  // CB A8
    {"res 5,c", OPERAND_NONE, 8},  // CB A9
    {"res 5,d", OPERAND_NONE, 8},  // CB AA
    {"res 5,e", OPERAND_NONE, 8},  // CB AB
    {"res 5,h", OPERAND_NONE, 8},  // CB AC
    {"res 5,l", OPERAND_NONE, 8},  // CB AD
    {"res 5,(hl)", OPERAND_NONE, 16},  // CB AE
    {"res 5,a", OPERAND_NONE, 8},  // CB AF
    {"res 6,b", OPERAND_NONE, 8},  // CB B0
    {"res 6,c", OPERAND_NONE, 8},  // CB B1
    {"res 6,d", OPERAND_NONE, 8},  // CB B2
    {"res 6,e", OPERAND_NONE, 8},  // CB B3
    {"res 6,h", OPERAND_NONE, 8},  // CB B4
    {"res 6,l", OPERAND_NONE, 8},  // CB B5
    {"res 6,(hl)", OPERAND_NONE, 16},  // CB B6
    {"res 6,a", OPERAND_NONE, 8},  // CB B7
    {"res 7,b", OPERAND_NONE, 8},  // CB B8
    {"res 7,c", OPERAND_NONE, 8},  // CB B9
    {"res 7,d", OPERAND_NONE, 8},  // CB BA
    {"res 7,e", OPERAND_NONE, 8},  // CB BB
    {"res 7,h", OPERAND_NONE, 8},  // CB BC
    {"res 7,l", OPERAND_NONE, 8},  // CB BD
    {"res 7,(hl)", OPERAND_NONE, 16},  // CB BE
    {"res 7,a", OPERAND_NONE, 8},  // CB BF
    {"set 0,b", OPERAND_NONE, 8},  // CB C0
    {"set 0,c", OPERAND_NONE, 8},  // CB C1
    {"set 0,d", OPERAND_NONE, 8},  // CB C2
    {"set 0,e", OPERAND_NONE, 8},  // CB C3
    {"set 0,h", OPERAND_NONE, 8},  // CB C4
    {"set 0,l", OPERAND_NONE, 8},  // CB C5
    {"set 0,(hl)", OPERAND_NONE, 16},  // CB C6
    {"set 0,a", OPERAND_NONE, 8},  // CB C7
    {"set 1,b", OPERAND_NONE, 8},  // CB C8
    {"set 1,c", OPERAND_NONE, 8},  // CB C9
    {"set 1,d", OPERAND_NONE, 8},  // CB CA
    {"set 1,e", OPERAND_NONE, 8},  // CB CB
    {"set 1,h", OPERAND_NONE, 8},  // CB CC
    {"set 1,l", OPERAND_NONE, 8},  // CB CD
    {"set 1,(hl)", OPERAND_NONE, 16},  // CB CE
    {"set 1,a", OPERAND_NONE, 8},  // CB CF
    {"set 2,b", OPERAND_NONE, 8},  // CB D0
    {"set 2,c", OPERAND_NONE, 8},  // CB D1
    {"set 2,d", OPERAND_NONE, 8},  // CB D2
    {"set 2,e", OPERAND_NONE, 8},  // CB D3
    {"set 2,h", OPERAND_NONE, 8},  // CB D4
    {"set 2,l", OPERAND_NONE, 8},  // CB D5
    {"set 2,(hl)", OPERAND_NONE, 16},  // CB D6
    {"set 2,a", OPERAND_NONE, 8},  // CB D7
    {"set 3,b", OPERAND_NONE, 8},  // CB D8
    {"set 3,c", OPERAND_NONE, 8},  // CB D9
    {"set 3,d", OPERAND_NONE, 8},  // CB DA
    {"set 3,e", OPERAND_NONE, 8},  // CB DB
    {"set 3,h", OPERAND_NONE, 8},  // CB DC
    {"set 3,l", OPERAND_NONE, 8},  // CB DD
    {"set 3,(hl)", OPERAND_NONE, 16},  // CB DE
    {"set 3,a", OPERAND_NONE, 8},  // CB DF
    {"set 4,b", OPERAND_NONE, 8},  // CB E0
    {"set 4,c", OPERAND_NONE, 8},  // CB E1
    {"set 4,d", OPERAND_NONE, 8},  // CB E2
    {"set 4,e", OPERAND_NONE, 8},  // CB E3
    {"set 4,h", OPERAND_NONE, 8},  // CB E4
    {"set 4,l", OPERAND_NONE, 8},  // CB E5
    {"set 4,(hl)", OPERAND_NONE, 16},  // CB E6
    {"set 4,a", OPERAND_NONE, 8},  // CB E7
    {"set 5,b", OPERAND_NONE, 8},  // CB E8
    {"set 5,c", OPERAND_NONE, 8},  // CB E9
    {"set 5,d", OPERAND_NONE, 8},  // CB EA
    {"set 5,e", OPERAND_NONE, 8},  // CB EB
    {"set 5,h", OPERAND_NONE, 8},  // CB EC
    {"set 5,l", OPERAND_NONE, 8},  // CB ED
    {"set 5,(hl)", OPERAND_NONE, 16},  // CB EE
    {"set 5,a", OPERAND_NONE, 8},  // CB EF
    {"set 6,b", OPERAND_NONE, 8},  // CB F0
    {"set 6,c", OPERAND_NONE, 8},  // CB F1
    {"set 6,d", OPERAND_NONE, 8},  // CB F2
    {"set 6,e", OPERAND_NONE, 8},  // CB F3
    {"set 6,h", OPERAND_NONE, 8},  // CB F4
    {"set 6,l", OPERAND_NONE, 8},  // CB F5
    {"set 6,(hl)", OPERAND_NONE, 16},  // CB F6
    {"set 6,a", OPERAND_NONE, 8},  // CB F7
    {"set 7,b", OPERAND_NONE, 8},  // CB F8
    {"set 7,c", OPERAND_NONE, 8},  // CB F9
    {"set 7,d", OPERAND_NONE, 8},  // CB FA
    {"set 7,e", OPERAND_NONE, 8},  // CB FB
    {"set 7,h", OPERAND_NONE, 8},  // CB FC
    {"set 7,l", OPERAND_NONE, 8},  // CB FD
    {"set 7,(hl)", OPERAND_NONE, 16},  // CB FE
    {"set 7,a", OPERAND_NONE, 8},  // CB FF
};
// clang-format on
