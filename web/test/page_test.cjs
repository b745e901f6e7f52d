// The page against the desktop program, in Debian's chromium and
// firefox-esr, headless.
//
//   node page_test.cjs RUN_DIR WEB_DIR [BROWSER...]
//
// RUN_DIR holds the desktop program and its data files, WEB_DIR the page
// (`make web`). The page is served by its own server (web/serve.py); the
// cases run the desktop program and the page with the same options and
// compare what they give (frames, trace lines, recorded sound, messages,
// statuses), and drive the page as a visitor does. Every case runs in each
// browser (both unless named); a browser that is not installed is said and
// the run counts as skipped (77). PAGE_TEST_ONLY=REGEX runs the cases whose
// names match. The measuring modes are measure.cjs's.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, serve, runDesktop, wait, steer, pageRun, pageFile, pngPixels, pngChunks, browserProcesses } =
  require('./support.cjs');
const { checkServer } = require('./serve_check.cjs');

const [runDir, webDir] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const program = path.join(runDir, 'telvo-invite');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'telvo-web-'));
const dataFiles = fs.readFileSync(path.join(webDir, 'data', 'files.txt'), 'utf8').split('\n')
  .filter(Boolean).map((line) => line.split(' ')[0]);

// The desktop program, headless, in `dir`.
const desktop = (args, dir = runDir) => runDesktop(program, args, dir);

const cases = [];
// `only`: the browsers the case can run in, and why the others cannot.
function testCase(name, body, only = null) { cases.push({ name, body, only }); }

const value = (page, expression) => page.evaluate(expression);
const shown = (page, selector) => page.$eval(selector, (e) => !e.hidden && e.getClientRects().length > 0);
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

// The show under way: its picture on, past the start-up (the program looks
// at the keys only from there on, as it did on the PC), a few refreshes in.
async function showing(page) {
  await page.waitForFunction('!document.getElementById("stage").hidden && window.telvo.stats.refreshes > 30',
    { timeout: 30000 });
}

// A visitor's Esc: held a moment, as a person presses it.
async function escape(page) {
  await page.keyboard.down('Escape');
  await wait(100);
  await page.keyboard.up('Escape');
  await page.waitForFunction('window.telvo.status !== null', { timeout: 30000 });
}

// The requests a page makes from now on, by path.
function requests(page) {
  const seen = [];
  page.on('request', (request) => seen.push(new URL(request.url()).pathname.slice(1)));
  return seen;
}

// ------------------------------------------------------------ the program
// Title, two pages and a keypad + between them; Esc ends it.
testCase('frames, trace and sound equal the desktop program', async (browser, base) => {
  const shots = [1000, 2000, 3600, 4400, 5200, 6000];
  const keys = ['4700:78', '4703:206', '6200:1'];
  const common = ['--virtual-clock', ...keys.flatMap((k) => ['--key', k])];
  const shotArgs = (dir) => shots.flatMap((r) => ['--screenshot', `${r}:${path.join(dir, `s${r}.png`)}`]);
  const want = desktop([...common, '--sound', 'none', '--trace', path.join(work, 'trace.csv'),
    '--record', path.join(work, 'sound.wav'), ...shotArgs(work)], runDir);
  const query = ['virtual-clock', ...keys.map((k) => `key=${k}`), 'trace=trace.csv', 'record=sound.wav',
    ...shots.map((r) => `screenshot=${r}:s${r}.png`)].join('&');
  const got = await pageRun(browser, base, query);
  assert.equal(got.status, want.status);
  assert.equal(got.status, 255);
  assert.deepEqual(got.output, want.output);
  assert.deepEqual(got.errors, want.errors);
  const wantTrace = fs.readFileSync(path.join(work, 'trace.csv'), 'latin1').split('\n');
  const gotTrace = (await got.readFile('trace.csv')).toString('latin1').split('\n');
  assert.ok(wantTrace.length > 6000, 'the desktop trace covers the run');
  for (let i = 0; i < wantTrace.length; ++i) assert.equal(gotTrace[i], wantTrace[i], `trace line ${i}`);
  assert.equal(gotTrace.length, wantTrace.length);
  for (const r of shots) {
    const a = pngPixels(fs.readFileSync(path.join(work, `s${r}.png`)));
    const b = pngPixels(await got.readFile(`s${r}.png`));
    assert.deepEqual([b.width, b.height], [320, 200]);
    assert.ok(a.pixels.equals(b.pixels), `the picture at refresh ${r}`);
  }
  const wantSound = fs.readFileSync(path.join(work, 'sound.wav'));
  const gotSound = await got.readFile('sound.wav');
  assert.ok(wantSound.length > 44 + 4 * 44100 * 10, 'more than ten seconds of sound');
  assert.ok(gotSound.equals(wantSound), 'the recorded sound, sample for sample');
  await got.page.close();
});

