// The card's samples at the audio context's rate. The page posts each block
// the card starts playing (at the card's own rate, about 11 kHz); a small
// ring buffer holds them and each output sample is read from it by linear
// interpolation. The ring is kept near a target fill: a start (or a restart
// after the card fell silent) waits for a cushion, and the two clocks'
// drift is taken up by reading a little faster or slower. When the card
// stops, the last level is held, so a stop makes no click.
'use strict';

const TARGET_MS = 30;   // the ring's aim, on average: the game's blocks are 20 ms long
const MAX_MS = 200;     // beyond this the oldest samples go

class SerpentCard extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(1 << 15);
    this.mask = this.ring.length - 1;
    this.read = 0;       // whole samples taken
    this.frac = 0;       // and the fraction of the next
    this.fill = 0;       // samples in the ring
    this.rate = 11111;
    this.level = 0;
    this.starving = true;
    this.underruns = 0;
    this.played = 0;
    this.dropped = 0;
    this.sinceReport = 0;
    this.fillSum = 0;
    this.port.onmessage = (e) => this.take(e.data.samples, e.data.rate);
  }

  take(samples, rate) {
    this.rate = rate;
    // Blocks that come in a burst (after the page was busy) would keep the
    // sound late for long at half a percent: what lies beyond a block over
    // the aim goes at once.
    const far = Math.round(rate * (TARGET_MS + 40) / 1000);
    if (this.fill > far) {
      const drop = this.fill - Math.round(rate * (TARGET_MS + 20) / 1000);
      this.read = (this.read + drop) & this.mask;
      this.fill -= drop;
      this.dropped += drop;
    }
    const max = Math.min(this.ring.length - 1, Math.round(rate * MAX_MS / 1000));
    for (let i = 0; i < samples.length; i++) {
      if (this.fill >= max) {
        this.read = (this.read + 1) & this.mask;
        this.fill -= 1;
      }
      this.ring[(this.read + this.fill) & this.mask] = samples[i];
      this.fill += 1;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const target = this.rate * TARGET_MS / 1000;
    if (this.starving && this.fill >= target) this.starving = false;
    // Up to half a percent faster or slower, by how far the fill is off.
    const off = Math.max(-1, Math.min(1, (this.fill - target) / target));
    const step = this.rate / sampleRate * (1 + 0.005 * off);
    for (let i = 0; i < out.length; i++) {
      if (this.starving || this.fill < 2) {
        if (!this.starving) {
          this.starving = true;
          this.underruns += 1;
        }
        out[i] = this.level;
        continue;
      }
      const a = this.ring[this.read];
      const b = this.ring[(this.read + 1) & this.mask];
      this.level = a + (b - a) * this.frac;
      out[i] = this.level;
      this.frac += step;
      while (this.frac >= 1 && this.fill > 1) {
        this.frac -= 1;
        this.read = (this.read + 1) & this.mask;
        this.fill -= 1;
        this.played += 1;
      }
    }
    // Reported four times a second: the ring's mean fill, which is how long
    // a sample waits in it.
    this.sinceReport += 1;
    this.fillSum += this.fill;
    if (this.sinceReport * out.length >= sampleRate / 4) {
      this.port.postMessage({ fillMs: 1000 * this.fillSum / this.sinceReport / this.rate,
        underruns: this.underruns, played: this.played, dropped: this.dropped });
      this.sinceReport = 0;
      this.fillSum = 0;
    }
    return true;
  }
}

registerProcessor('serpent-card', SerpentCard);
