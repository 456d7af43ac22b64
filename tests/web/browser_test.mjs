// The page in Chromium (Debian's, driven by playwright-core) and in Firefox
// ESR (Debian's, driven over WebDriver BiDi by puppeteer-core), in real
// time, against the native headless run of the same program:
//
// In both browsers:
// 1. The whole demo with scripted keys (--keys through the address): the
//    --shot pictures read back from the page's in-memory files are the
//    native run's PNG bytes, the trace is the native trace, the exit screen
//    the native one, and the AudioWorklet played the song's length without
//    running dry. Firefox here has no sound device (no PulseAudio): its
//    audio context stays suspended, and the page says so in one line and
//    plays on unheard.
// 2. Real key events: the menu cursor down to "no sound", the credits'
//    hidden code typed letter by letter (the picture that shows its hint is
//    the native run's picture with the code typed), `secret` started with
//    its access word and ended with Escape, and ended at once without it.
// In Chromium:
// 3. Offline, the page (and its licences) still load from the service
//    worker, and the page runs.
// 4. Where sound cannot play (a page over plain http from a host other than
//    localhost, a browser without an AudioWorklet), one visible line says
//    so and the demo plays on with the card picked.
// 5. Touch only, on a phone-sized screen: swipes move the menu, a tap picks,
//    and the whole demo plays to its exit screen; secret ends with the
//    on-screen Escape.
// 6. Every message on the screen without scrolling at 1366x768 and
//    390x844, no scrollbar at desktop size; Tab leaves the picture with a
//    visible focus outline and comes back; Pause stops the machine; ?card=N
//    picks a device as the keys would; a server that sends .wasm with the
//    wrong type shows users nothing of it.
// 7. The CRT look: the Look button shows the picture's scan lines (WebGL 2)
//    and turns them off again; the choice is kept; a small picture is sharp.
//
// Usage:
//   node tests/web/browser_test.mjs    (after scripts/web-build.sh)
// WEB_SITE_DIR, NATIVE_DEMO_DIR, CHROMIUM and FIREFOX override where things
// are; BROWSERS=chromium (or firefox) runs one browser's tests only;
// ONLY=focus,pause (names of the checks below: wholeDemo, realKeys,
// offline, messages, focus, pause, card, wasmType, soundless, touchDemo,
// crtLook)
// runs just those, each on its own, in Chromium.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {chromium} from 'playwright-core';
import puppeteer from 'puppeteer-core';

import {serve, types} from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.resolve(process.env.WEB_SITE_DIR || path.join(root, 'build-web/site'));
const nativeDir = path.resolve(process.env.NATIVE_DEMO_DIR || path.join(root, 'build/demo'));
const which = (...names) => execFileSync('sh', ['-c', names.map((n) => `command -v ${n}`).join(' || ')])
    .toString().trim();
const chromiumPath = process.env.CHROMIUM || which('chromium', 'chromium-browser');
const firefoxPath = process.env.FIREFOX || which('firefox-esr', 'firefox');
const browsers = (process.env.BROWSERS || 'chromium,firefox').split(',');

