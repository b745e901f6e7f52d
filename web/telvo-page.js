// The page around the program: the start screen, the picture, the monitor
// panel, the keyboard, and when each frame is drawn and the program runs
// (the downloads are page-load.js's, the end screen page-end.js's, the
// sound page-sound.js's, the ways of drawing page-picture.js's).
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

// ------------------------------------------------------------ options
const kFlags = ['virtual-clock', 'monitor', 'headless'];
const kValues = ['sound', 'key', 'screenshot', 'trace', 'record', 'length'];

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
// KeyboardEvent.code to the key's USB HID usage (keyboard page), which the
// program turns into the PC's scan codes as it does for the window's keys.
const kUsages = {
  Escape: 0x29, Digit1: 0x1E, Digit2: 0x1F, Digit3: 0x20, Digit4: 0x21, Digit5: 0x22, Digit6: 0x23,
  Digit7: 0x24, Digit8: 0x25, Digit9: 0x26, Digit0: 0x27, Minus: 0x2D, Equal: 0x2E,
  Backspace: 0x2A, Tab: 0x2B, KeyQ: 0x14, KeyW: 0x1A, KeyE: 0x08, KeyR: 0x15, KeyT: 0x17,
  KeyY: 0x1C, KeyU: 0x18, KeyI: 0x0C, KeyO: 0x12, KeyP: 0x13, BracketLeft: 0x2F,
  BracketRight: 0x30, Enter: 0x28, ControlLeft: 0xE0, KeyA: 0x04, KeyS: 0x16, KeyD: 0x07,
  KeyF: 0x09, KeyG: 0x0A, KeyH: 0x0B, KeyJ: 0x0D, KeyK: 0x0E, KeyL: 0x0F, Semicolon: 0x33,
  Quote: 0x34, Backquote: 0x35, ShiftLeft: 0xE1, Backslash: 0x31, KeyZ: 0x1D, KeyX: 0x1B,
  KeyC: 0x06, KeyV: 0x19, KeyB: 0x05, KeyN: 0x11, KeyM: 0x10, Comma: 0x36, Period: 0x37,
  Slash: 0x38, ShiftRight: 0xE5, NumpadMultiply: 0x55, AltLeft: 0xE2, Space: 0x2C, CapsLock: 0x39,
  F1: 0x3A, F3: 0x3C, F4: 0x3D, F5: 0x3E, F6: 0x3F, F7: 0x40, F8: 0x41, F9: 0x42, F10: 0x43,
  NumLock: 0x53, ScrollLock: 0x47, Numpad7: 0x5F, Numpad8: 0x60, Numpad9: 0x61,
  NumpadSubtract: 0x56, Numpad4: 0x5C, Numpad5: 0x5D, Numpad6: 0x5E, NumpadAdd: 0x57,
  Numpad1: 0x59, Numpad2: 0x5A, Numpad3: 0x5B, Numpad0: 0x62, NumpadDecimal: 0x63,
  IntlBackslash: 0x64, F12: 0x45, NumpadEnter: 0x58, ControlRight: 0xE4, NumpadDivide: 0x54,
  AltRight: 0xE6, Home: 0x4A, ArrowUp: 0x52, ArrowLeft: 0x50, ArrowRight: 0x4F, End: 0x4D,
  ArrowDown: 0x51, Insert: 0x49, Delete: 0x4C,
  // Laptops have no keypad: Page Down and Page Up stand in for its - and +.
  PageDown: 0x56, PageUp: 0x57,
};
// Keys the page keeps for itself.
const kPageKeys = { F11: toggleFullScreen, F2: toggleMonitor };

// ------------------------------------------------------------ one run
let run = null;  // what the running program and the page share

function newRun(withSound) {
  return {
    withSound,
    module: null,
    keys: [],
    frames: [],          // {t, image}, oldest first
    graphics: false,
    monitorShown: params.has('monitor'),
    ended: false,
    status: null,
    // The page's own clock, in the program's nanoseconds, kept level with
    // the sound's while that plays.
    silentOffset: -performance.now() * kNanosPerMs,
    sound: newSound(),
    sleeper: null,       // {at, resume}: the program's wait
  };
}

