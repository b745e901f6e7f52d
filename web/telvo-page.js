// The page around the program: the start screen, the picture, the monitor
// panel, the keyboard and the sound (the downloads are page-load.js's, the
// end screen page-end.js's).
//
// URL parameters are the desktop program's options by their names, for
// tests and for the curious: virtual-clock, sound=none, key=REFRESH:CODE and
// screenshot=REFRESH:FILE.png (repeatable), trace=FILE, record=FILE.wav,
// monitor. Two are the page's own: data=FOLDER (where the data files are,
// "data" by default) and start=sound|silent (no start screen).
'use strict';

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);
const kNanosPerMs = 1e6;
const kMixRate = 44100;

// ------------------------------------------------------------ options
const kFlags = ['virtual-clock', 'monitor', 'headless'];
const kValues = ['sound', 'key', 'screenshot', 'trace', 'record'];

function programArguments(withSound) {
  const args = [];
  for (const flag of kFlags) if (params.has(flag)) args.push('--' + flag);
  for (const name of kValues)
    for (const value of params.getAll(name)) args.push('--' + name, value);
  if (!params.has('sound')) args.push('--sound', withSound ? 'auto' : 'none');
  return args;
}
const virtualClock = params.has('virtual-clock');

// ------------------------------------------------------------ keys
// KeyboardEvent.code to PC scan code set 1 make codes; 0x100 marks the grey
// keys of the enhanced keyboard, sent after an 0xE0 byte.
const kGrey = 0x100;
const kScanCodes = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
  Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
  Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
  KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
  BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20,
  KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
  Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D,
  KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
  Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
  CapsLock: 0x3A, F1: 0x3B, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41,
  F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Numpad8: 0x48,
  Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C, Numpad6: 0x4D,
  NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
  NumpadDecimal: 0x53, IntlBackslash: 0x56, F12: 0x58,
  NumpadEnter: kGrey | 0x1C, ControlRight: kGrey | 0x1D, NumpadDivide: kGrey | 0x35,
  AltRight: kGrey | 0x38, Home: kGrey | 0x47, ArrowUp: kGrey | 0x48, ArrowLeft: kGrey | 0x4B,
  ArrowRight: kGrey | 0x4D, End: kGrey | 0x4F, ArrowDown: kGrey | 0x50, Insert: kGrey | 0x52,
  Delete: kGrey | 0x53,
  // Laptops have no keypad: Page Down and Page Up stand in for its - and +.
  PageDown: 0x4A, PageUp: 0x4E,
};
// Keys the page keeps for itself.
const kPageKeys = { F11: toggleFullScreen, F2: toggleMonitor };

// ------------------------------------------------------------ one run
let run = null;  // what the running program and the page share
const spareFrames = [];

function newRun(withSound) {
  return {
    withSound,
    module: null,
    keys: [],
    frames: [],          // {t, screen, dac}, oldest first
    graphics: false,
    monitorCells: 0,
    monitorShown: params.has('monitor'),
    ended: false,
    status: null,
    // The silent clock: the page's own, in the program's nanoseconds.
    silentOffset: -performance.now() * kNanosPerMs,
    // Sound accounting, in sample frames: written to and played by the worklet.
    written: 0,
    played: 0,
    playedAt: 0,
    segmentAt: 0,        // program time of the first frame of the current run of sound
    segmentFrames: 0,    // written frames before it
    audioOpen: false,
  };
}

function silentNow() { return performance.now() * kNanosPerMs + run.silentOffset; }

// The program time of the sound being heard. While sound flows, the
// worklet's count of frames played (interpolated between its reports);
// otherwise the page's clock, kept level with the sound's when it stops.
function heardNow() {
  if (run.audioOpen && run.written > run.played) {
    const since = Math.min(run.written,
      run.played + (performance.now() - run.playedAt) * kMixRate / 1000);
    const heard = run.segmentAt + (since - run.segmentFrames) * 1e9 / kMixRate;
    run.silentOffset = heard - performance.now() * kNanosPerMs;
    return heard;
  }
  return silentNow();
}