// The page shows the frames it is given (the program looks their colours
// up): each pixel exactly, each way the browser can draw (WebGL and the 2D
// canvas in chromium, whose WebGL is drawn by the processor here, which
// the page leaves for the 2D canvas; the 2D canvas alone in firefox, which
// has no WebGL headless). Every channel of every pixel unlike its
// neighbours'.
testCase('the picture shows each pixel in its colour, with WebGL or without', async (browser, base, kind) => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  assert.equal(await value(page, 'window.telvo.drawing()'), '2d', 'no graphics processor here');
  const pixels = Array.from({ length: 64000 * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * 7 + Math.floor(i / 1280) * 13) & 255));
  const ways = await page.evaluate((p) => window.telvo.drawnEachWay(p), pixels);
  assert.deepEqual(ways.map((way) => way.kind), kind === 'chromium' ? ['webgl', '2d'] : ['2d']);
  for (const way of ways) {
    assert.equal(way.pixels.length, 64000 * 4, way.kind);
    const differs = way.pixels.findIndex((v, i) => v !== pixels[i]);
    if (differs >= 0) {
      const at = differs >> 2;
      assert.fail(`${way.kind}: pixel ${at % 320},${Math.floor(at / 320)}: ${way.pixels.slice(4 * at, 4 * at + 4)} for ${pixels.slice(4 * at, 4 * at + 4)}`);
    }
  }
  await page.close();
});

// The image browser lists the directory in its order, which is the file
// list's, however the downloads overtake one another. L, cursor down and
// Enter load the list's second picture, LOGO1.PCX, as the background.
testCase('the directory keeps the order of its file list, whatever arrives first', async (browser, base) => {
  const keys = ['3400:38', '3405:166', '3420:224', '3421:80', '3426:224', '3427:208', '3440:28', '3445:156'];
  const query = (withKeys) => ['virtual-clock', 'sound=none', 'trace=trace.csv',
    ...(withKeys ? keys : []).map((k) => `key=${k}`), 'key=3600:1'].join('&');
  const trace = async (withKeys, plan) => {
    const got = await pageRun(browser, base, query(withKeys), plan);
    const lines = (await got.readFile('trace.csv')).toString('latin1').split('\n');
    await got.page.close();
    return lines;
  };
  assert.ok(dataFiles.indexOf('FONDO.PCX') < dataFiles.indexOf('LOGO1.PCX'), 'FONDO.PCX comes first in the list');
  const inOrder = await trace(true);
  const overtaken = await trace(true, (file) => (file === 'data/FONDO.PCX' ? { delay: 400 } : null));
  const untouched = await trace(false);
  assert.deepEqual(overtaken, inOrder);
  const screen = (line) => line.split(',')[7];
  assert.notEqual(screen(inOrder[3500]), screen(untouched[3500]), 'Enter loaded the other picture');
  assert.equal(screen(inOrder[3300]), screen(untouched[3300]), 'the same show before the keys');
});

// A picture dropped on the page joins the directory beside the show's own
// files: one named as one of them takes a free name, and the show's own
// stays as it came (a dropped LOGO1.PCX was the title's pictures, in that
// run and every one after it).
testCase('a dropped picture is added beside the show\'s own files, never in place of one', async (browser, base) => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await page.waitForSelector('#play-silent:not([disabled])');
  const dataFile = (name) => fs.readFileSync(path.join(webDir, 'data', name));
  const picture = dataFile('LOGO1.PCX');
  for (const [dropped, named] of [['fondo.pcx', 'FONDO_1.PCX'], ['Mine.pcx', 'MINE.PCX']]) {
    await page.evaluate((name, bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], name));
      dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, dropped, [...picture]);
    await page.waitForFunction((name) => document.getElementById('note').textContent.startsWith(`${name} is in`),
      { timeout: 10000 }, named);
  }
  await page.click('#play-silent');
  await showing(page);
  const file = async (name) => Buffer.from(await page.evaluate((n) => window.telvo.readFile(n), name));
  assert.deepEqual(await file('FONDO.PCX'), dataFile('FONDO.PCX'), 'the show\'s own picture stays');
  assert.deepEqual(await file('FONDO_1.PCX'), picture);
  assert.deepEqual(await file('MINE.PCX'), picture);
  await escape(page);
  await page.close();
});

