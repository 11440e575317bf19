#include "music/sound440.h"

#include <cstring>

#include "music/mod.h"

// ==== Card driver ===============================================================

namespace {
constexpr uint16_t kDefaultPort = 0x220;
constexpr uint8_t kDefaultIrq = 5;
constexpr uint8_t kDefaultDma = 1;
}  // namespace

uint16_t SB_PORT = kDefaultPort;
uint16_t SB_PORT12 = kDefaultPort + 12;
uint8_t SB_IRQ = kDefaultIrq;
uint8_t SB_DMA = kDefaultDma;

void ResetCardSettings() {
    SB_PORT = kDefaultPort;
    SB_PORT12 = kDefaultPort + 12;
    SB_IRQ = kDefaultIrq;
    SB_DMA = kDefaultDma;
}

uint8_t* PlayBlk = nullptr;
uint32_t PlayBlkAlloc = 0;
uint16_t NowWriteOff = 0;
uint16_t NowPlayOff = kBlockSize;
uint8_t DMANumberSend = 0;
DMA_Info DMABuf_Info[2] = {};
const uint8_t dma_page[4] = {0x87, 0x83, 0x81, 0x82};
uint16_t dmapage = 0x83;
isr_t OLDIRQ = nullptr;
std::atomic<uint8_t> ModPlay{0};

namespace {
constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint16_t kDmaMask = 0x0A;
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kDmaFlipFlop = 0x0C;
// Single transfer, address increment, no auto-initialisation, memory to card.
constexpr uint8_t kDmaModeRead = 0x48;

constexpr uint8_t kDspDirect = 0x10;
constexpr uint8_t kDspDmaOut8 = 0x14;
constexpr uint8_t kDspTimeConstant = 0x40;
constexpr uint8_t kDspSpeakerOn = 0xD1;
constexpr uint8_t kDspSpeakerOff = 0xD3;
constexpr uint8_t kDspReady = 0xAA;

// The block length as the controller and the DSP count it: length - 1.
constexpr uint16_t kBlockCount = kBlockSize - 1;
}  // namespace

void WriteDSP(uint8_t VALUE) {
    while (inportb(SB_PORT12) & 0x80) {
    }
    outportb(SB_PORT12, VALUE);
}

void WriteDirect(uint8_t VALUE) {
    WriteDSP(kDspDirect);
    WriteDSP(VALUE);
}

void SpeakerOn() {
    WriteDSP(kDspSpeakerOn);
}
void SpeakerOff() {
    WriteDSP(kDspSpeakerOff);
}

void SetTimeConstant(uint16_t FREQ) {
    WriteDSP(kDspTimeConstant);
    WriteDSP(static_cast<uint8_t>(256 - 1000000u / FREQ));
}

uint8_t Reset_SBCard() {
    outportb(SB_PORT + 0x06, 0x01);
    bios_wait_us(150);
    outportb(SB_PORT + 0x06, 0x00);
    uint8_t answer = 0;
    for (int tries = 0; tries < 10000; ++tries) {
        inportb(SB_PORT + 0x0E);
        answer = inportb(SB_PORT + 0x0A);
        if (answer == kDspReady) break;
    }
    return answer == kDspReady ? 1 : 0;
}

void MakePage(uint16_t seg, uint16_t off, DMA_Info* info) {
    uint32_t phys = (uint32_t{seg} * 16 + off) & 0xFFFFF;
    info->Page = static_cast<uint8_t>(phys >> 16);
    info->Offset = static_cast<uint16_t>(phys & 0xFFFF);
}

void DMAPlay() {
    const uint8_t ch = SB_DMA;
    const DMA_Info& half = DMABuf_Info[DMANumberSend];
    outportb(kDmaMask, 0x04 + ch);
    outportb(kDmaFlipFlop, 0x00);
    outportb(kDmaMode, kDmaModeRead + ch);
    outportb(ch * 2, half.Offset & 0xFF);
    outportb(ch * 2, half.Offset >> 8);
    outportb(ch * 2 + 1, kBlockCount & 0xFF);
    outportb(ch * 2 + 1, kBlockCount >> 8);
    outportb(dmapage, half.Page);
    outportb(kDmaMask, ch);
    WriteDSP(kDspDmaOut8);
    WriteDSP(kBlockCount & 0xFF);
    WriteDSP(kBlockCount >> 8);
}