const FrameHz = 25175000 / (800 * 449);
const NoSoundKeys = '70:Down+100:Down+130:Down+160:Down+190:Down+220:Down+250:Enter';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'veldra-web-'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The native program on the headless host; returns its stdout, trace and
// pictures.
function runNative(program, keys, shots, args = []) {
  const out = fs.mkdtempSync(path.join(work, 'native-'));
  // An empty --keys is refused; a run without keys gives none.
  const options = ['--headless', ...(keys ? ['--keys', keys] : []), '--trace', path.join(out, 'trace.txt')];
  if (shots.length) options.push('--shot', shots.join(','), '--out', out);
  let stdout;
  let status = 0;
  try {
    stdout = execFileSync(path.join(nativeDir, program), [...options, '--', ...args],
                          {cwd: nativeDir, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
  } catch (e) {
    stdout = e.stdout;
    status = e.status;
  }
  const pictures = {};
  for (const f of shots) pictures[f] = fs.readFileSync(path.join(out, `frame-${f}.png`));
  return {stdout, status, trace: fs.readFileSync(path.join(out, 'trace.txt'), 'utf8'), pictures};
}

const t0 = Date.now();
const log = (text) => process.env.VERBOSE && console.log(`${((Date.now() - t0) / 1000).toFixed(1)} s: ${text}`);

const stripAnsi = (text) => text.replace(/\x1b\[[0-9;]*m/g, '');

// One tab of either browser, with the calls the tests make.
class Tab {
  constructor(browser, context, page) {
    this.browser = browser;
    this.context = context;
    this.page = page;
  }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  waitFor(fn, arg, {timeout = 30000, polling = 50} = {}) {
    return this.browser.name === 'chromium'
      ? this.page.waitForFunction(fn, arg, {timeout, polling})
      : this.page.waitForFunction(fn, {timeout, polling}, arg);
  }
  click(selector) { return this.page.click(selector); }
  press(key) { return this.page.keyboard.press(key); }
  close() { return this.context.close(); }
}

async function launch(name, args = []) {
  if (name === 'chromium') {
    const b = await chromium.launch({executablePath: chromiumPath, args: ['--disable-gpu', ...args]});
    return {
      name, close: () => b.close(),
      async tab(url, {viewport = {width: 960, height: 780}, touch = false, init = null} = {}) {
        const context = await b.newContext({viewport, hasTouch: touch, isMobile: touch});
        if (init) await context.addInitScript(init);
        const page = await context.newPage();
        page.on('pageerror', (e) => console.error(`page error (${url}): ${e.message}`));
        await page.goto(url);
        return new Tab(this, context, page);
      },
    };
  }
  // Firefox gets no sound device: without PulseAudio it has none.
  const b = await puppeteer.launch({browser: 'firefox', executablePath: firefoxPath, protocol: 'webDriverBiDi',
                                    headless: true, protocolTimeout: 300000,
                                    env: {...process.env, PULSE_SERVER: 'unix:/nonexistent'}});
  return {
    name, close: () => b.close(),
    async tab(url, {viewport = {width: 960, height: 780}} = {}) {
      const context = await b.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport(viewport);
      page.on('pageerror', (e) => console.error(`page error (${url}): ${e.message}`));
      await page.goto(url);
      return new Tab(this, context, page);
    },
  };
}

// The page loaded and started with a click on its poster.
async function openPage(browser, url, query, options) {
  const tab = await browser.tab(url + query, options);
  await tab.waitFor(() => window.veldra && window.veldra.module);
  await tab.click('#start');
  return tab;
}

async function readFile(tab, file) {
  const bytes = await tab.evaluate((f) => {
    const data = window.veldra.readFile(f);
    return data ? Array.from(data) : null;
  }, file);
  return bytes && Buffer.from(bytes);
}

const waitForTrace = (tab, pattern, timeout) => tab.waitFor(
    (p) => window.veldra.trace.find((line) => new RegExp(p).test(line)), pattern.source, {timeout})
    .then((handle) => handle.jsonValue());

const waitForFrame = (tab, frame, timeout = 30000) => tab.waitFor(
    (f) => window.veldra.frame() >= f, frame, {timeout, polling: 20});

// Where an element lies in the viewport, and whether the page scrolls.
const placeOf = (tab, selector) => tab.evaluate((s) => {
  const e = document.querySelector(s);
  const r = e && e.getBoundingClientRect();
  const d = document.documentElement;
  return {shown: !!e && !e.hidden && r.height > 0, top: r ? r.top : 0, bottom: r ? r.bottom : 0,
          left: r ? r.left : 0, right: r ? r.right : 0, lines: e ? e.textContent.split('\n').length : 0,
          text: e ? e.textContent : '', width: innerWidth, height: innerHeight,
          scrolls: d.scrollHeight > innerHeight || d.scrollWidth > innerWidth ||
                   document.querySelector('main').scrollHeight > document.querySelector('main').clientHeight};
}, selector);

async function assertOnScreen(tab, selector, what, {desktop = true} = {}) {
  const p = await placeOf(tab, selector);
  assert.ok(p.shown, `${what}: shown`);
  assert.ok(p.top >= 0 && p.bottom <= p.height + 0.5 && p.left >= 0 && p.right <= p.width + 0.5,
            `${what}: on the ${p.width}x${p.height} screen without scrolling (${JSON.stringify(p)})`);
  if (desktop) assert.ok(!p.scrolls, `${what}: no scrollbar at ${p.width}x${p.height}`);
  return p;
}

async function wholeDemo(browser, url) {
  const keys = '70:Enter';
  // A picture from every part: menu, starfield, wave band, object, gradient,
  // rotozoomer (the coarse mode), ripple, credits, closing picture.
  const shots = [60, 900, 1700, 2300, 3300, 4200, 5200, 6300, 7200];
  const native = runNative('veldra', keys, shots);
  log(`${browser.name}: native run done`);
  const tab = await openPage(browser, url, `?keys=${keys}&shot=${shots.join(',')}&trace`);
  log(`${browser.name}: whole demo started`);
  const end = await tab.evaluate(() => window.veldra.ended);
  log(`${browser.name}: whole demo ended`);
  assert.equal(end.code, 0);
  assert.equal(stripAnsi(end.screen), native.stdout, 'the exit screen');
  const trace = (await readFile(tab, '/trace.txt')).toString();
  assert.equal(trace, native.trace, 'the trace');
  for (const f of shots) {
    const picture = await readFile(tab, `/shots/frame-${f}.png`);
    assert.ok(picture, `picture of frame ${f} taken`);
    assert.ok(picture.equals(native.pictures[f]), `picture of frame ${f} is the native one`);
  }
  await tab.waitFor(() => window.veldra.audioStats() && window.veldra.audioStats().ended, null, {timeout: 10000});
  const stats = await tab.evaluate(() => window.veldra.audioStats());
  const frameOf = (event) => Number(trace.split('\n').find((l) => l.endsWith(' ' + event)).split(' ')[0]);
  const seconds = (frameOf('end 0') - frameOf('music start')) / FrameHz;
  if (browser.name === 'firefox') {
    // No sound device: the card played unheard, and one line said so.
    assert.match(stats.silent, /no audio output device/, JSON.stringify(stats));
    const line = await assertOnScreen(tab, '#message', 'the line about the sound', {desktop: false});
    assert.equal(line.lines, 1, 'one line: ' + line.text);
    assert.match(line.text, /No sound here/);
    await tab.close();
    return {seconds, played: stats.played / stats.rate, gap: stats.longestGapMs};
  }
  // The card played from the music start to the program's end, as long as
  // that took in emulated time (within 1 %: a browser's audio thread that
  // is starved of CPU plays less than the wall clock), and never ran dry.
  assert.equal(stats.silent, '', 'sound played');
  assert.equal(stats.underruns, 0, 'no underrun: ' + JSON.stringify(stats));
  assert.equal(stats.contextRate, stats.rate, 'the worklet runs at the card\'s rate');
  assert.ok(Math.abs(stats.played / stats.rate - seconds) < 0.01 * seconds,
            `played ${stats.played / stats.rate} s of ${seconds} s`);
  await tab.close();
  return {seconds, played: stats.played / stats.rate, gap: stats.longestGapMs};
}

async function realKeys(browser, url) {
  // The menu: six steps down to "no sound", then Enter.
  let tab = await openPage(browser, url, '?trace');
  log(`${browser.name}: keys page started`);
  await waitForFrame(tab, 100);
  for (let i = 0; i < 6; ++i) {
    await tab.press('ArrowDown');
    await sleep(100);
  }
  await tab.press('Enter');
  await waitForTrace(tab, /enter RunStarfieldIntro$/, 20000);
  const trace = await tab.evaluate(() => window.veldra.trace);
  assert.ok(!trace.some((l) => l.includes('music')), 'no sound was picked: ' + trace.join(', '));
  log(`${browser.name}: menu left`);
  const menuEnd = Number(trace.find((l) => l.endsWith('mode 0x03')).split(' ')[0]);

  // The credits: the code typed letter by letter, then a picture while the
  // hint shows.
  const credits = Number((await waitForTrace(tab, /enter RunCredits$/, 150000)).split(' ')[0]);
  for (const letter of 'bluebottles') {
    await tab.press(letter);
    await sleep(40);
  }
  log(`${browser.name}: code typed`);
  const shot = credits + 400;
  await tab.evaluate((f) => window.veldra.module.requestShot(f), shot);
  await waitForFrame(tab, shot + 1);
  const picture = await readFile(tab, `/shots/frame-${shot}.png`);
  assert.ok(picture, 'picture taken during the credits');
  await tab.close();

  // The same run natively: the menu left at the same frame (its Enter comes
  // 64 frames before), the code typed early in the credits.
  const enter = menuEnd - 64;
  const menuKeys = [70, 78, 86, 94, 102, 110].map((f) => `${f}:Down`).join(' ') + ` ${enter}:Enter`;
  const typed = [...'bluebottles'].map((c, i) => `${credits + 20 + 3 * i}:${c}`).join(' ');
  const withCode = runNative('veldra', `${menuKeys} ${typed}`, [shot]);
  const withoutCode = runNative('veldra', menuKeys, [shot]);
  assert.ok(!withCode.pictures[shot].equals(withoutCode.pictures[shot]), 'the hint changes the picture');
  assert.ok(picture.equals(withCode.pictures[shot]), 'the credits show the hint as natively');

  // `secret` with its access word: Enter picks the first card, Escape ends.
  log(`${browser.name}: credits checked`);
  tab = await openPage(browser, url, '?program=secret&args=dudo&trace');
  await waitForFrame(tab, 100);
  await tab.press('Enter');
  await waitForTrace(tab, /music start$/, 20000);
  await sleep(2000);
  await tab.press('Escape');
  let end = await tab.evaluate(() => window.veldra.ended);
  assert.equal(end.code, 0);
  const secretTrace = await tab.evaluate(() => window.veldra.trace);
  assert.equal(secretTrace[secretTrace.length - 1].split(' ')[1], 'end');
  const nativeSecret = runNative('secret', '100:Enter 300:Escape', [], ['dudo']);
  assert.equal(stripAnsi(end.screen), nativeSecret.stdout, 'secret\'s exit screen');
  await tab.close();

  // ... and without it: it ends at once, as natively.
  tab = await openPage(browser, url, '?program=secret');
  end = await tab.evaluate(() => window.veldra.ended);
  const refused = runNative('secret', '', []);
  assert.equal(end.code, refused.status);
  assert.equal(stripAnsi(end.screen), refused.stdout);
  await tab.close();
}

// The same page again with the network gone: the service worker has every
// file, the licences too.
async function offline(browser, url) {
  let tab = await openPage(browser, url, '?program=secret');
  await tab.evaluate(() => window.veldra.ended);
  await tab.waitFor(() => navigator.serviceWorker.controller, null, {timeout: 20000});
  await tab.context.setOffline(true);
  await tab.page.goto(url + '?program=secret&args=dudo');
  await tab.waitFor(() => window.veldra && window.veldra.module, null, {timeout: 20000});
  for (const file of ['copyright.txt', 'GPL-2.txt', 'poster.png', 'manifest.webmanifest']) {
    const got = await tab.evaluate((f) => fetch(f).then((r) => r.status + ' ' + r.headers.get('content-type'),
                                                        (e) => e.message), file);
    assert.match(got, /^200 /, `${file} offline: ${got}`);
  }
  await tab.click('#start');
  await waitForFrame(tab, 5);
  await tab.close();
}

// Where sound cannot play, one line says why and the card picked plays on
// unheard: the demo runs past the menu into its parts with the music
// started. The real case of a page shared over plain http from another
// host (`demo.example` mapped to this machine), and a browser without an
// AudioWorklet.
async function soundless(port) {
  const browser = await launch('chromium', ['--host-resolver-rules=MAP demo.example 127.0.0.1']);
  try {
    const cases = [
      ['a page over plain http from another host', `http://demo.example:${port}/veldra/`, null,
       /only over https or from localhost/],
      ['a browser without an AudioWorklet', `http://127.0.0.1:${port}/veldra/`,
       () => { delete window.AudioWorkletNode; }, /no AudioWorklet/],
    ];
    for (const [what, url, init, why] of cases) {
      const tab = await browser.tab(url + '?keys=70:Enter&trace', {viewport: {width: 1366, height: 768}, init});
      await tab.waitFor(() => window.veldra && window.veldra.module);
      await tab.click('#start');
      await waitForTrace(tab, /music start$/, 20000);
      await waitForFrame(tab, 500, 20000);
      const trace = await tab.evaluate(() => window.veldra.trace);
      assert.ok(trace.some((l) => l.endsWith('enter RunStarfieldIntro')), `${what}: the demo plays on`);
      const stats = await tab.evaluate(() => window.veldra.audioStats());
      assert.match(stats.silent, why, `${what}: the card plays unheard`);
      assert.ok(stats.played > 0, `${what}: its music runs with the clock`);
      const line = await assertOnScreen(tab, '#message', `${what}: the line`);
      assert.match(line.text, why);
      assert.equal(line.lines, 1, `${what}: one line: ${line.text}`);
      await tab.close();
    }
  } finally {
    await browser.close();
  }
}

// Touch only, at a phone's size: the whole demo.
async function touchDemo(browser, url) {
  const phone = {viewport: {width: 390, height: 844}, touch: true};
  let tab = await browser.tab(url + '?trace', phone);
  await tab.waitFor(() => window.veldra && window.veldra.module);
  const label = await tab.evaluate(() => document.getElementById('start').textContent);
  await tab.page.tap('#start');
  await waitForFrame(tab, 100);
  // Swipes on the picture, as a finger makes them (touch events through
  // the browser's input pipeline): down, down, up, so the second device.
  const cdp = await tab.context.newCDPSession(tab.page);
  const box = await tab.page.locator('#canvas').boundingBox();
  const swipe = async (dy) => {
    const x = box.x + box.width / 2, y = box.y + box.height / 2 - dy / 2;
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}]});
    for (let i = 1; i <= 5; ++i) {
      await cdp.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: [{x, y: y + dy * i / 5}]});
      await sleep(16);
    }
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    await sleep(500);
  };
  await swipe(120);
  await swipe(120);
  await swipe(-120);
  await tab.page.tap('#canvas');
  await waitForTrace(tab, /enter RunStarfieldIntro$/, 20000);
  assert.match(label, /Tap to start/, 'the poster speaks of taps');
  assert.ok(await tab.page.isVisible('#keys'), 'the on-screen keys are shown');
  const end = await tab.evaluate(() => window.veldra.ended);
  const trace = (await readFile(tab, '/trace.txt')).toString();
  const native = runNative('veldra', '70:Down 78:Enter', []);
  const events = (t) => t.trim().split('\n').map((l) => l.split(' ').slice(1).join(' '));
  assert.deepEqual(events(trace), events(native.trace), 'the second device picked, the whole demo played');
  assert.equal(end.code, 0);
  assert.equal(stripAnsi(end.screen), native.stdout, 'the exit screen');
  await assertOnScreen(tab, '#exit', 'the exit screen on the phone', {desktop: false});
  await tab.close();

  // secret: a tap picks the first device, the on-screen Escape ends it.
  tab = await browser.tab(url + '?program=secret&args=dudo&trace', phone);
  await tab.waitFor(() => window.veldra && window.veldra.module);
  await tab.page.tap('#start');
  await waitForFrame(tab, 100);
  await tab.page.tap('#canvas');
  await waitForTrace(tab, /music start$/, 20000);
  await sleep(1000);
  await tab.page.tap('#keys [data-key=Escape]');
  const secretEnd = await tab.evaluate(() => window.veldra.ended);
  assert.equal(secretEnd.code, 0, 'secret ended by the on-screen Escape');
  await tab.close();
}

