// Cartridge memory bank controllers: the hooks behind 0x0000-0x7FFF writes and 0xA000-0xBFFF.
//
// Bank counts are powers of two, so reducing a bank number with AND (count - 1) always names a
// bank that exists. A cartridge without RAM has RAM_Banks = 0 and RAM_Curr = null: its RAM bank
// selections are skipped and its lock never opens, and every RAM path checks the pointer too.
#include "mbc.h"
#include "instance.h"

#include <cstring>

#include "interrupts.h"

void GB_MapperSet(gb_machine* m, int type)
{
    mapper_write_fn write = GB_NoMapperWrite;
    mapper_read_fn read = GB_NoMapperRead;
    switch (type) {
    case MBC_1:
        write = GB_MBC1Write;
        read = GB_MBC1Read;
        break;
    case MBC_HUC1:
        write = GB_HuC1Write;
        read = GB_HuC1Read;
        break;
    case MBC_2:
        write = GB_MBC2Write;
        read = GB_MBC2Read;
        break;
    case MBC_3:
        write = GB_MBC3Write;
        read = GB_MBC3Read;
        break;
    case MBC_5:
    case MBC_5_RUMBLE:
        write = GB_MBC5Write;
        read = GB_MBC1Read;
        break;
    case MBC_6:
        write = GB_MBC6Write;
        read = GB_MBC1Read;
        break;
    case MBC_7:
        write = GB_MBC7Write;
        read = GB_MBC7Read;
        break;
    case MBC_MMM01:
        write = GB_MMM01Write;
        read = GB_MBC1Read;
        break;
    case MBC_CAMERA:
        write = GB_CameraWrite;
        read = GB_CameraRead;
        break;
    default:
        break;
    }
    m->gb.Memory.MapperWrite = write;
    m->gb.Memory.MapperRead = read;
}

// ---------------------------------------------------------------------------------------------
// Common rules

static inline u32 rom_mask(gb_machine* m) { return m->gb.Emulator.ROM_Banks - 1; }

// Maps ROM bank n at 0x4000. Callers reduce n to the image first; the check keeps a stray
// number from ever handing the bus a null bank.
static inline void select_rom(gb_machine* m, u32 n)
{
    if (n >= m->gb.Emulator.ROM_Banks || n >= 512)
        n &= rom_mask(m) & 511;
    u8* bank = m->gb.Memory.ROM_Switch[n];
    if (bank == nullptr)
        return;
    m->gb.Memory.selected_rom = n;
    m->gb.Memory.ROM_Curr = bank;
}

// Maps RAM bank (n AND (RAM_Banks - 1)). Without cartridge RAM nothing changes.
static inline void select_ram(gb_machine* m, u32 n)
{
    u32 banks = m->gb.Emulator.RAM_Banks;
    if (banks == 0 || banks > 16)
        return;
    n &= banks - 1;
    u8* bank = m->gb.Memory.ExternRAM[n];
    if (bank == nullptr)
        return;
    m->gb.Memory.selected_ram = n;
    m->gb.Memory.RAM_Curr = bank;
}

// Maps ROM bank n at 0x4000 after reducing it to the image; bank 0 there means bank 1.
static inline void select_rom_nonzero(gb_machine* m, u32 n)
{
    n &= rom_mask(m);
    select_rom(m, n ? n : 1);
}

// Opens or closes the RAM lock; without cartridge RAM it stays closed.
static inline void ram_lock(gb_machine* m, bool open)
{
    m->gb.Memory.RAMEnabled = (open && m->gb.Emulator.RAM_Banks != 0) ? 1 : 0;
}

static inline void ram_enable(gb_machine* m, u32 value) { ram_lock(m, (value & 0x0F) == 0x0A); }

static inline bool ram_usable(gb_machine* m)
{
    return m->gb.Memory.RAMEnabled && m->gb.Emulator.RAM_Banks != 0 && m->gb.Memory.RAM_Curr != nullptr;
}

static inline void ram_store(gb_machine* m, u32 address, u32 value)
{
    if (ram_usable(m))
        m->gb.Memory.RAM_Curr[(address - 0xA000) & 0x1FFF] = (u8)value;
}

