// The card driver: the DSP's byte protocol, reset, the time constant, the
// DMA block start for each channel, the buffer descriptors, the card's
// interrupt handler, and the Pro mixer chip's registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "music/mod.h"
#include "music/sbpro.h"
#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sound.h"
#include "support/mod_builder.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// The driver keeps its state in globals, so each test begins with a reset machine, and both the
// music state and the card settings are put back before and after it. Port traffic is checked
// through a trace: trace() empties both logs and hooks the port accesses, the test runs driver
// code, and untrace() unhooks so that the logs can be compared.
struct Driver : ::testing::Test {
    Writes writes;
    std::vector<uint16_t> reads;

    void SetUp() override {
        pc::reset(pc::Options{});
        modtest::reset_music_state();
        ResetCardSettings();
    }
    void TearDown() override {
        // The trace callback holds this fixture's address. Unhooking here covers a test that a
        // failed ASSERT ended between trace() and untrace(); otherwise the next port access would
        // write into a destroyed object.
        pc::set_port_trace(nullptr);
        modtest::reset_music_state();
        ResetCardSettings();
    }
    void trace() {
        writes.clear();
        reads.clear();
        // Reads and writes go to separate logs, so their order relative to each other is lost.
        // Tests that care about it need a callback of their own.
        pc::set_port_trace([this](uint16_t port, uint8_t value, bool is_write) {
            if (is_write)
                writes.push_back({port, value});
            else
                reads.push_back(port);
        });
    }
    // The returned log is a copy. The member keeps its contents until the next trace(), which is
    // why dsp_bytes() can still be asked afterwards.
    Writes untrace() {
        pc::set_port_trace(nullptr);
        return writes;
    }
    // Only the writes to the DSP's command port.
    std::vector<uint8_t> dsp_bytes() const {
        std::vector<uint8_t> out;
        for (auto [port, value] : writes)
            if (port == 0x22C) out.push_back(value);
        return out;
    }
};

// The time constant is 256 minus the whole microseconds per sample. 11000 Hz gives 1000000 / 11000
// = 90, and 256 - 90 = 166 = A6h; 22000 Hz gives 45, and 211 = D3h. The byte D3h is also the
// speaker-off command, and it is a parameter here only because 40h came before it.
TEST_F(Driver, DspCommandsSendTheirBytes) {
    struct Case {
        const char* what;
        void (*run)();
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"SetTimeConstant(11000)", [] { SetTimeConstant(11000); }, {0x40, 0xA6}},
        {"SetTimeConstant(22000)", [] { SetTimeConstant(22000); }, {0x40, 0xD3}},
        {"SpeakerOn", SpeakerOn, {0xD1}},
        {"SpeakerOff", SpeakerOff, {0xD3}},
        {"WriteDirect(9Ch)", [] { WriteDirect(0x9C); }, {0x10, 0x9C}},
        {"WriteDSP(E1h)", [] { WriteDSP(0xE1); }, {0xE1}},
    };
    for (const Case& c : cases) {
        trace();
        c.run();
        untrace();
        EXPECT_EQ(dsp_bytes(), c.bytes) << c.what;
        // The total equals the DSP bytes, so none of these commands may touch another port.
        EXPECT_EQ(writes.size(), c.bytes.size()) << c.what;
    }
}

// Bit 7 of a read from 22Ch means the DSP cannot take a byte yet. The mapped port answers FFh
// three times and then 7Fh, so the driver must read four times and write just once, after the last
// read.
TEST_F(Driver, DspWriteWaitsWhileTheCardIsBusy) {
    // Static, so that the port handlers reach them without a capture. Statics outlive a run of the
    // test, hence the assignments below.
    static int busy_reads;
    static Writes got;
    busy_reads = 3;
    got.clear();
    pc::map_ports(
        0x22C, 0x22C, [](uint16_t) -> uint8_t { return busy_reads-- > 0 ? 0xFF : 0x7F; },
        [](uint16_t port, uint8_t value) {
            got.push_back({port, value});
        });
    trace();
    WriteDSP(0x5A);
    untrace();
    EXPECT_EQ(reads, (std::vector<uint16_t>{0x22C, 0x22C, 0x22C, 0x22C}));
    EXPECT_EQ(got, (Writes{{0x22C, 0x5A}}));
}