// A browser without WebAssembly, a program that is not there, a card that
// is not there, the sound section's message at the program's end: each on
// the screen at both sizes.
async function messages(browser, url) {
  for (const viewport of [{width: 1366, height: 768}, {width: 390, height: 844}]) {
    const desktop = viewport.width > 1000;
    const size = `${viewport.width}x${viewport.height}`;
    let tab = await browser.tab(url, {viewport, init: () => { delete window.WebAssembly; }});
    await tab.waitFor(() => !document.getElementById('message').hidden);
    const line = await assertOnScreen(tab, '#message', `no WebAssembly at ${size}`, {desktop});
    assert.match(line.text, /cannot run WebAssembly/);
    assert.ok(await tab.page.isHidden('#start'), 'nothing to start');
    await tab.close();
    for (const [query, text] of [['?program=nothing', /no program "nothing"/], ['?card=9', /devices 1 to 7/]]) {
      tab = await browser.tab(url + query, {viewport});
      await tab.waitFor(() => !document.getElementById('message').hidden);
      assert.match((await assertOnScreen(tab, '#message', `${query} at ${size}`, {desktop})).text, text);
      await tab.close();
    }
    // The sound section's message on the text screen DOS leaves.
    tab = await browser.tab(url + '?card=2&no-ems', {viewport});
    await tab.waitFor(() => window.veldra && window.veldra.module);
    await assertOnScreen(tab, '#start', `the poster at ${size}`, {desktop});
    await tab.click('#start');
    await tab.evaluate(() => window.veldra.ended);
    assert.match((await assertOnScreen(tab, '#exit', `the sound section's message at ${size}`, {desktop})).text,
                 /EMS needed/);
    await assertOnScreen(tab, '#status', `"ended" at ${size}`, {desktop});
    await tab.close();
  }
}

