// The page in Chromium (Debian's, driven by playwright-core), in real time,
// against the native headless run of the same program:
//
// 1. The whole demo with scripted keys (--keys through the address): the
//    --shot pictures read back from the page's in-memory files are the
//    native run's PNG bytes, the trace is the native trace, the exit screen
//    the native one, and the AudioWorklet played the song's length without
//    running dry.
// 2. Real key events: the menu cursor down to "no sound", the credits'
//    hidden code typed letter by letter (the picture that shows its hint is
//    the native run's picture with the code typed), `secret` started with
//    its access word and ended with Escape, and ended at once without it;
//    offline, the page still loads from its service worker and runs.
// 3. A browser without WebAssembly, and one without an AudioWorklet.
//
// 1 runs beside 2 and 3 in one browser. Usage:
//   node tests/web/browser_test.mjs    (after scripts/web-build.sh)
// WEB_SITE_DIR, NATIVE_DEMO_DIR and CHROMIUM override where things are.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {chromium} from 'playwright-core';

import {serve} from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.resolve(process.env.WEB_SITE_DIR || path.join(root, 'build-web/site'));
const nativeDir = path.resolve(process.env.NATIVE_DEMO_DIR || path.join(root, 'build/demo'));
const chromiumPath = process.env.CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();

const FrameHz = 25175000 / (800 * 449);
const NoSoundKeys = '70:Down+100:Down+130:Down+160:Down+190:Down+220:Down+250:Enter';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'veldra-web-'));

