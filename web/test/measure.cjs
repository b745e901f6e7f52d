// The page measured and pictured, in chromium (no test is run):
//
//   node page_test.cjs RUN_DIR WEB_DIR --measure SECONDS [silent]
//     plays the page in real time with sound (or without): refreshes a
//     second, late refreshes, CPU of the browser's processes, time from the
//     start button to the first frame.
//   node page_test.cjs RUN_DIR WEB_DIR --profile SECONDS [silent]
//     where the time goes while it plays: the page's JavaScript and
//     WebAssembly by function (the sampling profiler), and every thread of
//     the browser by task (a performance trace).
//   node page_test.cjs RUN_DIR WEB_DIR --measure-load URL
//     the page at URL (already served) on slow networks: bytes on the wire,
//     time from the address to the buttons, to the first frame, and from the
//     click to the first frame, at 1.6 and 10 Mbit/s.
//   node page_test.cjs RUN_DIR WEB_DIR --shots DIR
//     the start screen (loading and ready), the show and the end screen at
//     1280 x 800, 390 x 844 and 844 x 390 (a phone), as PNG files in DIR.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, serve, wait, steer, browserProcesses } = require('./support.cjs');

// The show started as a visitor starts it, at 960 x 720, its first frame shown.
async function showStarted(browser, base, silent) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
  await page.goto(`${base}/`);
  const button = silent ? '#play-silent' : '#play-sound';
  await page.waitForSelector(`${button}:not([disabled])`);
  await page.click(button);
  await page.waitForFunction('window.telvo.firstFrameAt > 0', { timeout: 30000 });
  return page;
}

async function playing(browser, base, seconds, silent) {
  const page = await showStarted(browser, base, silent);
  const pid = browser.process().pid;
  const cpu = (only) => browserProcesses(pid, only).reduce((sum, p) => sum + p.ticks, 0) / 100;
  const sample = async () => ({
    stats: await page.evaluate('({ ...window.telvo.stats })'),
    all: cpu(),
    renderer: cpu('--type=renderer'),
    at: Date.now(),
  });
  const a = await sample();
  await wait(seconds * 1000);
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

// The largest items of a profile, in milliseconds a second of play.
function top(totals, seconds, count) {
  return [...totals].sort((a, b) => b[1] - a[1]).slice(0, count)
    .map(([name, ms]) => `${(ms / seconds).toFixed(2).padStart(8)}  ${name}`).join('\n');
}

async function profiling(browser, base, seconds, silent) {
  const page = await showStarted(browser, base, silent);
  await wait(3000);  // past the start-up
  const cdp = await page.createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 250 });
  await page.tracing.start({ categories: ['toplevel', 'disabled-by-default-devtools.timeline', 'blink',
    'cc', 'gpu', 'viz', 'v8.execute', 'audio'] });
  await cdp.send('Profiler.start');
  await wait(seconds * 1000);
  const { profile } = await cdp.send('Profiler.stop');
  const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString());
  // Self time by function, from the samples.
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const parents = new Map();
  for (const node of profile.nodes) for (const child of node.children || []) parents.set(child, node.id);
  const nameOf = (id) => {
    const { functionName, url, lineNumber } = nodes.get(id).callFrame;
    return `${functionName || '(anonymous)'}${url ? ` ${url.replace(/^.*\//, '')}:${lineNumber + 1}` : ''}`;
  };
  // Each function with its caller: the browser's own functions (postMessage,
  // now) say little without it.
  const functions = new Map();
  profile.samples.forEach((id, i) => {
    const name = `${nameOf(id)} < ${parents.has(id) ? nameOf(parents.get(id)) : ''}`;
    functions.set(name, (functions.get(name) || 0) + (profile.timeDeltas[i] || 0) / 1000);
  });
  console.log(`the page's main thread, self time by function < its caller (ms a second):\n${top(functions, seconds, 25)}`);
  // CPU time of every thread's tasks, and of the kinds of work in them.
  const names = new Map();
  for (const e of trace.traceEvents)
    if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
    else if (e.ph === 'M' && e.name === 'process_name') names.set(`${e.pid}`, e.args.name);
  const threads = new Map(), kinds = new Map();
  for (const e of trace.traceEvents) {
    if (e.ph !== 'X' || e.tdur === undefined) continue;
    const thread = `${names.get(`${e.pid}`) || e.pid} / ${names.get(`${e.pid}:${e.tid}`) || e.tid}`;
    const ms = e.tdur / 1000;
    if (e.cat.includes('toplevel')) threads.set(thread, (threads.get(thread) || 0) + ms);
    else kinds.set(`${thread}: ${e.name}`, (kinds.get(`${thread}: ${e.name}`) || 0) + ms);
  }
  console.log(`\nevery thread's tasks, CPU (ms a second):\n${top(threads, seconds, 15)}`);
  console.log(`\nthe work in them, nested counted in each (ms a second):\n${top(kinds, seconds, 40)}`);
}

// One visit on an emulated network, the cache empty: the click comes as
// soon as the button can be clicked (at once on a page that loads only
// after it).
async function visit(browser, url, megabits) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 40,
    downloadThroughput: megabits * 1e6 / 8, uploadThroughput: megabits * 1e6 / 8 });
  let wire = 0;
  cdp.on('Network.loadingFinished', (event) => { wire += event.encodedDataLength; });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#play-sound:not([disabled])', { timeout: 120000 });
  const clickable = await page.evaluate('performance.now()');
  await page.click('#play-sound');
  await page.waitForFunction('window.telvo.firstFrameAt > 0', { timeout: 120000 });
  const times = await page.evaluate('({ started: window.telvo.started, frame: window.telvo.firstFrameAt })');
  await context.close();
  return { megabits, wireBytes: wire, buttonsMs: Math.round(clickable),
    firstFrameMs: Math.round(times.started + times.frame), clickToFrameMs: Math.round(times.frame) };
}

