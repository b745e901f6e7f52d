// The page's sound card: the program's sound played by Web Audio itself,
// each turn of the program one buffer set on the context's timeline where
// the last one ends, so that they follow one another without a gap; the
// sound runs dry into silence (a freeze, a late turn). The context's clock
// says what is being heard, which is the clock the program keeps to.
//
// No JavaScript runs on the audio thread: a worklet that copied the
// samples out 344 times a second, and told the page how far it had got,
// cost chromium's page process more than the program's own work.
'use strict';

const kMixRate = 44100;
// What the audio thread may render before it hears of a new buffer or a
// stop: it renders a few quanta ahead of its clock at a time. Sound is
// neither set nor taken back closer to the clock than this.
const kMarginFrames = 2048;
// How long the sound may take to start before the show goes on without it:
// a context that cannot reach a sound device stays suspended, and its
// resume() never settles.
const kAudioStartMs = 1500;
// The longest the context's renderings are apart (a tenth of a second is
// far more than any device's buffer).
const kMaxBetweenMs = 100;

let audio = null;  // {context}: made once, on the first gesture

async function startAudio() {
  if (!audio) audio = { context: new AudioContext({ sampleRate: kMixRate, latencyHint: 'interactive' }) };
  await Promise.race([audio.context.resume(), new Promise((resolve) => setTimeout(resolve, kAudioStartMs))]);
  return audio.context.state === 'running';
}

// The context's sample frame being rendered now: its clock moves a
// rendering at a time, and its output stamp says when the last one was.
// A context that stops rendering stops the clock, as a sound card that
// stops playing would. The stamp is asked again only after a millisecond:
// the program asks for the time at every refresh, several in a turn.
const stamp = { at: -Infinity, time: 0, performanceTime: 0 };

function contextFrame() {
  const context = audio.context;
  const now = performance.now();
  if (now - stamp.at > 1) {
    const output = context.getOutputTimestamp ? context.getOutputTimestamp() : {};
    stamp.at = now;
    stamp.time = context.currentTime;
    stamp.performanceTime = output.performanceTime > 0 ? output.performanceTime : now;
  }
  const since = Math.min(Math.max(0, now - stamp.performanceTime), kMaxBetweenMs);
  return (stamp.time + since / 1000) * kMixRate;
}

// One run's sound, in the context's sample frames.
function newSound() {
  return {
    open: false,
    end: 0,           // the frame after the last one written
    // A frame of the current run of sound and the program time heard then.
    anchorFrame: 0,
    anchorAt: 0,
    sources: [],      // {node, start, end}: the buffers set, oldest first
  };
}

function soundOpen(sound, rate) {
  if (!audio || rate !== kMixRate) return false;
  sound.open = true;
  return true;
}

function soundClose(sound) {
  sound.open = false;
  for (const { node } of sound.sources) node.disconnect();
  sound.sources = [];
}

// The program time being heard; null while nothing plays (the page's own
// clock goes on then).
function soundHeard(sound) {
  if (!sound.open) return null;
  const frame = contextFrame();
  if (frame >= sound.end) return null;
  return sound.anchorAt + (frame - sound.anchorFrame) * 1e9 / kMixRate;
}

// The two channels' samples of a turn, whose first is heard at program
// time `at`. `heardNow()` gives the page's clock when the sound has run
// dry: a new run begins with silence until the moment of its first sample,
// so that the clock goes on from where the page's own clock is, without a
// jump, and the sound is heard when its moment comes.
function soundWrite(sound, left, right, at, heardNow) {
  if (!sound.open) return;
  const frame = contextFrame();
  if (sound.end <= frame + kMarginFrames) {
    const lead = Math.min(kMixRate, Math.max(kMarginFrames, (at - heardNow()) * kMixRate / 1e9));
    sound.end = Math.ceil(frame + lead);
    // The run's clock is the sound's, whenever it can start: late sound
    // (or sound more than a second ahead) moves the clock to it, so that
    // the picture still meets it.
    sound.anchorFrame = sound.end;
    sound.anchorAt = at;
  }
  const buffer = audio.context.createBuffer(2, left.length, kMixRate);
  buffer.copyToChannel(left, 0);
  buffer.copyToChannel(right, 1);
  const node = new AudioBufferSourceNode(audio.context, { buffer });
  node.connect(audio.context.destination);
  node.start(sound.end / kMixRate);
  // Those heard already are let go.
  while (sound.sources.length && sound.sources[0].end <= frame) sound.sources.shift();
  sound.sources.push({ node, start: sound.end, end: sound.end + left.length });
  sound.end += left.length;
}

// Takes the newest `frames` written back, as far as the audio thread will
// not have rendered them before it hears of it; returns how many.
function soundTakeBack(sound, frames) {
  if (!sound.open) return 0;
  const taken = Math.max(0, Math.min(frames, Math.floor(sound.end - contextFrame() - kMarginFrames)));
  if (!taken) return 0;
  sound.end -= taken;
  // The buffers wholly taken are let go, the one cut stops there.
  while (sound.sources.length) {
    const last = sound.sources[sound.sources.length - 1];
    if (last.start < sound.end) {
      if (last.end > sound.end) {
        last.node.stop(sound.end / kMixRate);
        last.end = sound.end;
      }
      break;
    }
    last.node.disconnect();
    sound.sources.pop();
  }
  return taken;
}
