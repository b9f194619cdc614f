// The figure a user feels: from pressing "Run optical comparison" in a fresh lab page to the
// finished report, in Chromium (against lumenpage-preview) and in the real desktop window
// (WebKitGTK, under a private Xvfb), each run in a newly loaded lab page. Prints one JSON line:
// for each engine the list of runs, each with
//   totalMs   press → report written and the controls unlocked
//   beforeMs  press → build request posted (reading inputs, rendering the two targets)
//   workerMs  request posted → reply handled (the worker's computation and both copies)
//   afterMs   reply → report written (status, previews, report)
//
// Usage: node bench/lab/page-measure.mjs [--runs N] [--preview PATH] [--probe PATH]
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repository = resolve(here, '../..');
const options = {
  runs: 5,
  preview: process.env.LUMENPAGE_PREVIEW || resolve(repository, 'build/bin/lumenpage-preview'),
  probe: process.env.LUMENPAGE_PROBE || resolve(repository, 'build/bin/lumenpage-desktop-probe'),
};
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 2) {
  const name = args[i].replace(/^--/, '');
  if (!(name in options) || i + 1 >= args.length) {
    console.error('usage: page-measure.mjs [--runs N] [--preview PATH] [--probe PATH]');
    process.exit(2);
  }
  options[name] = args[i + 1];
}
options.runs = Number(options.runs);

// Runs inside a loaded lab page: marks the moments of one run from the page's own clock. The
// hooks sit on the instances and prototypes the page already uses, so the page is unchanged.
const TIME_ONE_RUN = `
  const marks = {};
  const status = document.getElementById('status');
  const statusText = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
  Object.defineProperty(status, 'textContent', {
    configurable: true,
    get() { return statusText.get.call(this); },
    set(value) {
      if (String(value).startsWith('Completed locally')) marks.reply = performance.now();
      statusText.set.call(this, value);
    },
  });
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message && message.command === 'build') marks.posted = performance.now();
    return post.call(this, message, ...rest);
  };
  // The run ends, whatever its outcome, when it unlocks the Run button again.
  const runButton = document.getElementById('run');
  const disabled = Object.getOwnPropertyDescriptor(HTMLButtonElement.prototype, 'disabled');
  const ended = new Promise((resolveEnd) => {
    Object.defineProperty(runButton, 'disabled', {
      configurable: true,
      get() { return disabled.get.call(this); },
      set(value) {
        disabled.set.call(this, value);
        if (value === false && marks.posted !== undefined) {
          marks.end = performance.now();
          resolveEnd();
        }
      },
    });
  });
  marks.press = performance.now();
  runButton.click();
  await ended;
  if (marks.reply === undefined) throw new Error('the run failed: ' + status.textContent);
  return {
    totalMs: marks.end - marks.press,
    beforeMs: marks.posted - marks.press,
    workerMs: marks.reply - marks.posted,
    afterMs: marks.end - marks.reply,
    status: status.textContent,
  };`;

async function startPreview() {
  const child = spawn(options.preview, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const baseUrl = await new Promise((resolveUrl, reject) => {
    child.once('exit', (code) => reject(new Error(`preview ended early (${code})`)));
    lines.once('line', (line) => resolveUrl(line.trim()));
  });
  lines.on('line', () => {});
  return { baseUrl, stop: () => child.kill('SIGTERM') };
}

async function measureChromium() {
  const preview = await startPreview();
  const browser = await chromium.launch({
    executablePath: process.env.LUMENPAGE_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  const runs = [];
  try {
    for (let run = 0; run < options.runs; run++) {
      const context = await browser.newContext({ viewport: { width: 1080, height: 740 } });
      const page = await context.newPage();
      await page.goto(new URL('research/index.html', preview.baseUrl).href);
      await page.waitForFunction(() => typeof window.LumenpageTest === 'object');
      runs.push(await page.evaluate(`(async () => { ${TIME_ONE_RUN} })()`));
      await context.close();
    }
  } finally {
    await browser.close();
    preview.stop();
  }
  return runs;
}

async function measureWebKit() {
  process.env.LUMENPAGE_PROBE = options.probe;
  const { startDisplay, startProbe, makeHome } = await import('../../tests/e2e/desktop/harness.mjs');
  const display = await startDisplay();
  const home = makeHome();
  const app = await startProbe(display.display, home);
  const runs = [];
  try {
    for (let run = 0; run < options.runs; run++) {
      // A fresh lab page in the window, loaded as its own document.
      await app.eval(`setTimeout(() => { location.href = 'lumenpage://localhost/research/index.html'; }, 0); return null;`);
      await app.waitFor(`return location.pathname === '/research/index.html' && typeof window.LumenpageTest === 'object' ? ${run + 1} : 0`, 30000);
      runs.push(await app.eval(TIME_ONE_RUN));
      await app.eval(`setTimeout(() => { location.href = 'lumenpage://localhost/index.html'; }, 0); return null;`);
      await app.waitFor(`return location.pathname === '/index.html' && !!document.querySelector('#root *')`, 30000);
    }
  } finally {
    await app.close().catch(() => app.kill());
    await display.stop();
    home.remove();
  }
  return runs;
}

const chromiumRuns = await measureChromium();
const webkitRuns = await measureWebKit();
console.log(JSON.stringify({ chromium: chromiumRuns, webkit: webkitRuns }));
