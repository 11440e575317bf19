// serpent-data mod-compose SCORE OUT.mod
//
// Turns the song's score, a readable text, into the game's 31-instrument
// four-channel module. The score holds everything: each instrument as
// synthesis parameters (the samples are made here, not recorded), short
// phrases of notes, patterns that stack four channels of phrases, and the
// order of the patterns. The game's player knows only two effects, C (set
// volume) and F (set speed), and notes from its 60-period table, so the
// score can say nothing else; every tempo change is a speed in ticks per
// row, which the player and every other player of the format take alike.
//
// The score, line by line ('#' at a line's start or after a space starts a
// comment; inside a word it is a sharp):
//
//   title Tangled Serpent
//   instrument NAME ... end      synthesis parameters, one per line
//   phrase NAME [INSTRUMENT] [step N] ... end
//   pattern NAME ... end
//   song NAME NAME ...           the order list
//
// Phrase tokens, each lasting one step (step 1 = one row) unless *N:
//   C-2 C#2 Db2 ...   a note, octaves 0..4 (C-2 is period 428)
//   kick              an instrument's name: that instrument at its own note
//   .                 nothing new: the note rings on
//   ^                 cut: volume 0
//   ~V                volume V (0..64) for the ringing note
//   =NAME             later notes of the phrase play instrument NAME
//   |                 a bar line, for the reader only
// and a note or hit may end in *N (lasts N steps) and @V (volume V).
//
// Pattern lines:
//   speed N [at ROW]  ticks per row from that row (1..31)
//   fade A B          all channels' volumes scaled from A/64 to B/64
//   1: REF REF ... [>N] [@V] [ramp A B]
//                     channel 1..4: phrases one after another, 64 rows in
//                     all. REF is NAME, NAME+SEMITONES or NAME-SEMITONES,
//                     and may end in *COUNT; '_' is one empty row. >N
//                     delays the channel by N rows (an echo), @V plays
//                     every note at volume V, ramp scales like fade.
#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/mod_compose.h"
#include "tools/tool.h"

namespace {

constexpr std::array<uint16_t, 60> kPeriods = {
    1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1018, 961, 907, 856, 808, 762,
    720,  678,  640,  604,  570,  538,  508,  480,  453,  428,  404, 381, 360, 339, 320,
    302,  285,  269,  254,  240,  226,  214,  202,  190,  180,  170, 160, 151, 143, 135,
    127,  120,  113,  107,  101,  95,   90,   85,   80,   76,   71,  67,  64,  60,  57};
constexpr int kC2 = 24;  // index of period 428
// The classic machine's sample clock divided by the period gives the rate
// at which a note plays its sample; instruments are made for it.
constexpr double kPalClock = 3546895.0;
constexpr int kRows = 64, kChannels = 4, kMaxInstruments = 31;

struct ScoreError : std::runtime_error {
    ScoreError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
    int line;
};

// ---- Instruments ------------------------------------------------------------

enum class Wave { None, Sine, Triangle, Saw, Square, Pulse };

struct Instrument {
    std::string name;
    int line = 0;
    int volume = 64;
    Wave wave = Wave::None;
    int note = kC2;     // pitch of a hit; the rate that samples are made for
    double cycle = 32;  // samples per cycle at C-2
    double duty = 0.5, pwm_lo = -1, pwm_hi = -1;
    int harmonics = 0;  // 0: the plain wave
    double bright_from = 1, bright_to = 1, bright_ms = 0;
    double vibrato = 0;  // semitones
    double attack_ms = 1, decay_ms = 100, sustain = 0;
    double length_ms = 0;
    int loop_cycles = 0;  // 0: a one-shot
    double sweep_from = 0, sweep_to = 0, sweep_ms = 0;
    double tone = 1, noise = 0, noise_ms = 100;
    double lowpass = 1, highpass = 0;
    double gain = 1;

