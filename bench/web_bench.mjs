// What the page costs, measured in headless Chromium without a GPU (not a
// test: figures to compare with the goals, written to stdout):
//   - the download: every file the page loads, as the server sends it, and
//     the same files brotli- and gzip-compressed (goal: under 1 MB);
//   - the first picture after the click and after navigation (median of
//     five loads; goal: within 0.5 s of the click);
//   - the CPU time of all of the browser's processes per second of play
//     over the whole demo with sound, the picture scaled by the browser
//     (CSS image-rendering: pixelated) at two window sizes (goal: 0.4 s);
//   - the sound card's underruns over the whole demo (goal: none).
// Usage: scripts/web-bench.sh, or node bench/web_bench.mjs [--quick]
// (--quick: one window size).
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';

import {chromium} from '../tests/web/node_modules/playwright-core/index.mjs';
import {serve} from '../tests/web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.env.WEB_SITE_DIR || path.join(here, '../build-web/site'));
const chromiumPath = process.env.CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
const quick = process.argv.includes('--quick');
// --play=N: only play N seconds (from the click), and only that.
const playOnly = Number((process.argv.find((a) => a.startsWith('--play=')) || '=0').split('=')[1]);
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString());

// CPU seconds (user + system) of `pid` and every process below it.
function treeCpu(pid) {
  const stats = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(entry), {ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12])});
    } catch (e) {
      // gone meanwhile
    }
  }
  const inTree = (p) => {
    for (let q = p; q > 1; q = stats.get(q) ? stats.get(q).ppid : 0) if (q === pid) return true;
    return false;
  };
  const perProcess = new Map();
  for (const [p, s] of stats) if (inTree(p)) perProcess.set(p, s.cpu / ticksPerSecond);
  return perProcess;
}

const cpuSince = (before, after) => {
  let total = 0;
  for (const [p, cpu] of after) total += cpu - (before.get(p) || 0);
  return total;
};

