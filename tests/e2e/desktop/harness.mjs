// Runs the real desktop window under a private Xvfb display, with its own home and XDG folders,
// and talks to it through the probe's JSON line channel.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, writeFileSync, existsSync, readFileSync } from 'node:fs';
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

// Makes a stand-in "user's browser" the home's default handler for web links, and also for
// mail links and plain-text files, so that a link of another kind that leaked out to the desktop
// would be seen too. It records every address it is asked to open in `record`.
export function installFakeBrowser(home) {
  const record = join(home.dir, 'opened.txt');
  const script = join(home.dir, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const applications = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'text/plain'];
  writeFileSync(join(applications, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=${types.join(';')};\n`);
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${types.map((type) => `${type}=fake-browser.desktop\n`).join('')}`);
  return {
    record,
    opened: () => (existsSync(record) ? readFileSync(record, 'utf8') : ''),
    // True while a started stand-in has not finished writing.
    running: () => {
      try {
        execFileSync('pgrep', ['-f', script]);
        return true;
      } catch {
        return false;
      }
    },
  };
}

// Polls `check` until it returns a truthy value; fails with `what` after `limitMs`. A guard
// against a hang, never a measurement.
export async function pollUntil(check, what, limitMs = 20_000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${limitMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Settles with the promise, or fails with `what` once `limitMs` has passed.
export function withDeadline(promise, what, limitMs = 20_000) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${limitMs} ms waiting for ${what}`)), limitMs);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

// Starts a private X server. Its screen is also kept as an XWD file, so a test can see what has
// been drawn.
export async function startDisplay({ windowManager = false } = {}) {
  const screenDir = mkdtempSync(join(tmpdir(), 'lumenpage-screen-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-fbdir', screenDir], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await withDeadline(new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  }), 'Xvfb to name its display');
  const xEnv = { ...process.env, DISPLAY: display };
  let wm = null;
  if (windowManager) {
    wm = spawn('matchbox-window-manager', ['-use_titlebar', 'yes'], { env: xEnv, stdio: 'ignore' });
    // The window manager is in charge once it has announced itself on the root window.
    await pollUntil(() => {
      try {
        return /window id # 0x/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: xEnv }).toString());
      } catch {
        return false;
      }
    }, 'the window manager to announce itself on the root window');
  }
  return {
    display,
    // How many different colours the screen shows inside the rectangle.
    colourCount: ({ x, y, width, height }) => {
      const xwd = readFileSync(join(screenDir, 'Xvfb_screen0'));
      const word = (at) => xwd.readUInt32BE(at);
      const [headerSize, bitsPerPixel, bytesPerLine, colours] = [word(0), word(44), word(48), word(76)];
      const start = headerSize + colours * 12;
      const seen = new Set();
      for (let row = y; row < y + height; row++) {
        for (let column = x; column < x + width; column++) {
          seen.add(xwd.readUIntBE(start + row * bytesPerLine + column * (bitsPerPixel / 8), bitsPerPixel / 8));
        }
      }
      return seen.size;
    },
    stop: async () => {
      wm?.kill();
      xvfb.kill();
      await new Promise((r) => (xvfb.exitCode !== null ? r() : xvfb.once('exit', r)));
      rmSync(screenDir, { recursive: true, force: true });
    },
  };
}

export function desktopEnv(display, home) {
  const env = { PATH: process.env.PATH, DISPLAY: display, NO_AT_BRIDGE: '1', LANG: 'C.UTF-8', ...home.env };
  return env;
}

// A guard against a hang, not a measurement: the probe answers well within it even on a loaded
// machine.
const PROBE_LIMIT_MS = 30_000;

// Starts the probe (the shell with its control channel) and waits until the page has loaded.
// `extraEnv` adds variables such as `SystemRoot` (where the brightness scripts' interpreter is).
export async function startProbe(display, home, extraEnv = {}) {
  const child = spawn(probePath, [], { env: { ...desktopEnv(display, home), ...extraEnv }, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const pending = new Map();
  // Every event the probe reported, in order, and the waits for ones still to come.
  const events = [];
  const waiters = new Set();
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
      events.push(message);
      for (const waiter of waiters) waiter(message);
      return;
    }
    pending.get(message.id)?.(message);
    pending.delete(message.id);
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const ended = exited.then((code) => { throw new Error(`probe exited (${code}): ${stderr}`); });
  ended.catch(() => {});

  // Resolves with the first event, already reported or still to come, for which `matches` holds.
  const waitEvent = (matches, what, limitMs = PROBE_LIMIT_MS) => {
    const seen = events.find(matches);
    if (seen) return Promise.resolve(seen);
    let waiter;
    const arrived = new Promise((resolve) => {
      waiter = (event) => matches(event) && resolve(event);
      waiters.add(waiter);
    });
    return withDeadline(Promise.race([arrived, ended]), `the probe to report ${what}`, limitMs).finally(() => waiters.delete(waiter));
  };

  const send = (op, fields = {}, limitMs = PROBE_LIMIT_MS) => {
    const id = nextId++;
    const answered = new Promise((resolve, reject) => {
      pending.set(id, (message) => (message.ok ? resolve(message) : reject(new Error(`${op}: ${message.error}\n${stderr}`))));
      child.stdin.write(JSON.stringify({ id, op, ...fields }) + '\n');
    });
    return withDeadline(Promise.race([answered, ended]), `the probe to answer "${op}"${op === 'eval' ? `: ${fields.js.trim().slice(0, 80)}` : ''}`, limitMs)
      .finally(() => pending.delete(id));
  };

  try {
    await waitEvent((event) => event.event === 'ready', 'that it is ready');
    await send('wait-load');
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }

  return {
    send,
    eval: async (js) => (await send('eval', { js })).value,
    // Polls a condition in the page until it holds.
    waitFor: (js, limitMs = PROBE_LIMIT_MS) => pollUntil(async () => (await send('eval', { js })).value, `the page: ${js}`, limitMs),
    waitEvent,
    window: () => send('window'),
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
    // Answers once the window has been configured at a new size: ask only for a change.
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