TEST_F(Driver, ResetFindsACardThatAnswersAAh) {
    pc::CaptureOutput out;
    pc::ScopedSoundOutput plug(&out);
    trace();
    // The clock is the emulated one, so the 150 microseconds checked below are the delays the
    // reset itself spends and do not depend on the speed of the host.
    const pc::Clocks t0 = pc::now();
    EXPECT_EQ(Reset_SBCard(), 1);
    untrace();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::pair<uint16_t, uint8_t>{0x226, 0x01}));
    EXPECT_EQ(writes[1], (std::pair<uint16_t, uint8_t>{0x226, 0x00}));
    EXPECT_GE(pc::now() - t0, pc::from_us(150));
    // One read of the status port 22Eh, then one of the data port 22Ah where the AAh lies. The
    // exact list means that the first poll already finds the answer.
    EXPECT_EQ(reads, (std::vector<uint16_t>{0x22E, 0x22A}));
}

TEST_F(Driver, ResetGivesUpAfter10000Reads) {
    // No output attached: the card never answers.
    trace();
    EXPECT_EQ(Reset_SBCard(), 0);
    untrace();
    // The count is exact, so a change to the bound of the wait shows up here. Without a bound, a
    // PC with no card would hang at start-up.
    EXPECT_EQ(reads.size(), 20000u);
    EXPECT_EQ(INIT_SOUND(), -1);
    EXPECT_EQ(OLDIRQ, nullptr);  // nothing installed
}

TEST_F(Driver, InitSoundInstallsTheHandlerAndSetsTheRate) {
    pc::CaptureOutput out;
    pc::ScopedSoundOutput plug(&out);
    // All lines start masked, so the one bit that INIT_SOUND clears stands out: FFh without bit 5
    // is DFh.
    outportb(0x21, 0xFF);
    // IRQ 5 arrives at vector 8 + 5 = 0Dh.
    const isr_t before = getvect(0x0D);
    // An error left over from earlier, which INIT_SOUND has to clear.
    ErrMod = 7;
    trace();
    EXPECT_NE(INIT_SOUND(), -1);
    untrace();
    EXPECT_EQ(ERROR_MODULE(), 0);
    EXPECT_EQ(IS_MODPLAY(), 0);
    // Speaker on, then the time constant for 11000 Hz.
    EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0xD1, 0x40, 0xA6}));
    EXPECT_EQ(getvect(0x0D), IRQInterrupt);
    EXPECT_EQ(OLDIRQ, before);
    EXPECT_EQ(inportb(0x21), 0xDF);
    trace();
    EXIT_SOUND();
    untrace();
    EXPECT_EQ(getvect(0x0D), before);
    EXPECT_EQ(inportb(0x21), 0xFF);
    EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0xD3}));
}

// IRQ 7 uses vector 8 + 7 = 0Fh and mask bit 7. The mask starts at 00h, so installing changes
// nothing in it, and restoring sets bit 7 alone, which gives 80h.
TEST_F(Driver, IrqLineFollowsTheSetting) {
    SB_IRQ = 7;
    outportb(0x21, 0x00);
    SetIRQInterrupt(IRQInterrupt);
    EXPECT_EQ(getvect(0x0F), IRQInterrupt);
    EXPECT_EQ(inportb(0x21), 0x00);  // the other lines' bits stay
    RestoreIRQInterrupt();
    EXPECT_EQ(inportb(0x21), 0x80);
}