void IRQInterrupt_ASM() {
    inportb(SB_PORT + 0x0E);
    if (ModPlay == 1) {
        DMANumberSend = DMANumberSend == 0 ? 1 : 0;
        DMAPlay();
    }
    outportb(kPicCommand, kEndOfInterrupt);
}

namespace {
// The card line's bit in the master controller's mask register. A line
// beyond 7 has none there: shifted out of the byte, as on the PC.
uint8_t irq_mask_bit() {
    return SB_IRQ < 8 ? static_cast<uint8_t>(1u << SB_IRQ) : 0;
}
}  // namespace

void SetIRQInterrupt(isr_t INTRPTR) {
    disable();
    OLDIRQ = getvect(0x08 + SB_IRQ);
    setvect(0x08 + SB_IRQ, INTRPTR);
    outportb(kPicMask, inportb(kPicMask) & ~irq_mask_bit());
    enable();
}

void RestoreIRQInterrupt() {
    disable();
    // Without an earlier SetIRQInterrupt there is nothing saved to put back.
    if (OLDIRQ) setvect(0x08 + SB_IRQ, OLDIRQ);
    outportb(kPicMask, inportb(kPicMask) | irq_mask_bit());
    enable();
}

void ExitSound() {
    RestoreIRQInterrupt();
    SpeakerOff();
    if (PlayBlk) {
        dos_free(PlayBlkAlloc);
        PlayBlk = nullptr;
        PlayBlkAlloc = 0;
    }
}

// ==== The song, position and tempo ==================================================

TInstrument Ins[31] = {};
uint8_t Anzahl_Samples = 0;
uint8_t* Pattern_Daten = nullptr;
uint8_t Anzahl_Pattern = 0;
uint8_t Pattern_Table[128] = {};
uint8_t Lied_PatternLen = 0;

uint8_t Pattern_TableNr = 0;
uint8_t Pattern_ActPos = 0;
uint16_t Pattern_PlayPos = 0;
uint8_t SPEED = 6;
uint8_t TICKS = 6;
uint8_t ModLoop = 1;

isr_t OLDTIMER = nullptr;
uint16_t OLDTIMERMAX = 0;
uint16_t OLDTIMERCOUNT = 0;
uint8_t TimerHooked = 0;

const int8_t *DAT1 = nullptr, *DAT2 = nullptr, *DAT3 = nullptr, *DAT4 = nullptr;
uint16_t EPOS1 = 0, EPOS2 = 0, EPOS3 = 0, EPOS4 = 0;
uint16_t RPOS1 = 0, RPOS2 = 0, RPOS3 = 0, RPOS4 = 0;
int8_t VOL1 = 0, VOL2 = 0, VOL3 = 0, VOL4 = 0;
uint16_t VK1 = 0, VK2 = 0, VK3 = 0, VK4 = 0;
uint16_t NK1 = 0, NK2 = 0, NK3 = 0, NK4 = 0;
uint16_t VKI1 = 0, VKI2 = 0, VKI3 = 0, VKI4 = 0;
uint16_t NKI1 = 0, NKI2 = 0, NKI3 = 0, NKI4 = 0;
uint8_t INS1 = 0, INS2 = 0, INS3 = 0, INS4 = 0;
uint16_t EFF1 = 0, EFF2 = 0, EFF3 = 0, EFF4 = 0;

const uint16_t BUSZYKLENARRAY[60] = {
    1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1018, 961, 907,  //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57,
};

namespace {
// floor(440 * 2^((i - 45) / 12)) for i = 0..83: one byte per output sample at
// entry 45, doubling every twelve entries.
constexpr uint16_t kTonSteps[84] = {
    32,   34,   36,   38,   41,   43,   46,   48,   51,   55,   58,   61,   65,   69,
    73,   77,   82,   87,   92,   97,   103,  110,  116,  123,  130,  138,  146,  155,
    164,  174,  184,  195,  207,  220,  233,  246,  261,  277,  293,  311,  329,  349,
    369,  391,  415,  440,  466,  493,  523,  554,  587,  622,  659,  698,  739,  783,
    830,  880,  932,  987,  1046, 1108, 1174, 1244, 1318, 1396, 1479, 1567, 1661, 1760,
    1864, 1975, 2093, 2217, 2349, 2489, 2637, 2793, 2959, 3135, 3322, 3520, 3729, 3951,
};
}  // namespace