    // Made by synthesise():
    std::vector<int8_t> data;
    size_t loop_start = 0, loop_length = 0;
};

double rate_of(int note) {
    return kPalClock / kPeriods[size_t(note)];
}

double wave_value(const Instrument& in, double phase, double duty, double bright) {
    double p = phase - std::floor(phase);
    if (in.harmonics > 0 && (in.wave == Wave::Saw || in.wave == Wave::Square)) {
        double sum = 0, roll = 1;
        for (int k = 1; k <= in.harmonics; ++k, roll *= bright) {
            if (in.wave == Wave::Square && k % 2 == 0) continue;
            sum += roll * std::sin(2 * std::numbers::pi * k * p) / k;
        }
        return sum;
    }
    switch (in.wave) {
        case Wave::Sine:
            return std::sin(2 * std::numbers::pi * p);
        case Wave::Triangle:
            return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
        case Wave::Saw:
            return 1 - 2 * p;
        case Wave::Square:
            return p < 0.5 ? 1 : -1;
        case Wave::Pulse:
            return p < duty ? 1 : -1;
        case Wave::None:
            break;
    }
    return 0;
}

// Exponential approach from `from` to `to` with time constant `ms`.
double glide(double from, double to, double ms, double t_ms) {
    return ms <= 0 ? to : to + (from - to) * std::exp(-t_ms / ms);
}

// A looping instrument is made so that its loop holds whole cycles of an
// unchanging sound (the envelope settled, PWM and vibrato one full turn),
// so it can repeat for ever without a click. A one-shot dies away and ends
// in silence.
void synthesise(Instrument& in, uint32_t seed) {
    const double rate = rate_of(in.note);
    const double ms = rate / 1000;
    const bool looped = in.loop_cycles > 0;
    const size_t cyc = size_t(std::lround(in.cycle));
    size_t body = size_t(std::ceil(in.length_ms * ms));
    if (looped) {
        // Long enough for the envelopes to settle, then whole cycles.
        double settle = in.attack_ms + 6 * std::max({in.decay_ms, in.bright_ms, 0.0});
        body = std::max(body, size_t(std::ceil(settle * ms)));
        body = (body + cyc - 1) / cyc * cyc;
        in.loop_start = body;
        in.loop_length = cyc * size_t(in.loop_cycles);
    }
    size_t total = looped ? body + in.loop_length : body;
    total += total & 1;
    std::vector<double> out(total);

    uint32_t lfsr = seed | 1;
    double lp = 0, hp_lp = 0, phase = 0;
    for (size_t n = 0; n < total; ++n) {
        size_t m = looped ? std::min(n, in.loop_start) : n;  // the envelopes stop at the loop
        double t = double(m) / ms;
        // One turn of the LFO per loop, at phase 0 where the loop starts.
        double turn = 0, depth = 0;
        if (looped) {
            turn = (double(n) - double(in.loop_start)) / double(in.loop_length);
            depth = double(m) / double(std::max<size_t>(in.loop_start, 1));
        }
        double lfo = std::sin(2 * std::numbers::pi * turn);
        double amp = t < in.attack_ms ? t / in.attack_ms
                                      : glide(1, in.sustain, in.decay_ms, t - in.attack_ms);
        double s = 0;
        if (in.wave != Wave::None) {
            double duty = in.duty;
            if (in.pwm_lo >= 0 && looped)
                duty = in.pwm_lo + (in.pwm_hi - in.pwm_lo) *
                                       (0.5 - 0.5 * std::cos(2 * std::numbers::pi * turn));
            double bright = glide(in.bright_from, in.bright_to, in.bright_ms, t);
            double ph;
            if (in.sweep_ms > 0 || in.sweep_from > 0) {
                double f = glide(in.sweep_from, in.sweep_to, in.sweep_ms, double(n) / ms);
                phase += f / rate;
                ph = phase;
            } else {
                // Phase modulation: a whole number of vibrato turns per loop
                // keeps the loop seamless.
                double rel = std::pow(2.0, in.vibrato / 12) - 1;
                double dev = rel * in.loop_cycles / (2 * std::numbers::pi) * depth;
                ph = double(n) / in.cycle + dev * lfo;
            }
            s += in.tone * amp * wave_value(in, ph, duty, bright);
        }
        if (in.noise > 0) {
            lfsr ^= lfsr << 13;
            lfsr ^= lfsr >> 17;
            lfsr ^= lfsr << 5;
            double x = double(lfsr) / 2147483648.0 - 1;
            lp += in.lowpass * (x - lp);
            hp_lp += in.highpass * (lp - hp_lp);
            double y = in.highpass > 0 ? lp - hp_lp : lp;
            s += in.noise * y * glide(1, 0, in.noise_ms, double(n) / ms);
        }
        out[n] = s;
    }
    if (!looped) {
        // A short fade so the sample ends at the zero level.
        size_t fade = std::min(total, size_t(2 * ms) + 1);
        for (size_t i = 0; i < fade; ++i) out[total - 1 - i] *= double(i) / double(fade);
    }
    double peak = 1e-9;
    for (double v : out) peak = std::max(peak, std::abs(v));
    in.data.resize(total);
    for (size_t n = 0; n < total; ++n)
        in.data[n] = int8_t(std::clamp(std::lround(out[n] / peak * 127 * in.gain), -128L, 127L));
}

// ---- Score ------------------------------------------------------------------

struct Event {
    enum Kind { None, Note, Cut, Volume } kind = None;
    int instrument = -1;  // index into the instrument list
    int note = 0;         // period index
    int volume = -1;      // -1: the instrument's own
};

struct Phrase {
    std::string name;
    int line = 0;
    std::vector<Event> rows;
};

struct Cell {
    int instrument = 0;  // 1..31, 0 = none
    int period = 0;
    int effect = 0, param = 0;
    bool has_effect = false;
};

struct Pattern {
    std::string name;
    int line = 0;
    std::array<std::array<Cell, kChannels>, kRows> cells{};
};

struct Song {
    std::string title = "Tangled Serpent";
    std::vector<Instrument> instruments;
    std::map<std::string, Phrase> phrases;
    std::vector<Pattern> patterns;
    std::vector<int> order;
};

// '#' starts a comment at the start of a line or after a space; inside a
// word it is a sharp (G#3).
size_t comment_at(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
            return i;
    return std::string::npos;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, comment_at(line)));
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The whole of `s` read by `convert` (std::stoi, std::stod...), or the
// score's fault.
template <typename Convert>
auto parse_whole(const std::string& s, int line, Convert convert) {
    size_t used = 0;
    decltype(convert(s, &used)) v{};
    try {
        v = convert(s, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != s.size() || s.empty()) throw ScoreError(line, "not a number: '" + s + "'");
    return v;
}

int parse_int(const std::string& s, int line, int lo, int hi) {
    const int v =
        parse_whole(s, line, [](const std::string& t, size_t* used) { return std::stoi(t, used); });
    if (v < lo || v > hi)
        throw ScoreError(line, s + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

double parse_real(const std::string& s, int line) {
    return parse_whole(s, line,
                       [](const std::string& t, size_t* used) { return std::stod(t, used); });
}

// "C-2", "C#2", "Db2": a period index, or nothing when it is no note.
std::optional<int> parse_note(const std::string& s) {
    if (s.size() != 3) return std::nullopt;
    static const std::string names = "C D EF G A B";
    size_t pos = names.find(char(std::toupper(static_cast<unsigned char>(s[0]))));
    if (pos == std::string::npos || s[0] == ' ') return std::nullopt;
    int semitone = int(pos);
    if (s[1] == '#')
        ++semitone;
    else if (s[1] == 'b')
        --semitone;
    else if (s[1] != '-')
        return std::nullopt;
    if (s[2] < '0' || s[2] > '9') return std::nullopt;
    int index = (s[2] - '0') * 12 + semitone;
    if (index < 0 || index >= int(kPeriods.size())) return std::nullopt;
    return index;
}

class Parser {
  public:
    explicit Parser(std::istream& in) {
        for (std::string line; std::getline(in, line);) lines_.push_back(line);
    }

    Song parse() {
        while (next()) {
            const std::string& k = words_[0];
            if (k == "title") {
                std::string raw = lines_[size_t(line_ - 1)];
                raw = raw.substr(0, comment_at(raw));
                song_.title = raw.substr(raw.find("title") + 5);
                song_.title.erase(0, song_.title.find_first_not_of(" \t"));
                song_.title.erase(song_.title.find_last_not_of(" \t") + 1);
            } else if (k == "instrument") {
                instrument();
            } else if (k == "phrase") {
                phrase();
            } else if (k == "pattern") {
                pattern();
            } else if (k == "song") {
                for (size_t i = 1; i < words_.size(); ++i)
                    song_.order.push_back(pattern_of(words_[i]));
            } else {
                throw ScoreError(line_, "unknown section '" + k + "'");
            }
        }
        if (song_.order.empty()) throw ScoreError(line_, "no song line");
        if (song_.order.size() > 128) throw ScoreError(line_, "more than 128 song positions");
        return std::move(song_);
    }

  private:
    bool next() {
        while (line_ < int(lines_.size())) {
            words_ = split(lines_[size_t(line_++)]);
            if (!words_.empty()) return true;
        }
        return false;
    }
    void need(size_t n) {
        if (words_.size() != n + 1)
            throw ScoreError(line_, "'" + words_[0] + "' wants " + std::to_string(n) + " value(s)");
    }
    double real(size_t i) { return parse_real(words_[i], line_); }

    int instrument_of(const std::string& name) const {
        for (size_t i = 0; i < song_.instruments.size(); ++i)
            if (song_.instruments[i].name == name) return int(i);
        return -1;
    }
    int pattern_of(const std::string& name) const {
        for (size_t i = 0; i < song_.patterns.size(); ++i)
            if (song_.patterns[i].name == name) return int(i);
        throw ScoreError(line_, "no pattern '" + name + "'");
    }

    void instrument() {
        if (words_.size() != 2) throw ScoreError(line_, "instrument NAME");
        if (song_.instruments.size() == kMaxInstruments)
            throw ScoreError(line_, "more than 31 instruments");
        if (instrument_of(words_[1]) >= 0) throw ScoreError(line_, "instrument named twice");
        Instrument in;
        in.name = words_[1];
        in.line = line_;
        static const std::map<std::string, Wave> waves = {
            {"sine", Wave::Sine},     {"triangle", Wave::Triangle}, {"saw", Wave::Saw},
            {"square", Wave::Square}, {"pulse", Wave::Pulse},       {"none", Wave::None}};
        // The settings of one or more numbers, in the order they are given.
        using Real = double Instrument::*;
        static const std::map<std::string, std::vector<Real>> reals = {
            {"cycle", {&Instrument::cycle}},
            {"duty", {&Instrument::duty}},
            {"pwm", {&Instrument::pwm_lo, &Instrument::pwm_hi}},
            {"bright", {&Instrument::bright_from, &Instrument::bright_to, &Instrument::bright_ms}},
            {"vibrato", {&Instrument::vibrato}},
            {"attack", {&Instrument::attack_ms}},
            {"decay", {&Instrument::decay_ms}},
            {"sustain", {&Instrument::sustain}},
            {"length", {&Instrument::length_ms}},
            {"sweep", {&Instrument::sweep_from, &Instrument::sweep_to, &Instrument::sweep_ms}},
            {"tone", {&Instrument::tone}},
            {"noise", {&Instrument::noise, &Instrument::noise_ms}},
            {"lowpass", {&Instrument::lowpass}},
            {"highpass", {&Instrument::highpass}},
            {"gain", {&Instrument::gain}}};
        struct Whole {
            int Instrument::*field;
            int lo, hi;
        };
        static const std::map<std::string, Whole> wholes = {
            {"volume", {&Instrument::volume, 0, 64}},
            {"harmonics", {&Instrument::harmonics, 0, 64}},
            {"loop", {&Instrument::loop_cycles, 0, 1024}}};
        while (true) {
            if (!next()) throw ScoreError(line_, "instrument without 'end'");
            const std::string& k = words_[0];
            if (k == "end") break;
            if (auto r = reals.find(k); r != reals.end()) {
                need(r->second.size());
                for (size_t i = 0; i < r->second.size(); ++i) in.*(r->second[i]) = real(i + 1);
            } else if (auto w = wholes.find(k); w != wholes.end()) {
                need(1);
                in.*(w->second.field) = parse_int(words_[1], line_, w->second.lo, w->second.hi);
            } else if (k == "wave") {
                need(1);
                auto w = waves.find(words_[1]);
                if (w == waves.end()) throw ScoreError(line_, "no wave '" + words_[1] + "'");
                in.wave = w->second;
            } else if (k == "note") {
                need(1);
                auto n = parse_note(words_[1]);
                if (!n) throw ScoreError(line_, "not a note: '" + words_[1] + "'");
                in.note = *n;
            } else {
                throw ScoreError(line_, "unknown instrument setting '" + k + "'");
            }
        }
        if (in.cycle < 2 || std::abs(in.cycle - std::round(in.cycle)) > 1e-9)
            throw ScoreError(in.line, "cycle must be a whole number of samples, 2 or more");
        if (in.loop_cycles > 0 && (in.sweep_from > 0 || in.noise > 0))
            throw ScoreError(in.line, "a looping instrument can have neither sweep nor noise");
        if (in.loop_cycles == 0 && in.length_ms <= 0)
            throw ScoreError(in.line, "a one-shot instrument needs a length");
        song_.instruments.push_back(std::move(in));
    }

    void phrase() {
        if (words_.size() < 2) throw ScoreError(line_, "phrase NAME [INSTRUMENT] [step N]");
        Phrase ph;
        ph.name = words_[1];
        ph.line = line_;
        if (song_.phrases.count(ph.name) || ph.name == "_")
            throw ScoreError(line_, "phrase named twice");
        int instrument = -1, step = 1;
        for (size_t i = 2; i < words_.size(); ++i) {
            if (words_[i] == "step" && i + 1 < words_.size()) {
                step = parse_int(words_[++i], line_, 1, 64);
            } else {
                instrument = instrument_of(words_[i]);
                if (instrument < 0) throw ScoreError(line_, "no instrument '" + words_[i] + "'");
            }
        }
        while (true) {
            if (!next()) throw ScoreError(line_, "phrase without 'end'");
            if (words_[0] == "end") break;
            for (const std::string& w : words_) token(ph, w, instrument, step);
        }
        song_.phrases[ph.name] = std::move(ph);
    }

    void token(Phrase& ph, std::string w, int& instrument, int step) {
        if (w == "|") return;
        if (w[0] == '=') {
            instrument = instrument_of(w.substr(1));
            if (instrument < 0) throw ScoreError(line_, "no instrument '" + w.substr(1) + "'");
            return;
        }
        int steps = 1, volume = -1;
        if (size_t at = w.find('@'); at != std::string::npos) {
            std::string v = w.substr(at + 1);
            size_t star = v.find('*');
            volume = parse_int(v.substr(0, star), line_, 0, 64);
            w = w.substr(0, at) + (star == std::string::npos ? "" : v.substr(star));
        }
        if (size_t star = w.find('*'); star != std::string::npos) {
            steps = parse_int(w.substr(star + 1), line_, 1, 64);
            w = w.substr(0, star);
        }
        Event e;
        if (w == ".") {
        } else if (w == "^") {
            e.kind = Event::Cut;
        } else if (w[0] == '~') {
            e.kind = Event::Volume;
            e.volume = parse_int(w.substr(1), line_, 0, 64);
        } else if (auto note = parse_note(w)) {
            if (instrument < 0) throw ScoreError(line_, "a note in a phrase without instrument");
            e = {Event::Note, instrument, *note, volume};
        } else if (int hit = instrument_of(w); hit >= 0) {
            e = {Event::Note, hit, song_.instruments[size_t(hit)].note, volume};
        } else {
            throw ScoreError(line_, "neither a note nor an instrument: '" + w + "'");
        }
        if (volume >= 0 && e.kind != Event::Note)
            throw ScoreError(line_, "@ belongs to a note: '" + w + "'");
        ph.rows.push_back(e);
        ph.rows.resize(ph.rows.size() + size_t(steps * step - 1));
    }

    // One channel's 64 rows of events, with the line's options.
    struct Track {
        std::vector<Event> rows;
        int volume = -1;
        double ramp_from = 64, ramp_to = 64;
    };

    Track track(size_t first) {
        Track t;
        int shift = 0;
        for (size_t i = first; i < words_.size(); ++i) {
            const std::string& w = words_[i];
            if (w[0] == '>') {
                shift = parse_int(w.substr(1), line_, 0, 63);
            } else if (w[0] == '@') {
                t.volume = parse_int(w.substr(1), line_, 0, 64);
            } else if (w == "ramp" && i + 2 < words_.size()) {
                t.ramp_from = parse_int(words_[i + 1], line_, 0, 64);
                t.ramp_to = parse_int(words_[i + 2], line_, 0, 64);
                i += 2;
            } else {
                reference(t.rows, w);
            }
        }
        if (t.rows.size() != kRows)
            throw ScoreError(line_,
                             "channel has " + std::to_string(t.rows.size()) + " rows, not 64");
        t.rows.insert(t.rows.begin(), size_t(shift), Event{});
        t.rows.resize(kRows);
        return t;
    }

    void reference(std::vector<Event>& rows, std::string w) {
        int count = 1, transpose = 0;
        if (size_t star = w.find('*'); star != std::string::npos) {
            count = parse_int(w.substr(star + 1), line_, 1, 64);
            w = w.substr(0, star);
        }
        if (size_t sign = w.find_first_of("+-"); sign != std::string::npos && sign > 0) {
            transpose = parse_int(w.substr(sign), line_, -59, 59);
            w = w.substr(0, sign);
        }
        std::vector<Event> body;
        if (w == "_") {
            body.resize(1);
        } else {
            auto it = song_.phrases.find(w);
            if (it == song_.phrases.end()) throw ScoreError(line_, "no phrase '" + w + "'");
            body = it->second.rows;
        }
        for (Event& e : body) {
            if (e.kind != Event::Note || !transpose) continue;
            e.note += transpose;
            if (e.note < 0 || e.note >= int(kPeriods.size()))
                throw ScoreError(line_, "'" + w + "' transposed leaves the period table");
        }
        for (int i = 0; i < count; ++i) rows.insert(rows.end(), body.begin(), body.end());
    }

    void pattern() {
        if (words_.size() != 2) throw ScoreError(line_, "pattern NAME");
        Pattern p;
        p.name = words_[1];
        p.line = line_;
        for (const Pattern& q : song_.patterns)
            if (q.name == p.name) throw ScoreError(line_, "pattern named twice");
        std::array<std::optional<Track>, kChannels> tracks;
        std::vector<std::pair<int, int>> speeds;  // row, speed
        double fade_from = 64, fade_to = 64;
        while (true) {
            if (!next()) throw ScoreError(line_, "pattern without 'end'");
            const std::string& k = words_[0];
            if (k == "end") break;
            if (k == "speed") {
                if (words_.size() != 2 && !(words_.size() == 4 && words_[2] == "at"))
                    throw ScoreError(line_, "speed N [at ROW]");
                int row = words_.size() == 4 ? parse_int(words_[3], line_, 0, 63) : 0;
                speeds.emplace_back(row, parse_int(words_[1], line_, 1, 31));
            } else if (k == "fade") {
                need(2);
                fade_from = parse_int(words_[1], line_, 0, 64);
                fade_to = parse_int(words_[2], line_, 0, 64);
            } else if (k.size() == 2 && k[1] == ':' && k[0] >= '1' && k[0] <= '4') {
                size_t ch = size_t(k[0] - '1');
                if (tracks[ch]) throw ScoreError(line_, "channel given twice");
                tracks[ch] = track(1);
            } else {
                throw ScoreError(line_, "unknown pattern line '" + k + "'");
            }
        }
        for (size_t ch = 0; ch < kChannels; ++ch) {
            if (!tracks[ch]) continue;
            Track& t = *tracks[ch];
            t.ramp_from *= fade_from / 64;
            t.ramp_to *= fade_to / 64;
            cells(p, ch, t);
        }
        for (auto [row, speed] : speeds) {
            auto& line = p.cells[size_t(row)];
            auto free =
                std::find_if(line.begin(), line.end(), [](const Cell& c) { return !c.has_effect; });
            if (free == line.end())
                throw ScoreError(p.line,
                                 "no free effect for the speed at row " + std::to_string(row));
            *free = Cell{free->instrument, free->period, 0xF, speed, true};
        }
        song_.patterns.push_back(p);
    }

    // Events into cells. A note plays at its instrument's volume unless told
    // otherwise; any other volume, and every step of a ramp, is an effect C.
    void cells(Pattern& p, size_t ch, const Track& t) {
        int nominal = -1, current = -1;
        bool scaled = t.ramp_from != 64 || t.ramp_to != 64;
        for (int row = 0; row < kRows; ++row) {
            const Event& e = t.rows[size_t(row)];
            Cell& c = p.cells[size_t(row)][ch];
            double scale = (t.ramp_from + (t.ramp_to - t.ramp_from) * row / (kRows - 1)) / 64;
            auto set = [&](int v) {
                c.effect = 0xC;
                c.param = v;
                c.has_effect = true;
                current = v;
            };
            switch (e.kind) {
                case Event::Note: {
                    const Instrument& in = song_.instruments[size_t(e.instrument)];
                    c.instrument = e.instrument + 1;
                    c.period = kPeriods[size_t(e.note)];
                    nominal = e.volume >= 0 ? e.volume : t.volume >= 0 ? t.volume : in.volume;
                    int v = int(std::lround(nominal * scale));
                    if (v != in.volume) set(v);
                    current = v;
                    break;
                }
                case Event::Cut:
                    nominal = 0;
                    set(0);
                    break;
                case Event::Volume:
                    nominal = e.volume;
                    set(int(std::lround(nominal * scale)));
                    break;
                case Event::None:
                    if (scaled && nominal > 0) {
                        int v = int(std::lround(nominal * scale));
                        if (v != current) set(v);
                    }
                    break;
            }
        }
    }

    std::vector<std::string> lines_;
    std::vector<std::string> words_;
    int line_ = 0;
    Song song_;
};

// ---- The module file ----------------------------------------------------------

void put_name(std::vector<uint8_t>& out, const std::string& s, size_t len) {
    for (size_t i = 0; i < len; ++i) out.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}
void put_word(std::vector<uint8_t>& out, size_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

std::vector<uint8_t> module_bytes(const Song& song) {
    // Patterns go into the file in the order of their first use.
    std::vector<int> number(song.patterns.size(), -1);
    std::vector<int> stored;
    for (int p : song.order) {
        if (number[size_t(p)] < 0) {
            number[size_t(p)] = int(stored.size());
            stored.push_back(p);
        }
    }
    std::vector<uint8_t> out;
    put_name(out, song.title, 20);
    for (size_t i = 0; i < kMaxInstruments; ++i) {
        if (i >= song.instruments.size()) {
            put_name(out, "", 30);
            continue;
        }
        const Instrument& in = song.instruments[i];
        put_name(out, in.name, 22);
        put_word(out, in.data.size() / 2);
        out.push_back(0);  // finetune
        out.push_back(uint8_t(in.volume));
        put_word(out, in.loop_start / 2);
        put_word(out, in.loop_length / 2);  // 0: no loop
    }
    out.push_back(uint8_t(song.order.size()));
    out.push_back(127);
    for (size_t i = 0; i < 128; ++i)
        out.push_back(i < song.order.size() ? uint8_t(number[size_t(song.order[i])]) : 0);
    for (char c : std::string("M.K.")) out.push_back(uint8_t(c));
    for (int p : stored) {
        for (const auto& line : song.patterns[size_t(p)].cells) {
            for (const Cell& c : line) {
                out.push_back(uint8_t((c.instrument & 0xF0) | (c.period >> 8)));
                out.push_back(uint8_t(c.period));
                out.push_back(uint8_t((c.instrument & 0x0F) << 4 | c.effect));
                out.push_back(uint8_t(c.param));
            }
        }
    }
    for (const Instrument& in : song.instruments)
        for (int8_t b : in.data) out.push_back(uint8_t(b));
    return out;
}

// Seconds until the song starts again, as the game's player counts them:
// 50 ticks a second, every row its speed in ticks.
double song_seconds(const Song& song) {
    int speed = 6;
    long ticks = 0;
    for (int p : song.order) {
        for (const auto& line : song.patterns[size_t(p)].cells) {
            for (const Cell& c : line) {
                if (c.has_effect && c.effect == 0xF) {
                    speed = c.param;
                    break;
                }
            }
            ticks += speed;
        }
    }
    return double(ticks) / 50;
}

}  // namespace

namespace compose {

bool ComposeModule(std::istream& score, Module* module, Error* error) {
    Song song;
    try {
        song = Parser(score).parse();
    } catch (const ScoreError& e) {
        *error = Error{e.line, e.what()};
        return false;
    }
    size_t total = 0;
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        Instrument& inst = song.instruments[i];
        synthesise(inst, 0x9E3779B9u * uint32_t(i + 1));
        if (inst.data.size() >= 65536) {
            *error = Error{0, "instrument " + inst.name + " is longer than 65535 bytes"};
            return false;
        }
        total += inst.data.size();
    }
    std::vector<uint8_t> bytes = module_bytes(song);
    size_t stored = (bytes.size() - 1084 - total) / 1024;
    if (stored > 63) {
        *error = Error{0, std::to_string(stored) + " patterns; the player takes 63 at most"};
        return false;
    }
    *module = Module{std::move(bytes), song.instruments.size(), stored, song.order.size(),
                     song_seconds(song)};
    return true;
}

}  // namespace compose

namespace {

int run(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf(
            "usage: serpent-data mod-compose SCORE OUT.mod\n\n"
            "Makes the song's module from its score: synthesises the instruments,\n"
            "expands the phrases into patterns and writes a 31-instrument M.K. file.\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: serpent-data mod-compose SCORE OUT.mod\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "mod-compose: cannot read %s\n", argv[1]);
        return 1;
    }
    compose::Module module;
    compose::Error error;
    if (!compose::ComposeModule(in, &module, &error)) {
        if (error.line > 0)
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", argv[1], error.message.c_str());
        return 1;
    }
    const std::vector<uint8_t>& bytes = module.bytes;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "mod-compose: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu instruments, %zu patterns, %zu positions, %.1f s, %zu bytes\n", argv[2],
                module.instruments, module.patterns, module.positions, module.seconds,
                bytes.size());
    return 0;
}

const Tool mod_compose_tool("mod-compose", "make the song's module from its score", run);

}  // namespace