// ------------------------------------------------------------ a visitor's run
// The downloads go on while the start screen is read (telvo.wasm held back
// here, to be seen doing so); the buttons wait for them, and then the show
// starts without fetching anything more. The monitor panel goes with the
// show (F2, then Esc: nothing of it behind the end screen), which tells
// where and when the party is; and again.
testCase('loads while the start screen is read; monitor, Esc, end screen, again', async (browser, base) => {
  const page = await browser.newPage();
  await steer(page, (file) => (file === 'telvo.wasm' ? { delay: 1500 } : null));
  const seen = requests(page);
  await page.goto(`${base}/`);
  assert.equal(await shown(page, '#start'), true);
  assert.equal(await shown(page, '#stage'), false);
  assert.equal(await value(page, 'document.getElementById("play-sound").disabled'), true);
  // Bytes of the total: the sizes the lists give.
  const listed = ['files.txt', 'data/files.txt'].flatMap((list) => fs.readFileSync(path.join(webDir, list), 'utf8')
    .split('\n').filter(Boolean).map((line) => Number(line.split(' ')[1])));
  const megabytes = (listed.reduce((a, b) => a + b, 0) / 1048576).toFixed(1);
  await page.waitForFunction((mb) => new RegExp(`^Loading: [0-9.]+ of ${mb} MB$`)
    .test(document.getElementById('progress').textContent), { timeout: 5000 }, megabytes);
  await page.waitForFunction('!document.getElementById("play-silent").disabled', { timeout: 30000 });
  assert.equal(await shown(page, '#progress'), false);
  assert.ok(seen.includes('telvo.wasm') && seen.includes('data/demo3.xm'), seen.join(' '));
  const party = fs.readFileSync(path.join(__dirname, '..', '..', 'show', 'texts.cpp'), 'utf8');
  for (let round = 0; round < 2; ++round) {
    const before = seen.length;
    await page.click(round === 0 ? '#play-silent' : '#again-silent');
    await showing(page);
    assert.deepEqual(seen.slice(before), [], 'nothing fetched for a run');
    await page.keyboard.press('F2');
    await page.waitForFunction('!document.getElementById("monitor").hidden', { timeout: 5000 });
    if (round === 1) {
      await page.keyboard.press('F2');
      await page.waitForFunction('document.getElementById("monitor").hidden', { timeout: 5000 });
      await page.keyboard.press('F2');
    }
    await escape(page);
    // A few display refreshes after the end: still nothing of the run.
    await page.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 200))))');
    for (const part of ['#monitor', '#stage', '#toolbar', '#text']) assert.equal(await shown(page, part), false, part);
    assert.equal(await value(page, 'window.telvo.status'), 255);
    assert.equal(await shown(page, '#end'), true);
    assert.equal(await shown(page, '#end-party'), true);
    assert.equal(await shown(page, '#end-title'), false);
    // The party's name and place as the show's texts have them.
    const name = await text(page, '#party-name');
    const place = (await page.$eval('#end-party .party', (e) => e.innerText)).split('\n')[0];
    for (const line of [name, place]) assert.ok(line && party.includes(`"${line}\\n"`), line);
    assert.equal(await value(page, 'document.getElementById("end-details").open'), false);
    assert.match(await text(page, '#end-summary'), /exit status 255/);
    assert.match(await text(page, '#end-text'), /Loading GRANDE\.TAB/);
  }
  await page.close();
});

// A key held when the page loses the focus is let go there: its release
// never reaches the page. Held Backspace freezes the show; going to another
// tab must release it.
testCase('a key held when the page loses the focus is released', async (browser, base) => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await page.waitForSelector('#play-silent:not([disabled])');
  await page.click('#play-silent');
  await showing(page);
  await page.keyboard.down('Backspace');
  await wait(300);
  const frozen = await value(page, 'window.telvo.stats.refreshes');
  await wait(500);
  assert.ok(await value(page, 'window.telvo.stats.refreshes') - frozen <= 1, 'Backspace freezes the show');
  const other = await browser.newPage();
  await other.bringToFront();
  await other.keyboard.up('Backspace');
  await wait(300);
  await page.bringToFront();
  await other.close();
  await page.waitForFunction((n) => window.telvo.stats.refreshes > n + 30, { timeout: 10000 }, frozen);
  await escape(page);
  assert.equal(await value(page, 'window.telvo.status'), 255);
  await page.close();
});

// ------------------------------------------------------------ the sound in real time
// Runs in the page before its own script: whatever the page sends to the
// speakers goes to a recorder on the audio thread as well, which hands the
// page's window what it heard, 4096 sample frames at a time.
function tapSound() {
  const recorder = `registerProcessor('tap', class extends AudioWorkletProcessor {
    constructor() { super(); this.left = new Float32Array(4096); this.right = new Float32Array(4096); this.at = 0; }
    process([input]) {
      const n = input.length ? input[0].length : 128;
      for (let i = 0; i < n; ++i, ++this.at) {
        this.left[this.at] = input.length ? input[0][i] : 0;
        this.right[this.at] = input.length > 1 ? input[1][i] : this.left[this.at];
      }
      if (this.at === 4096) {
        this.port.postMessage([this.left, this.right]);
        this.left = new Float32Array(4096);
        this.right = new Float32Array(4096);
        this.at = 0;
      }
      return true;
    }
  });`;
  const url = URL.createObjectURL(new Blob([recorder], { type: 'text/javascript' }));
  window.heard = [];
  const resume = AudioContext.prototype.resume;
  AudioContext.prototype.resume = async function () {
    if (!this.tap) {
      await this.audioWorklet.addModule(url);
      this.tap = new AudioWorkletNode(this, 'tap', { outputChannelCount: [2] });
      this.tap.connect(this.destination);
      this.tap.port.onmessage = (event) => {
        // Stereo 16-bit frames again, as the program wrote them.
        const [left, right] = event.data;
        const frames = new Int16Array(2 * left.length);
        for (let i = 0; i < left.length; ++i) {
          frames[2 * i] = Math.round(left[i] * 32768);
          frames[2 * i + 1] = Math.round(right[i] * 32768);
        }
        window.heard.push(frames);
      };
    }
    return resume.call(this);
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode && target.context.tap && this !== target.context.tap)
      connect.call(this, target.context.tap);
    return connect.call(this, target, ...rest);
  };
}

