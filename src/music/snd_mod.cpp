#include "music/snd_mod.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "music/sound440.h"

static_assert(std::endian::native == std::endian::little,
              "the file's records are laid over the bytes as read");

int16_t ErrMod = 0;
int16_t ModWhy = kModWhyNone;
int ModErrno = 0;
uint32_t ModFileBytes = 0;
int16_t ModChannels = 0;
int16_t ModSignatureKnown = 0;
char ModSignature[5] = {};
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

bool fail(int16_t errnr, int16_t why) {
    FreeModFile();
    sounderr(errnr);
    ModWhy = why;
    return false;
}

// The module file as read by ReadModFile.
uint8_t* ModImage = nullptr;
uint32_t ModImageSize = 0;
char ModImageName[4096];

// How long a pipe, FIFO or device may stay silent before it is given up.
constexpr int kQuietMs = 10000;

// Reads all of `fd` up to `limit` bytes into a new buffer. A descriptor that
// is no regular file is waited on for at most kQuietMs between its pieces.
// False with ModWhy set.
bool read_all(int fd, bool regular, uint32_t limit, uint8_t** out, uint32_t* got) {
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(limit));
    if (!buf) {
        ModWhy = kModWhyMemory;
        return false;
    }
    uint32_t n = 0;
    while (n < limit) {
        // Not blocking: a FIFO that no program holds open for writing reads
        // as its end at once; one that is written to is waited on.
        const ssize_t r = read(fd, buf + n, limit - n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN && !regular) {
            pollfd p{fd, POLLIN, 0};
            int ready;
            do {
                ready = poll(&p, 1, kQuietMs);
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                std::free(buf);
                ModWhy = kModWhyNoData;
                ModFileBytes = n;
                return false;
            }
            continue;
        }
        if (r < 0) {
            ModErrno = errno;
            std::free(buf);
            ModWhy = kModWhyRead;
            return false;
        }
        if (r == 0) break;
        n += static_cast<uint32_t>(r);
    }
    if (n == 0 && !regular) {
        std::free(buf);
        ModWhy = kModWhyNoData;
        return false;
    }
    *out = buf;
    *got = n;
    return true;
}

// The number of channels a signature stands for: 4 for the four the player
// knows, another count for the marks of other trackers, 0 for none known.
int16_t signature_channels(const char* s, int16_t* known) {
    *known = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::memcmp(s, "M.K.", 4) || !std::memcmp(s, "M!K!", 4) || !std::memcmp(s, "FLT4", 4) ||
        !std::memcmp(s, "4CHN", 4)) {
        *known = 1;
        return 4;
    }
    if (digit(s[0]) && !std::memcmp(s + 1, "CHN", 3)) return static_cast<int16_t>(s[0] - '0');
    if (digit(s[0]) && digit(s[1]) &&
        (!std::memcmp(s + 2, "CH", 2) || !std::memcmp(s + 2, "CN", 2)))
        return static_cast<int16_t>((s[0] - '0') * 10 + (s[1] - '0'));
    if ((!std::memcmp(s, "FLT", 3) || !std::memcmp(s, "TDZ", 3)) && digit(s[3]))
        return static_cast<int16_t>(s[3] - '0');
    if (!std::memcmp(s, "OKTA", 4) || !std::memcmp(s, "OCTA", 4) || !std::memcmp(s, "CD81", 4))
        return 8;
    return 0;
}

// The patterns the file holds are those the order list names, all 128
// entries of it: the highest number plus one. Bytes behind the samples
// (comments, other trackers' records) are no patterns. A file too short for
// what it names holds only its whole patterns, as many as its length leaves
// room for, and its samples follow them.
uint32_t pattern_count(const TModHeader& h, uint32_t len, uint32_t samples) {
    uint32_t named = 0;
    for (uint8_t nr : h.patternlist) named = std::max<uint32_t>(named, nr + 1u);
    const uint32_t promised = kModHeaderSize + samples;
    const uint32_t fit = len > promised ? (len - promised) / kPatternSize : 0;
    return std::min(named, fit);
}