function silentNow() { return performance.now() * kNanosPerMs + run.silentOffset; }

// The program time of the sound being heard: the sound's own clock while
// it plays, the page's otherwise.
function heardNow() {
  const heard = soundHeard(run.sound);
  if (heard === null) return silentNow();
  run.silentOffset = heard - performance.now() * kNanosPerMs;
  return heard;
}

function pageInterface() {
  return {
    heardNow,
    loseTime(ns) { run.silentOffset -= ns; },
    // The program waits `ms` (pacing.cpp) and goes on when resume() is called.
    sleep(ms, resume) {
      run.sleeper = { at: performance.now() + ms, resume };
      wantWake();
    },
    popKey() { return run.keys.length ? run.keys.shift() : -1; },
    // The picture stays in the program's memory, which takes its place again
    // for the `kept`th frame after it: the oldest are let go before then.
    frame(image, t, kept) {
      window.telvo.stats.frames += 1;
      run.frames.push({ t, image });
      if (run.frames.length > kept) run.frames.shift();
      wantWake();
    },
    graphics(on) {
      run.graphics = on;
      $('stage').hidden = !on;
      $('text').hidden = on;
      $('toolbar').hidden = !on;
      $('touch-bar').hidden = !on;
      fitScreen();
    },
    monitorWanted() { return run.monitorShown; },
    showMonitor() {
      run.monitorShown = true;
      $('monitor').hidden = false;
    },
    monitor(rgb, width, height) { drawMonitor(rgb, width, height); },
    audioOpen(rate) { return run.withSound && soundOpen(run.sound, rate); },
    audioClose() { soundClose(run.sound); },
    audioTakeBack(frames) { return soundTakeBack(run.sound, frames); },
    audioWrite(left, right, at) { soundWrite(run.sound, left, right, at, heardNow); },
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
let picture = (graphicsProcessor() && glPicture($('screen'))) || canvasPicture(offscreen($('screen')));
// A reset of the graphics processor loses the textures: they are made again.
$('screen').addEventListener('webglcontextlost', (event) => event.preventDefault());
$('screen').addEventListener('webglcontextrestored', () => { picture = glPicture($('screen')); });

// 320 x 200 shown as 320 x 240, as a CRT showed it, as large as fits
// beside the touch bar.
function fitScreen() {
  const bar = $('touch-bar').getBoundingClientRect();
  const lying = innerWidth > innerHeight;
  const width = Math.floor(Math.min(innerWidth - (lying ? bar.width : 0),
    (innerHeight - (lying ? 0 : bar.height)) * 4 / 3));
  $('screen').style.width = `${width}px`;
  $('screen').style.height = `${Math.floor(width * 3 / 4)}px`;
}
addEventListener('resize', fitScreen);
fitScreen();

// ------------------------------------------------------------ the monitor
// The program draws the monitor's picture (RGB) while the panel is shown.
function drawMonitor(rgb, width, height) {
  const canvas = $('monitor');
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d');
  const picture = context.createImageData(width, height);
  for (let i = 0, o = 0; i < rgb.length; i += 3, o += 4) {
    picture.data[o] = rgb[i];
    picture.data[o + 1] = rgb[i + 1];
    picture.data[o + 2] = rgb[i + 2];
    picture.data[o + 3] = 255;
  }
  context.putImageData(picture, 0, 0);
  canvas.hidden = !run.monitorShown || run.ended;
}

function toggleMonitor() {
  if (!run || run.ended) return;
  run.monitorShown = !run.monitorShown;
  $('monitor').hidden = !run.monitorShown;
}
$('monitor').addEventListener('click', () => {
  // Lying, the monitor covers the picture: a tap on it gives the picture back.
  if (document.body.classList.contains('touch') && innerWidth > innerHeight) toggleMonitor();
});

// ------------------------------------------------------------ the page's wake-ups
// The page's thread wakes for two things: a frame's moment, to draw it
// (the compositor shows the newest picture drawn at its next refresh; the
// page asks for no display refreshes of its own, which cost a frame of the
// whole page each), and the program's, whose loops wait at the platform's
// poll points (pacing.cpp). One timer serves both, and a wake for one does
// what the other would do soon after: most of the program's turns come
// with a frame's wake, not in a wake of their own.
//
// A frame due a moment after a wake is drawn with it: a timer may come a
// little early, and waking again for the frame would cost more than its
// moment is worth. The program, which runs ahead of the listener, may be
// woken a little before it asked.
const kFrameEarlyNs = 4e6;
const kProgramEarlyMs = 12;

let wakeTimer = 0;
let wakeAt = Infinity;
let wakeWanted = false;

function wake() {
  wakeTimer = 0;
  wakeAt = Infinity;
  if (!run) return;
  display();
  const sleeper = run.sleeper;
  if (sleeper && sleeper.at <= performance.now() + kProgramEarlyMs) {
    // The program's turn ends with its next wait, which sets the timer, or
    // with its end, which comes out of it as an exception.
    run.sleeper = null;
    try {
      sleeper.resume();
    } catch (error) {
      if (!run.ended) throw error;
    }
  } else {
    setWake();
  }
}

// The timer is set once the program's turn is over: its frames and its
// wait come one after another.
function wantWake() {
  if (wakeWanted) return;
  wakeWanted = true;
  queueMicrotask(setWake);
}

// The timer for the next frame's moment or the program's, whichever comes first.
function setWake() {
  wakeWanted = false;
  const now = performance.now();
  let at = Infinity;
  if (run.frames.length && !run.ended) at = now + (run.frames[0].t - shownNow()) / kNanosPerMs;
  if (run.sleeper) at = Math.min(at, run.sleeper.at);
  if (at >= wakeAt) return;
  clearTimeout(wakeTimer);
  wakeAt = at;
  wakeTimer = setTimeout(wake, Math.max(0, Math.ceil(at - now)));
}

// Draws the newest frame whose moment is being heard (a scripted run: the
// newest), and lets go of those before it.
function display() {
  // The end screen stands alone: nothing of the run is drawn behind it.
  if (run.ended || !run.frames.length) return;
  const heard = shownNow() + kFrameEarlyNs;
  let pick = -1;
  for (let i = 0; i < run.frames.length && run.frames[i].t <= heard; ++i) pick = i;
  if (pick < 0) return;
  const { image } = run.frames[pick];
  // A frame made before the program's memory grew is lost with the old memory.
  if (image.data.length) picture.draw(image);
  run.frames.splice(0, pick + 1);
  if (!window.telvo.firstFrameAt) window.telvo.firstFrameAt = performance.now() - window.telvo.started;
}

// The program time of what the visitor sees and hears now.
function shownNow() {
  if (virtualClock) return Infinity;
  let latency = 0;
  if (run.sound.open) latency = (audio.context.outputLatency || audio.context.baseLatency || 0) * 1e9;
  return heardNow() - latency;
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
// pressed or released, as the key's usage (+ 0x10000 for a release), which
// the program turns into its key bytes. False for a key it does not know.
function sendKey(code, down) {
  const usage = kUsages[code];
  if (usage === undefined) return false;
  if (!run || run.ended) return true;
  // A release the program never saw the press of (the key went down before
  // the run, or its release was sent when the page lost the focus) would
  // only confuse it.
  if (down) heldKeys.add(code);
  else if (!heldKeys.delete(code)) return true;
  run.keys.push(usage | (down ? 0 : 0x10000));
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

// ------------------------------------------------------------ touch
// A finger gets the keys as buttons: each is its key, down while the finger
// is on it (a held freeze freezes), up when it lifts or slides off. The bar
// shows itself on a touch screen, and to anyone who touches the page.
function useTouch() {
  if (document.body.classList.contains('touch')) return;
  document.body.classList.add('touch');
  fitScreen();
}
const coarsePointer = matchMedia('(pointer: coarse)');
if (coarsePointer.matches) useTouch();
coarsePointer.addEventListener('change', () => { if (coarsePointer.matches) useTouch(); });
addEventListener('pointerdown', (event) => { if (event.pointerType === 'touch') useTouch(); }, true);

const touchBar = $('touch-bar');
for (const button of touchBar.querySelectorAll('[data-key]')) {
  const code = button.dataset.key;
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    sendKey(code, true);
  });
  const release = () => {
    if (!heldKeys.has(code)) return;
    sendKey(code, false);
    // The image browser's buttons while it is open, the show's otherwise.
    if (button.dataset.then) touchBar.dataset.mode = button.dataset.then;
  };
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, release);
}
// A long press would open the browser's menu and cancel the freeze.
touchBar.addEventListener('contextmenu', (event) => event.preventDefault());
$('touch-monitor').addEventListener('click', toggleMonitor);
$('touch-full').addEventListener('click', toggleFullScreen);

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
// A dropped picture is added beside the show's own files, never in place of
// one (a dropped LOGO1.PCX would be the title's pictures, in this run and
// every one after it): it takes a free name instead.
function besideDataFiles(name) {
  const names = downloads.lists ? downloads.lists.data.map((file) => file.name) : [];
  const own = (candidate) => names.includes(candidate);
  if (!own(name)) return name;
  const stem = name.slice(0, -4);
  let n = 1;
  while (own(`${stem}_${n}.PCX`)) ++n;
  return `${stem}_${n}.PCX`;
}
addEventListener('drop', async (event) => {
  event.preventDefault();
  for (const file of event.dataTransfer.files) {
    // Names as DOS showed them: upper case, no path, no odd characters.
    const name = file.name.toUpperCase().replace(/[^A-Z0-9_.-]/g, '_');
    if (!/\.PCX$/.test(name)) continue;
    addPicture(besideDataFiles(name), new Uint8Array(await file.arrayBuffer()));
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
    // A browser without a sound device (or one that refuses sound without a
    // click) keeps its audio suspended: the show then runs silently.
    sound = await startAudio().catch((error) => console.warn('no sound:', error));
    if (!sound) showNote('The sound could not start here: the show plays without it.');
  }
  run = newRun(sound);
  heldKeys.clear();
  touchBar.dataset.mode = 'show';
  consoleText = '';
  window.telvo.output = [];
  window.telvo.errors = [];
  window.telvo.status = null;
  window.telvo.firstFrameAt = 0;
  window.telvo.stats = { refreshes: 0, late: 0, frames: 0 };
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
  // As on the desktop, /dev/full refuses every write: the program's
  // outputs can be seen to fail.
  module.FS.createDevice('/dev', 'full', null, () => { throw new Error('the device is full'); });
  module.FS.mkdir('/run');
  // The directory lists the files in the order they are written: the data
  // folder's list, then the pictures dropped (none in place of the show's
  // own, even one dropped before the list came). The program only reads
  // them, so every run's directory holds the page's own copies.
  for (const [name, bytes] of loaded.files) module.FS.writeFile('/run/' + name, bytes, { canOwn: true });
  for (const [name, bytes] of dropped)
    if (!loaded.files.has(name)) module.FS.writeFile('/run/' + name, bytes, { canOwn: true });
  module.FS.chdir('/run');
  module.callMain(programArguments(sound));
}

function endRun(status) {
  if (run.ended) return;
  run.ended = true;
  run.status = status;
  soundClose(run.sound);
  for (const id of ['stage', 'toolbar', 'touch-bar', 'monitor', 'text']) $(id).hidden = true;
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
  // The way the page draws ('webgl' or '2d'), and the picture each way it
  // can draws from 320 x 200 RGBA pixels, on a canvas of its own.
  drawing: () => picture.kind,
  drawnEachWay(pixels) {
    const image = new ImageData(Uint8ClampedArray.from(pixels), 320, 200);
    const canvas = () => Object.assign(document.createElement('canvas'), { width: 320, height: 200 });
    const ways = [glPicture(canvas()), canvasPicture(canvas())].filter(Boolean);
    return ways.map((way) => {
      way.draw(image);
      return { kind: way.kind, pixels: Array.from(way.read()) };
    });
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