// The linear address is segment * 16 + offset: 12340h + 5 = 12345h, which splits into page 1 and
// offset 2345h. Adding 220 (DCh) gives 12421h, still in page 1. FFFFh:0010h makes 100000h, whose
// low 20 bits are 0.
TEST_F(Driver, MakePageSplitsThePhysicalAddress) {
    DMA_Info info{};
    MakePage(0x1234, 0x0005, &info);
    EXPECT_EQ(info.Page, 0x01);
    EXPECT_EQ(info.Offset, 0x2345);
    MakePage(0x1234, 0x0005 + 220, &info);
    EXPECT_EQ(info.Page, 0x01);
    EXPECT_EQ(info.Offset, 0x2421);
    MakePage(0xFFFF, 0x0010, &info);  // 20 bits: wraps as the real-mode address does
    EXPECT_EQ(info.Page, 0x00);
    EXPECT_EQ(info.Offset, 0x0000);
}

TEST_F(Driver, BlockStartProgramsTheControllerAndTheDsp) {
    struct Case {
        uint8_t channel;
        uint16_t page_port;
    } cases[] = {{1, 0x83}, {0, 0x87}, {2, 0x81}, {3, 0x82}};
    const std::string path = modtest::ModBuilder().patterns(1).write("driver.mod");
    for (const Case& c : cases) {
        modtest::reset_music_state();
        // The channel has to be set before the load, since dmapage is expected to match it as soon
        // as OPEN_MODULE returns.
        SB_DMA = c.channel;
        OPEN_MODULE(path.c_str());
        ASSERT_EQ(ERROR_MODULE(), 0);
        EXPECT_EQ(dmapage, c.page_port);
        EXPECT_EQ(DMANumberSend, 1);
        // DMANumberSend is 1 after a load, so the first block comes from the second half. The
        // descriptor is copied before DMAPlay runs.
        const DMA_Info h = DMABuf_Info[1];
        trace();
        DMAPlay();
        untrace();
        const uint8_t ch = c.channel;
        // The order matters. The channel is masked while it is reprogrammed, and the write to 0Ch
        // resets the byte flip-flop so that the 8-bit ports take the low byte first. Mode 48h is a
        // single transfer from memory to the card. Both the controller and the DSP take the length
        // minus one: 220 - 1 = 219 = 00DBh. The channel is unmasked before the DSP gets command
        // 14h, as the card asks for data from then on.
        const Writes want = {
            {0x0A, uint8_t(0x04 + ch)},
            {0x0C, 0x00},
            {0x0B, uint8_t(0x48 + ch)},
            {uint16_t(ch * 2), uint8_t(h.Offset & 0xFF)},
            {uint16_t(ch * 2), uint8_t(h.Offset >> 8)},
            {uint16_t(ch * 2 + 1), 0xDB},
            {uint16_t(ch * 2 + 1), 0x00},
            {c.page_port, h.Page},
            {0x0A, ch},
            {0x22C, 0x14},
            {0x22C, 0xDB},
            {0x22C, 0x00},
        };
        EXPECT_EQ(writes, want) << "channel " << int(ch);
    }
}

TEST_F(Driver, DescriptorsNameTheTwoHalvesOfThePlayBuffer) {
    OPEN_MODULE(modtest::ModBuilder().patterns(1).write("halves.mod").c_str());
    ASSERT_EQ(ERROR_MODULE(), 0);
    // Page and offset are joined again into a linear address, so the check also holds if the
    // halves should lie in different pages.
    const uint32_t phys0 = uint32_t(DMABuf_Info[0].Page) << 16 | DMABuf_Info[0].Offset;
    const uint32_t phys1 = uint32_t(DMABuf_Info[1].Page) << 16 | DMABuf_Info[1].Offset;
    EXPECT_EQ(phys1, phys0 + 220);
    EXPECT_EQ(mem_ptr(phys0, 440), PlayBlk);
}

