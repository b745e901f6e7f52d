// The page against the desktop program, in Debian's chromium, headless.
//
//   node page_test.cjs RUN_DIR WEB_DIR
//   node page_test.cjs RUN_DIR WEB_DIR --measure SECONDS [silent]
//
// The second form runs nothing of the tests: it plays the page in real time
// with sound (or without) and measures it (refreshes a second, late refreshes, CPU of the
// browser's processes, time from the start button to the first frame).
// RUN_DIR holds the desktop program and its data files, WEB_DIR the page
// (`make web`). The page is served on 127.0.0.1 by this script; each case
// runs the desktop program and the page with the same options and compares
// what they give: frames, trace lines, recorded sound, messages, statuses.
'use strict';
const assert = require('assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const [runDir, webDir] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const measureSeconds = process.argv[4] === '--measure' ? Number(process.argv[5] || 60) : 0;
const measureSilent = process.argv[6] === 'silent';
const program = path.join(runDir, 'telvo-invite');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'telvo-web-'));

// ------------------------------------------------------------ helpers
// A static server for the page and, under /cases/, the data folders the
// cases make.
function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const url = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = url.startsWith('/cases/')
      ? path.join(work, url.slice('/cases/'.length))
      : path.join(webDir, url === '/' ? 'index.html' : url);
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The desktop program, headless, in `dir`.
function desktop(args, dir = runDir) {
  const result = spawnSync(program, ['--headless', ...args], { cwd: dir, encoding: 'utf8' });
  const lines = (text) => text.split('\n').filter(Boolean);
  return { status: result.status, output: lines(result.stdout), errors: lines(result.stderr) };
}

// The page with `query`, until the program ends.
async function pageRun(browser, base, query) {
  const page = await browser.newPage();
  await page.goto(`${base}/?${query}`);
  await page.waitForFunction('window.telvo.status !== null', { timeout: 300000 });
  const result = await page.evaluate(
    '({ status: window.telvo.status, output: window.telvo.output, errors: window.telvo.errors })');
  result.output = result.output.filter(Boolean);
  result.errors = result.errors.filter(Boolean);
  result.readFile = async (name) => Buffer.from(await page.evaluate(
    (n) => { const a = window.telvo.readFile(n); let s = ''; for (let i = 0; i < a.length; i += 8192) s += String.fromCharCode.apply(null, a.slice(i, i + 8192)); return btoa(s); }, name), 'base64');
  result.page = page;
  return result;
}

// The pixels of an 8-bit RGB PNG, whatever its filters.
function pngPixels(bytes) {
  assert.equal(bytes.toString('latin1', 1, 4), 'PNG');
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.deepEqual([data[8], data[9]], [8, 2], 'an 8-bit RGB picture');
    }
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= 3 ? out[y * stride + x - 3] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? out[(y - 1) * stride + x - 3] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      out[y * stride + x] = (v + predictor) & 0xFF;
    }
  }
  return { width, height, pixels: out };
}

const cases = [];
function testCase(name, body) { cases.push({ name, body }); }