const std::array<TTonFaktor, 84> TONFAK_A = [] {
    std::array<TTonFaktor, 84> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = {static_cast<uint16_t>(kTonSteps[i] / 440),
                static_cast<uint16_t>(kTonSteps[i] % 440)};
    return t;
}();

// ==== Sequencer =================================================================

void PreCompilePattern() {
    const uint32_t cells = uint32_t{Anzahl_Pattern} * (kPatternSize / 4);
    for (uint32_t c = 0; c < cells; ++c) {
        uint8_t* cell = Pattern_Daten + c * 4;
        const uint8_t b0 = cell[0], b1 = cell[1], b2 = cell[2], b3 = cell[3];
        const uint32_t instrument = (b0 & 0xF0u) + (b2 >> 4);
        const uint32_t period = (b0 & 0x0Fu) * 256 + b1;
        const uint32_t effect = (b2 & 0x0Fu) * 256 + b3;
        const uint32_t v = instrument | (period << 8) | (effect << 20);
        cell[0] = v & 0xFF;
        cell[1] = (v >> 8) & 0xFF;
        cell[2] = (v >> 16) & 0xFF;
        cell[3] = v >> 24;
    }
}

void ASM_DECODEPATTERNNOTE(uint16_t offset, uint8_t* instrument, uint16_t* period,
                           uint16_t* effect) {
    uint32_t v = 0;
    // A cell outside the loaded patterns reads as empty.
    if (Pattern_Daten && uint32_t{offset} + 4 <= uint32_t{Anzahl_Pattern} * kPatternSize) {
        const uint8_t* cell = Pattern_Daten + offset;
        v = cell[0] | (uint32_t{cell[1]} << 8) | (uint32_t{cell[2]} << 16) |
            (uint32_t{cell[3]} << 24);
    }
    *instrument = v & 0xFF;
    *period = (v >> 8) & 0x0FFF;
    *effect = static_cast<uint16_t>(v >> 20);
}

uint8_t ASM_GETTONFAKTOR(uint16_t period, uint16_t* whole, uint16_t* frac) {
    for (uint8_t p = 0; p < 60; ++p) {
        if (BUSZYKLENARRAY[p] == period) {
            *whole = TONFAK_A[p + TRANSPOSE_VALUE].whole;
            *frac = TONFAK_A[p + TRANSPOSE_VALUE].frac;
            return 1;
        }
    }
    return 0;
}

namespace {
struct Voice {
    const int8_t*& dat;
    uint16_t &epos, &rpos;
    int8_t& vol;
    uint16_t &vk, &nk, &vki, &nki;
    uint8_t& ins;
    uint16_t& eff;
};

Voice voice(int k) {
    switch (k) {
        case 0:
            return {DAT1, EPOS1, RPOS1, VOL1, VK1, NK1, VKI1, NKI1, INS1, EFF1};
        case 1:
            return {DAT2, EPOS2, RPOS2, VOL2, VK2, NK2, VKI2, NKI2, INS2, EFF2};
        case 2:
            return {DAT3, EPOS3, RPOS3, VOL3, VK3, NK3, VKI3, NKI3, INS3, EFF3};
        default:
            return {DAT4, EPOS4, RPOS4, VOL4, VK4, NK4, VKI4, NKI4, INS4, EFF4};
    }
}

constexpr uint8_t kEffectVolume = 0x0C;
constexpr uint8_t kEffectSpeed = 0x0F;
}  // namespace