TEST_F(Driver, PlayBufferIsKeptOffA64KBoundary) {
    // The first free memory lies 256 bytes below 20000h.
    ASSERT_EQ(dos_alloc(0xFF00), 0x10000u);
    OPEN_MODULE(modtest::ModBuilder().patterns(1).write("boundary.mod").c_str());
    ASSERT_EQ(ERROR_MODULE(), 0);
    EXPECT_EQ(DMABuf_Info[0].Page, 0x02);
    EXPECT_EQ(DMABuf_Info[0].Offset, 0x0000);
    EXPECT_EQ(PlayBlk, mem_ptr(0x20000, 440));
    CLOSE_MODULE();
    // The probe of 880 bytes runs from 1FF00h to 20270h, across the place where the buffer was. It
    // gets this address only if nothing in that range is still taken.
    EXPECT_EQ(dos_alloc(880), 0x1FF00u);  // all of it given back
}

// The handler is called directly, without a card. Reading 22Eh acknowledges the card's interrupt,
// and writing 20h to port 20h ends it at the interrupt controller. Both must happen even when no
// song plays, or no further interrupt would come through.
TEST_F(Driver, BlockEndStartsTheOtherHalfOnlyWhileTheSongPlays) {
    OPEN_MODULE(modtest::ModBuilder().patterns(1).write("irq.mod").c_str());
    ASSERT_EQ(ERROR_MODULE(), 0);
    ModPlay = 0;
    trace();
    IRQInterrupt_ASM();
    untrace();
    EXPECT_EQ(reads, (std::vector<uint16_t>{0x22E}));
    EXPECT_EQ(writes, (Writes{{0x20, 0x20}}));
    EXPECT_EQ(DMANumberSend, 1);

    ModPlay = 1;
    // DMANumberSend starts at 1 and is switched before the block is started, so the halves come as
    // 0, 1, 0.
    for (uint8_t half : {0, 1, 0}) {
        trace();
        IRQInterrupt_ASM();
        untrace();
        EXPECT_EQ(DMANumberSend, half);
        // Twelve writes start a block on the controller and the DSP, and the thirteenth ends the
        // interrupt.
        ASSERT_EQ(writes.size(), 13u);
        // Only the first read is fixed, since sending bytes to the DSP reads its busy flag as
        // well.
        EXPECT_EQ(reads.front(), 0x22E);
        // The fourth write is the low address byte for channel 1. The halves lie 220 bytes apart,
        // so this byte differs between them and tells which one was started.
        EXPECT_EQ(writes[3], (std::pair<uint16_t, uint8_t>{0x02, DMABuf_Info[half].Offset & 0xFF}));
        EXPECT_EQ(writes.back(), (std::pair<uint16_t, uint8_t>{0x20, 0x20}));
    }
}

// Port 224h selects a mixer register and 225h takes its value. In register 0Eh the first argument
// sets bit 5 and the second bit 1; anything but 0 counts as set, as 5 and 9 show, and two zeros
// write nothing. Volumes of 0 to 7 are doubled and packed with the first argument in the high
// nibble: (5, 2) becomes Ah and 4h, so A4h.
TEST_F(Driver, MixerChipRegisters) {
    struct Case {
        const char* what;
        void (*run)();
        Writes writes;
    } cases[] = {
        {"FilterAndStereo(0, 1)", [] { FilterAndStereo(0, 1); }, {{0x224, 0x0E}, {0x225, 0x02}}},
        {"FilterAndStereo(1, 0)", [] { FilterAndStereo(1, 0); }, {{0x224, 0x0E}, {0x225, 0x20}}},
        {"FilterAndStereo(1, 1)", [] { FilterAndStereo(5, 9); }, {{0x224, 0x0E}, {0x225, 0x22}}},
        {"FilterAndStereo(0, 0)", [] { FilterAndStereo(0, 0); }, {}},
        {"MasterVolume(7, 7)", [] { MasterVolume(7, 7); }, {{0x224, 0x22}, {0x225, 0xEE}}},
        {"MasterVolume(0, 0)", [] { MasterVolume(0, 0); }, {{0x224, 0x22}, {0x225, 0x00}}},
        {"MasterVolume(5, 2)", [] { MasterVolume(5, 2); }, {{0x224, 0x22}, {0x225, 0xA4}}},
        {"DSPVolume(3, 6)", [] { DSPVolume(3, 6); }, {{0x224, 0x02}, {0x225, 0x6C}}},
        {"ResetMixer()", ResetMixer, {{0x224, 0x00}, {0x225, 0x00}}},
    };
    for (const Case& c : cases) {
        trace();
        c.run();
        EXPECT_EQ(untrace(), c.writes) << c.what;
    }
}