// ------------------------------------------------------------ the cases
// Title, two pages and a keypad + between them; Esc ends it.
testCase('frames, trace and sound equal the desktop program', async (browser, base) => {
  const shots = [1000, 2000, 3600, 4400, 5200, 6000];
  const keys = ['4700:78', '4703:206', '6200:1'];
  const common = ['--virtual-clock', ...keys.flatMap((k) => ['--key', k])];
  const shotArgs = (dir) => shots.flatMap((r) => ['--screenshot', `${r}:${path.join(dir, `s${r}.png`)}`]);
  const want = desktop([...common, '--sound', 'none', '--trace', path.join(work, 'trace.csv'),
    '--record', path.join(work, 'sound.wav'), ...shotArgs(work)]);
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

// A person's run: the start screen, the show in real time, the monitor
// panel, Esc, the end screen, and again.
testCase('start screen, monitor, Esc, end screen, start again', async (browser, base) => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  assert.equal(await page.$eval('#start', (e) => e.hidden), false);
  assert.equal(await page.$eval('#stage', (e) => e.hidden), true);
  for (let round = 0; round < 2; ++round) {
    await page.click(round === 0 ? '#play-silent' : '#again');
    await page.waitForFunction('!document.getElementById("stage").hidden', { timeout: 30000 });
    await page.waitForFunction('window.telvo.stats.refreshes > 30', { timeout: 30000 });
    // F2 shows the monitor panel and hides it again.
    for (const shown of [true, false]) {
      await page.keyboard.press('F2');
      await page.waitForFunction((s) => document.getElementById('monitor').hidden === !s, { timeout: 5000 }, shown);
    }
    await page.keyboard.down('Escape');
    await new Promise((resolve) => setTimeout(resolve, 100));
    await page.keyboard.up('Escape');
    await page.waitForFunction('window.telvo.status !== null', { timeout: 30000 });
    assert.equal(await page.evaluate('window.telvo.status'), 255);
    assert.equal(await page.$eval('#end', (e) => e.hidden), false);
    assert.match(await page.$eval('#end-title', (e) => e.textContent), /exit status 255/);
    assert.match(await page.$eval('#end-text', (e) => e.textContent), /Loading GRANDE\.TAB/);
  }
  await page.close();
});

// What the desktop program says of broken data, the page says too.
testCase('a missing or bad data file: the same message and status', async (browser, base) => {
  const files = fs.readFileSync(path.join(webDir, 'data', 'files.txt'), 'utf8').split('\n').filter(Boolean);
  const broken = [
    // The size query does not find the font table: the framework's 5.
    { name: 'missing-font', status: 5, change: (dir) => fs.unlinkSync(path.join(dir, 'ARIAL.TAB')) },
    // The player's own failures end with 255 and "Player Error".
    { name: 'missing-music', status: 255, change: (dir) => fs.unlinkSync(path.join(dir, 'demo3.xm')) },
    { name: 'short-music', status: 255, change: (dir) => fs.truncateSync(path.join(dir, 'demo3.xm'), 100) },
    // A picture that cannot be read is not fatal: the show runs to its Esc.
    { name: 'short-picture', status: 255, change: (dir) => fs.truncateSync(path.join(dir, 'LOGO1.PCX'), 60) },
  ];
  for (const c of broken) {
    const dir = path.join(work, c.name);
    fs.mkdirSync(dir);
    for (const f of files) fs.copyFileSync(path.join(webDir, 'data', f), path.join(dir, f));
    fs.writeFileSync(path.join(dir, 'files.txt'), files.join('\n'));
    c.change(dir);
    const want = desktop(['--virtual-clock', '--sound', 'none', '--key', '3000:1'], dir);
    const got = await pageRun(browser, base, `virtual-clock&sound=none&key=3000:1&data=cases/${c.name}`);
    assert.equal(want.status, c.status, c.name);
    assert.equal(got.status, want.status, c.name);
    assert.deepEqual(got.output, want.output, c.name);
    assert.deepEqual(got.errors, want.errors, c.name);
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

// ------------------------------------------------------------ measuring
// CPU seconds used so far by the browser's processes (those whose command
// line has `only`, if given).
function browserCpu(browserPid, only) {
  const processes = new Map();  // pid -> {parent, command, ticks}
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      processes.set(Number(pid), { parent: Number(stat[1]), command,
        ticks: Number(stat[11]) + Number(stat[12]) });
    } catch {
      // gone meanwhile
    }
  }
  let ticks = 0;
  for (const [pid, p] of processes) {
    let up = pid;
    while (up > 1 && up !== browserPid) up = processes.has(up) ? processes.get(up).parent : 0;
    if (up === browserPid && (!only || p.command.includes(only))) ticks += p.ticks;
  }
  return ticks / 100;
}

async function measure(browser, base, seconds) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
  await page.goto(`${base}/`);
  await page.click(measureSilent ? '#play-silent' : '#play-sound');
  await page.waitForFunction('window.telvo.firstFrameAt > 0', { timeout: 30000 });
  const pid = browser.process().pid;
  const sample = async () => ({
    stats: await page.evaluate('({ ...window.telvo.stats })'),
    all: browserCpu(pid),
    renderer: browserCpu(pid, '--type=renderer'),
    at: Date.now(),
  });
  const a = await sample();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const b = await sample();
  const wall = (b.at - a.at) / 1000;
  const refreshes = b.stats.refreshes - a.stats.refreshes;
  console.log(JSON.stringify({
    seconds: wall,
    refreshesPerSecond: +(refreshes / wall).toFixed(2),
    lateRefreshes: b.stats.late - a.stats.late,
    refreshes,
    rendererCpuShare: +((b.renderer - a.renderer) / wall).toFixed(3),
    browserCpuShare: +((b.all - a.all) / wall).toFixed(3),
    firstFrameMs: Math.round(await page.evaluate('window.telvo.firstFrameAt')),
  }));
}

// ------------------------------------------------------------ running them
(async () => {
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  if (measureSeconds) {
    await measure(browser, base, measureSeconds);
    await browser.close();
    server.close();
    return;
  }
  let passed = 0, failed = 0;
  for (const c of cases) {
    try {
      await c.body(browser, base);
      ++passed;
      console.log(`ok - ${c.name}`);
    } catch (error) {
      ++failed;
      console.log(`FAILED - ${c.name}\n${error.stack || error}`);
    }
  }
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