let audio = null;  // {context, node}: made once, on the first gesture

// How long the sound may take to start before the show goes on without it:
// a context that cannot reach a sound device stays suspended, and its
// resume() never settles.
const kAudioStartMs = 1500;

async function startAudio() {
  const resume = (context) => Promise.race([context.resume(),
    new Promise((resolve) => setTimeout(resolve, kAudioStartMs))]);
  if (audio) {
    await resume(audio.context);
    return;
  }
  const context = new AudioContext({ sampleRate: kMixRate, latencyHint: 'interactive' });
  await context.audioWorklet.addModule('sound-worklet.js');
  const node = new AudioWorkletNode(context, 'telvo-sound', { outputChannelCount: [2] });
  node.connect(context.destination);
  audio = { context, node, played: 0 };
  node.port.onmessage = (event) => {
    audio.played = event.data;
    if (!run) return;
    run.played = event.data - run.playedBase;
    run.playedAt = performance.now();
  };
  await resume(context);
}

function pageInterface() {
  return {
    heardNow,
    loseTime(ns) { run.silentOffset -= ns; },
    popKey() { return run.keys.length ? run.keys.shift() : -1; },
    frame(screen, dac, t) {
      // Copies, into buffers used again once shown: the program's memory
      // changes on.
      window.telvo.stats.frames += 1;
      const frame = spareFrames.pop() || { screen: new Uint8Array(64000), dac: new Uint8Array(768) };
      frame.t = t;
      frame.screen.set(screen);
      frame.dac.set(dac);
      run.frames.push(frame);
      if (run.frames.length > 64) spareFrames.push(run.frames.shift());
      wantDisplay();
    },
    graphics(on) {
      run.graphics = on;
      $('stage').hidden = !on;
      $('text').hidden = on;
      $('toolbar').hidden = !on;
    },
    monitor(cells, show) {
      run.monitorCells = cells;
      run.monitorShown = run.monitorShown || show;
      monitorCellsShown = null;
      wantDisplay();
    },
    audioOpen(rate) {
      if (!run.withSound || !audio || rate !== kMixRate) return false;
      run.audioOpen = true;
      return true;
    },
    audioClose() {
      run.audioOpen = false;
      run.written = run.played;
      if (audio) audio.node.port.postMessage('clear');
    },
    // The newest `frames` written, as far as the worklet will not have
    // started on them before it hears of it.
    audioTakeBack(frames) {
      if (!run.audioOpen) return 0;
      const margin = 2048;  // what the worklet may play meanwhile
      const taken = Math.max(0, Math.min(frames, run.written - run.played - margin));
      if (taken > 0) {
        audio.node.port.postMessage({ takeBack: taken });
        run.written -= taken;
      }
      return taken;
    },
    audioWrite(samples, at) {
      if (!run.audioOpen) return;
      const frames = samples.length / 2;
      if (run.written <= run.played) {
        // The worklet ran dry (the start, a freeze): a new run of sound. It
        // begins with silence until the moment of its first sample, so that
        // the clock goes on from where the page's own clock is, without a
        // jump, and the sound is heard when its moment comes.
        const now = silentNow();
        const lead = Math.min(kMixRate, Math.max(0, Math.round((at - now) * kMixRate / 1e9)));
        run.played = run.written;
        run.playedAt = performance.now();
        run.segmentAt = now;
        run.segmentFrames = run.written;
        if (lead > 0) {
          const silence = new Float32Array(2 * lead);
          audio.node.port.postMessage(silence, [silence.buffer]);
          run.written += lead;
        }
      }
      const floats = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; ++i) floats[i] = samples[i] / 32768;
      audio.node.port.postMessage(floats, [floats.buffer]);
      run.written += frames;
    },
    exit(status) { endRun(status); },
    // `count` refreshes of the program's timer ran by program time t: late
    // when their moment had been heard already, as are all but the last of
    // several run at once.
    refreshed(count, t) {
      const stats = window.telvo.stats;
      stats.refreshes += count;
      stats.late += count - 1 + (t < heardNow() ? 1 : 0);
    },
  };
}