// The header's checks before anything is allocated: a header at all, a
// signature of four channels (or none known), samples and patterns the
// 16-bit offsets hold.
bool check_header(const uint8_t* bytes, uint32_t size) {
    if (size < kModHeaderSize) {
        ModFileBytes = size;
        ModWhy = kModWhyShort;
        return false;
    }
    TModHeader h;
    std::memcpy(&h, bytes, sizeof h);
    std::memcpy(ModSignature, h.kenninstr, 4);
    ModSignature[4] = 0;
    const int16_t channels = signature_channels(h.kenninstr, &ModSignatureKnown);
    if (channels != 0 && channels != 4) {
        ModChannels = channels;
        ModWhy = kModWhyChannels;
        return false;
    }
    uint32_t samples = 0;
    for (const TModInstrument& in : h.insts) {
        // Byte counts and offsets into a sample are 16-bit.
        if (Motorola2IntelWORD(in.samplelen2) >= 0x8000) {
            ModWhy = kModWhySampleTooLong;
            return false;
        }
        samples += Motorola2IntelWORD(in.samplelen2) * 2u;
    }
    if (pattern_count(h, size, samples) > kMaxPatterns) {
        ModWhy = kModWhyPatterns;
        return false;
    }
    return true;
}

// The whole load from the file's bytes; false after a failure, which has
// been reported by sounderr.
bool load(const char* filename) {
    GesSamplesSize = 0;
    if (ModImage == nullptr || std::strcmp(ModImageName, filename) != 0) {
        FreeModFile();
        if (ReadModFile(filename) != kModOk) {
            const int16_t why = ModWhy;
            return fail(why == kModWhyShort || why == kModWhyOpen || why == kModWhyDirectory ||
                                why == kModWhyRead || why == kModWhyNoData
                            ? kModCannotOpen
                            : kModNoMemory,
                        why);
        }
    }
    const uint8_t* file = ModImage;
    const uint32_t len = ModImageSize;
    uint32_t at = kModHeaderSize;
    // Whatever the file lacks reads as zeros: silence.
    auto take = [&](uint8_t* dst, uint32_t n) {
        const uint32_t have = at < len ? std::min(n, len - at) : 0;
        if (have) std::memcpy(dst, file + at, have);
        at += n;
    };
    std::memcpy(&ModH, file, sizeof ModH);

    uint16_t real_samplelen[31] = {};
    for (int i = 0; i < 31; ++i) {
        const uint16_t words = Motorola2IntelWORD(ModH.insts[i].samplelen2);
        real_samplelen[i] = static_cast<uint16_t>(words * 2);
        if (real_samplelen[i] == 0) continue;
        GesSamplesSize += real_samplelen[i];
        ++Anzahl_Samples;
        Ins[i].endpos = real_samplelen[i];
        Ins[i].finetune = ModH.insts[i].finetune;
        Ins[i].volume = static_cast<int8_t>(ModH.insts[i].volume);
        Ins[i].data = nullptr;
    }

    Anzahl_Pattern = static_cast<uint8_t>(pattern_count(ModH, len, GesSamplesSize));
    // Zeroed, so that whatever the file lacks plays as silence.
    const uint32_t pattern_bytes = uint32_t{Anzahl_Pattern} * kPatternSize;
    Pattern_Daten = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(pattern_bytes, 1), 1));
    if (!Pattern_Daten) return fail(kModNoMemory, kModWhyMemory);
    take(Pattern_Daten, pattern_bytes);

    for (int i = 0; i < 31; ++i) {
        if (real_samplelen[i] == 0) continue;
        TInstrument& in = Ins[i];
        in.data = static_cast<int8_t*>(std::calloc(in.endpos, 1));
        if (!in.data) return fail(kModNoMemory, kModWhyMemory);
        take(reinterpret_cast<uint8_t*>(in.data), in.endpos);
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
    FreeModFile();

    const uint32_t phys = alloc_play_buffer();
    PlayBlk = phys ? mem_ptr(phys, kPlayBufSize) : nullptr;
    if (!PlayBlk) {
        if (PlayBlkAlloc) dos_free(PlayBlkAlloc);
        PlayBlkAlloc = 0;
        sounderr(kModNoMemory);
        ModWhy = kModWhyMemory;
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

int16_t ReadModFile(const char* filename) {
    FreeModFile();
    ModWhy = kModWhyNone;
    ModErrno = 0;
    ModFileBytes = 0;
    ModChannels = 0;
    ModSignatureKnown = 0;
    ModSignature[0] = 0;
    // Not blocking in open: a FIFO without a writer would hold the game
    // before it has shown anything.
    const int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ModErrno = errno;
        ModWhy = kModWhyOpen;
        return kModCannotOpen;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        ModWhy = kModWhyDirectory;
        return kModCannotOpen;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (regular && st.st_size > static_cast<off_t>(kModMaxFileBytes)) {
        close(fd);
        ModWhy = kModWhyTooLarge;
        return kModNoMemory;
    }
    if (regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    const bool ok = read_all(fd, regular, kModMaxFileBytes + 1, &bytes, &size);
    close(fd);
    if (!ok) return ModWhy == kModWhyMemory ? kModNoMemory : kModCannotOpen;
    if (size > kModMaxFileBytes) {
        std::free(bytes);
        ModWhy = kModWhyTooLarge;
        return kModNoMemory;
    }
    if (!check_header(bytes, size)) {
        std::free(bytes);
        return ModWhy == kModWhyShort ? kModCannotOpen : kModNoMemory;
    }
    ModImage = bytes;
    ModImageSize = size;
    std::snprintf(ModImageName, sizeof ModImageName, "%s", filename);
    return kModOk;
}

void FreeModFile() {
    std::free(ModImage);
    ModImage = nullptr;
    ModImageSize = 0;
    ModImageName[0] = 0;
}

void ModFailureText(char* out, size_t size) {
    switch (ModWhy) {
        case kModWhyOpen:
            std::snprintf(out, size, "%s", std::strerror(ModErrno));
            break;
        case kModWhyDirectory:
            std::snprintf(out, size, "it is a directory; name a module file");
            break;
        case kModWhyTooLarge:
            std::snprintf(out, size,
                          "it holds more than %lu bytes, more than any module this player can "
                          "play (63 patterns and 31 samples of 64 KB); name a module file",
                          static_cast<unsigned long>(kModMaxFileBytes));
            break;
        case kModWhyShort:
            std::snprintf(out, size,
                          "it is too short for a module (%lu bytes, a module has at least %u)",
                          static_cast<unsigned long>(ModFileBytes), unsigned{kModHeaderSize});
            break;
        case kModWhyChannels:
            std::snprintf(out, size,
                          "its signature '%s' marks a module of %d channels; this player plays "
                          "four-channel modules only (signatures M.K., M!K!, FLT4, 4CHN)",
                          ModSignature, ModChannels);
            break;
        case kModWhySampleTooLong:
            std::snprintf(out, size,
                          "it has a sample of 32768 words or more, which this player cannot play");
            break;
        case kModWhyPatterns:
            std::snprintf(out, size, "it holds 64 patterns or more; this player plays at most 63");
            break;
        case kModWhyRead:
            std::snprintf(out, size, "it cannot be read (%s)", std::strerror(ModErrno));
            break;
        case kModWhyNoData:
            if (ModFileBytes == 0)
                std::snprintf(out, size,
                              "nothing came from it: no program was writing to it, or it is "
                              "empty; start the program that writes the module first");
            else
                std::snprintf(out, size,
                              "nothing more came from it for %d seconds after %lu bytes; the "
                              "program that writes the module stopped",
                              kQuietMs / 1000, static_cast<unsigned long>(ModFileBytes));
            break;
        case kModWhyMemory:
            std::snprintf(out, size, "not enough memory for it");
            break;
        default:
            std::snprintf(out, size, "it could not be loaded");
            break;
    }
}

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