TEST_F(Driver, MixerResetWaitsBetweenIndexAndValue) {
    // Static, so the callback needs no capture. If neither write came, both would stay 0 and the
    // difference would fail the check.
    static pc::Clocks at_index, at_value;
    pc::set_port_trace([](uint16_t port, uint8_t, bool is_write) {
        if (is_write && port == 0x224) at_index = pc::now();
        if (is_write && port == 0x225) at_value = pc::now();
    });
    ResetMixer();
    pc::set_port_trace(nullptr);
    EXPECT_GE(at_value - at_index, pc::from_us(100));
}

// The whole chain on the emulated card: the two halves take turns.
TEST_F(Driver, CardPlaysTheHalvesInTurnUntilStopped) {
    // plug is given the address of out, so out is declared first and destroyed last.
    pc::CaptureOutput out;
    pc::ScopedSoundOutput plug(&out);
    ASSERT_NE(INIT_SOUND(), -1);
    modtest::ModBuilder m;
    // 60000 bytes outlast the second played below: at 11111 output samples a second, even a step
    // of one byte per sample would use up less than a fifth of them.
    m.sample(1, std::vector<int8_t>(60000, 0x40), 64).cell(0, 0, 0, modtest::Cell{1, 856, 0, 0});
    OPEN_MODULE(m.write("card.mod").c_str());
    ASSERT_EQ(ERROR_MODULE(), 0);
    PLAY_MODULE();
    // kPitHz clocks are one second. At 11111 samples a second and 220 a block that makes 50.5
    // blocks, hence the limits of 49 and 52.
    pc::idle_until(pc::now() + pc::kPitHz);
    const auto blocks = out.blocks();
    ASSERT_GE(blocks.size(), 49u);
    ASSERT_LE(blocks.size(), 52u);
    for (const auto& b : blocks) {
        EXPECT_EQ(b.samples.size(), 220u);
        // The card plays at the rate its time constant stands for, 1000000 / 90 = 11111, and not
        // at the 11000 asked for.
        EXPECT_EQ(b.rate, 11111u);
    }
    // Half 1 first, still the loader's silence; then the mixer's blocks.
    for (uint8_t s : blocks[0].samples) ASSERT_EQ(s, 0x80);
    // 40h at volume 64 is 64 * 64 / 64 = 64. A quarter of that, as four channels share the range,
    // is 16, and 128 + 16 = 144 = 90h.
    for (size_t i = 1; i < blocks.size(); ++i)
        for (uint8_t s : blocks[i].samples) ASSERT_EQ(s, 0x90) << "block " << i;
    STOP_MODULE();
    EXPECT_EQ(IS_MODPLAY(), 0);
    out.clear();
    // A tenth of a second has room for five blocks, so a chain that was still running would show.
    pc::idle_until(pc::now() + pc::kPitHz / 10);
    EXPECT_LE(out.blocks().size(), 1u);  // at most the one that was under way
    CLOSE_MODULE();
    EXIT_SOUND();
}

