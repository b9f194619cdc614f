// Connections that send nothing, or drip their request a byte at a time, must never hold up
// another request, and every one of them must be released once it closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { connect } from 'node:net';
import { createInterface } from 'node:readline';

const previewPath = process.env.LUMENPAGE_PREVIEW ?? new URL('../../../build/bin/lumenpage-preview', import.meta.url).pathname;

const openFds = (pid) => readdirSync(`/proc/${pid}/fd`).length;

async function until(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const opened = (port) => new Promise((resolve, reject) => {
  const socket = connect(port, '127.0.0.1', () => resolve(socket));
  socket.on('error', reject);
});

// Sends a whole request and collects the answer until the server closes.
const request = (port, path) => new Promise((resolve, reject) => {
  const socket = connect(port, '127.0.0.1');
  const chunks = [];
  socket.on('data', (chunk) => chunks.push(chunk));
  socket.on('error', reject);
  socket.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
  socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
});

// Fails when `promise` has not settled within `ms`: the answer is due at once, and a server
// that lets idle connections hold its workers answers only after their time-out.
const within = (ms, promise, what) => Promise.race([promise,
  new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms).unref())]);

test('idle and slow-drip connections hold up no other request and leak nothing once closed', async () => {
  const server = spawn(previewPath, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const sockets = [];
  let dripper;
  try {
    const base = new URL(await new Promise((resolve) => createInterface({ input: server.stdout }).once('line', resolve)));
    const port = Number(base.port);
    const before = openFds(server.pid);

    const idle = await Promise.all(Array.from({ length: 16 }, () => opened(port)));
    const drip = await opened(port);
    sockets.push(...idle, drip);
    const dripped = new Promise((resolve) => {
      const chunks = [];
      drip.on('data', (chunk) => chunks.push(chunk));
      drip.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
    });
    const head = 'GET /update-history.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n';
    let sent = 0;
    dripper = setInterval(() => sent < head.length - 1 && drip.write(head[sent++]), 50);
    // All seventeen are accepted and waiting before the real request goes out.
    await until('the server to accept every connection', () => openFds(server.pid) >= before + 17);

    for (const path of ['/', '/assets/logo.png']) {
      const answer = await within(1000, request(port, path), path);
      assert.match(answer, /^HTTP\/1\.1 200 /, path);
    }

    // The slow request is answered too once it is complete.
    clearInterval(dripper);
    drip.write(head.slice(sent));
    assert.match(await within(5000, dripped, 'the dripped request'), /^HTTP\/1\.1 200 [^]*<!doctype html>/i);

    // A connection its client never closes is closed by the server once its head is overdue.
    const [forgotten, ...rest] = idle;
    const closedByServer = new Promise((resolve) => forgotten.on('end', resolve));
    for (const socket of rest) socket.destroy();
    drip.destroy();
    await within(20000, closedByServer, 'the server closing a silent connection');
    forgotten.destroy();
    await until('the server to close every connection', () => openFds(server.pid) === before);
  } finally {
    clearInterval(dripper);
    for (const socket of sockets) socket.destroy();
    server.kill('SIGTERM');
  }
});

test('a request head over 8 MiB is refused, one just under is answered', async () => {
  const server = spawn(previewPath, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const base = new URL(await new Promise((resolve) => createInterface({ input: server.stdout }).once('line', resolve)));
    const send = (head) => new Promise((resolve, reject) => {
      const socket = connect(Number(base.port), '127.0.0.1');
      const chunks = [];
      socket.on('data', (chunk) => chunks.push(chunk));
      socket.on('error', reject);
      socket.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
      socket.write(head);
    });
    const limit = 8 * 1024 * 1024;
    const start = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ';
    const fitting = start + 'a'.repeat(limit - start.length - 4) + '\r\n\r\n';
    assert.equal(fitting.length, limit);
    assert.match(await send(fitting), /^HTTP\/1\.1 200 /);
    const over = start + 'a'.repeat(limit - start.length - 3) + '\r\n\r\n';
    assert.match(await send(over), /^HTTP\/1\.1 431 /);
  } finally {
    server.kill('SIGTERM');
  }
});
