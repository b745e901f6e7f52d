// What the page's test and its measurements share: the browsers, the
// server, the desktop program, runs of the page, PNG pixels and the
// browsers' processes.
'use strict';
const assert = require('assert/strict');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

// Debian's browsers, headless; puppeteer-core drives them and brings none.
// Chromium may start sound without a click. Firefox, headless on a machine
// without a sound device, keeps Web Audio suspended: its mock device plays
// in real time to nowhere, as chromium's headless output does.
const kBrowsers = {
  chromium: {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  },
  firefox: {
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.cubeb.force_mock_context': true },
  },
};

function launch(name) {
  return puppeteer.launch({ headless: true, ...kBrowsers[name] });
}

// A folder that is the page's, with the cases' data folders under cases/,
// served by the page's own server (web/serve.py) as `make serve-web` serves
// it, compressed copies and all. Resolves to {base, close}.
function serve(webDir, casesDir) {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'telvo-site-'));
  for (const name of fs.readdirSync(webDir)) fs.symlinkSync(path.join(webDir, name), path.join(site, name));
  fs.symlinkSync(casesDir, path.join(site, 'cases'));
  const server = spawn('python3', [path.join(__dirname, '..', 'serve.py'), '--port', '0', site],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.on('exit', (code) => reject(new Error(`serve.py ended with ${code}`)));
    server.stdout.once('data', (line) => resolve({
      base: line.toString().trim().replace(/\/$/, ''),
      close() {
        server.removeAllListeners('exit');
        server.kill();
        fs.rmSync(site, { recursive: true, force: true });
      },
    }));
  });
}

// The desktop program, headless, in `dir`.
function runDesktop(program, args, dir) {
  const result = spawnSync(program, ['--headless', ...args], { cwd: dir, encoding: 'utf8' });
  const lines = (text) => text.split('\n').filter(Boolean);
  return { status: result.status, output: lines(result.stdout), errors: lines(result.stderr) };
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Requests of a page answered as a case wants: `plan(path)` gives null
// (served as usual), {delay: ms}, {status: code} or {fail: true} (no answer).
async function steer(page, plan) {
  await page.setRequestInterception(true);
  page.on('request', async (request) => {
    const step = plan(new URL(request.url()).pathname.slice(1));
    if (step && step.delay) await wait(step.delay);
    if (step && step.status) request.respond({ status: step.status, contentType: 'text/plain', body: '' });
    else if (step && step.fail) request.abort('connectionfailed');
    else request.continue();
  });
}

// The page with `query`, until the program ends.
async function pageRun(browser, base, query, plan = null) {
  const page = await browser.newPage();
  if (plan) await steer(page, plan);
  await page.goto(`${base}/?${query}`);
  await page.waitForFunction('window.telvo.status !== null', { timeout: 300000 });
  const result = await page.evaluate(
    '({ status: window.telvo.status, output: window.telvo.output, errors: window.telvo.errors })');
  result.output = result.output.filter(Boolean);
  result.errors = result.errors.filter(Boolean);
  result.readFile = (name) => pageFile(page, name);
  result.page = page;
  return result;
}

// A file the run wrote in the page's own file system.
async function pageFile(page, name) {
  return Buffer.from(await page.evaluate((n) => {
    const a = window.telvo.readFile(n);
    let s = '';
    for (let i = 0; i < a.length; i += 8192) s += String.fromCharCode.apply(null, a.slice(i, i + 8192));
    return btoa(s);
  }, name), 'base64');
}

// The pixels of an 8-bit RGB PNG, whatever its filters.
function pngPixels(bytes) {
  const { width, height, depth, colour, idat } = pngChunks(bytes);
  assert.deepEqual([depth, colour], [8, 2], 'an 8-bit RGB picture');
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

function pngChunks(bytes) {
  assert.equal(bytes.toString('latin1', 1, 4), 'PNG');
  let at = 8;
  const png = { idat: [] };
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') Object.assign(png, { width: data.readUInt32BE(0), height: data.readUInt32BE(4),
      depth: data[8], colour: data[9] });
    if (type === 'IDAT') png.idat.push(data);
    at += 12 + length;
  }
  return png;
}

// The browser's processes (those whose command line has `only`, if given):
// [{pid, command, ticks (CPU), dirty (private dirty memory, KB)}].
function browserProcesses(browserPid, only) {
  const processes = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      const memory = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      processes.set(Number(pid), { pid: Number(pid), parent: Number(stat[1]), command,
        ticks: Number(stat[11]) + Number(stat[12]), dirty: Number(/Private_Dirty:\s+(\d+)/.exec(memory)[1]) });
    } catch {
      // gone meanwhile
    }
  }
  const mine = [];
  for (const [pid, p] of processes) {
    let up = pid;
    while (up > 1 && up !== browserPid) up = processes.has(up) ? processes.get(up).parent : 0;
    if (up === browserPid && (!only || p.command.includes(only))) mine.push(p);
  }
  return mine;
}

module.exports = { launch, serve, runDesktop, wait, steer, pageRun, pageFile, pngPixels, pngChunks, browserProcesses };