// Stereo 16-bit frames as 32-bit words, without the silent ones: a run of
// sound that ran dry, or that starts with silence until its moment, has
// silence the program did not write.
function soundFrames(samples) {
  const frames = new Uint32Array(samples.buffer, samples.byteOffset, samples.byteLength / 4);
  return frames.filter((frame) => frame !== 0);
}

// The frames the recorder heard, as the program's 16-bit stereo samples.
async function heardSound(page) {
  return new Int16Array(Buffer.from(await page.evaluate(() => {
    let s = '';
    for (const part of window.heard) {
      const bytes = new Uint8Array(part.buffer);
      for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return btoa(s);
  }), 'base64').buffer);
}

// In real time with sound the show follows the sound's clock: it runs at
// the sound's speed, a refresh every 17093 ticks of the 1193180 Hz clock,
// and what the browser plays is what the program wrote (its recording),
// every sample once and in its order, before a freeze and after it (the
// sound runs dry while Backspace is held, and starts again), until Esc.
testCase('in real time the browser plays the program\'s sound, at its speed, across a freeze', async (browser, base) => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(tapSound);
  await page.goto(`${base}/?start=sound&record=sound.wav`);
  await showing(page);
  const [refreshes, at] = await value(page, '[window.telvo.stats.refreshes, performance.now()]');
  await wait(10000);
  const [later, then] = await value(page, '[window.telvo.stats.refreshes, performance.now()]');
  const perSecond = (later - refreshes) / ((then - at) / 1000);
  const refresh = 1193180 / 17093;
  assert.ok(perSecond > 0.8 * refresh && perSecond < 1.1 * refresh, `${perSecond.toFixed(1)} refreshes a second`);
  await page.keyboard.down('Backspace');
  await wait(500);
  const frozen = await value(page, 'window.telvo.stats.refreshes');
  await wait(500);
  assert.ok(await value(page, 'window.telvo.stats.refreshes') - frozen <= 1, 'Backspace froze the show');
  await page.keyboard.up('Backspace');
  await wait(3000);
  await escape(page);
  assert.equal(await value(page, 'window.telvo.status'), 255);
  // The recorder's last part.
  await wait(500);
  const heard = soundFrames(await heardSound(page));
  const wav = await pageFile(page, 'sound.wav');
  const written = soundFrames(new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length)));
  // What was still ahead of the listener at the end is never heard.
  assert.ok(heard.length > written.length - 44100 && heard.length <= written.length,
    `${heard.length} frames heard of ${written.length} written`);
  const differs = heard.findIndex((frame, i) => frame !== written[i]);
  assert.equal(differs, -1, `frame ${differs} of the sound`);
  await page.close();
});

// The page's sound alone, on the page's own functions: frames numbered 1,
// 2, 3... (the right channel the negative) written a turn at a time, each
// turn one buffer on the context's timeline. Taking back a buffer and a
// half lets the newest go and cuts the one before where the take-back
// ends; taking back part of the buffer just set cuts that one. What the
// browser plays is the frames kept, in order, without a gap between them,
// and the sound already played cannot be taken back.
testCase('sound taken back is never played; what is kept plays without a gap', async (browser, base) => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(tapSound);
  await page.goto(`${base}/`);
  const { kept, late } = await page.evaluate(async () => {
    await startAudio();
    const sound = newSound();
    soundOpen(sound, 44100);
    let next = 1;
    const kept = [];
    const write = (frames) => {
      const left = new Float32Array(frames), right = new Float32Array(frames);
      for (let i = 0; i < frames; ++i, ++next) [left[i], right[i]] = [next / 32768, -next / 32768];
      // Its moment a fifth of a second ahead: every frame of it can be taken back.
      soundWrite(sound, left, right, 0.2e9, () => 0);
      kept.push(...Array.from({ length: frames }, (_, i) => next - frames + i));
    };
    const takeBack = (frames) => {
      kept.length -= soundTakeBack(sound, frames);
    };
    for (let i = 0; i < 3; ++i) write(4410);
    takeBack(6615);
    write(2205);
    takeBack(1000);
    write(2205);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return { kept, late: soundTakeBack(sound, 1000) };
  });
  assert.equal(kept.length, 4410 + 2205 + 1205 + 2205, 'every frame asked for was taken back');
  assert.equal(late, 0, 'the sound played is not taken back');
  const heard = new Uint32Array((await heardSound(page)).buffer);
  const first = heard.findIndex((frame) => frame !== 0);
  const want = kept.map((n) => ((-n & 0xFFFF) << 16 | n) >>> 0);
  const got = Array.from(heard.subarray(first, first + want.length));
  const differs = want.findIndex((frame, i) => frame !== got[i]);
  assert.equal(differs, -1, `frame ${differs}: ${got[differs] & 0xFFFF} for ${kept[differs]}`);
  assert.ok(heard.subarray(first + want.length).every((frame) => frame === 0), 'nothing after what was kept');
  await page.close();
});

