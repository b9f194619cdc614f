// Shared fixtures of the lab's browser tests: the lab at its own address (or inside the
// reader's frame) in a fresh context per test, driven through the page and `LumenpageTest`.
import assert from 'node:assert/strict';
import { browserSuite, showPage } from './harness.mjs';

export const LAB_PATH = '/research/index.html';

// Scientific notation as the lab writes it: 3.244e-3, 1.200e+1.
export const F = '-?\\d\\.\\d{3}e[+-]\\d+';

export const DEFAULTS = {
  sL: '-2', cL: '-0.5', aL: '90', sR: '-1.75', cR: '-0.25', aR: '80', distance: '60', pupil: '4',
  accommodation: '0', pitch: '0.26455', rulerWidth: '189', beta: '0.02', iterations: '40', eyes: 'both', sample: 'text',
};

export const TEXT = {
  ready: 'Ready · synthetic, uncalibrated example',
  runAgain: 'Run again to use the current inputs',
  workerStopped: 'Local calculation worker stopped. Reload the app or reopen the HTML to restart.',
  workerUnavailable: 'Calculation worker unavailable. Reload the app or reopen the HTML to restart.',
  support: 'The estimated blur exceeds this prototype’s supported kernel region. This physical configuration cannot be evaluated.',
  scaleChanged: 'Display scale changed. Recalibrate the ruler before interpreting predictions.',
  scaleChangedDuringRun: 'Display scale changed during calculation. Recalibrate the ruler and run again.',
  seedRefused: 'Use a whole-number seed from 1 to 4294967295',
};

// Runs in the lab before its own scripts: keeps every worker the page makes and every request
// it posts, so tests can see replies arrive and request ids rise, and every temporary object
// address it makes and releases.
function recordWorkers() {
  if (window === window.top && location.pathname === '/') return;
  const Original = window.Worker;
  window.__labWorkers = [];
  window.__labRequests = [];
  window.Worker = function RecordedWorker(...args) {
    const worker = new Original(...args);
    window.__labWorkers.push(worker);
    const post = worker.postMessage.bind(worker);
    worker.postMessage = (message, ...rest) => {
      window.__labRequests.push({ id: message.id, command: message.command });
      return post(message, ...rest);
    };
    return worker;
  };
  window.__labObjectUrls = [];
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    const url = create(blob);
    window.__labObjectUrls.push({ url, type: blob.type, revoked: false });
    return url;
  };
  URL.revokeObjectURL = (url) => {
    for (const entry of window.__labObjectUrls) if (entry.url === url) entry.revoked = true;
    revoke(url);
  };
}

export function labSuite() {
  const suite = browserSuite();

  /**
   * The lab at its own address. Options: viewport, clock (fake timers installed first),
   * beforeLoad (a function of the page, e.g. to route requests), waitForLab (false: do not
   * wait for the automation hook).
   */
  suite.openLab = async (t, options = {}) => {
    const context = await suite.browser.newContext({
      viewport: options.viewport ?? { width: 1280, height: 900 },
      acceptDownloads: true,
    });
    t.after(() => context.close());
    await context.addInitScript(recordWorkers);
    const page = await context.newPage();
    if (options.clock) await page.clock.install();
    if (options.beforeLoad) await options.beforeLoad(page);
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(new URL(options.path ?? LAB_PATH, suite.baseUrl).href);
    if (options.waitForLab !== false) await page.waitForFunction(() => typeof window.LumenpageTest === 'object');
    return { page, lab: page, context, errors };
  };

  /** The reader with the lab opened in its sandboxed frame. */
  suite.openLabInReader = async (t, options = {}) => {
    const { page, context, errors } = await suite.open(t, options);
    await showPage(page, 'Optical research');
    await page.locator('summary', { hasText: 'Open the offline optical lab' }).click();
    const element = page.locator('iframe[title="Offline optical research lab"]');
    await element.waitFor();
    const lab = await (await element.elementHandle()).contentFrame();
    await lab.waitForFunction(() => typeof window.LumenpageTest === 'object');
    return { page, lab, context, errors };
  };
  return suite;
}

export const text = async (lab, id) => (await lab.locator(`#${id}`).textContent()).trim();

export async function run(lab) {
  await lab.evaluate(() => window.LumenpageTest.run());
}

/** Writes a field's text and commits it, as leaving the field does. */
export async function commit(lab, id, value) {
  const field = lab.locator(`#${id}`);
  await field.fill(String(value));
  await field.blur();
}

/** Writes a field's text without committing it. */
export async function type(lab, id, value) {
  await lab.locator(`#${id}`).fill(String(value));
}

export async function hasResult(lab) {
  return lab.evaluate(() => window.LumenpageTest.getResult() !== null && window.LumenpageTest.getConfig() !== null);
}

export async function statusIsError(lab) {
  return lab.locator('#status').evaluate((node) => node.classList.contains('error'));
}

export async function metricBoxes(lab) {
  return lab.$$eval('[id^="metric-"]', (boxes) => boxes.map((box) => [box.id, box.textContent.trim()]));
}

/** Waits until the element's text matches the pattern (a regular expression's source). */
export async function waitForPattern(lab, id, pattern, timeout = 60_000) {
  await lab.waitForFunction(([name, source]) => new RegExp(source).test(document.getElementById(name)?.textContent ?? ''),
    [id, pattern], { timeout });
  return text(lab, id);
}

/** Fails with what the page shows instead of a bare time-out. */
export async function expectText(lab, id, expected) {
  await lab.waitForFunction(([name, value]) => document.getElementById(name)?.textContent.trim() === value,
    [id, expected], { timeout: 60_000 }).catch(() => {});
  assert.equal(await text(lab, id), expected);
}
