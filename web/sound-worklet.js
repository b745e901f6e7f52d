// The page's sound card: plays the program's music ticks, in the order they
// came, without a gap between them; runs dry into silence (a freeze, a late
// tick). Tells the page how many sample frames of music it has played, the
// clock the program keeps to.
class TelvoSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];  // interleaved stereo Int16Arrays, the program's samples
    this.offset = 0;  // frames of queue[0] already played
    this.played = 0;
    this.reported = 0;
    this.quanta = 0;
    this.port.onmessage = (event) => {
      if (event.data === 'clear') {
        this.queue = [];
        this.offset = 0;
      } else if (event.data.takeBack) {
        this.takeBack(event.data.takeBack);
      } else {
        this.queue.push(event.data);
      }
    };
  }

  // Drops the newest `frames` frames not yet played (the program went
  // another way from there).
  takeBack(frames) {
    while (frames > 0 && this.queue.length > 0) {
      const last = this.queue[this.queue.length - 1];
      const first = this.queue.length === 1 ? this.offset : 0;
      const left = last.length / 2 - first;
      if (left <= frames) {
        frames -= left;
        if (this.queue.length === 1) this.offset = 0;
        this.queue.pop();
      } else {
        this.queue[this.queue.length - 1] = last.slice(0, 2 * (last.length / 2 - frames));
        frames = 0;
      }
    }
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length > 0) {
      const chunk = this.queue[0];
      const frames = chunk.length / 2;
      const take = Math.min(n - i, frames - this.offset);
      for (let k = 0; k < take; ++k) {
        left[i + k] = chunk[2 * (this.offset + k)] / 32768;
        if (right) right[i + k] = chunk[2 * (this.offset + k) + 1] / 32768;
      }
      i += take;
      this.offset += take;
      this.played += take;
      if (this.offset === frames) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    left.fill(0, i);
    if (right) right.fill(0, i);
    // About every 23 ms while there is sound, and when it runs dry: the
    // page interpolates between.
    const dry = i < n;
    if (this.played !== this.reported && (++this.quanta % 8 === 0 || dry)) {
      this.port.postMessage(this.played);
      this.reported = this.played;
    }
    return true;
  }
}

registerProcessor('telvo-sound', TelvoSound);