// ------------------------------------------------------------ the picture
// Opaque: the compositor need not blend the picture with the page.
const screenContext = $('screen').getContext('2d', { alpha: false });
const image = screenContext.createImageData(320, 200);

const pixels = new Uint32Array(image.data.buffer);
const colours = new Uint32Array(256);
const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

function drawScreen(frame) {
  for (let i = 0; i < 256; ++i) {
    const [r, g, b] = [0, 1, 2].map((k) => {
      const v = frame.dac[3 * i + k] & 63;
      return (v << 2) | (v >> 4);  // the DAC's 6 bits over the whole 0..255
    });
    colours[i] = littleEndian ? (0xFF000000 | (b << 16) | (g << 8) | r) >>> 0
                              : ((r << 24) | (g << 16) | (b << 8) | 0xFF) >>> 0;
  }
  const screen = frame.screen;
  for (let i = 0; i < 64000; ++i) pixels[i] = colours[screen[i]];
  screenContext.putImageData(image, 0, 0);
}

// 320 x 200 shown as 320 x 240, as a CRT showed it, as large as fits.
function fitScreen() {
  const width = Math.min(innerWidth, innerHeight * 4 / 3);
  $('screen').style.width = `${Math.floor(width)}px`;
  $('screen').style.height = `${Math.floor(width * 3 / 4)}px`;
}
addEventListener('resize', fitScreen);
fitScreen();

// ------------------------------------------------------------ the monitor
let monitorFont = null;  // {width, height, glyphs}
let monitorCellsShown = null;

function parseMonitorFont(bytes) {
  const magic = String.fromCharCode(...bytes.slice(0, 8));
  if (magic !== 'CP437FNT') return null;
  return { width: bytes[8], height: bytes[9], glyphs: bytes.slice(10) };
}

function drawMonitor() {
  const canvas = $('monitor');
  canvas.hidden = !(run && run.monitorShown && run.monitorCells && monitorFont);
  if (canvas.hidden) return;
  const heap = run.module.HEAPU8;
  const cells = heap.slice(run.monitorCells, run.monitorCells + 4000);
  if (monitorCellsShown && cells.every((v, i) => v === monitorCellsShown[i])) return;
  monitorCellsShown = cells;
  const { width, height, glyphs } = monitorFont;
  if (canvas.width !== 80 * width) {
    canvas.width = 80 * width;
    canvas.height = 25 * height;
  }
  const context = canvas.getContext('2d');
  const picture = context.createImageData(canvas.width, canvas.height);
  for (let cell = 0; cell < 2000; ++cell) {
    const code = cells[2 * cell];
    const attribute = cells[2 * cell + 1];
    const bright = attribute & 8 ? 1 : 0.7;
    const inverse = (attribute & 0x70) === 0x70;
    const x0 = (cell % 80) * width;
    const y0 = Math.floor(cell / 80) * height;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        let cover = glyphs[(code * height + y) * width + x] / 255;
        if (inverse) cover = 1 - cover;
        const o = ((y0 + y) * canvas.width + x0 + x) * 4;
        picture.data[o] = 40 * cover * bright;
        picture.data[o + 1] = 255 * cover * bright;
        picture.data[o + 2] = 80 * cover * bright;
        picture.data[o + 3] = 255;
      }
    }
  }
  context.putImageData(picture, 0, 0);
}

function toggleMonitor() {
  if (!run || !run.monitorCells) return;
  run.monitorShown = !run.monitorShown;
  monitorCellsShown = null;
  wantDisplay();
}