// Focus leaves the picture with Tab and comes back; a focused control keeps
// its own keys; the focus is outlined.
async function focus(browser, url) {
  const tab = await openPage(browser, url, '?trace', {viewport: {width: 1366, height: 768}});
  await waitForFrame(tab, 80);
  assert.equal(await tab.evaluate(() => document.activeElement.id), 'canvas');
  await tab.press('Tab');
  const focused = await tab.evaluate(() => {
    const e = document.activeElement;
    const s = getComputedStyle(e);
    return {tag: e.tagName, id: e.id, outline: s.outlineStyle, width: parseFloat(s.outlineWidth)};
  });
  assert.equal(focused.tag, 'BUTTON', 'Tab moved to a control: ' + JSON.stringify(focused));
  assert.ok(focused.outline !== 'none' && focused.width > 0, 'with an outline: ' + JSON.stringify(focused));
  // Enter on the Pause button pauses; it does not pick a sound device.
  await tab.press('Enter');
  await sleep(300);
  assert.equal(await tab.evaluate(() => window.veldra.state.paused), true, 'Enter worked the button');
  await tab.press('Enter');
  await sleep(300);
  assert.ok(!(await tab.evaluate(() => window.veldra.trace)).some((l) => l.includes('mode 0x03')),
            'the menu got no Enter');
  await tab.press('Shift+Tab');
  const back = await tab.evaluate(() => ({id: document.activeElement.id,
                                          outline: getComputedStyle(document.activeElement).outlineStyle}));
  assert.deepEqual(back, {id: 'canvas', outline: 'solid'}, 'back on the picture, outlined');
  await tab.press('Enter');
  await waitForTrace(tab, /music start$/, 20000);
  await tab.close();
}