// The native program on the headless host; returns its stdout, trace and
// pictures.
function runNative(program, keys, shots, args = []) {
  const out = fs.mkdtempSync(path.join(work, 'native-'));
  const options = ['--headless', '--keys', keys, '--trace', path.join(out, 'trace.txt')];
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

async function openPage(browser, url, query) {
  const context = await browser.newContext({viewport: {width: 960, height: 780}});
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error (${query}): ${e.message}`));
  await page.goto(url + query);
  await page.waitForFunction(() => window.veldra && window.veldra.module, null, {timeout: 30000});
  await page.click('#start');
  return page;
}

async function readFile(page, file) {
  const bytes = await page.evaluate((f) => {
    const data = window.veldra.readFile(f);
    return data ? Array.from(data) : null;
  }, file);
  return bytes && Buffer.from(bytes);
}

const waitForTrace = (page, pattern, timeout) => page.waitForFunction(
    (p) => window.veldra.trace.find((line) => new RegExp(p).test(line)), pattern.source, {timeout, polling: 50})
    .then((handle) => handle.jsonValue());

const waitForFrame = (page, frame) => page.waitForFunction(
    (f) => window.veldra.frame() >= f, frame, {polling: 20});

async function wholeDemo(browser, url) {
  const keys = '70:Enter';
  // A picture from every part: menu, starfield, wave band, object, gradient,
  // rotozoomer (the coarse mode), ripple, credits, closing picture.
  const shots = [60, 900, 1700, 2300, 3300, 4200, 5200, 6300, 7200];
  const native = runNative('veldra', keys, shots);
  log('native run done');
  const page = await openPage(browser, url, `?keys=${keys}&shot=${shots.join(',')}&trace`);
  log('whole demo started');
  const end = await page.evaluate(() => window.veldra.ended);
  log('whole demo ended');
  assert.equal(end.code, 0);
  assert.equal(stripAnsi(end.screen), native.stdout, 'the exit screen');
  const trace = (await readFile(page, '/trace.txt')).toString();
  assert.equal(trace, native.trace, 'the trace');
  for (const f of shots) {
    const picture = await readFile(page, `/shots/frame-${f}.png`);
    assert.ok(picture, `picture of frame ${f} taken`);
    assert.ok(picture.equals(native.pictures[f]), `picture of frame ${f} is the native one`);
  }
  // The card played from the music start to the program's end, as long as
  // that took in emulated time (within 1 %: a browser's audio thread that
  // is starved of CPU plays less than the wall clock), and never ran dry.
  await page.waitForFunction(() => window.veldra.audioStats() && window.veldra.audioStats().ended,
                             null, {timeout: 10000});
  const stats = await page.evaluate(() => window.veldra.audioStats());
  const frameOf = (event) => Number(trace.split('\n').find((l) => l.endsWith(' ' + event)).split(' ')[0]);
  const seconds = (frameOf('end 0') - frameOf('music start')) / FrameHz;
  assert.equal(stats.underruns, 0, 'no underrun: ' + JSON.stringify(stats));
  assert.equal(stats.contextRate, stats.rate, 'the worklet runs at the card\'s rate');
  assert.ok(Math.abs(stats.played / stats.rate - seconds) < 0.01 * seconds,
            `played ${stats.played / stats.rate} s of ${seconds} s`);
  await page.context().close();
  return {seconds, played: stats.played / stats.rate, gap: stats.longestGapMs};
}

async function realKeys(browser, url) {
  // The menu: six steps down to "no sound", then Enter.
  let page = await openPage(browser, url, '?trace');
  log('keys page started');
  await waitForFrame(page, 100);
  log('menu');
  for (let i = 0; i < 6; ++i) {
    await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(100);
  }
  await page.keyboard.press('Enter');
  await waitForTrace(page, /enter RunStarfieldIntro$/, 20000);
  const trace = await page.evaluate(() => window.veldra.trace);
  assert.ok(!trace.some((l) => l.includes('music')), 'no sound was picked: ' + trace.join(', '));
  log('menu left');
  const menuEnd = Number(trace.find((l) => l.endsWith('mode 0x03')).split(' ')[0]);

  // The credits: the code typed letter by letter, then a picture while the
  // hint shows.
  const credits = Number((await waitForTrace(page, /enter RunCredits$/, 150000)).split(' ')[0]);
  for (const letter of 'bluebottles') {
    await page.keyboard.press(letter);
    await page.waitForTimeout(40);
  }
  log('code typed');
  const shot = credits + 400;
  await page.evaluate((f) => window.veldra.module.requestShot(f), shot);
  await waitForFrame(page, shot + 1);
  const picture = await readFile(page, `/shots/frame-${shot}.png`);
  assert.ok(picture, 'picture taken during the credits');
  await page.context().close();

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
  log('credits checked');
  page = await openPage(browser, url, '?program=secret&args=dudo&trace');
  await waitForFrame(page, 100);
  await page.keyboard.press('Enter');
  await waitForTrace(page, /music start$/, 20000);
  await page.waitForTimeout(2000);
  await page.keyboard.press('Escape');
  let end = await page.evaluate(() => window.veldra.ended);
  assert.equal(end.code, 0);
  const secretTrace = await page.evaluate(() => window.veldra.trace);
  assert.equal(secretTrace[secretTrace.length - 1].split(' ')[1], 'end');
  const nativeSecret = runNative('secret', '100:Enter 300:Escape', [], ['dudo']);
  assert.equal(stripAnsi(end.screen), nativeSecret.stdout, 'secret\'s exit screen');
  await page.context().close();

  // ... and without it: it ends at once, as natively. Then the same page
  // again with the network gone: the service worker has every file.
  page = await openPage(browser, url, '?program=secret');
  end = await page.evaluate(() => window.veldra.ended);
  const refused = runNative('secret', '', []);
  assert.equal(end.code, refused.status);
  assert.equal(stripAnsi(end.screen), refused.stdout);
  await page.waitForFunction(() => navigator.serviceWorker.controller, null, {timeout: 20000});
  await page.context().setOffline(true);
  await page.goto(url + '?program=secret&args=dudo');
  await page.waitForFunction(() => window.veldra && window.veldra.module, null, {timeout: 20000});
  await page.click('#start');
  await waitForFrame(page, 5);
  await page.context().close();
}

// A run that hangs fails instead (the demo itself takes under two minutes).
setTimeout(() => {
  console.log('FAIL browser tests: still running after 6 minutes');
  process.exit(1);
}, 6 * 60 * 1000).unref();

// A browser without WebAssembly gets a message instead of the demo; one
// without an AudioWorklet a note: a card picked there does not respond, as
// natively without an audio output, and "no sound" plays.
async function missingFeatures(browser, url) {
  let context = await browser.newContext();
  await context.addInitScript(() => { delete window.WebAssembly; });
  let page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await page.textContent('#message'), /cannot run WebAssembly/);
  assert.ok(await page.isHidden('#start'), 'nothing to start');
  await context.close();

  context = await browser.newContext();
  await context.addInitScript(() => { delete window.AudioWorkletNode; });
  page = await context.newPage();
  await page.goto(url + '?keys=70:Enter');
  await page.waitForFunction(() => window.veldra && window.veldra.module);
  assert.match(await page.textContent('#message'), /no WebAudio AudioWorklet.*No sound/);
  await page.click('#start');
  const end = await page.evaluate(() => window.veldra.ended);
  const native = runNative('veldra', '70:Enter', []);  // the headless host has an output
  assert.equal(end.code, 1);
  assert.ok(end.screen.trim() && end.screen !== native.stdout, 'the sound section says why');
  assert.ok(await page.isVisible('#exit'), 'shown under the picture');
  await context.close();
  context = await browser.newContext();
  await context.addInitScript(() => { delete window.AudioWorkletNode; });
  page = await context.newPage();
  await page.goto(url + `?keys=${NoSoundKeys}&trace`);
  await page.waitForFunction(() => window.veldra && window.veldra.module);
  await page.click('#start');
  await waitForTrace(page, /enter RunStarfieldIntro$/, 20000);
  await context.close();
}

const {url, server} = await serve(site);
const browser = await chromium.launch({executablePath: chromiumPath, args: ['--disable-gpu']});
const started = Date.now();
let failed = false;
const results = await Promise.allSettled([
  wholeDemo(browser, url), realKeys(browser, url).then(() => missingFeatures(browser, url))]);
for (const [name, r] of [['whole demo with scripted keys', results[0]],
                         ['real key events, a browser without WebAssembly or an AudioWorklet', results[1]]]) {
  if (r.status === 'fulfilled') {
    console.log(`ok   ${name}` + (r.value ? ` (played ${r.value.played.toFixed(2)} s of ${r.value.seconds.toFixed(2)} s, longest gap between top-ups ${r.value.gap.toFixed(0)} ms)` : ''));
  } else {
    failed = true;
    console.log(`FAIL ${name}: ${r.reason && r.reason.stack || r.reason}`);
  }
}
console.log(`browser tests: ${((Date.now() - started) / 1000).toFixed(0)} s`);
await browser.close();
server.close();
fs.rmSync(work, {recursive: true, force: true});
process.exit(failed ? 1 : 0);