// ------------------------------------------------------------ a phone
// A finger gets what the keys give, as buttons a finger can hit (44 CSS px
// and more), by the picture and never over it, upright and lying: a held
// freeze stands the show still until it is let go, the music moves on (the
// trace says so: the show takes that key only once its pages have begun,
// some 50 seconds in), and stop ends it as Esc does. The monitor takes the
// screen's width. A mouse and a keyboard see the small toolbar instead.
testCase('a phone: the touch bar freezes, moves the music and stops; its buttons and the monitor fit', async (browser, base) => {
  const [width, height] = [390, 844];
  const page = await browser.newPage();
  await page.setViewport({ width, height, isMobile: true, hasTouch: true });
  await page.goto(`${base}/?trace=trace.csv`);
  await page.waitForSelector('#play-silent:not([disabled])');
  await page.tap('#play-silent');
  await showing(page);
  const box = (selector) => page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
  const button = (key, mode = 'show') => `#touch-bar [data-key="${key}"][data-in="${mode}"]`;
  // A new viewport reaches the page's layout a few frames later on a busy
  // machine: the picture's box once it stands still.
  const settled = async () => {
    let picture = await box('#screen');
    for (let tries = 0; tries < 20; ++tries) {
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const again = await box('#screen');
      if (again.width === picture.width && again.height === picture.height && again.left === picture.left) break;
      picture = again;
    }
    return picture;
  };
  const fits = async (what) => {
    const picture = await settled();
    const buttons = await page.$$eval('#touch-bar button', (all) => all.filter((b) => b.checkVisibility())
      .map((b) => ({ text: b.textContent, ...b.getBoundingClientRect().toJSON() })));
    assert.ok(buttons.length >= 7, `${what}: ${buttons.length} buttons`);
    const [w, h] = await value(page, '[innerWidth, innerHeight]');
    assert.ok(picture.width >= 0.6 * w || picture.height >= 0.95 * h, `${what}: a picture of ${picture.width} x ${picture.height}`);
    for (const b of buttons) {
      const where = `${what}: "${b.text}" at ${b.left},${b.top} ${b.width} x ${b.height}`;
      assert.ok(b.width >= 44 && b.height >= 44, where);
      assert.ok(b.left >= 0 && b.top >= 0 && b.right <= w && b.bottom <= h, `${where}, within the window`);
      const apart = b.right <= picture.left || b.left >= picture.right || b.bottom <= picture.top || b.top >= picture.bottom;
      assert.ok(apart, `${where}, over the picture at ${picture.left},${picture.top} ${picture.width} x ${picture.height}`);
    }
    assert.equal(await shown(page, '#toolbar'), false, `${what}: the small toolbar`);
  };
  await fits('upright');
  await page.tap('#touch-monitor');
  await page.waitForFunction('!document.getElementById("monitor").hidden');
  const [bar, monitor] = [await box('#touch-bar'), await box('#monitor')];
  assert.ok(monitor.width >= width - 1 && monitor.top >= bar.bottom - 1 && monitor.bottom <= height,
    `the monitor at ${JSON.stringify(monitor)}, the bar ending at ${bar.bottom}`);
  await page.tap('#touch-monitor');
  await page.setViewport({ width: height, height: width, isMobile: true, hasTouch: true });
  await fits('lying');
  await page.setViewport({ width, height, isMobile: true, hasTouch: true });
  await settled();

  // Held, the freeze stands everything still; let go, the show goes on.
  const freeze = await box(button('Backspace'));
  await page.touchscreen.touchStart(freeze.x + freeze.width / 2, freeze.y + freeze.height / 2);
  // The press reaches the program at its next refresh, later on a busy
  // machine: the count must come to a stand within a few seconds and stay.
  let frozen = -1;
  for (let tries = 0; tries < 20 && frozen < 0; ++tries) {
    const before = await value(page, 'window.telvo.stats.refreshes');
    await wait(500);
    if (await value(page, 'window.telvo.stats.refreshes') - before <= 1) frozen = before;
  }
  assert.ok(frozen >= 0, 'the freeze held');
  await page.touchscreen.touchEnd();
  await page.waitForFunction((n) => window.telvo.stats.refreshes > n + 30, { timeout: 10000 }, frozen);

  // Twice music on in the pages: two song positions in a second, where the
  // music alone takes almost four for one.
  await page.waitForFunction('window.telvo.stats.refreshes > 3500', { timeout: 90000 });
  for (let i = 0; i < 2; ++i) {
    await page.tap(button('NumpadAdd'));
    await wait(300);
  }
  await wait(1000);
  await page.tap(button('Escape'));
  await page.waitForFunction('window.telvo.status !== null', { timeout: 30000 });
  assert.equal(await value(page, 'window.telvo.status'), 255, 'stop ends the show as Esc does');
  assert.equal(await shown(page, '#touch-bar'), false, 'no bar behind the end screen');
  const rows = (await pageFile(page, 'trace.csv')).toString('latin1').split('\n').slice(1)
    .filter(Boolean).map((line) => line.split(',').map(Number));
  const first = rows.findIndex((row) => row[5] === 78);  // keypad + seen
  assert.ok(first > 0, 'the program saw music on');
  const before = rows[first - 1][2];
  const after = rows[Math.min(first + 100, rows.length - 1)][2];
  assert.ok(after >= before + 2, `the song position went from ${before} to ${after}`);
  assert.ok(rows.some((row) => row[5] === 1), 'stop came as Esc');
  await page.close();

  // A mouse: no bar, the small toolbar.
  const desk = await browser.newPage();
  await desk.setViewport({ width: 1280, height: 800 });
  await desk.goto(`${base}/`);
  await desk.waitForSelector('#play-silent:not([disabled])');
  await desk.click('#play-silent');
  await showing(desk);
  assert.equal(await shown(desk, '#touch-bar'), false, 'a mouse sees no touch bar');
  assert.equal(await shown(desk, '#toolbar'), true, 'a mouse sees the toolbar');
  await escape(desk);
  await desk.close();
}, { browsers: ['chromium'], why: "firefox's WebDriver BiDi does not emulate a touch screen" });