// The RAM lock at 0x0000-0x1FFF and the RAM at 0xA000-0xBFFF, as MBC1 and MBC5 have them.
// Returns false for the controller's other addresses.
static inline bool lock_or_ram_write(gb_machine* m, u32 address, u32 value)
{
    if (address < 0x2000) {
        ram_enable(m, value);
        return true;
    }
    if (address >= 0xA000 && address < 0xC000) {
        ram_store(m, address, value);
        return true;
    }
    return false;
}

// The mapped RAM byte, or open bus while the lock is closed.
static inline u32 ram_load(gb_machine* m, u32 address)
{
    if (!ram_usable(m))
        return 0xFF;
    return m->gb.Memory.RAM_Curr[(address - 0xA000) & 0x1FFF];
}

// ---------------------------------------------------------------------------------------------
// No controller

void GB_NoMapperWrite(gb_machine*, u32, u32) {}

u32 GB_NoMapperRead(gb_machine*, u32) { return 0xFF; }

// ---------------------------------------------------------------------------------------------
// MBC1. The chip holds two bank registers and a mode bit; what each area shows is derived from
// them. In mode 0 the AND gates on address bit 14 force the second register to 0 for
// 0x0000-0x3FFF and for the RAM; in mode 1 it applies there too. A 1 MB compilation cart wires
// the first register as four bits and the second one to bank bits 4-5.

static inline bool mbc1_multicart_image(gb_machine* m)
{
    // Each game of a compilation carries its own header: the logo stands again at bank 0x10.
    if (m->gb.Emulator.ROM_Banks != 64)
        return false;
    const u8* base = m->gb.Memory.ROM_Switch[0];
    const u8* game2 = m->gb.Memory.ROM_Switch[0x10];
    return base != nullptr && game2 != nullptr && memcmp(base + 0x104, game2 + 0x104, 48) == 0;
}

static void mbc1_remap(gb_machine* m)
{
    const gb_mbc1_cart& r = m->gb.Emulator.MBC1;
    u32 shift = r.multicart ? 4 : 5;
    u32 low = r.bank1 & 0x1F;
    if (low == 0)  // the 0-to-1 fix looks at all five bits
        low = 1;
    if (r.multicart)
        low &= 0x0F;
    u32 high = r.bank2 << shift;
    select_rom(m, (high | low) & rom_mask(m));

    u32 zero_bank = m->gb.Memory.mbc_mode ? (high & rom_mask(m)) : 0;
    if (m->gb.Memory.ROM_Switch[zero_bank] != nullptr)
        m->gb.Memory.ROM_Base = m->gb.Memory.ROM_Switch[zero_bank];
    select_ram(m, m->gb.Memory.mbc_mode ? r.bank2 : 0);
}

u32 GB_MBC1Read(gb_machine* m, u32 address) { return ram_load(m, address); }

void GB_MBC1Write(gb_machine* m, u32 address, u32 value)
{
    if (lock_or_ram_write(m, address, value))
        return;
    gb_mbc1_cart& r = m->gb.Emulator.MBC1;
    switch (address >> 12) {
    case 0x2:
    case 0x3:
        r.bank1 = value & 0x1F;
        break;
    case 0x4:
    case 0x5:
        r.bank2 = value & 3;
        break;
    case 0x6:
    case 0x7:
        m->gb.Memory.mbc_mode = value & 1;
        break;
    default:
        return;
    }
    mbc1_remap(m);
}

// ---------------------------------------------------------------------------------------------
// HuC1: no RAM lock (0x0000-0x1FFF switches 0xA000-0xBFFF between RAM and the infrared port),
// a ROM bank register and a RAM bank register, nothing at 0x6000-0x7FFF.

u32 GB_HuC1Read(gb_machine* m, u32 address)
{
    if (m->gb.Emulator.MBC1.ir_mode)
        return 0xC0;  // no light seen
    return ram_load(m, address);
}

void GB_HuC1Write(gb_machine* m, u32 address, u32 value)
{
    switch (address >> 12) {
    case 0x0:
    case 0x1:
        m->gb.Emulator.MBC1.ir_mode = (value & 0x0F) == 0x0E;
        ram_lock(m, !m->gb.Emulator.MBC1.ir_mode);
        break;
    case 0x2:
    case 0x3:
        select_rom_nonzero(m, value & 0x3F);
        break;
    case 0x4:
    case 0x5:
        select_ram(m, value & 3);
        break;
    case 0xA:
    case 0xB:
        if (!m->gb.Emulator.MBC1.ir_mode)
            ram_store(m, address, value);
        break;
    default:
        break;
    }
}

