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
const spareFrames = [];

function newRun(withSound) {
  return {
    withSound,
    module: null,
    keys: [],
    frames: [],          // {t, screen, colours}, oldest first
    graphics: false,
    monitorShown: params.has('monitor'),
    ended: false,
    status: null,
    // The page's own clock, in the program's nanoseconds, kept level with
    // the sound's while that plays.
    silentOffset: -performance.now() * kNanosPerMs,
    sound: newSound(),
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
    popKey() { return run.keys.length ? run.keys.shift() : -1; },
    frame(screen, colours, t) {
      // Copies, into buffers used again once shown: the program's memory
      // changes on.
      window.telvo.stats.frames += 1;
      const frame = spareFrames.pop() || { screen: new Uint8Array(64000), colours: new Uint32Array(256) };
      frame.t = t;
      frame.screen.set(screen);
      frame.colours.set(colours);
      run.frames.push(frame);
      if (run.frames.length > 64) spareFrames.push(run.frames.shift());
      wantDisplay((t - shownNow()) / kNanosPerMs);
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
    audioTakeBack(frames) {
      const taken = soundTakeBack(run.sound, frames);
      window.telvo.stats.takenBack += taken;
      return taken;
    },
    audioWrite(samples, at) { soundWrite(run.sound, samples, at, heardNow); },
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
// The program gives the colours ready to use: the palette's 256 entries as
// RGBA pixels, and the screen's 64000 bytes index them. Where WebGL runs on
// a graphics processor both go to it as they are and each pixel's colour is
// looked up there; elsewhere the page looks them up into a 2D canvas: a
// WebGL drawn by the processor (headless chromium's) took 22 to 25% of a
// core in all the browser's processes where the 2D canvas took 17%, and
// headless firefox has no WebGL at all.
function canvasPicture(canvas) {
  // Opaque: the compositor need not blend the picture with the page.
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(320, 200);
  const pixels = new Uint32Array(image.data.buffer);
  return {
    kind: '2d',
    draw({ screen, colours }) {
      for (let i = 0; i < 64000; ++i) pixels[i] = colours[screen[i]];
      context.putImageData(image, 0, 0);
    },
    read: () => context.getImageData(0, 0, 320, 200).data,
  };
}

// The screen as a one-byte texture, the colours as a 256 x 1 one, read at
// their texels' centres without filtering: the canvas stays 320 x 200 and
// the page scales it as it scales the 2D one.
const kVertexShader = `
attribute vec2 corner;
varying vec2 at;
void main() {
  at = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
  gl_Position = vec4(corner, 0.0, 1.0);
}`;
const kFragmentShader = `
precision highp float;
uniform sampler2D screen;
uniform sampler2D colours;
varying vec2 at;
void main() {
  float index = floor(texture2D(screen, at).r * 255.0 + 0.5);
  gl_FragColor = texture2D(colours, vec2((index + 0.5) / 256.0, 0.5));
}`;

function glPicture(canvas) {
  const options = { alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: false };
  const gl = canvas.getContext('webgl', options);
  if (!gl) return null;
  const compile = (type, text) => {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, text);
    gl.compileShader(shader);
    return shader;
  };
  const program = gl.createProgram();
  gl.attachShader(program, compile(gl.VERTEX_SHADER, kVertexShader));
  gl.attachShader(program, compile(gl.FRAGMENT_SHADER, kFragmentShader));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  const texture = (unit, name, format, width, height) => {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    for (const [key, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
      [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
      gl.texParameteri(gl.TEXTURE_2D, key, value);
    gl.texImage2D(gl.TEXTURE_2D, 0, format, width, height, 0, format, gl.UNSIGNED_BYTE, null);
    gl.uniform1i(gl.getUniformLocation(program, name), unit);
  };
  texture(0, 'screen', gl.LUMINANCE, 320, 200);
  texture(1, 'colours', gl.RGBA, 256, 1);
  gl.viewport(0, 0, 320, 200);
  return {
    kind: 'webgl',
    draw({ screen, colours }) {
      gl.activeTexture(gl.TEXTURE0);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.LUMINANCE, gl.UNSIGNED_BYTE, screen);
      gl.activeTexture(gl.TEXTURE1);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE,
        new Uint8Array(colours.buffer, colours.byteOffset, 1024));
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
    read() {
      // WebGL's rows run bottom up.
      const rows = new Uint8Array(320 * 200 * 4);
      gl.readPixels(0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, rows);
      const pixels = new Uint8Array(rows.length);
      for (let y = 0; y < 200; ++y) pixels.set(rows.subarray((199 - y) * 1280, (200 - y) * 1280), y * 1280);
      return pixels;
    },
  };
}

// Each way is {kind, draw(frame), read()}: read gives the RGBA pixels just
// drawn, top row first (for the test). The 2D way draws on the screen's
// canvas handed over as an OffscreenCanvas: its pictures go to the
// compositor as they are drawn, without a frame of the whole page each
// time, which took chromium's page process about half again the CPU.
let picture = (graphicsProcessor() && glPicture($('screen'))) || canvasPicture(offscreen($('screen')));

function offscreen(canvas) {
  return canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
}

// Whether WebGL is drawn by a graphics processor, asked of a canvas of its
// own (a canvas that has had a WebGL context can have no other). Browsers
// name their software drawers.
function graphicsProcessor() {
  const gl = document.createElement('canvas').getContext('webgl', { failIfMajorPerformanceCaveat: true });
  if (!gl) return false;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  const lose = gl.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
  return !/SwiftShader|llvmpipe|softpipe|software/i.test(name);
}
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

// ------------------------------------------------------------ showing the frames
// Each frame is drawn when its moment is heard, by a timer set for the
// oldest frame still to come: the page asks for no display refreshes of
// its own (each cost a frame of the whole page), and the compositor shows
// the newest picture drawn at its next refresh.
function display() {
  displayTimer = 0;
  // The end screen stands alone: nothing of the run is drawn behind it.
  if (!run || run.ended || !run.frames.length) return;
  // The newest frame whose moment is being heard (a scripted run: the newest).
  const heard = shownNow();
  let pick = -1;
  for (let i = 0; i < run.frames.length && run.frames[i].t <= heard; ++i) pick = i;
  if (pick >= 0) {
    picture.draw(run.frames[pick]);
    spareFrames.push(...run.frames.slice(0, pick + 1));
    if (!window.telvo.firstFrameAt) window.telvo.firstFrameAt = performance.now() - window.telvo.started;
    run.frames.splice(0, pick + 1);
  }
  // Frames still to come: look again when the next is heard; otherwise the
  // next frame asks for it.
  if (run.frames.length) wantDisplay((run.frames[0].t - heard) / kNanosPerMs);
}

// The program time of what the visitor sees and hears now.
function shownNow() {
  if (virtualClock) return Infinity;
  let latency = 0;
  if (run.sound.open) latency = (audio.context.outputLatency || audio.context.baseLatency || 0) * 1e9;
  return heardNow() - latency;
}

let displayTimer = 0;
function wantDisplay(ms = 0) {
  if (displayTimer) return;
  displayTimer = setTimeout(display, Math.max(0, ms));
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
  window.telvo.stats = { refreshes: 0, late: 0, frames: 0, takenBack: 0 };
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
  // can draws from 64000 index bytes and 256 colours, on a canvas of its own.
  drawing: () => picture.kind,
  drawnEachWay(screen, colours) {
    const frame = { screen: Uint8Array.from(screen), colours: Uint32Array.from(colours) };
    const canvas = () => Object.assign(document.createElement('canvas'), { width: 320, height: 200 });
    const ways = [glPicture(canvas()), canvasPicture(canvas())].filter(Boolean);
    return ways.map((way) => {
      way.draw(frame);
      return { kind: way.kind, pixels: Array.from(way.read()) };
    });
  },
  firstFrameAt: 0,
  stats: { refreshes: 0, late: 0, frames: 0, takenBack: 0 },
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