// ------------------------------------------------------------ each display refresh
function display() {
  displaying = false;
  // The end screen stands alone: nothing of the run is drawn behind it.
  if (!run || run.ended) return;
  if (run.frames.length) {
    // The newest frame whose moment is being heard (a scripted run: the newest).
    let latency = 0;
    if (audio && run.audioOpen) latency = (audio.context.outputLatency || audio.context.baseLatency || 0) * 1e9;
    const heard = virtualClock ? Infinity : heardNow() - latency;
    let pick = -1;
    for (let i = 0; i < run.frames.length && run.frames[i].t <= heard; ++i) pick = i;
    if (pick >= 0) {
      drawScreen(run.frames[pick]);
      spareFrames.push(...run.frames.slice(0, pick + 1));
      if (!window.telvo.firstFrameAt) window.telvo.firstFrameAt = performance.now() - window.telvo.started;
      run.frames.splice(0, pick + 1);
    }
  }
  if (run.module) drawMonitor();
  // Frames still to come, or a monitor to keep up: look again at the next
  // refresh of the display; otherwise the next frame asks for it.
  if (run.frames.length || (run.monitorShown && run.monitorCells)) wantDisplay();
}

let displaying = false;
function wantDisplay() {
  if (displaying) return;
  displaying = true;
  requestAnimationFrame(display);
}

// ------------------------------------------------------------ full screen
function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}
$('full-button').addEventListener('click', toggleFullScreen);
$('monitor-button').addEventListener('click', toggleMonitor);
$('stage').addEventListener('dblclick', toggleFullScreen);

// ------------------------------------------------------------ keyboard
// KeyboardEvent.code of the keys the program has seen go down and not up.
const heldKeys = new Set();

// Every key the program gets comes through here: a KeyboardEvent.code
// pressed or released, as the program's key bytes. False for a key the
// program does not know.
function sendKey(code, down) {
  const scan = kScanCodes[code];
  if (scan === undefined) return false;
  if (!run || run.ended) return true;
  // A release the program never saw the press of (the key went down before
  // the run, or its release was sent when the page lost the focus) would
  // only confuse it.
  if (down) heldKeys.add(code);
  else if (!heldKeys.delete(code)) return true;
  if (scan & kGrey) run.keys.push(0xE0);
  run.keys.push((scan & 0xFF) | (down ? 0 : 0x80));
  return true;
}

// The page does not hear the release of a key let go in another tab or
// window: what is held is released when the focus goes, or a held
// Backspace would keep the show frozen.
function releaseHeldKeys() {
  for (const code of [...heldKeys]) sendKey(code, false);
}
addEventListener('blur', releaseHeldKeys);
document.addEventListener('visibilitychange', () => {
  if (document.hidden) releaseHeldKeys();
});

addEventListener('keydown', (event) => {
  if (!run || !run.module || run.ended) return;
  if (kPageKeys[event.code]) {
    if (!event.repeat) kPageKeys[event.code]();
    event.preventDefault();
    return;
  }
  // The system's repeat comes as repeated make codes.
  if (sendKey(event.code, true)) event.preventDefault();
});
addEventListener('keyup', (event) => {
  if (kPageKeys[event.code]) return;
  if (sendKey(event.code, false)) event.preventDefault();
});

// ------------------------------------------------------------ notes and dropped pictures
function showNote(text) {
  const note = $('note');
  note.textContent = text;
  note.hidden = false;
  setTimeout(() => { note.hidden = true; }, 4000);
}

const dropped = new Map();  // name -> bytes: they join every run's directory

function addPicture(name, bytes) {
  dropped.set(name, bytes);
  if (run && run.module && !run.ended) run.module.FS.writeFile('/run/' + name, bytes, { canOwn: true });
  showNote(`${name} is in the directory: L and choose it`);
}
addEventListener('dragover', (event) => event.preventDefault());
addEventListener('drop', async (event) => {
  event.preventDefault();
  for (const file of event.dataTransfer.files) {
    // Names as DOS showed them: upper case, no path, no odd characters.
    const name = file.name.toUpperCase().replace(/[^A-Z0-9_.-]/g, '_');
    if (!/\.PCX$/.test(name)) continue;
    addPicture(name, new Uint8Array(await file.arrayBuffer()));
  }
});

