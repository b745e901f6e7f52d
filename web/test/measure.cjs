// The page measured and pictured, in chromium (no test is run):
//
//   node page_test.cjs RUN_DIR WEB_DIR --measure SECONDS [silent]
//     plays the page in real time with sound (or without): refreshes a
//     second, late refreshes, CPU of the browser's processes, time from the
//     start button to the first frame.
//   node page_test.cjs RUN_DIR WEB_DIR --measure-load URL
//     the page at URL (already served) on slow networks: bytes on the wire,
//     time from the address to the buttons, to the first frame, and from the
//     click to the first frame, at 1.6 and 10 Mbit/s.
//   node page_test.cjs RUN_DIR WEB_DIR --shots DIR
//     the start screen (loading and ready), the show and the end screen at
//     1280 x 800 and 390 x 844 (a phone), as PNG files in DIR.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, serve, wait, steer, browserProcesses } = require('./support.cjs');

async function playing(browser, base, seconds, silent) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
  await page.goto(`${base}/`);
  const button = silent ? '#play-silent' : '#play-sound';
  await page.waitForSelector(`${button}:not([disabled])`);
  await page.click(button);
  await page.waitForFunction('window.telvo.firstFrameAt > 0', { timeout: 30000 });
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
  for (const [name, width, height] of [['desktop', 1280, 800], ['phone', 390, 844]]) {
    const page = await browser.newPage();
    await page.setViewport({ width, height, isMobile: name === 'phone', hasTouch: name === 'phone' });
    // The program held back a moment, to be seen loading.
    await steer(page, (file) => (file === 'telvo.wasm' ? { delay: 2000 } : null));
    await page.goto(`${base}/`);
    await wait(1000);
    await page.screenshot({ path: path.join(dir, `loading-${name}.png`) });
    await page.waitForSelector('#play-silent:not([disabled])');
    await page.screenshot({ path: path.join(dir, `start-${name}.png`) });
    await page.click('#play-silent');
    // The title's banner, a few seconds in, with the monitor shown.
    await page.waitForFunction('window.telvo.stats.refreshes > 560', { timeout: 60000 });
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
