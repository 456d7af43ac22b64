// A static web server for the built site, as a plain host would run one:
// the files under a sub-path, with their types, and where the browser
// accepts it the precompressed copy the build put beside a file (.br, else
// .gz), as nginx's brotli_static and gzip_static do; a file without one goes
// as it is. Used by the browser tests and the benchmark; run alone it serves
// the page for a person:
//   node tests/web/serve.mjs [SITE_DIR] [PORT]   -> http://localhost:PORT/veldra/
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

export const subPath = '/veldra/';

// Starts serving `site`; resolves to {url, port, server, sent, encodings}:
// the bytes sent for each file and how they were compressed. Options:
// port, and typeOf(name) for a server that gets types wrong (a test).
export function serve(site, options = {}) {
  site = path.resolve(site);
  const sent = {};
  const encodings = {};
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (!url.pathname.startsWith(subPath)) {
      res.writeHead(url.pathname === '/' ? 302 : 404, {Location: subPath});
      res.end();
      return;
    }
    const name = decodeURIComponent(url.pathname.slice(subPath.length)) || 'index.html';
    const file = path.join(site, name);
    if (!file.startsWith(path.resolve(site) + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      res.writeHead(404, {'Content-Type': 'text/plain'});
      res.end('not found');
      return;
    }
    const accept = req.headers['accept-encoding'] || '';
    let encoding = null;
    let body = file;
    for (const [token, suffix, label] of [['br', '.br', 'br'], ['gzip', '.gz', 'gzip']]) {
      if (new RegExp(`\\b${token}\\b`).test(accept) && fs.existsSync(file + suffix)) {
        encoding = label;
        body = file + suffix;
        break;
      }
    }
    const bytes = fs.readFileSync(body);
    const type = options.typeOf ? options.typeOf(name) : types[path.extname(file)];
    const headers = {'Content-Type': type || 'application/octet-stream', 'Content-Length': bytes.length,
                     'Cache-Control': 'no-cache', 'Vary': 'Accept-Encoding'};
    if (encoding) headers['Content-Encoding'] = encoding;
    res.writeHead(200, headers);
    res.end(bytes);
    sent[name] = (sent[name] || 0) + bytes.length;
    encodings[name] = encoding || 'identity';
  });
  return new Promise((resolve) => {
    server.listen(options.port || 0, '127.0.0.1', () => {
      const port = server.address().port;
      resolve({url: `http://127.0.0.1:${port}${subPath}`, port, server, sent, encodings});
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
  const {url} = await serve(site, {port: Number(process.argv[3] || 8000)});
  console.log(`serving ${site} at ${url}`);
}
