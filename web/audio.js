// Audio worklet: a ring buffer between the page's frame loop and the audio
// device. The page posts one buffer of interleaved stereo per core frame and
// gets it back for reuse; the worklet plays what has arrived and counts an
// underrun whenever a render quantum finds too little, then waits until a
// little is buffered again before it resumes.
const RING_FRAMES = 16384;
const START_FRAMES = 1470;   // two core frames buffered before playing
const MAX_FRAMES = 5880;     // beyond eight core frames the oldest sound is dropped

class DrumkitOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(RING_FRAMES * 2);
    this.read = 0;       // frame index, modulo RING_FRAMES
    this.fill = 0;       // frames buffered
    this.playing = false;
    this.underruns = 0;
    this.reported = 0;
    this.port.onmessage = (e) => this.push(e.data);
  }

  push(buf) {
    const frames = buf.length >> 1;
    let write = (this.read + this.fill) % RING_FRAMES;
    const ring = this.ring;
    for (let i = 0; i < frames; i++) {
      ring[write * 2] = buf[i * 2];
      ring[write * 2 + 1] = buf[i * 2 + 1];
      write = write + 1 === RING_FRAMES ? 0 : write + 1;
    }
    this.fill += frames;
    if (this.fill > MAX_FRAMES) {
      const drop = this.fill - START_FRAMES;
      this.read = (this.read + drop) % RING_FRAMES;
      this.fill -= drop;
    }
    this.port.postMessage(buf, [buf.buffer]);
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1];
    const n = left.length;
    if (!this.playing && this.fill >= START_FRAMES)
      this.playing = true;
    let i = 0;
    if (this.playing) {
      const ring = this.ring;
      const take = Math.min(n, this.fill);
      for (; i < take; i++) {
        left[i] = ring[this.read * 2];
        right[i] = ring[this.read * 2 + 1];
        this.read = this.read + 1 === RING_FRAMES ? 0 : this.read + 1;
      }
      this.fill -= take;
      if (take < n) {
        this.underruns++;
        this.playing = false;
      }
    }
    for (; i < n; i++) {
      left[i] = 0;
      right[i] = 0;
    }
    if (this.underruns !== this.reported) {
      this.reported = this.underruns;
      this.port.postMessage(this.underruns);
    }
    return true;
  }
}

registerProcessor('drumkit-output', DrumkitOutput);
