// Runs the real desktop window under a private Xvfb display, with its own home and XDG folders,
// and talks to it through the probe's JSON line channel.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const probePath = process.env.LUMENPAGE_PROBE ?? new URL('../../../build/bin/lumenpage-desktop-probe', import.meta.url).pathname;
export const appPath = process.env.LUMENPAGE_APP ?? new URL('../../../build/bin/lumenpage', import.meta.url).pathname;

// A fresh home with the folders a desktop session has. Reusing one across runs is how a test
// sees what a previous run kept.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'lumenpage-home-'));
  const runtime = join(home, 'runtime');
  for (const dir of ['.config', '.local/share', '.cache', 'runtime']) mkdirSync(join(home, dir), { recursive: true });
  chmodSync(runtime, 0o700);
  return {
    dir: home,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
    },
    // The web view's helper processes may still be writing caches for a moment after the window
    // has gone; a folder left in the temporary directory must not fail a test.
    remove: () => {
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch {}
    },
  };
}

// Makes a stand-in "user's browser" the home's default handler for web links: it records every
// address it is asked to open in `opened.txt`.
export function installFakeBrowser(home) {
  const record = join(home.dir, 'opened.txt');
  const script = join(home.dir, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const applications = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n');
  return record;
}

export async function startDisplay({ windowManager = false } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  let wm = null;
  if (windowManager) {
    wm = spawn('matchbox-window-manager', ['-use_titlebar', 'yes'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
    await new Promise((r) => setTimeout(r, 500));
  }
  return {
    display,
    stop: async () => {
      wm?.kill();
      xvfb.kill();
      await new Promise((r) => (xvfb.exitCode !== null ? r() : xvfb.once('exit', r)));
    },
  };
}

export function desktopEnv(display, home) {
  const env = { PATH: process.env.PATH, DISPLAY: display, NO_AT_BRIDGE: '1', LANG: 'C.UTF-8', ...home.env };
  return env;
}

// Starts the probe (the shell with its control channel) and waits until the page has loaded.
// `extraEnv` adds variables such as `SystemRoot` (where the brightness scripts' interpreter is).
export async function startProbe(display, home, extraEnv = {}) {
  const child = spawn(probePath, [], { env: { ...desktopEnv(display, home), ...extraEnv }, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const pending = new Map();
  const events = [];
  const records = [];
  const waiters = [];
  const recordWaiters = [];
  let nextId = 1;
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.event) {
      events.push(message.event);
      records.push(message);
      recordWaiters.filter((w) => w.match(message)).forEach((w) => w.resolve(message));
      waiters.filter((w) => w.event === message.event).forEach((w) => w.resolve());
      return;
    }
    pending.get(message.id)?.(message);
    pending.delete(message.id);
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const waitEvent = (event) =>
    events.includes(event) ? Promise.resolve() : new Promise((resolve) => waiters.push({ event, resolve }));

  const send = (op, fields = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, (message) => (message.ok ? resolve(message) : reject(new Error(`${op}: ${message.error}\n${stderr}`))));
      child.stdin.write(JSON.stringify({ id, op, ...fields }) + '\n');
    });

  await Promise.race([waitEvent('ready'), exited.then((code) => { throw new Error(`probe exited ${code}: ${stderr}`); })]);
  await send('wait-load');

  return {
    send,
    eval: async (js) => (await send('eval', { js })).value,
    // Polls a condition in the page until it holds.
    waitFor: async (js, timeoutMs = 10000) => {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const value = (await send('eval', { js })).value;
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for: ${js}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    window: () => send('window'),
    // Resolves with the first event record (past or future) that `match` accepts.
    waitRecord: (match, timeoutMs = 15000) => {
      const seen = records.find(match);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`timed out waiting for an event: ${match}`)), timeoutMs);
        recordWaiters.push({ match, resolve: (record) => { clearTimeout(timer); resolve(record); } });
      });
    },
    records,
    // Clicks the middle of the first element matching `selector` with a real pointer event
    // (XTest through xdotool), so the page sees a user gesture. Under a window manager the name
    // may match the frame as well as the client window, so each match is tried until the page
    // has seen a trusted click.
    click: async (selector) => {
      const point = (await send('eval', { js: `
        window.__probeClicks = 0;
        addEventListener('click', (event) => { if (event.isTrusted) window.__probeClicks++; }, { capture: true, once: true });
        const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };` })).value;
      const env = { ...process.env, DISPLAY: display };
      for (let attempt = 0; attempt < 50; attempt++) {
        let windows = [];
        try {
          windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Lumenpage$'], { env }).toString().trim().split('\n');
        } catch {}
        for (const windowId of windows) {
          execFileSync('xdotool', ['mousemove', '--window', windowId, '--sync', String(point.x), String(point.y), 'click', '1'], { env });
          for (let wait = 0; wait < 10; wait++) {
            if ((await send('eval', { js: 'return window.__probeClicks' })).value > 0) return;
            await new Promise((r) => setTimeout(r, 50));
          }
        }
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error(`no trusted click reached ${selector}`);
    },
    // A real pointer click at a point of the view (CSS pixels from its top left), for targets
    // the test cannot reach by selector, such as a link inside a sandboxed frame.
    clickAt: (x, y) => {
      const env = { ...process.env, DISPLAY: display };
      const [windowId] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Lumenpage$'], { env }).toString().trim().split('\n');
      execFileSync('xdotool', ['mousemove', '--window', windowId, '--sync', String(Math.round(x)), String(Math.round(y)), 'click', '1'], { env });
    },
    resize: (width, height) => send('resize', { width, height }),
    close: async () => {
      await send('close');
      return exited;
    },
    kill: () => child.kill('SIGKILL'),
    exited,
    events,
    stderr: () => stderr,
  };
}
