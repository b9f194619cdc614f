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

before(async () => {
  server = spawn(previewPath, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  base = new URL(await new Promise((resolve) => createInterface({ input: server.stdout }).once('line', resolve)));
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

test('every HTML answer carries the policy, with a fresh nonce each time', async () => {
  const first = await fetch(new URL('/update-history.html', base));
  const second = await fetch(new URL('/update-history.html', base));
  const policies = [first, second].map((r) => r.headers.get('content-security-policy'));
  const names = policies[0].split('; ').map((d) => d.split(' ')[0]);
  assert.deepEqual(names, ['default-src', 'script-src', 'style-src', 'img-src', 'connect-src', 'frame-src', 'object-src', 'base-uri', 'form-action', 'worker-src']);
  const nonces = policies.map((p) => p.match(/style-src 'self' 'unsafe-inline' 'nonce-([0-9a-f]{32})'/)[1]);
  assert.notEqual(nonces[0], nonces[1]);
  const body = await first.text();
  assert.ok(body.includes(`<style nonce="${nonces[0]}">`));
});
