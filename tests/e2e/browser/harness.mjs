// Shared fixtures of the reader's browser tests: one lumenpage-preview server and one Chromium
// per test file, a fresh browser context (fresh storage) per test.
//
//   LUMENPAGE_PREVIEW   the preview server binary (default: <repo>/build/bin/lumenpage-preview)
//   LUMENPAGE_CHROMIUM  the browser (default: /usr/bin/chromium)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];

// A guard against a hung start, not a measurement.
const PREVIEW_START_LIMIT_MS = 20_000;

export const COMFORT_KEY = 'lumenpage_comfort_v2';
export const LEGACY_USER_KEY = 'lumenpage_user';

export async function startPreview() {
  const binary = process.env.LUMENPAGE_PREVIEW || path.join(repoDir, 'build', 'bin', 'lumenpage-preview');
  if (!existsSync(binary)) throw new Error(`preview server not found at ${binary}; build it or set LUMENPAGE_PREVIEW`);
  const child = spawn(binary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const baseUrl = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('preview server printed no address')), PREVIEW_START_LIMIT_MS);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`preview server ended early (status ${code})`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  });
  assert.match(baseUrl, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  // Keep draining stdout so the server never blocks on a full pipe.
  lines.on('line', () => {});
  return {
    baseUrl,
    async stop() {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

/**
 * Runs in every document of the page before its own scripts. Seeds storage once per tab, makes
 * storage throw on request, and (when asked) plays the desktop shell's command entry point from
 * a per-test script of answers.
 */
function installPageFixtures({ storage, faults, bridge }) {
  if (window !== window.top) return;
  try {
    if (storage && !sessionStorage.getItem('__lumenpageSeeded')) {
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
      sessionStorage.setItem('__lumenpageSeeded', '1');
    }
  } catch {
    // Seeding is best effort; a test that needs it checks what the page shows.
  }

  // faults: { get, set, remove: 'quota' | 'denied', access: true }; tests may change it later.
  window.__lumenpageFaults = { ...faults };
  const local = window.localStorage;
  const makeError = (kind) => (kind === 'quota'
    ? new DOMException('The quota has been exceeded.', 'QuotaExceededError')
    : new DOMException('Access is denied for this document.', 'SecurityError'));
  for (const [method, fault] of [['getItem', 'get'], ['setItem', 'set'], ['removeItem', 'remove']]) {
    const original = Storage.prototype[method];
    Storage.prototype[method] = function patched(...args) {
      const kind = window.__lumenpageFaults[fault];
      if (kind && this === local) throw makeError(kind);
      return original.apply(this, args);
    };
  }
  Object.defineProperty(window, 'localStorage', {
    configurable: true,
    get() {
      if (window.__lumenpageFaults.access) throw makeError('denied');
      return local;
    },
  });

  // Downloads: remember which object addresses were made and released.
  const objectUrls = [];
  window.__lumenpageObjectUrls = objectUrls;
  const createObjectURL = URL.createObjectURL.bind(URL);
  const revokeObjectURL = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    const url = createObjectURL(blob);
    objectUrls.push({ url, type: blob.type, revoked: false });
    return url;
  };
  URL.revokeObjectURL = (url) => {
    for (const entry of objectUrls) if (entry.url === url) entry.revoked = true;
    revokeObjectURL(url);
  };

  if (!bridge) return;
  // answer: { resolve: value } | { reject: text }, optionally { hold: true } to wait for release().
  const script = JSON.parse(JSON.stringify(bridge));
  const calls = [];
  const held = [];
  window.__bridge = {
    calls,
    script,
    held,
    release() {
      const next = held.shift();
      if (next) next();
      return held.length;
    },
  };
  window.lumenpageNative = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args ?? null)) });
      const answer = (script[command] || []).shift();
      if (!answer) return Promise.reject(`no scripted answer for ${command}`);
      const settle = () => ('reject' in answer ? Promise.reject(answer.reject) : Promise.resolve(answer.resolve));
      if (answer.hold) return new Promise((resolve) => held.push(() => resolve(settle())));
      return settle();
    },
  };
}

/** Registers the file's shared server and browser; call at the top of a test file. */
export function browserSuite() {
  const suite = { baseUrl: null, browser: null, server: null };
  before(async () => {
    suite.server = await startPreview();
    suite.baseUrl = suite.server.baseUrl;
    suite.browser = await chromium.launch({
      executablePath: process.env.LUMENPAGE_CHROMIUM || '/usr/bin/chromium',
      args: CHROMIUM_ARGS,
    });
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.stop();
  });

  /**
   * Opens the reader in a fresh context; the test fails if the page raises an uncaught error. Options: storage (seeded once), faults, bridge (a
   * script of answers; absent means an ordinary browser), viewport, path, contextOptions.
   */
  suite.open = async (t, options = {}) => {
    const context = await suite.browser.newContext({
      viewport: options.viewport ?? { width: 1280, height: 900 },
      acceptDownloads: true,
      ...options.contextOptions,
    });
    t.after(() => context.close());
    await context.addInitScript(installPageFixtures, {
      storage: options.storage ?? null,
      faults: options.faults ?? {},
      bridge: options.bridge ?? null,
    });
    const page = await context.newPage();
    // Any uncaught error or unhandled rejection in the page or its frames fails the test, even
    // where the test itself looks only at what the page shows.
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    t.after(() => assert.deepEqual(errors, [], 'the page raised no uncaught error or rejection'));
    await page.goto(new URL(options.path ?? '/', suite.baseUrl).href);
    if (options.waitForReader !== false) await page.getByRole('status').waitFor();
    return { page, context, errors };
  };
  return suite;
}

export async function statusText(page) {
  return (await page.getByRole('status').textContent()).trim();
}

/** Waits until the status line shows the text (the page reports asynchronously), then checks it. */
export async function expectStatus(page, text) {
  await page.waitForFunction(
    (expected) => document.querySelector('[role="status"]')?.textContent.trim() === expected,
    text,
    { timeout: 5_000 },
  ).catch(() => {});
  assert.equal(await statusText(page), text);
}

export async function storedValue(page, key) {
  return page.evaluate((name) => {
    const faults = window.__lumenpageFaults;
    const saved = { ...faults };
    for (const k of Object.keys(faults)) delete faults[k];
    try {
      return window.localStorage.getItem(name);
    } finally {
      Object.assign(faults, saved);
    }
  }, key);
}

export async function setFaults(page, faults) {
  await page.evaluate((next) => {
    for (const k of Object.keys(window.__lumenpageFaults)) delete window.__lumenpageFaults[k];
    Object.assign(window.__lumenpageFaults, next);
  }, faults);
}

export async function bridgeCalls(page) {
  return page.evaluate(() => window.__bridge.calls);
}

export async function showPage(page, label) {
  await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: label, exact: true }).click();
}

export const BUILT_IN_NAMES = ['Everyday', 'Large print', 'Evening', 'High contrast'];

export async function profileButtonNames(page) {
  return page.locator('.profile-button').allTextContents();
}

export async function pressedProfile(page) {
  return page.locator('.profile-button[aria-pressed="true"]').textContent();
}

export function profileFile(profiles, extra = {}) {
  return JSON.stringify({ product: 'LUMENPAGE', version: 2, ...extra, profiles }, null, 2);
}
