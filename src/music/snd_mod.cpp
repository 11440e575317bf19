#include "music/snd_mod.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/sound440.h"

static_assert(std::endian::native == std::endian::little,
              "the file's records are laid over the bytes as read");

int16_t ErrMod = 0;
uint32_t GesSamplesSize = 0;
TModHeader ModH = {};

uint16_t Motorola2IntelWORD(uint16_t mot) {
    return static_cast<uint16_t>((mot & 0xFF) * 256 + (mot >> 8));
}

namespace {
// One 220-byte half may not cross a 64 KB physical boundary: the DMA
// controller's address wraps inside its page.
bool crosses_dma_page(uint32_t phys) {
    return (phys >> 16) != ((phys + kPlayBufSize - 1) >> 16);
}

// Takes conventional memory for the play buffer where the DMA controller can
// play each half in one piece. The buffer's physical address, or 0.
uint32_t alloc_play_buffer() {
    uint32_t phys = dos_alloc(kPlayBufSize);
    if (phys == 0) return 0;
    PlayBlkAlloc = phys;
    if (!crosses_dma_page(phys)) return phys;
    // Twice the size always holds a whole buffer on one side of the boundary.
    dos_free(phys);
    phys = dos_alloc(2 * kPlayBufSize);
    PlayBlkAlloc = phys;
    if (phys == 0) return 0;
    return crosses_dma_page(phys) ? (phys + 0xFFFF) & ~0xFFFFu : phys;
}

void silence_channels() {
    DAT1 = DAT2 = DAT3 = DAT4 = nullptr;
    EPOS1 = EPOS2 = EPOS3 = EPOS4 = 0;
    RPOS1 = RPOS2 = RPOS3 = RPOS4 = 0;
    VK1 = VK2 = VK3 = VK4 = 0;
    NK1 = NK2 = NK3 = NK4 = 0;
}

long file_length(FILE* f) {
    const long here = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long len = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return len;
}

bool fail(FILE* f, int16_t errnr) {
    std::fclose(f);
    sounderr(errnr);
    return false;
}

// The whole load; false after a failure, which has been reported by sounderr.
bool load(const char* filename) {
    GesSamplesSize = 0;
    FILE* f = std::fopen(filename, "rb");
    if (!f) {
        sounderr(kModCannotOpen);
        return false;
    }
    uint8_t raw[kModHeaderSize];
    if (std::fread(raw, 1, sizeof raw, f) != sizeof raw) return fail(f, kModCannotOpen);
    std::memcpy(&ModH, raw, sizeof ModH);

    uint16_t real_samplelen[31] = {};
    for (int i = 0; i < 31; ++i) {
        const uint16_t words = Motorola2IntelWORD(ModH.insts[i].samplelen2);
        // Byte counts and offsets into a sample are 16-bit.
        if (words >= 0x8000) return fail(f, kModNoMemory);
        real_samplelen[i] = static_cast<uint16_t>(words * 2);
        if (real_samplelen[i] == 0) continue;
        GesSamplesSize += real_samplelen[i];
        ++Anzahl_Samples;
        Ins[i].endpos = real_samplelen[i];
        Ins[i].finetune = ModH.insts[i].finetune;
        Ins[i].volume = static_cast<int8_t>(ModH.insts[i].volume);
        Ins[i].data = nullptr;
    }

    // The pattern count follows from the file's length alone. A file too short
    // even for its samples holds no whole pattern.
    const uint32_t len = static_cast<uint32_t>(std::max(file_length(f), 0L));
    const uint32_t promised = kModHeaderSize + GesSamplesSize;
    const uint32_t patterns = len > promised ? (len - promised) / kPatternSize : 0;
    if (patterns > kMaxPatterns) return fail(f, kModNoMemory);
    Anzahl_Pattern = static_cast<uint8_t>(patterns);
    // Zeroed, so that whatever the file lacks plays as silence.
    const uint32_t pattern_bytes = uint32_t{Anzahl_Pattern} * kPatternSize;
    Pattern_Daten = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(pattern_bytes, 1), 1));
    if (!Pattern_Daten) return fail(f, kModNoMemory);
    (void)std::fread(Pattern_Daten, 1, pattern_bytes, f);

    for (int i = 0; i < 31; ++i) {
        if (real_samplelen[i] == 0) continue;
        TInstrument& in = Ins[i];
        in.data = static_cast<int8_t*>(std::calloc(in.endpos, 1));
        if (!in.data) return fail(f, kModNoMemory);
        (void)std::fread(in.data, 1, in.endpos, f);
        const uint32_t replen = Motorola2IntelWORD(ModH.insts[i].replen2) * 2u;
        // A loop of one word is the format's usual mark of no loop at all.
        if (replen > 2) {
            // A loop that ends beyond the sample ends with it.
            const uint32_t start = Motorola2IntelWORD(ModH.insts[i].startrep2) * 2u;
            const uint32_t end = std::min<uint32_t>(start + replen, in.endpos);
            in.reppos = static_cast<uint16_t>(std::min(start, end));
            in.endpos = static_cast<uint16_t>(end);
        } else {
            in.reppos = in.endpos;
        }
    }
    std::fclose(f);

    const uint32_t phys = alloc_play_buffer();
    PlayBlk = phys ? mem_ptr(phys, kPlayBufSize) : nullptr;
    if (!PlayBlk) {
        if (PlayBlkAlloc) dos_free(PlayBlkAlloc);
        PlayBlkAlloc = 0;
        sounderr(kModNoMemory);
        return false;
    }
    // The card may play half 1 before the mixer has filled it: silence.
    std::memset(PlayBlk, 0x80, kPlayBufSize);
    NowWriteOff = 0;
    NowPlayOff = kBlockSize;
    dmapage = dma_page[SB_DMA & 3];
    const uint16_t seg = static_cast<uint16_t>(phys >> 4);
    const uint16_t off = static_cast<uint16_t>(phys & 15);
    MakePage(seg, off, &DMABuf_Info[0]);
    MakePage(seg, off + kBlockSize, &DMABuf_Info[1]);
    DMANumberSend = 1;

    PreCompilePattern();

    std::memcpy(Pattern_Table, ModH.patternlist, sizeof Pattern_Table);
    Pattern_TableNr = 0;
    Pattern_ActPos = kRowsPerPattern;
    Pattern_PlayPos = static_cast<uint16_t>(Pattern_Table[0] * kPatternSize);
    // The order list has 128 entries, and at least one is played.
    Lied_PatternLen = std::clamp<uint8_t>(ModH.pattern_liedanz, 1, 128);
    return true;
}
}  // namespace

void open_mod(const char* filename) {
    // Nothing of an earlier song may survive into this one.
    free_mod();
    for (TInstrument& in : Ins) in = {};
    Anzahl_Samples = 0;
    load(filename);
}

void sounderr(int16_t errnr) {
    free_mod();
    ExitSound();
    ErrMod = errnr;
}

void free_mod() {
    // The timer would go on mixing from what is released here.
    if (TimerHooked) periodisch_off();
    for (TInstrument& in : Ins) {
        if (in.data) {
            std::free(in.data);
            in.data = nullptr;
        }
    }
    if (PlayBlk) {
        dos_free(PlayBlkAlloc);
        PlayBlk = nullptr;
        PlayBlkAlloc = 0;
    }
    if (Pattern_Daten) {
        std::free(Pattern_Daten);
        Pattern_Daten = nullptr;
    }
    silence_channels();
}