// ------------------------------------------------------------ start and end
const dataFolder = params.get('data') || 'data';

// What the program writes, as its text screen shows it; the tests read the
// two streams apart.
let consoleText = '';
function printTo(stream) {
  return (line) => {
    consoleText += line + '\n';
    $('text').textContent = consoleText;
    window.telvo[stream].push(line);
  };
}

async function start(withSound) {
  if (!loaded.ready) return;
  $('start').hidden = true;
  $('end').hidden = true;
  window.telvo.started = performance.now();
  let sound = withSound;
  if (withSound) {
    try {
      await startAudio();
    } catch (error) {
      console.warn('no sound:', error);
    }
    // A browser without a sound device (or one that refuses sound without a
    // click) keeps its audio suspended: the show then runs silently.
    if (!audio || audio.context.state !== 'running') {
      sound = false;
      showNote('The sound could not start here: the show plays without it.');
    }
  }
  run = newRun(sound);
  heldKeys.clear();
  run.playedBase = audio ? audio.played : 0;
  consoleText = '';
  window.telvo.output = [];
  window.telvo.errors = [];
  window.telvo.status = null;
  window.telvo.firstFrameAt = 0;
  window.telvo.stats = { refreshes: 0, late: 0, frames: 0 };
  const font = loaded.files.get('CP437.FNT');
  monitorFont = font ? parseMonitorFont(font) : null;
  const thisRun = run;
  const module = await TelvoInvite({
    page: pageInterface(),
    print: printTo('output'),
    printErr: printTo('errors'),
    // Nothing to read: standard input is no terminal.
    stdin: () => null,
    // The program compiled once, for every run.
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(loaded.program, imports).then((instance) => receive(instance, loaded.program));
      return {};
    },
  });
  thisRun.module = module;
  module.FS.mkdir('/run');
  // The directory lists the files in the order they are written: the data
  // folder's list, then the pictures dropped. The program only reads them,
  // so every run's directory holds the page's own copies.
  for (const files of [loaded.files, dropped])
    for (const [name, bytes] of files) module.FS.writeFile('/run/' + name, bytes, { canOwn: true });
  module.FS.chdir('/run');
  wantDisplay();
  module.callMain(programArguments(sound));
}

function endRun(status) {
  if (run.ended) return;
  run.ended = true;
  run.status = status;
  if (audio) audio.node.port.postMessage('clear');
  for (const id of ['stage', 'toolbar', 'monitor', 'text']) $(id).hidden = true;
  showEndScreen(status, window.telvo.output, window.telvo.errors, consoleText);
  window.telvo.status = status;
}

// For tests: the run's status, its output and the files it wrote.
window.telvo = {
  status: null,
  output: [],
  errors: [],
  started: 0,
  readFile(name) {
    return Array.from(run.module.FS.readFile('/run/' + name));
  },
  firstFrameAt: 0,
  stats: { refreshes: 0, late: 0, frames: 0 },
};

$('play-sound').addEventListener('click', () => start(true));
$('play-silent').addEventListener('click', () => start(false));
$('again-sound').addEventListener('click', () => start(true));
$('again-silent').addEventListener('click', () => start(false));

// The downloads begin at once, while the start screen is read; the buttons
// wait for them.
async function prepare() {
  if (!(await loadDownloads(dataFolder))) return;
  window.telvo.readyAt = performance.now();
  if (params.get('start') === 'sound') start(true);
  else if (params.get('start') === 'silent' || virtualClock) start(false);
}
$('retry').addEventListener('click', prepare);
prepare();
