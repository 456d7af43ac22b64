// Screenshots of the page as people meet it, at a desktop's size (1366x768)
// and a phone's (390x844, touch): the poster, the page playing with its
// controls, and the link preview a site would make of its sharing tags
// (drawn here from the page's own Open Graph tags, icon and manifest).
//   node tests/web/shots.mjs OUT_DIR     (after scripts/web-build.sh)
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {chromium} from 'playwright-core';

import {serve} from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.env.WEB_SITE_DIR || path.join(here, '../../build-web/site'));
const out = path.resolve(process.argv[2] || 'shots');
fs.mkdirSync(out, {recursive: true});
const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

const {url, server} = await serve(site);
const browser = await chromium.launch({executablePath: chromiumPath, args: ['--disable-gpu']});
const written = [];
for (const [name, viewport, touch] of [['desktop', {width: 1366, height: 768}, false],
                                        ['phone', {width: 390, height: 844}, true]]) {
  const context = await browser.newContext({viewport, hasTouch: touch, isMobile: touch});
  const page = await context.newPage();
  await page.goto(url + '?no-offline&card=1');
  await page.waitForSelector('#start:not([disabled])');
  const shot = async (what) => {
    const file = path.join(out, `${what}-${name}.png`);
    await page.screenshot({path: file});
    written.push(file);
  };
  await shot('poster');
  await (touch ? page.tap('#start') : page.click('#start'));
  await page.waitForFunction(() => window.veldra.trace.some((l) => l.endsWith('enter RunStarfieldIntro')));
  await page.waitForFunction(() => window.veldra.frame() > 1400, null, {timeout: 30000});
  await (touch ? page.tap('#pause') : page.click('#pause'));
  await page.waitForTimeout(200);
  await shot('playing-paused');

  // The preview from the tags, as a chat or social site lays one out.
  const tags = await page.evaluate(() => {
    const meta = (p) => (document.querySelector(`meta[property="${p}"], meta[name="${p}"]`) || {}).content;
    const link = (r) => new URL(document.querySelector(`link[rel="${r}"]`).getAttribute('href'), location.href).href;
    return {title: meta('og:title'), description: meta('og:description'),
            image: new URL(meta('og:image'), location.href).href, icon: link('icon'), manifest: link('manifest'),
            site: location.host, alt: meta('og:image:alt')};
  });
  const manifest = await (await fetch(tags.manifest)).json();
  const card = `<!doctype html><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<body style="margin:0;background:#e9ebee;font:15px/1.35 system-ui,sans-serif;color:#1c1e21">
<div style="max-width:520px;margin:24px auto;padding:0 12px">
 <p style="margin:0 0 8px">Look at this: <span style="color:#216fdb">${tags.site}/veldra/</span></p>
 <div style="background:#fff;border:1px solid #ccd0d5;border-radius:8px;overflow:hidden">
  <img src="${tags.image}" alt="${tags.alt}" style="display:block;width:100%;aspect-ratio:4/3">
  <div style="padding:10px 12px">
   <div style="color:#606770;font-size:12px;text-transform:uppercase;display:flex;gap:6px;align-items:center">
    <img src="${tags.icon}" width="16" height="16"> ${tags.site}</div>
   <div style="font-weight:600;font-size:16px;margin:2px 0">${tags.title}</div>
   <div style="color:#606770">${tags.description}</div>
  </div>
 </div>
 <p style="margin:16px 0 6px;color:#606770">Added to a home screen (web app manifest):</p>
 <div style="display:flex;gap:12px;align-items:center">
  <img src="${new URL(manifest.icons[manifest.icons.length - 1].src, tags.manifest).href}" width="64" height="64">
  <div><b>${manifest.name}</b><br><span style="color:#606770">${manifest.display}, works offline</span></div>
 </div>
</div>`;
  const preview = await context.newPage();
  await preview.goto(url + 'index.html');
  await preview.setContent(card);
  await preview.waitForLoadState('networkidle');
  const file = path.join(out, `sharing-${name}.png`);
  await preview.screenshot({path: file, fullPage: true});
  written.push(file);
  await context.close();
}
await browser.close();
server.close();
console.log(written.join('\n'));