// Pause (the key and the button) stops the machine and its sound; going on
// goes on where it stood.
async function pause(browser, url) {
  const tab = await openPage(browser, url, '?keys=70:Enter&trace');
  await waitForTrace(tab, /music start$/, 20000);
  await sleep(500);
  await tab.press('Pause');
  await sleep(300);
  const at = await tab.evaluate(() => ({frame: window.veldra.frame(), played: window.veldra.audioStats().played}));
  await sleep(1500);
  const still = await tab.evaluate(() => ({frame: window.veldra.frame(), played: window.veldra.audioStats().played}));
  assert.equal(still.frame, at.frame, 'the clock stands while paused');
  assert.ok(still.played - at.played < 0.05 * 44100, `the sound stands too: ${at.played} -> ${still.played}`);
  assert.equal(await tab.evaluate(() => document.getElementById('pause').textContent), 'Go on',
               'the button shows the state');
  await tab.click('#pause');
  await waitForFrame(tab, at.frame + 70);
  const stats = await tab.evaluate(() => window.veldra.audioStats());
  assert.equal(stats.underruns, 0, 'the sound goes on without a gap');
  await tab.close();
}

// The CRT look: the Look button turns it on and off; on, the picture shows
// its scan lines at the screen's own pixels (every picture line the same
// whole number of them, with dark gaps between the lit ones); the choice is
// kept for the next visit, and a picture under 600 pixels tall stays sharp.
async function crtLook(browser, url) {
  const tab = await openPage(browser, url, '?keys=70:Enter&trace', {viewport: {width: 1366, height: 1000}});
  await waitForTrace(tab, /enter RunStarfieldIntro$/, 20000);
  await tab.click('#look');
  await tab.waitFor(() => window.veldra.lookShown() === 'crt');
  await waitForFrame(tab, 900);  // the picture strip over the stars
  const seen = await tab.evaluate(() => {
    const c = document.getElementById('crt');
    const copy = document.createElement('canvas');
    copy.width = c.width;
    copy.height = c.height;
    const g = copy.getContext('2d');
    g.drawImage(c, 0, 0);
    const data = g.getImageData(0, 0, c.width, c.height).data;
    const rows = [];
    for (let y = 0; y < c.height; ++y) {
      let sum = 0;
      for (let x = 0; x < c.width; ++x) sum += data[(y * c.width + x) * 4 + 1];
      rows.push(sum / c.width);
    }
    return {width: c.width, height: c.height, rows, hidden: c.hidden};
  });
  assert.equal(seen.hidden, false, 'the CRT drawing is shown');
  const lines = Math.floor(Math.min(seen.height, seen.width * 3 / 4) / 200);
  assert.ok(lines >= 3, `${seen.height} pixels tall: ${lines} lines a picture line`);
  const top = Math.floor((seen.height - 200 * lines) / 2);
  // In each lit picture line the darkest window line is a gap, well under
  // the brightest.
  let lit = 0, gapped = 0;
  for (let r = 0; r < 200; ++r) {
    const group = seen.rows.slice(top + r * lines, top + (r + 1) * lines);
    const most = Math.max(...group), least = Math.min(...group);
    if (most < 8) continue;
    ++lit;
    if (least < 0.75 * most) ++gapped;
  }
  assert.ok(lit > 20 && gapped > 0.9 * lit, `scan lines with gaps in ${gapped} of ${lit} lit picture lines`);
  await tab.click('#look');
  await tab.waitFor(() => window.veldra.lookShown() === 'sharp');
  assert.equal(await tab.evaluate(() => document.getElementById('crt').hidden), true, 'sharp again');
  await tab.click('#look');
  // Kept: the next visit starts in it; too small a picture is sharp.
  await tab.page.setViewportSize({width: 640, height: 520});
  await tab.page.goto(url + '?trace');
  await tab.waitFor(() => window.veldra && window.veldra.module);
  await tab.click('#start');
  await waitForFrame(tab, 80);
  assert.equal(await tab.evaluate(() => window.veldra.look()), 'crt', 'the look is kept');
  assert.equal(await tab.evaluate(() => window.veldra.lookShown()), 'sharp', 'under 600 pixels: sharp');
  await tab.close();
}