void GB_MapperPowerOn(gb_machine* m)
{
    u32 controller = m->gb.Emulator.MemoryController;
    if (controller != MBC_1 && controller != MBC_HUC1)
        return;
    gb_mbc1_cart& r = m->gb.Emulator.MBC1;
    r.bank1 = 0;
    r.bank2 = 0;
    r.ir_mode = 0;
    r.multicart = controller == MBC_1 && mbc1_multicart_image(m);
    m->gb.Memory.mbc_mode = 0;
    if (controller == MBC_1) {
        mbc1_remap(m);
    } else {
        select_rom(m, 1 & rom_mask(m));
        select_ram(m, 0);
        ram_lock(m, true);
    }
}

// ---------------------------------------------------------------------------------------------
// MBC2: 512 four-bit cells repeating over 0xA000-0xBFFF; over all of 0x0000-0x3FFF, address
// bit 8 tells the RAM lock (clear) from the ROM bank register (set).

u32 GB_MBC2Read(gb_machine* m, u32 address)
{
    if (!ram_usable(m))
        return 0xFF;
    return m->gb.Memory.RAM_Curr[address & 0x1FF] | 0xF0;
}

void GB_MBC2Write(gb_machine* m, u32 address, u32 value)
{
    if (address < 0x4000) {
        if (address & 0x0100) {
            u32 n = value & 0x0F;
            select_rom(m, (n ? n : 1) & rom_mask(m));  // the 0-to-1 fix comes before the reduction
        } else
            ram_enable(m, value);
    } else if (address >= 0xA000 && address < 0xC000 && ram_usable(m)) {
        m->gb.Memory.RAM_Curr[address & 0x1FF] = (u8)(value & 0x0F);
    }
}

// ---------------------------------------------------------------------------------------------
// MBC3 with its real-time clock. The clock is ticked on the host timer thread: every access to
// Timer or LatchedTime holds the clock lock.

enum { RTC_SEC = 0x08, RTC_MIN = 0x09, RTC_HOUR = 0x0A, RTC_DAYS_LOW = 0x0B, RTC_DAYS_HIGH = 0x0C };

u32 GB_MBC3Read(gb_machine* m, u32 address)
{
    if (m->gb.Memory.RAMEnabled == 0)
        return 0xFF;
    if (m->gb.Memory.mbc_mode == 1)
        return ram_load(m, address);

    u32 result;
    GB_RTCLock(m);
    const gb_mbc3_timer& t = m->gb.Emulator.LatchedTime;
    switch (m->gb.Memory.selected_ram) {
    case RTC_SEC:
        result = t.sec;
        break;
    case RTC_MIN:
        result = t.min;
        break;
    case RTC_HOUR:
        result = t.hour;
        break;
    case RTC_DAYS_LOW:
        result = t.days;
        break;
    case RTC_DAYS_HIGH:
        result = (t.carry << 7) | (t.halt << 6) | (t.days >> 8);
        break;
    default:
        result = 0xFF;
        break;
    }
    GB_RTCUnlock(m);
    return result & 0xFF;
}

u32 GB_RTCWrites(gb_machine* m) { return m->rtc_writes; }