void ASM_Init_Stimmen() {
    // A song position that names a pattern the file does not hold plays as an
    // empty pattern.
    const bool present = Pattern_Table[Pattern_TableNr] < Anzahl_Pattern;
    for (int k = 0; k < 4; ++k) {
        Voice v = voice(k);
        uint8_t n = 0;
        uint16_t period = 0, effect = 0;
        if (present) ASM_DECODEPATTERNNOTE(Pattern_PlayPos + 4 * k, &n, &period, &effect);
        v.eff = effect;
        // 0 is no new note; there are only 31 instruments.
        if (n == 0 || n > 31) continue;
        const TInstrument& in = Ins[n - 1];
        v.ins = n - 1;
        v.vk = 0;
        v.nk = 0;
        v.dat = in.data;
        v.vol = in.volume;
        if (ASM_GETTONFAKTOR(period, &v.vki, &v.nki)) {
            v.epos = in.endpos;
            v.rpos = in.reppos;
        } else {
            // A period the table does not know: the note is silent.
            v.vki = 0;
            v.nki = 0;
            v.epos = 0;
            v.rpos = 0;
        }
    }
    for (int k = 0; k < 4; ++k) {
        Voice v = voice(k);
        if ((v.eff >> 8) == kEffectVolume) v.vol = static_cast<int8_t>(v.eff & 0xFF);
    }
    for (int k = 0; k < 4; ++k) {
        Voice v = voice(k);
        if ((v.eff >> 8) != kEffectSpeed) continue;
        const uint8_t x = v.eff & 0xFF;
        ModPlay = x != 0 ? 1 : 0;
        SPEED = x <= 0x1F ? x : static_cast<uint8_t>(750 / x);
        break;
    }
}

void PlayTick() {
    if (--TICKS == 0) {
        TICKS = SPEED;
        Pattern_PlayPos += kRowSize;
        if (--Pattern_ActPos == 0) {
            Pattern_ActPos = kRowsPerPattern;
            if (++Pattern_TableNr >= Lied_PatternLen) {
                Pattern_TableNr = 0;
                ModPlay = ModLoop == 1 ? 1 : 0;
            }
            Pattern_PlayPos = static_cast<uint16_t>(Pattern_Table[Pattern_TableNr] * kPatternSize);
        }
        ASM_Init_Stimmen();
    }
    AsmDmaBufPtr = PlayBlk + NowWriteOff;
    Vermische_ASM();
    NowWriteOff = NowWriteOff == 0 ? kBlockSize : 0;
}

void TimerInterrupt_ASM() {
    bool chained = false;
    if (++OLDTIMERCOUNT >= OLDTIMERMAX) {
        OLDTIMERCOUNT = 0;
        chain_intr(OLDTIMER);
        chained = true;
    }
    if (ModPlay == 1) PlayTick();
    // The previous handler has acknowledged its tick itself.
    if (!chained) outportb(kPicCommand, kEndOfInterrupt);
}

void ASM_SETTIMERFREQ(uint16_t freq) {
    const uint32_t divisor = 1193180u / freq;
    outportb(0x43, 0x36);
    outportb(0x40, divisor & 0xFF);
    outportb(0x40, (divisor >> 8) & 0xFF);
}

void SetOrigFreq() {
    outportb(0x43, 0x36);
    outportb(0x40, 0xFF);
    outportb(0x40, 0xFF);
}

void SetTimerInterrupt(uint16_t FREQ, isr_t INTRPTR) {
    disable();
    OLDTIMERMAX = static_cast<uint16_t>((10u * FREQ) / 182);
    OLDTIMERCOUNT = 0;
    OLDTIMER = getvect(0x08);
    setvect(0x08, INTRPTR);
    ASM_SETTIMERFREQ(FREQ);
    TimerHooked = 1;
    enable();
}

void RestoreTimerInterrupt() {
    disable();
    SetOrigFreq();
    setvect(0x08, OLDTIMER);
    TimerHooked = 0;
    enable();
}

void periodisch_on() {
    // Nothing loaded: nothing to play, and no buffer to mix into.
    if (!PlayBlk) return;
    ASM_Init_Stimmen();
    AsmDmaBufPtr = PlayBlk + NowWriteOff;
    Vermische_ASM();
    ModPlay = 0;
    SetTimerInterrupt(50, TimerInterrupt);
    DMAPlay();
    ModPlay = 1;
    geninterrupt(0x08);
}

void periodisch_off() {
    ModPlay = 0;
    if (TimerHooked) RestoreTimerInterrupt();
}

// ==== Mixer =======================================================================

uint8_t* AsmDmaBufPtr = nullptr;
uint16_t COUNTER = 0;