// ?card=N does what the keys to the Nth device do.
async function card(browser, url) {
  const tab = await openPage(browser, url, '?card=2&trace');
  await waitForTrace(tab, /enter RunStarfieldIntro$/, 20000);
  const trace = await tab.evaluate(() => window.veldra.trace);
  const native = runNative('veldra', '70:Down 78:Enter', []).trace.trim().split('\n');
  assert.deepEqual(trace, native.slice(0, trace.length), 'card=2 as the keys');
  await tab.close();
}

// A server that sends the module as application/octet-stream shows the
// user no warning.
async function wasmType(browser, wrongTypeUrl) {
  const tab = await openPage(browser, wrongTypeUrl, `?keys=${NoSoundKeys}&trace`);
  await waitForTrace(tab, /enter RunStarfieldIntro$/, 20000);
  const shown = await tab.evaluate(() => ({hidden: document.getElementById('message').hidden,
                                           text: document.getElementById('message').textContent}));
  assert.ok(shown.hidden, 'no message: ' + shown.text);
  await tab.close();
}

// A run that hangs fails instead (the demo itself takes under two minutes).
setTimeout(() => {
  console.log('FAIL browser tests: still running after 12 minutes');
  process.exit(1);
}, 12 * 60 * 1000).unref();

const {url, port, server} = await serve(site);
const wrongType = await serve(site, {typeOf: (name) => name.endsWith('.wasm') ? 'application/octet-stream'
                                                                             : types[path.extname(name)]});