async function shots(browser, base, dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, width, height] of [['desktop', 1280, 800], ['phone', 390, 844], ['phone-lying', 844, 390]]) {
    const page = await browser.newPage();
    const phone = name.startsWith('phone');
    await page.setViewport({ width, height, isMobile: phone, hasTouch: phone });
    // The program held back a moment, to be seen loading.
    await steer(page, (file) => (file === 'telvo.wasm' ? { delay: 2000 } : null));
    await page.goto(`${base}/`);
    await wait(1000);
    await page.screenshot({ path: path.join(dir, `loading-${name}.png`) });
    await page.waitForSelector('#play-silent:not([disabled])');
    await page.screenshot({ path: path.join(dir, `start-${name}.png`) });
    await page.click('#play-silent');
    // The title's banner, a few seconds in, without and with the monitor.
    await page.waitForFunction('window.telvo.stats.refreshes > 560', { timeout: 60000 });
    await page.screenshot({ path: path.join(dir, `playing-${name}.png`) });
    await page.keyboard.press('F2');
    await wait(500);
    await page.screenshot({ path: path.join(dir, `show-${name}.png`) });
    await page.keyboard.press('Escape');
    await page.waitForFunction('window.telvo.status !== null');
    await page.screenshot({ path: path.join(dir, `end-${name}.png`) });
    await page.click('#end-summary');
    await page.screenshot({ path: path.join(dir, `end-details-${name}.png`) });
    await page.close();
  }
  console.log(`wrote ${fs.readdirSync(dir).filter((f) => f.endsWith('.png')).join(', ')} in ${dir}`);
}

async function measure(webDir, mode, value, extra) {
  const browser = await launch('chromium');
  try {
    if (mode === '--measure-load') {
      for (const megabits of [1.6, 10]) console.log(JSON.stringify(await visit(browser, value, megabits)));
      return;
    }
    const cases = fs.mkdtempSync(path.join(os.tmpdir(), 'telvo-cases-'));
    const server = await serve(webDir, cases);
    try {
      if (mode === '--shots') await shots(browser, server.base, path.resolve(value));
      else if (mode === '--profile') await profiling(browser, server.base, Number(value || 20), extra === 'silent');
      else await playing(browser, server.base, Number(value || 60), extra === 'silent');
    } finally {
      server.close();
      fs.rmSync(cases, { recursive: true, force: true });
    }
  } finally {
    await browser.close();
  }
}

module.exports = { measure };
