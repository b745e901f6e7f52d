// The page's server, web/serve.py, as the page's test finds it running.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

// serve.py sends the gzip copy to a browser that takes it, with the file's
// own type, and the file itself to one that does not; every copy holds its
// file as built now, without a name or a time in it.
async function checkServer(base, webDir) {
  const get = (file, gzip) => new Promise((resolve, reject) => {
    http.get(`${base}/${file}`, { headers: gzip ? { 'Accept-Encoding': 'gzip, deflate' } : {} }, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => resolve({ headers: response.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
  const table = [
    { file: 'telvo.wasm', type: 'application/wasm', local: 'telvo.wasm' },
    { file: '', type: 'text/html', local: 'index.html' },
    { file: 'data/demo3.xm', type: null, local: 'data/demo3.xm' },
    { file: 'preview.png', type: 'image/png', local: 'preview.png', plainOnly: true },
  ];
  for (const row of table) {
    const want = fs.readFileSync(path.join(webDir, row.local));
    for (const gzip of [true, false]) {
      const got = await get(row.file, gzip);
      const compressed = gzip && !row.plainOnly;
      assert.equal(got.headers['content-encoding'], compressed ? 'gzip' : undefined, `${row.file} gzip=${gzip}`);
      if (row.type) assert.equal(got.headers['content-type'].split(';')[0], row.type, row.file);
      assert.ok((compressed ? zlib.gunzipSync(got.body) : got.body).equals(want), `${row.file} gzip=${gzip}`);
      if (compressed) assert.ok(got.body.length < want.length, `${row.file} smaller compressed`);
    }
  }
  const copies = [];
  const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).forEach((e) => (e.isDirectory()
    ? walk(path.join(dir, e.name)) : e.name.endsWith('.gz') && copies.push(path.join(dir, e.name))));
  walk(webDir);
  assert.ok(copies.length >= 14, `${copies.length} gzip copies`);
  for (const copy of copies) {
    const bytes = fs.readFileSync(copy);
    assert.ok(zlib.gunzipSync(bytes).equals(fs.readFileSync(copy.slice(0, -3))), `${copy} holds its file`);
    assert.equal(bytes.readUInt32LE(4), 0, `${copy} has no time`);
    assert.equal(bytes[3] & 0x08, 0, `${copy} has no name`);
  }
}

module.exports = { checkServer };