const started = Date.now();
let passed = 0;
let failed = 0;
// Each run has a browser of its own: Firefox shows one tab at a time, and
// a hidden page pauses.
async function group(browserName, runs) {
  const results = await Promise.allSettled(runs.map(async ([, run]) => {
    const browser = await launch(browserName);
    try {
      return await run(browser);
    } finally {
      await browser.close();
    }
  }));
  results.forEach((r, i) => {
    const name = `${browserName}: ${runs[i][0]}`;
    if (r.status === 'fulfilled') {
      ++passed;
      console.log(`ok   ${name}` + (r.value ? ` (played ${r.value.played.toFixed(2)} s of ${r.value.seconds.toFixed(2)} s, longest gap between top-ups ${r.value.gap.toFixed(0)} ms)` : ''));
    } else {
      ++failed;
      console.log(`FAIL ${name}: ${r.reason && r.reason.stack || r.reason}`);
    }
  });
}
// Chromium's whole demo (which must not run dry) beside one other run, as
// on a two-core machine; then Firefox's runs and the touch run (a whole
// demo too), which check no sound timing.
const inOrder = (...runs) => async (b) => { for (const run of runs) await run(b); };
const checks = {wholeDemo, realKeys, offline, messages, focus, pause, touchDemo, crtLook,
                card, wasmType: (b) => wasmType(b, wrongType.url), soundless: () => soundless(port)};