// The same by Chromium's process type (browser, renderer, gpu-process, ...).
function cpuByType(before, after) {
  const byType = {};
  for (const [p, cpu] of after) {
    let type = 'browser';
    try {
      const m = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${p}/cmdline`, 'utf8'));
      if (m) type = m[1];
      const service = /--utility-sub-type=([a-zA-Z.]+)/.exec(fs.readFileSync(`/proc/${p}/cmdline`, 'utf8'));
      if (service) type += ' ' + service[1].split('.').slice(-1)[0];
    } catch (e) {
      // gone
    }
    byType[type] = (byType[type] || 0) + cpu - (before.get(p) || 0);
  }
  return Object.entries(byType).filter(([, c]) => c >= 0.05)
      .map(([t, c]) => `${t} ${c.toFixed(1)}`).join(', ');
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kb = (bytes) => (bytes / 1024).toFixed(0) + ' KiB';

async function launch() {
  return chromium.launch({executablePath: chromiumPath, args: ['--disable-gpu']});
}

async function download(url, sent, encodings) {
  const browser = await launch();
  const page = await browser.newPage();
  for (const k of Object.keys(sent)) delete sent[k];
  // No service worker: it would fetch every file a second time. The sound
  // card's worklet comes once the music starts.
  await page.goto(url + '?no-offline&keys=70:Enter');
  await page.waitForFunction(() => window.veldra && window.veldra.module);
  await page.click('#start');
  await page.waitForFunction(() => window.veldra.trace.some((l) => l.endsWith('music start')));
  await page.waitForTimeout(500);
  await browser.close();
  let wire = 0, br = 0, gz = 0, raw = 0;
  console.log('download: file, as sent, raw, brotli, gzip');
  for (const f of Object.keys(sent)) {
    const bytes = fs.readFileSync(path.join(site, f));
    const b = zlib.brotliCompressSync(bytes, {params: {[zlib.constants.BROTLI_PARAM_QUALITY]: 11}}).length;
    const g = zlib.gzipSync(bytes, {level: 9}).length;
    wire += sent[f];
    raw += bytes.length;
    br += b;
    gz += g;
    console.log(`  ${f.padEnd(16)} ${kb(sent[f]).padStart(9)} (${encodings[f]})` +
                `${kb(bytes.length).padStart(10)}${kb(b).padStart(10)}${kb(g).padStart(10)}`);
  }
  console.log(`  ${'all'.padEnd(16)} ${kb(wire).padStart(9)}        ${kb(raw).padStart(10)}${kb(br).padStart(10)}${kb(gz).padStart(10)}`);
  return {wire, br, gz};
}

async function firstPicture(url) {
  const browser = await launch();
  const afterClick = [], afterNavigation = [];
  for (let i = 0; i < 5; ++i) {
    const page = await browser.newPage();
    await page.goto(url + '?no-offline');
    await page.waitForFunction(() => window.veldra && window.veldra.module);
    await page.click('#start');
    await page.waitForFunction(() => window.veldra.firstPictureAt() > 0);
    const t = await page.evaluate(() => ({click: window.veldra.clickAt, picture: window.veldra.firstPictureAt()}));
    afterClick.push(t.picture - t.click);
    await page.close();
    // From navigation, with the click as soon as the page can take it.
    const fresh = await browser.newPage();
    await fresh.goto(url + '?no-offline', {waitUntil: 'commit'});
    await fresh.waitForSelector('#start:not([disabled])', {timeout: 30000});
    await fresh.click('#start');
    await fresh.waitForFunction(() => window.veldra.firstPictureAt() > 0);
    afterNavigation.push(await fresh.evaluate(() => window.veldra.firstPictureAt()));
    await fresh.close();
  }
  await browser.close();
  console.log(`first picture: ${median(afterClick).toFixed(0)} ms after the click ` +
              `(${afterClick.map((t) => t.toFixed(0)).join(', ')}), ` +
              `${median(afterNavigation).toFixed(0)} ms after navigation ` +
              `(${afterNavigation.map((t) => t.toFixed(0)).join(', ')})`);
  return median(afterClick);
}

async function play(url, width, height) {
  const server = await chromium.launchServer({executablePath: chromiumPath, args: ['--disable-gpu']});
  const browser = await chromium.connect(server.wsEndpoint());
  const page = await browser.newPage({viewport: {width, height}});
  await page.goto(url + '?keys=70:Enter&no-offline');
  await page.waitForFunction(() => window.veldra && window.veldra.module);
  const canvas = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return `${Math.round(r.width)}x${Math.round(r.height)}`;
  });
  const pid = server.process().pid;
  await page.waitForTimeout(1000);
  const before = treeCpu(pid);
  const started = Date.now();
  await page.click('#start');
  if (playOnly) await page.waitForTimeout(playOnly * 1000);
  else await page.evaluate(() => window.veldra.ended);
  const seconds = (Date.now() - started) / 1000;
  const after = treeCpu(pid);
  const cpu = cpuSince(before, after);
  const breakdown = cpuByType(before, after);
  if (!playOnly) await page.waitForFunction(() => window.veldra.audioStats().ended, null, {timeout: 10000});
  const stats = await page.evaluate(() => window.veldra.audioStats());
  await browser.close();
  await server.close();
  console.log(`play at ${width}x${height} (canvas ${canvas}): ${seconds.toFixed(1)} s, ` +
              `CPU ${cpu.toFixed(1)} s = ${(cpu / seconds).toFixed(3)} s per second (${breakdown}); ` +
              `sound ${(stats.played / stats.rate).toFixed(2)} s at ${stats.rate} Hz, ` +
              `${stats.underruns} underruns, longest gap between top-ups ${stats.longestGapMs.toFixed(0)} ms`);
  return {cpuPerSecond: cpu / seconds, underruns: stats.underruns};
}

const {url, server, sent, encodings} = await serve(site);
if (playOnly) {
  await play(url, 1024, 808);
  server.close();
  process.exit(0);
}
console.log(`machine: ${os.cpus().length} CPUs, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; ` +
            `${execFileSync(chromiumPath, ['--version']).toString().trim().split('\n').pop()}`);
const size = await download(url, sent, encodings);
const first = await firstPicture(url);
const plays = [await play(url, 1024, 808)];
if (!quick) plays.push(await play(url, 1920, 1080));
server.close();
console.log(`goals: download ${(size.br / 1e6).toFixed(2)} MB brotli, ${(size.gz / 1e6).toFixed(2)} MB gzip ` +
            `(< 1 MB); first picture ${first.toFixed(0)} ms (< 500); CPU ` +
            `${plays.map((p) => p.cpuPerSecond.toFixed(2)).join(', ')} s/s (<= 0.4); underruns ` +
            `${plays.map((p) => p.underruns).join(', ')} (0)`);