// A download that fails is named, with its HTTP status, and tried again on
// request; then the show runs as ever.
testCase('a failed download is named with its status, and tried again', async (browser, base) => {
  const failures = [
    { file: 'telvo.wasm', step: { status: 404 }, words: /^The program \(telvo\.wasm\) could not be downloaded \(HTTP 404( Not Found)?\)\.$/ },
    { file: 'telvo.js', step: { status: 500 }, words: /^The program \(telvo\.js\) could not be downloaded \(HTTP 500( Internal Server Error)?\)\.$/ },
    { file: 'data/files.txt', step: { status: 404 }, words: /^The list of data files \(data\/files\.txt\) could not be downloaded \(HTTP 404( Not Found)?\)\.$/ },
    { file: 'data/GRANDE.DAT', step: { status: 503 }, words: /^The data file GRANDE\.DAT could not be downloaded \(HTTP 503( Service Unavailable)?\)\.$/ },
    { file: 'data/LOGO1.PCX', step: { fail: true }, words: /^The data file LOGO1\.PCX could not be downloaded \(the connection failed\)\.$/ },
  ];
  for (const failure of failures) {
    const page = await browser.newPage();
    let failing = true;
    await steer(page, (file) => (failing && file === failure.file ? failure.step : null));
    await page.goto(`${base}/`);
    await page.waitForFunction('!document.getElementById("load-error").hidden', { timeout: 30000 });
    assert.match(await text(page, '#load-error-text'), failure.words, failure.file);
    assert.equal(await value(page, 'document.getElementById("play-silent").disabled'), true, failure.file);
    failing = false;
    await page.click('#retry');
    await page.waitForFunction('!document.getElementById("play-silent").disabled', { timeout: 30000 });
    assert.equal(await shown(page, '#load-error'), false, failure.file);
    await page.click('#play-silent');
    await showing(page);
    await escape(page);
    assert.equal(await value(page, 'window.telvo.status'), 255, failure.file);
    assert.equal(await shown(page, '#end-party'), true, failure.file);
    await page.close();
  }
});

// What the desktop program says of broken data, the page says too, and its
// end screen says what happened in words. Each case's folder lists what it
// holds.
testCase('broken data: the same messages and status, and the end in words', async (browser, base) => {
  const broken = [
    // The size query does not find the font table: the framework's 5.
    { name: 'missing-font', status: 5, change: (dir) => fs.unlinkSync(path.join(dir, 'ARIAL.TAB')),
      words: /^The invitation could not find one of its data files\. It said: .NOT FOUND ARIAL\.TAB.$/ },
    // The player's own failures end with 255 and "Player Error": no ordinary end.
    { name: 'missing-music', status: 255, change: (dir) => fs.unlinkSync(path.join(dir, 'demo3.xm')),
      words: /^The music could not be played: no module to play: demo3\.xm was not found\.$/ },
    { name: 'short-music', status: 255, change: (dir) => fs.truncateSync(path.join(dir, 'demo3.xm'), 100),
      words: /^The music could not be played: .*demo3\.xm ends too early\.$/ },
    // A picture that cannot be read is not fatal: the show runs to its Esc.
    { name: 'short-picture', status: 255, change: (dir) => fs.truncateSync(path.join(dir, 'LOGO1.PCX'), 60),
      words: null },
  ];
  for (const c of broken) {
    const dir = path.join(work, c.name);
    fs.mkdirSync(dir);
    for (const f of dataFiles) fs.copyFileSync(path.join(webDir, 'data', f), path.join(dir, f));
    c.change(dir);
    fs.writeFileSync(path.join(dir, 'files.txt'), dataFiles.filter((f) => fs.existsSync(path.join(dir, f))).join('\n'));
    const want = desktop(['--virtual-clock', '--sound', 'none', '--key', '3000:1'], dir);
    const got = await pageRun(browser, base, `virtual-clock&sound=none&key=3000:1&data=cases/${c.name}`);
    assert.equal(want.status, c.status, c.name);
    assert.equal(got.status, want.status, c.name);
    assert.deepEqual(got.output, want.output, c.name);
    assert.deepEqual(got.errors, want.errors, c.name);
    assert.equal(await shown(got.page, '#end-party'), c.words === null, c.name);
    if (c.words) assert.match(await text(got.page, '#end-title'), c.words, c.name);
    assert.match(await text(got.page, '#end-summary'), new RegExp(`exit status ${c.status}\\b`), c.name);
    await got.page.close();
  }
});