// The game's start-up and shut-down with the card's settings from the
// command line. Only 220h, IRQ 5, DMA 1 is where the card is; any other
// setting finds it missing as a PC would, and the game hears nothing.
// Settings beyond 0..7 and 0..3 are harmless.
TEST_F(Driver, OnlyTheCardsOwnSettingsGiveMusic) {
    struct Case {
        uint16_t port;
        uint8_t irq, dma;
        bool answers;  // the reset finds a card
        bool music;
    } cases[] = {
        {0x220, 5, 1, true, true},    {0x240, 5, 1, false, false},  {0x210, 5, 1, false, false},
        {0x220, 7, 1, true, false},   {0x220, 2, 1, true, false},   {0x220, 5, 0, true, false},
        {0x220, 5, 3, true, false},   {0x220, 8, 1, true, false},   {0x220, 15, 1, true, false},
        {0x220, 255, 1, true, false}, {0x220, 5, 4, true, false},   {0x220, 5, 5, true, false},
        {0x220, 5, 255, true, false}, {0xFFFF, 5, 1, false, false},
    };
    modtest::ModBuilder m;
    m.sample(1, std::vector<int8_t>(60000, 0x40), 64).cell(0, 0, 0, modtest::Cell{1, 856, 0, 0});
    const std::string path = m.write("settings.mod");
    // The machine is reset for each setting, so that vectors, mask and memory left by one case
    // cannot hide a fault in the next.
    for (const Case& c : cases) {
        pc::reset(pc::Options{});
        modtest::reset_music_state();
        pc::CaptureOutput out;
        pc::ScopedSoundOutput plug(&out);
        SB_PORT = c.port;
        // The DSP's command port is kept in a variable of its own and has to follow SB_PORT. For
        // FFFFh the sum wraps to 000Bh.
        SB_PORT12 = static_cast<uint16_t>(c.port + 12);
        SB_IRQ = c.irq;
        SB_DMA = c.dma;
        const isr_t timer = getvect(0x08);
        const uint8_t mask = inportb(0x21);
        std::vector<isr_t> vectors;
        // All vectors are recorded, because with odd IRQ settings a stray one might be replaced
        // and not put back.
        for (int v = 0; v < 256; ++v) vectors.push_back(getvect(uint8_t(v)));
        SCOPED_TRACE(::testing::Message() << std::hex << "port " << c.port << std::dec << " irq "
                                          << int(c.irq) << " dma " << int(c.dma));

        const bool answered = INIT_SOUND() != -1;
        EXPECT_EQ(answered, c.answers);
        if (answered) {
            OPEN_MODULE(path.c_str());
            ASSERT_EQ(ERROR_MODULE(), 0);
            PLAY_MODULE();
            pc::idle_until(pc::now() + pc::kPitHz);
            EXPECT_EQ(IS_MODPLAY(), 1);  // the song runs on, heard or not
            // The song is stopped before CLOSE_MODULE releases the buffer that the card plays
            // from.
            STOP_MODULE();
            CLOSE_MODULE();
            EXIT_SOUND();
        }
        const std::vector<uint8_t> heard = out.samples();
        const size_t loud =
            std::count_if(heard.begin(), heard.end(), [](uint8_t s) { return s != 0x80; });
        if (c.music) {
            EXPECT_GE(heard.size(), 48u * 220);
            // One block fewer than heard, for the silent first one.
            EXPECT_GE(loud, 47u * 220);
        } else {
            EXPECT_EQ(loud, 0u);
            EXPECT_LE(heard.size(), 220u);  // at most the first block, the loader's silence
        }
        // Everything given back as it was.
        EXPECT_EQ(getvect(0x08), timer);
        for (int v = 0; v < 256; ++v) EXPECT_EQ(getvect(uint8_t(v)), vectors[v]) << "vector " << v;
        // The card's line is left masked; a line beyond 7 has no bit to mask.
        EXPECT_EQ(inportb(0x21), c.irq < 8 && c.answers ? mask | 1 << c.irq : mask);
    }
}

}  // namespace