void GB_MBC3Write(gb_machine* m, u32 address, u32 value)
{
    switch (address >> 12) {
    case 0x0:
    case 0x1:
        ram_enable(m, value);
        break;
    case 0x2:
    case 0x3:
        select_rom_nonzero(m, value);
        break;
    case 0x4:
    case 0x5: {
        u32 v = value & 0x0F;
        if (v <= 3) {
            m->gb.Memory.mbc_mode = 1;
            select_ram(m, v);
        } else if (v >= RTC_SEC && v <= RTC_DAYS_HIGH) {
            m->gb.Memory.selected_ram = v;
            m->gb.Memory.mbc_mode = 0;
        }
        break;
    }
    case 0x6:
    case 0x7:
        if (value == 1) {
            GB_RTCLock(m);
            m->gb.Emulator.LatchedTime = m->gb.Emulator.Timer;
            GB_RTCUnlock(m);
        }
        break;
    case 0xA:
    case 0xB: {
        if (m->gb.Memory.RAMEnabled == 0)
            break;
        if (m->gb.Memory.mbc_mode == 1) {
            ram_store(m, address, value);
            break;
        }
        GB_RTCLock(m);
        gb_mbc3_timer& t = m->gb.Emulator.Timer;
        m->rtc_writes++;
        switch (m->gb.Memory.selected_ram) {
        case RTC_SEC:
            t.sec = value;
            break;
        case RTC_MIN:
            t.min = value;
            break;
        case RTC_HOUR:
            t.hour = value;
            break;
        case RTC_DAYS_LOW:
            t.days = (t.days & 0x100) | (value & 0xFF);
            break;
        case RTC_DAYS_HIGH:
            t.days = (t.days & 0xFF) | ((value & 1) << 8);
            t.carry = (value >> 7) & 1;
            t.halt = (value >> 6) & 1;
            m->gb.Emulator.LatchedTime.halt = t.halt;
            break;
        default:
            break;
        }
        GB_RTCUnlock(m);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// MBC5, with or without the rumble motor

void GB_MBC5Write(gb_machine* m, u32 address, u32 value)
{
    if (lock_or_ram_write(m, address, value))
        return;
    switch (address >> 12) {
    case 0x2:
        select_rom(m, ((m->gb.Memory.selected_rom & 0xFF00) | (value & 0xFF)) & rom_mask(m));
        break;
    case 0x3:
        select_rom(m, (((value & 0xFF) << 8) | (m->gb.Memory.selected_rom & 0xFF)) & rom_mask(m));
        break;
    case 0x4:
    case 0x5:
        if (m->gb.Emulator.MemoryController == MBC_5_RUMBLE) {
            m->gb.Emulator.rumble = (value & 0x08) ? 1 : 0;
            value &= 0x07;
        }
        select_ram(m, value);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// MBC6: bank numbers are latched first and applied by a second write

void GB_MBC6Write(gb_machine* m, u32 address, u32 value)
{
    if (address >= 0xA000 && address <= 0xBFFF) {
        ram_store(m, address, value);
        return;
    }
    switch (address) {
    case 0x0000:
        ram_lock(m, (value & 0x0A) == 0x0A);
        break;
    case 0x27FF: {
        u32 n = value ? value : 1;
        m->gb.Memory.selected_rom = n & rom_mask(m);
        break;
    }
    case 0x2800:
        if (value == 0)
            select_rom(m, m->gb.Memory.selected_rom & rom_mask(m));
        break;
    case 0x37FF:
        if (m->gb.Emulator.RAM_Banks != 0)
            m->gb.Memory.selected_ram = value & (m->gb.Emulator.RAM_Banks - 1);
        break;
    case 0x3800:
        if (value == 8)
            select_ram(m, m->gb.Memory.selected_ram);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// MMM01 multicart: configured while mmm01_unlocked is 1, then locked by a write with bit 6
// set to 0x0000-0x1FFF. After the lock every bank number is reduced to the image as well.

void GB_MMM01Write(gb_machine* m, u32 address, u32 value)
{
    gb_mmm01_cart& mmm = m->gb.Emulator.MMM01;
    switch (address >> 12) {
    case 0x0:
    case 0x1:
        if (m->gb.Emulator.mmm01_unlocked == 1 && (value & 0x40)) {
            m->gb.Emulator.mmm01_unlocked = 0;
            u32 mask = rom_mask(m);
            u8* base = m->gb.Memory.ROM_Switch[mmm.offset & mask & 511];
            if (base != nullptr)
                m->gb.Memory.ROM_Base = base;
            select_rom(m, (mmm.offset + 1) & mask);
        }
        break;
    case 0x2:
        if (m->gb.Emulator.mmm01_unlocked == 1)
            mmm.offset = (value & 0x1F) + 2;
        else
            select_rom(m, ((value & mmm.mask) + mmm.offset) & rom_mask(m));
        break;
    case 0x3:
        ram_lock(m, value & 1);
        break;
    case 0x5:
        mmm.mask = (value == 0x40) ? 0x1F : (value == 0x01) ? 0x0F : 0xFF;
        break;
    case 0x6:
        if (m->gb.Emulator.mmm01_unlocked == 1)
            mmm.mask = (value == 0x38) ? 0x03 : (value == 0x30) ? 0x07 : 0xFF;
        break;
    case 0x7:
        if (m->gb.Emulator.mmm01_unlocked == 1)
            mmm.offset = value;
        break;
    case 0xA:
    case 0xB:
        ram_store(m, address, value);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// MBC7: tilt sensor and a serial EEPROM bit-banged through 0xA080

// The EEPROM's 256 16-bit words live high byte first in the first 512 bytes of RAM bank 0;
// null without that bank.
static u8* eeprom_cell(gb_machine* m, u32 word)
{
    u8* ram = m->gb.Memory.ExternRAM[0];
    return ram ? ram + 2 * (word & 0xFF) : nullptr;
}

static u32 eeprom_word(gb_machine* m, u32 word)
{
    const u8* cell = eeprom_cell(m, word);
    return cell ? ((u32)cell[0] << 8) | cell[1] : 0xFFFF;
}

static void eeprom_store(gb_machine* m, u32 word, u32 value)
{
    u8* cell = eeprom_cell(m, word);
    if (cell == nullptr)
        return;
    cell[0] = (u8)(value >> 8);
    cell[1] = (u8)value;
}

enum { EE_IDLE = 0, EE_OPCODE = 1, EE_ADDRESS = 2, EE_DATA = 3, EE_READ_OUT = 4, EE_WRITE_PENDING = 5 };

// A rising clock edge with data-in bit di.
static void eeprom_clock_in(gb_machine* m, u32 di)
{
    gb_mbc7_cart& e = m->gb.Emulator.MBC7;
    if (e.idle) {
        if (di) {
            e.idle = 0;
            e.count = 0;
            e.state = EE_OPCODE;
        }
        return;
    }
    switch (e.state) {
    case EE_OPCODE:
        e.buffer = ((e.buffer << 1) | di) & 0xFFFF;
        if (++e.count == 2) {
            e.code = e.buffer & 3;
            e.state = EE_ADDRESS;
            e.count = 0;
        }
        break;
    case EE_ADDRESS:
        e.buffer = ((e.buffer << 1) | di) & 0xFFFF;
        if (++e.count == 8) {
            e.address = e.buffer & 0xFF;
            e.state = EE_DATA;
            e.count = 0;
            if (e.code == 0) {
                u32 sub = e.address >> 6;
                if (sub == 0) {
                    e.writeEnable = 0;
                    e.state = EE_IDLE;
                } else if (sub == 3) {
                    e.writeEnable = 1;
                    e.state = EE_IDLE;
                }
            }
        }
        break;
    case EE_DATA:
        e.buffer = ((e.buffer << 1) | di) & 0xFFFF;
        e.count++;
        switch (e.code) {
        case 1:  // write
            if (e.count == 16) {
                e.count = 0;
                e.state = EE_WRITE_PENDING;
                e.value = 0;
            }
            break;
        case 2:  // read, after one dummy bit
            if (e.count == 1) {
                e.count = 0;
                e.state = EE_READ_OUT;
                e.buffer = eeprom_word(m, e.address);
            }
            break;
        case 3:  // erase
            if (e.count == 16) {
                e.count = 0;
                e.state = EE_WRITE_PENDING;
                e.value = 0;
                e.buffer = 0xFFFF;
            }
            break;
        default:  // write all (01) or erase all (10)
            if (e.count == 16) {
                if (e.writeEnable) {
                    if ((e.address >> 6) == 1) {
                        for (u32 w = 0; w < 256; w++)
                            eeprom_store(m, w, e.buffer);
                    } else if (m->gb.Memory.ExternRAM[0] != nullptr) {
                        memset(m->gb.Memory.ExternRAM[0], 0xFF, 512);
                    }
                }
                e.state = EE_WRITE_PENDING;
                e.count = 0;
            }
            break;
        }
        break;
    default:
        break;
    }
}

static void eeprom_port(gb_machine* m, u32 v)
{
    gb_mbc7_cart& e = m->gb.Emulator.MBC7;
    u32 old_cs = e.cs, old_sk = e.sk;
    e.cs = (v >> 7) & 1;
    e.sk = (v >> 6) & 1;

    if (old_cs == 0 && e.cs == 1) {
        if (e.state == EE_WRITE_PENDING) {
            if (e.writeEnable == 1)
                eeprom_store(m, e.address, e.buffer);
            e.state = EE_IDLE;
            e.value = 1;
        } else {
            e.idle = 1;
            e.state = EE_IDLE;
        }
    }

    if (old_sk == 1) {
        if (e.sk == 0 && e.state == EE_READ_OUT) {
            e.value = (e.buffer >> 15) & 1;
            e.buffer = (e.buffer << 1) & 0xFFFF;
            if (++e.count == 16) {
                e.count = 0;
                e.state = EE_IDLE;
            }
        }
    } else if (e.sk == 1) {
        eeprom_clock_in(m, (v >> 1) & 1);
    }
}

void GB_MBC7Write(gb_machine* m, u32 address, u32 value)
{
    switch (address >> 12) {
    case 0x2:
    case 0x3:
        select_rom_nonzero(m, value);
        break;
    case 0x4:
    case 0x5:
        m->gb.Memory.RAMEnabled = 0;
        if (value <= 7)
            select_ram(m, value);
        break;
    case 0xA:
    case 0xB:
        if (address == 0xA080)
            eeprom_port(m, value & 0xFF);
        break;
    default:
        break;
    }
}

// Eight registers repeating every 0x100 bytes; the lock plays no part.
u32 GB_MBC7Read(gb_machine* m, u32 address)
{
    const gb_mbc7_cart& e = m->gb.Emulator.MBC7;
    switch (address & 0xA0F0) {
    case 0xA000:
    case 0xA010:
    case 0xA060:
    case 0xA070:
        return 0;
    case 0xA020:
        return e.sensorX & 0xFF;
    case 0xA030:
        return (e.sensorX >> 8) & 0xFF;
    case 0xA040:
        return e.sensorY & 0xFF;
    case 0xA050:
        return (e.sensorY >> 8) & 0xFF;
    case 0xA080:
        return e.value & 0xFF;
    default:
        return 0xFF;
    }
}

// ---------------------------------------------------------------------------------------------
// Game Boy Camera

// An MBC5-like controller with the sensor's registers in place of RAM while mbc_mode is 1.
// The picture itself is taken in core/camera.cpp.

// With the registers mapped, 0xA000 reads 0 (a capture is always finished) and the rest 0xFF.
// Otherwise the selected RAM bank answers whether or not it is enabled.
u32 GB_CameraRead(gb_machine* m, u32 address)
{
    if (m->gb.Memory.mbc_mode == 1)
        return address == 0xA000 ? 0x00 : 0xFF;
    if (m->gb.Emulator.RAM_Banks == 0 || m->gb.Memory.RAM_Curr == nullptr)
        return 0xFF;
    return m->gb.Memory.RAM_Curr[(address - 0xA000) & 0x1FFF];
}

void GB_CameraWrite(gb_machine* m, u32 address, u32 value)
{
    switch (address >> 12) {
    case 0x0:
    case 0x1:
        ram_enable(m, value);
        break;
    case 0x2:
        select_rom_nonzero(m, (m->gb.Memory.selected_rom & 0xFF00) | (value & 0xFF));
        break;
    case 0x4:
        if (value == 0x10) {
            m->gb.Memory.mbc_mode = 1;
        } else {
            m->gb.Memory.mbc_mode = 0;
            select_ram(m, value);
        }
        break;
    case 0xA:
    case 0xB: {
        u32 reg = address - 0xA000;
        if (m->gb.Memory.mbc_mode == 1 && reg < sizeof(m->gb.Emulator.CAM.reg)) {
            u8* r = m->gb.Emulator.CAM.reg;
            r[reg] = (u8)value;
            if (reg == 0 && value == 3)
                GB_CameraTakePicture(m, (u32)r[2] << 8 | r[1]);
        }
        // With RAM enabled, register writes land in the last selected bank as well.
        ram_store(m, address, value);
        break;
    }
    default:
        break;
    }
}