// The platform's behaviours, one table for every back end
// (tests/platform_behaviours.json): each case on the desktop program and in
// the page, each checked against the table and against the other.
testCase('platform behaviours: the same on the desktop and in the page', async (browser, base) => {
  const table = JSON.parse(fs.readFileSync(path.join(__dirname, '../../tests/platform_behaviours.json'), 'utf8'));
  const toQuery = (args) => {
    const parts = ['virtual-clock', 'sound=none'];
    for (let i = 0; i < args.length; i += 2) parts.push(`${args[i].slice(2)}=${encodeURIComponent(args[i + 1])}`);
    return parts.join('&');
  };
  const rows = (trace) => trace.split('\n').slice(1).filter(Boolean).map((l) => l.split(',').map(Number));
  for (const c of table.cases) {
    const traced = c.noTrace ? c.args : [...c.args, '--trace', 'trace.csv'];
    const dir = fs.mkdtempSync(path.join(work, 'behaviour-'));
    const want = desktop(['--virtual-clock', '--sound', 'none', '--data', runDir, ...traced], dir);
    const got = await pageRun(browser, base, toQuery(traced));
    for (const [where, run] of [['desktop', want], ['page', got]]) {
      assert.equal(run.status, c.status, `${c.name}: the ${where}'s status`);
      if (c.error) assert.ok(run.errors.some((e) => e.includes(c.error)), `${c.name}: the ${where} says ${c.error}`);
    }
    assert.deepEqual(got.output, want.output, `${c.name}: standard output`);
    if (!c.error) assert.deepEqual(got.errors, want.errors, `${c.name}: standard error`);
    if (!c.noTrace) {
      const wantTrace = fs.readFileSync(path.join(dir, 'trace.csv'), 'latin1');
      assert.equal((await got.readFile('trace.csv')).toString('latin1'), wantTrace, `${c.name}: the trace`);
      const lines = rows(wantTrace);
      if (c.lastRefresh) assert.equal(lines[lines.length - 1][0], c.lastRefresh, `${c.name}: the last refresh`);
      if (c.spacedKeys) {
        // Column 5 is the last scan code the program saw after each
        // refresh: a press that came with its release would never show.
        const seen = [];
        for (const line of lines) if (line[5] !== (seen.length ? seen[seen.length - 1] : 0)) seen.push(line[5]);
        assert.deepEqual(seen.slice(0, c.spacedKeys.length), c.spacedKeys, `${c.name}: each key seen`);
      }
      if (c.positionFallsAfter) {
        const before = lines.find((l) => l[0] === c.positionFallsAfter)[2];
        assert.ok(lines.some((l) => l[0] > c.positionFallsAfter && l[2] < before), `${c.name}: the music went back`);
      }
    }
    await got.page.close();
  }
});

// ------------------------------------------------------------ memory
// Each run is a new instance of the program; what the last one took must
// come back. The downloads and the compiled program are kept for every
// run, so a restart fetches nothing; in chromium, where the test can force
// a garbage collection, the page's JavaScript heap and the renderer's own
// memory after the last restart stay near what they were after the first
// run (without the page's care they grew by about 3 MB a restart).
testCase('16 restarts with sound give back what each run took', async (browser, base, kind) => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await page.waitForSelector('#play-sound:not([disabled])');
  const seen = requests(page);
  const cdp = kind === 'chromium' ? await page.createCDPSession() : null;
  const memory = async () => {
    for (let i = 0; i < 3; ++i) await cdp.send('HeapProfiler.collectGarbage');
    await wait(300);
    const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
    const renderers = browserProcesses(browser.process().pid, '--type=renderer');
    return { heap, renderer: renderers.reduce((sum, p) => sum + p.dirty, 0) / 1024 };
  };
  let first = null;
  for (let run = 0; run <= 16; ++run) {
    await page.click(run === 0 ? '#play-sound' : '#again-sound');
    await showing(page);
    await escape(page);
    assert.equal(await value(page, 'window.telvo.status'), 255);
    if (cdp && run === 0) first = await memory();
  }
  const program = /^(telvo\.(js|wasm)|.*files\.txt|data\/.*)$/;
  assert.deepEqual(seen.filter((file) => program.test(file)), [], 'a restart fetches nothing');
  if (cdp) {
    const last = await memory();
    const grown = { heap: last.heap - first.heap, renderer: last.renderer - first.renderer };
    console.log(`  memory after the first run and after 16 restarts (MB): ${JSON.stringify({ first, last })}`);
    assert.ok(grown.heap < 2, `JavaScript heap grew by ${grown.heap.toFixed(1)} MB`);
    assert.ok(grown.renderer < 16, `renderer memory grew by ${grown.renderer.toFixed(1)} MB`);
  }
  await page.close();
});