if (process.env.ONLY) {
  await group('chromium', process.env.ONLY.split(',').map((name) => [name, (b) => checks[name](b, url)]));
  console.log(`${passed} passed, ${failed} failed`);
  fs.rmSync(work, {recursive: true, force: true});
  process.exit(failed ? 1 : 0);
}
if (browsers.includes('chromium')) {
  await group('chromium', [
    ['whole demo with scripted keys', (b) => wholeDemo(b, url)],
    ['real key events, offline; messages on screen, focus, pause, ?card, the wasm type, no sound',
     inOrder((b) => realKeys(b, url), (b) => offline(b, url), (b) => messages(b, url), (b) => focus(b, url),
             (b) => pause(b, url), (b) => card(b, url), (b) => wasmType(b, wrongType.url), () => soundless(port))],
    ['the CRT look', (b) => crtLook(b, url)],
  ]);
}
const second = [];
if (browsers.includes('firefox')) {
  second.push(group('firefox', [
    ['whole demo with scripted keys, no sound device', (b) => wholeDemo(b, url)],
    ['real key events', (b) => realKeys(b, url)],
  ]));
}
if (browsers.includes('chromium')) {
  second.push(group('chromium', [['touch only at 390x844, the whole demo', (b) => touchDemo(b, url)]]));
}
await Promise.all(second);
console.log(`browser tests: ${((Date.now() - started) / 1000).toFixed(0)} s`);
console.log(`${passed} passed, ${failed} failed`);
server.close();
wrongType.server.close();
fs.rmSync(work, {recursive: true, force: true});
process.exit(failed ? 1 : 0);
