// The emulated PC as the game's code sees it: the few hardware, BIOS and DOS
// services a DOS program of its kind calls, under their usual names.
//
// Everything here is callable from the foreground and from interrupt
// handlers. None of it fails: an address or port the machine does not have
// reads as FFh and ignores writes, as an empty bus does.
#pragma once

#include <cstdint>

// ---- I/O ports -------------------------------------------------------------
namespace pc::detail {
// The bus's two halves of an access: the quick one answers what needs no
// wait (most of a program's polls and writes) or returns false having done
// nothing; the other answers any access.
bool quick_in(uint16_t port, uint8_t* value);
bool quick_out(uint16_t port, uint8_t value);
uint8_t bus_in(uint16_t port);
void bus_out(uint16_t port, uint8_t value);
}  // namespace pc::detail
inline void outportb(uint16_t port, uint8_t value) {
    if (!pc::detail::quick_out(port, value)) pc::detail::bus_out(port, value);
}
inline uint8_t inportb(uint16_t port) {
    uint8_t value;
    return pc::detail::quick_in(port, &value) ? value : pc::detail::bus_in(port);
}
// A 16-bit OUT: the low byte goes to `port`, the high byte to `port` + 1.
void outport(uint16_t port, uint16_t value);

// ---- Interrupts ------------------------------------------------------------
// An interrupt handler. It runs with interrupts disabled (the machine's
// interrupt lock held) and returns as from an IRET.
using isr_t = void (*)();

isr_t getvect(uint8_t vector);                // DOS INT 21h, function 35h
void setvect(uint8_t vector, isr_t handler);  // DOS INT 21h, function 25h
void geninterrupt(uint8_t vector);            // INT n: runs the handler at once
void chain_intr(isr_t handler);               // PUSHF + far CALL to a saved handler
void disable();                               // CLI
void enable();                                // STI

// ---- Memory ----------------------------------------------------------------
// The first megabyte, addressed physically (segment * 16 + offset).
uint8_t peekb(uint32_t phys);
void pokeb(uint32_t phys, uint8_t value);
// A pointer to `len` bytes of machine memory at `phys`, or nullptr when the
// range is not all RAM. Valid for the whole run.
uint8_t* mem_ptr(uint32_t phys, uint32_t len);

// The colour text window at B800h:0000 (32 KB). Offsets beyond the window
// read FFh and ignore writes.
constexpr uint32_t kTextSegment = 0xB800;
uint8_t vram_peek(uint16_t off);
void vram_poke(uint16_t off, uint8_t value);
// Copies `len` bytes of the window from `off` to `dst` (a REP MOVSB out of
// it), offsets beyond it as FFh.
void vram_read(uint16_t off, uint8_t* dst, uint16_t len);

// Conventional memory for buffers a device must reach by DMA (DOS INT 21h
// function 48h/49h). Returns the physical address, paragraph aligned, or 0.
uint32_t dos_alloc(uint32_t bytes);
void dos_free(uint32_t phys);

// ---- BIOS ------------------------------------------------------------------
// INT 16h function 01h: true and the key word when a key is waiting; the key
// stays in the buffer.
bool bios_key_peek(uint16_t* word);
// INT 16h function 00h: waits for a key word and takes it from the buffer.
uint16_t bios_key_read();
// INT 1Ah function 00h: the day tick count kept at 0040:006Ch.
uint32_t bios_ticks();
constexpr uint32_t kBiosTickAddr = 0x046C;
// INT 15h function 86h: waits `us` microseconds. Returns 0 (carry clear).
int bios_wait_us(uint32_t us);
// INT 10h functions 03h, 01h and 02h (display page 0).
uint16_t bios_get_cursor_shape();
void bios_set_cursor_shape(uint16_t shape);
void bios_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col);