namespace {
constexpr uint64_t kRecip440 = ((uint64_t{1} << 41) + 439) / 440;

// Adds one channel's block into `acc`, each sample as the game takes it: the
// byte at the position, times the volume, over 64; then the position steps on
// by whole bytes and 1/440 parts. Between two boundaries (the sample's end)
// the position is kept as one count of 1/440 parts, so a run of samples needs
// neither the end test nor the carry; the boundaries themselves go through
// the game's step one sample at a time.
void Vermische_Kanal(const int8_t* dat, uint16_t epos, uint16_t rpos, uint16_t* vk, uint16_t* nk,
                     uint16_t vki, uint16_t nki, int8_t vol, int16_t* acc) {
    uint16_t p = *vk, f = *nk;
    const int16_t v = vol;
    const uint32_t step = vki * 440u + nki;
    uint16_t i = 0;
    while (i < kBlockSize) {
        if (p < epos && f < 440 && nki < 440) {
            // Samples left before the position reaches the end.
            const uint32_t pos = p * 440u + f;
            const uint32_t room = epos * 440u - pos;
            uint32_t n = step == 0 ? kBlockSize : (room + step - 1) / step;
            if (n > static_cast<uint32_t>(kBlockSize - i)) n = kBlockSize - i;
            uint32_t at = pos;
            if (v != 0) {
                // at / 440 as (at * kRecip440) >> 41, exact for every
                // position there is (below 2^25): the product then steps by a
                // constant too, and the division becomes a shift.
                uint64_t q = at * kRecip440;
                const uint64_t dq = step * kRecip440;
                int16_t* a = acc + i;
#pragma GCC unroll 4
                for (uint32_t k = 0; k < n; ++k) {
                    a[k] =
                        static_cast<int16_t>(a[k] + (static_cast<int16_t>(dat[q >> 41] * v) >> 6));
                    q += dq;
                }
            }
            at += n * step;
            i = static_cast<uint16_t>(i + n);
            p = static_cast<uint16_t>(at / 440);
            f = static_cast<uint16_t>(at % 440);
            continue;
        }
        int8_t s;
        if (p < epos) {
            s = dat[p];
            p = static_cast<uint16_t>(p + vki);
            f = static_cast<uint16_t>(f + nki);
        } else if (epos == rpos) {
            // Silent from here on while no carry is due: the rest adds nothing.
            if (f < 440) break;
            s = 0;
        } else {
            // The loop starts again exactly at its start; what went past the
            // end is dropped, the fraction kept.
            p = rpos;
            s = dat[p];
            p = static_cast<uint16_t>(p + vki);
            f = static_cast<uint16_t>(f + nki);
        }
        if (f >= 440) {
            f = static_cast<uint16_t>(f - 440);
            p = static_cast<uint16_t>(p + 1);
        }
        acc[i] = static_cast<int16_t>(acc[i] + (static_cast<int16_t>(s * v) >> 6));
        ++i;
    }
    *vk = p;
    *nk = f;
}
}  // namespace

void Vermische_ASM() {
    // Rounded up to a whole number of vector registers, so that the compiler
    // turns the last pass into vector code.
    constexpr uint16_t kAccSize = (kBlockSize + 31) / 32 * 32;
    int16_t acc[kAccSize] = {};
    Vermische_Kanal(DAT1, EPOS1, RPOS1, &VK1, &NK1, VKI1, NKI1, VOL1, acc);
    Vermische_Kanal(DAT2, EPOS2, RPOS2, &VK2, &NK2, VKI2, NKI2, VOL2, acc);
    Vermische_Kanal(DAT3, EPOS3, RPOS3, &VK3, &NK3, VKI3, NKI3, VOL3, acc);
    Vermische_Kanal(DAT4, EPOS4, RPOS4, &VK4, &NK4, VKI4, NKI4, VOL4, acc);
    uint8_t* out = AsmDmaBufPtr;
    COUNTER = kBlockSize;
    uint8_t mixed[kAccSize];
    for (uint16_t k = 0; k < kAccSize; ++k) mixed[k] = static_cast<uint8_t>((acc[k] >> 2) + 128);
    std::memcpy(out, mixed, kBlockSize);
    COUNTER = 0;
    AsmDmaBufPtr = out + kBlockSize;
}
