// A static web server for the built site, as a plain host would run one:
// the files under a sub-path, with their types, compressed (brotli or gzip)
// when the browser asks for it. Used by the browser tests and the benchmark;
// run alone it serves the page for a person:
//   node tests/web/serve.mjs [SITE_DIR] [PORT]   -> http://localhost:PORT/veldra/
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
};

export const subPath = '/veldra/';

// Starts serving `site`; resolves to {url, server, sent, encodings}: the
// bytes sent for each file and how they were compressed.
export function serve(site, port = 0) {
  const cache = new Map();
  const sent = {};
  const encodings = {};
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (!url.pathname.startsWith(subPath)) {
      res.writeHead(url.pathname === '/' ? 302 : 404, {Location: subPath});
      res.end();
      return;
    }
    let name = decodeURIComponent(url.pathname.slice(subPath.length)) || 'index.html';
    const file = path.join(site, name);
    if (!file.startsWith(path.resolve(site) + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      res.writeHead(404, {'Content-Type': 'text/plain'});
      res.end('not found');
      return;
    }
    const accept = req.headers['accept-encoding'] || '';
    const encoding = /\bbr\b/.test(accept) ? 'br' : /\bgzip\b/.test(accept) ? 'gzip' : null;
    const mtime = fs.statSync(file).mtimeMs;
    const key = file + ' ' + encoding;
    let entry = cache.get(key);
    if (!entry || entry.mtime !== mtime) {
      const raw = fs.readFileSync(file);
      const body = encoding === 'br'
        ? zlib.brotliCompressSync(raw, {params: {[zlib.constants.BROTLI_PARAM_QUALITY]: 11}})
        : encoding === 'gzip' ? zlib.gzipSync(raw, {level: 9}) : raw;
      entry = {mtime, body};
      cache.set(key, entry);
    }
    const headers = {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                     'Content-Length': entry.body.length, 'Cache-Control': 'no-cache'};
    if (encoding) headers['Content-Encoding'] = encoding;
    res.writeHead(200, headers);
    res.end(entry.body);
    sent[name] = (sent[name] || 0) + entry.body.length;
    encodings[name] = encoding || 'identity';
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({url: `http://127.0.0.1:${server.address().port}${subPath}`, server, sent, encodings});
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
  const {url} = await serve(site, Number(process.argv[3] || 8000));
  console.log(`serving ${site} at ${url}`);
}
