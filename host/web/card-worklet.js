// The sound card's output on the audio thread: plays the 16-bit frames the
// page's main thread posts (Int16Array chunks, `channels` samples a frame at
// the card's rate), resampled when the browser runs at another rate, and
// counts what it played and how often it ran dry. Posting 'end' lets the
// queue play out; the last report then says ended.
class VeldraCard extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.channels = o.channels;
    this.step = o.rate / sampleRate;  // card frames a device frame
    this.chunks = [];
    this.offset = 0;  // frames of chunks[0] already taken
    this.queued = 0;  // frames in chunks
    this.played = 0;  // frames taken from the queue
    this.underruns = 0;  // render quanta that found the queue empty
    this.underrunFrames = 0;
    this.firstUnderrunAt = -1;  // frames played before the first underrun
    this.ending = false;
    this.sinceReport = 0;
    // Two card frames to interpolate between, and the place between them.
    this.a = [0, 0];
    this.b = [0, 0];
    this.t = 0;
    this.primed = false;
    this.port.onmessage = (e) => {
      if (e.data === 'end') {
        this.ending = true;
        return;
      }
      this.chunks.push(e.data);
      this.queued += e.data.length / this.channels;
    };
  }

  // The next card frame into `f`; false when the queue is empty.
  take(f) {
    if (this.queued === 0) return false;
    const c = this.chunks[0];
    const i = this.offset * this.channels;
    f[0] = c[i] / 32768;
    f[1] = this.channels === 2 ? c[i + 1] / 32768 : f[0];
    ++this.offset;
    --this.queued;
    ++this.played;
    if (this.offset * this.channels >= c.length) {
      this.chunks.shift();
      this.offset = 0;
    }
    return true;
  }

  report(ended) {
    this.port.postMessage({played: this.played, underruns: this.underruns,
                           underrunFrames: this.underrunFrames, firstUnderrunAt: this.firstUnderrunAt,
                           ended: ended});
    this.sinceReport = 0;
  }

  // At the card's own rate: the frames as they are. Returns how many of the
  // output's frames found the queue empty (they stay silent).
  copy(left, right) {
    const n = left.length, ch = this.channels;
    let k = 0;
    while (k < n && this.queued > 0) {
      const c = this.chunks[0];
      const count = Math.min(n - k, c.length / ch - this.offset);
      let i = this.offset * ch;
      if (ch === 2) {
        for (const end = k + count; k < end; ++k, i += 2) {
          left[k] = c[i] / 32768;
          right[k] = c[i + 1] / 32768;
        }
      } else {
        for (const end = k + count; k < end; ++k, ++i) left[k] = right[k] = c[i] / 32768;
      }
      this.offset += count;
      this.queued -= count;
      this.played += count;
      if (this.offset * ch >= c.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    left.fill(0, k);
    right.fill(0, k);
    return n - k;
  }

  // At another rate: between two card frames, linearly.
  resample(left, right) {
    const n = left.length;
    if (!this.primed) {
      if (!this.take(this.b)) {
        left.fill(0);
        right.fill(0);
        return n;
      }
      this.primed = true;
    }
    let dry = 0;
    for (let k = 0; k < n; ++k) {
      while (this.t >= 0) {
        this.a[0] = this.b[0];
        this.a[1] = this.b[1];
        if (!this.take(this.b)) break;
        this.t -= 1;
      }
      if (this.t >= 0) {
        left[k] = right[k] = 0;
        ++dry;
        continue;
      }
      const t = this.t + 1;  // 0..1 from a to b
      left[k] = this.a[0] + (this.b[0] - this.a[0]) * t;
      right[k] = this.a[1] + (this.b[1] - this.a[1]) * t;
      this.t += this.step;
    }
    return dry;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const started = this.played > 0;  // silence before the first frame is no underrun
    const dry = this.step === 1 ? this.copy(left, right) : this.resample(left, right);
    if (dry && started && !this.ending) {
      if (!this.underruns) this.firstUnderrunAt = this.played;
      ++this.underruns;
      this.underrunFrames += dry;
    }
    this.sinceReport += left.length;
    if (this.ending && this.queued === 0) {
      this.report(true);
      return false;
    }
    if (this.sinceReport >= 4096) this.report(false);
    return true;
  }
}

registerProcessor('veldra-card', VeldraCard);