// ------------------------------------------------------------ the page as a link, and its layout
testCase('title, description, preview picture, favicon; screens fit with margins', async (browser, base) => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  const name = await text(page, '#party-name');
  const meta = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('meta[name], meta[property]')]
    .map((m) => [m.getAttribute('name') || m.getAttribute('property'), m.content])));
  assert.ok((await page.title()).includes(name), await page.title());
  assert.ok(meta.description.includes(name) && meta['og:title'].includes(name), JSON.stringify(meta));
  assert.equal(meta['twitter:card'], 'summary_large_image');
  const preview = pngChunks(fs.readFileSync(path.join(webDir, meta['og:image'].replace(/^.*\//, ''))));
  assert.deepEqual([preview.width, preview.height], [Number(meta['og:image:width']), Number(meta['og:image:height'])]);
  const icon = await page.$eval('link[rel="icon"]', (l) => l.getAttribute('href'));
  const favicon = pngChunks(fs.readFileSync(path.join(webDir, icon)));
  assert.equal(favicon.width, favicon.height);
  // Every line of the start and the end screens within the window, away
  // from its edges, and the whole in the middle of the window's height; the
  // keys in more than one line.
  const sizes = [[1280, 800], [390, 844]];
  const fits = async (screen, width, height) => {
    const boxes = await page.$$eval(`${screen} *`, (all) => all.filter((e) => e.checkVisibility())
      .map((e) => { const r = e.getBoundingClientRect(); return { tag: e.tagName, ...r.toJSON() }; }));
    for (const box of boxes) assert.ok(box.left >= 8 && box.right <= width - 8, `${screen} ${box.tag} at ${box.left}..${box.right} of ${width}`);
    assert.ok(await page.evaluate('document.documentElement.scrollWidth <= innerWidth'));
    const above = Math.min(...boxes.map((b) => b.top));
    const below = height - Math.max(...boxes.map((b) => b.bottom));
    assert.ok(Math.abs(above - below) < 30, `${screen} from ${above} to ${height - below} of ${height}`);
  };
  for (const [width, height] of sizes) {
    await page.setViewport({ width, height });
    await page.waitForSelector('#play-silent:not([disabled])');
    await fits('#start', width, height);
    const rows = await page.$$eval('.keys li', (items) => new Set(items.map((i) => Math.round(i.getBoundingClientRect().top))).size);
    assert.ok(rows > 1, `the keys in ${rows} line(s) at ${width}`);
    assert.equal(await shown(page, '.warning'), true);
  }
  // The show's end, and an end in words (an option the program refuses).
  for (const query of ['virtual-clock&sound=none&key=3000:1', 'virtual-clock&sound=none&key=soon']) {
    await page.goto(`${base}/?${query}`);
    await page.waitForFunction('window.telvo.status !== null', { timeout: 60000 });
    for (const [width, height] of sizes) {
      await page.setViewport({ width, height });
      await fits('#end', width, height);
    }
  }
  await page.close();
});

// ------------------------------------------------------------ running them
async function runAll(names) {
  const server = await serve(webDir, work);
  let passed = 0, failed = 0;
  const missing = [];
  const report = (ok, name, error) => {
    if (ok) ++passed; else ++failed;
    console.log(ok ? `ok - ${name}` : `FAILED - ${name}\n${error.stack || error}`);
  };
  try {
    await checkServer(server.base, webDir);
    report(true, 'serve.py sends the gzip copies');
  } catch (error) {
    report(false, 'serve.py sends the gzip copies', error);
  }
  for (const kind of names) {
    let browser;
    try {
      browser = await launch(kind);
    } catch (error) {
      console.log(`${kind}: cannot start (${error.message.split('\n')[0]}); make test-deps installs it`);
      missing.push(kind);
      continue;
    }
    const started = Date.now();
    const only = new RegExp(process.env.PAGE_TEST_ONLY || '');
    for (const c of cases.filter(({ name }) => only.test(name))) {
      if (c.only && !c.only.browsers.includes(kind)) {
        console.log(`skipped - ${kind}: ${c.name} (${c.only.why})`);
        continue;
      }
      const begun = Date.now();
      try {
        await c.body(browser, server.base, kind);
        report(true, `${kind}: ${c.name} (${((Date.now() - begun) / 1000).toFixed(0)} s)`);
      } catch (error) {
        report(false, `${kind}: ${c.name}`, error);
      }
      for (const file of fs.readdirSync(work)) fs.rmSync(path.join(work, file), { recursive: true, force: true });
    }
    console.log(`${kind}: ${((Date.now() - started) / 1000).toFixed(0)} s`);
    await browser.close();
  }
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed${missing.length ? `, not run in ${missing.join(' and ')}` : ''}`);
  process.exit(failed ? 1 : missing.length ? 77 : 0);
}

const mode = process.argv[4] || '';
if (mode.startsWith('--')) {
  require('./measure.cjs').measure(webDir, mode, process.argv[5], process.argv[6])
    .then(() => fs.rmSync(work, { recursive: true, force: true }));
} else {
  runAll(process.argv.length > 4 ? process.argv.slice(4) : ['chromium', 'firefox']);
}
