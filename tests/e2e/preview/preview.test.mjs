// The preview server over real loopback HTTP: the same answers as the desktop scheme, whatever
// the request path holds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { connect } from 'node:net';
import { createInterface } from 'node:readline';

const previewPath = process.env.LUMENPAGE_PREVIEW ?? new URL('../../../build/bin/lumenpage-preview', import.meta.url).pathname;
let server;
let base;

// A guard against a hung start, not a measurement.
const START_LIMIT_MS = 20_000;

before(async () => {
  server = spawn(previewPath, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: server.stdout });
  let timer;
  base = new URL(await new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${previewPath} printed no base URL within ${START_LIMIT_MS} ms`)), START_LIMIT_MS);
    server.once('error', reject);
    server.once('exit', (code) => reject(new Error(`${previewPath} ended (status ${code}) before printing its base URL`)));
    lines.once('line', resolve);
  }).finally(() => clearTimeout(timer)));
  // Keep draining stdout so the server never blocks on a full pipe.
  lines.on('line', () => {});
});

after(() => server?.kill('SIGTERM'));

// Sends the request line exactly as given (no client-side normalisation) and parses the answer.
function rawRequest(target, method = 'GET') {
  return new Promise((resolve, reject) => {
    const socket = connect(Number(base.port), '127.0.0.1');
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const raw = Buffer.concat(chunks);
      const split = raw.indexOf('\r\n\r\n');
      const [statusLine, ...headerLines] = raw.subarray(0, split).toString('latin1').split('\r\n');
      const headers = Object.fromEntries(headerLines.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
      resolve({ status: Number(statusLine.split(' ')[1]), headers, body: raw.subarray(split + 4) });
    });
    socket.write(`${method} ${target} HTTP/1.1\r\nHost: ${base.host}\r\n\r\n`);
  });
}

test('the first line is the loopback base URL', () => {
  assert.equal(base.hostname, '127.0.0.1');
  assert.equal(base.pathname, '/');
  assert.ok(Number(base.port) > 0);
});

test('odd request paths never fail and end at the reader page', async () => {
  const reader = await rawRequest('/');
  assert.equal(reader.status, 200);
  assert.match(reader.body.toString(), /<div id="root"><\/div>/);
  const targets = ['', '/..', '/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/%00', '/index.html%00.png', '/a%ZZ', '/%', '/%e0%a4%a',
    '/assets/missing.js', '/' + 'a'.repeat(1 << 20), '/%'.repeat(50000)].filter(Boolean);
  for (const target of targets) {
    const answer = await rawRequest(target);
    assert.equal(answer.status, 200, target.slice(0, 40));
    assert.equal(answer.headers['content-type'], 'text/html', target.slice(0, 40));
    assert.deepEqual(answer.body, reader.body, target.slice(0, 40));
  }
});

test('types, queries and methods', async () => {
  const png = await rawRequest('/assets/logo.png?cache=1');
  assert.equal(png.headers['content-type'], 'image/png');
  assert.equal(png.headers['content-security-policy'], undefined);
  assert.equal(png.body.subarray(1, 4).toString(), 'PNG');
  const head = await rawRequest('/update-history.html', 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
  assert.ok(Number(head.headers['content-length']) > 1000);
  const post = await rawRequest('/', 'POST');
  assert.equal(post.status, 405);
  assert.equal(post.headers.allow, 'GET, HEAD');
});

test('every HTML answer carries the policy, its style nonce written into the document', async () => {
  const answer = await fetch(new URL('/update-history.html', base));
  const policy = answer.headers.get('content-security-policy');
  const names = policy.split('; ').map((d) => d.split(' ')[0]);
  assert.deepEqual(names, ['default-src', 'script-src', 'style-src', 'img-src', 'connect-src', 'frame-src', 'object-src', 'base-uri', 'form-action', 'worker-src']);
  const nonce = policy.match(/style-src 'self' 'unsafe-inline' 'nonce-([0-9a-f]{32})'/)[1];
  assert.ok((await answer.text()).includes(`<style nonce="${nonce}">`));
});
