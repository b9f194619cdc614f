// The lab in the real window: it opens in the reader's sandboxed frame, a run completes there,
// and its export lands in the user's download folder.
//
// The frame's document runs in an opaque origin, so nothing in the window can read it: the test
// works it as a user does, with real pointer clicks. Where to click comes from a second copy
// of the lab, laid out by the same engine at the same size in an ordinary (same-origin) frame
// that the test can measure; the run's completion shows in the exported file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startProbe, makeHome, pollUntil } from './harness.mjs';

let display;
let home;
let app;

before(async () => {
  display = await startDisplay();
  home = makeHome();
  app = await startProbe(display.display, home);
});

after(async () => {
  if (app) await app.close().catch(() => app.kill());
  await display?.stop();
  home?.remove();
});

// The lab frame made tall enough that the lab needs no scrolling of its own, and its twin for
// measuring, of the same size but out of sight.
const OPEN_LAB = `
  [...document.querySelectorAll('nav[aria-label="Main navigation"] button')].find((b) => b.textContent === 'Optical research').click();
  while (!document.querySelector('details.lab-disclosure')) await new Promise((r) => setTimeout(r, 20));
  const details = document.querySelector('details.lab-disclosure');
  details.open = true;
  const frame = document.querySelector('iframe.lab-frame');
  frame.style.height = '5000px';
  const twin = document.createElement('iframe');
  twin.id = 'measure';
  twin.src = './research/index.html';
  twin.style.cssText = 'position:absolute;left:-10000px;top:0;border:0;';
  twin.style.width = frame.clientWidth + 'px';
  twin.style.height = frame.clientHeight + 'px';
  document.body.append(twin);
  await new Promise((r) => (twin.contentDocument?.readyState === 'complete' && twin.contentWindow.LumenpageTest ? r() : twin.addEventListener('load', r, { once: true })));
  return frame.getAttribute('sandbox');`;

// Scrolls the window so that the element (found in the twin) lies in view in the real frame,
// and gives its centre in window coordinates.
const pointFor = (id) => `
  const frame = document.querySelector('iframe.lab-frame');
  const twin = document.getElementById('measure');
  // The twin's own scroll position stays at the top, so its viewport coordinates are offsets
  // from the document's origin.
  const inside = twin.contentDocument.getElementById(${JSON.stringify(id)}).getBoundingClientRect();
  let scroller = document.scrollingElement;
  for (let node = frame.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight > node.clientHeight) {
      scroller = node;
      break;
    }
  }
  // At once: the reader may scroll smoothly, and a point taken mid-way would be stale.
  scroller.scrollTo({ top: scroller.scrollTop + frame.getBoundingClientRect().top + frame.clientTop + inside.top - 200, behavior: 'instant' });
  for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
  const box = frame.getBoundingClientRect();
  return {
    x: Math.round(box.left + frame.clientLeft + inside.left + inside.width / 2),
    y: Math.round(box.top + frame.clientTop + inside.top + inside.height / 2),
  };`;

function clickAt({ x, y }) {
  const env = { ...process.env, DISPLAY: display.display };
  const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Lumenpage$'], { env }).toString().trim().split('\n');
  execFileSync('xdotool', ['mousemove', '--window', windows[0], '--sync', String(x), String(y), 'click', '1'], { env });
}

const downloads = () => {
  const folder = join(home.dir, 'Downloads');
  return existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.json')) : [];
};

test('the lab runs in the reader\'s frame and its export lands in the download folder', async () => {
  await app.waitFor('return !!document.querySelector(\'nav[aria-label="Main navigation"] button\')');
  assert.equal(await app.eval(OPEN_LAB), 'allow-scripts allow-downloads');
  // The twin is the same document: its scripts ran under the same policy.
  assert.equal(await app.eval('return typeof document.getElementById("measure").contentWindow.LumenpageTest.run'), 'function');

  const runPoint = await app.eval(pointFor('run'));
  clickAt(runPoint);
  // The export button stays disabled until the run has succeeded: keep pressing it until a
  // file arrives, which therefore carries the finished run.
  // The twin runs too, so that its footer stands where the finished run puts the real one.
  await app.eval('await document.getElementById("measure").contentWindow.LumenpageTest.run(); return null;');
  const exportPoint = await app.eval(pointFor('export'));
  for (let i = 0; i < 120 && downloads().length === 0; i++) {
    clickAt(exportPoint);
    await pollUntil(() => downloads().length > 0, 'the export after a press', 1000).catch(() => {});
  }
  const files = downloads();
  assert.equal(files.length, 1, `downloads: ${files}`);
  assert.match(files[0], /^LUMENPAGE-local-results-\d{4}-\d\d-\d\d\.json$/);
  const saved = JSON.parse(readFileSync(join(home.dir, 'Downloads', files[0]), 'utf8'));
  assert.equal(files[0], `LUMENPAGE-local-results-${saved.exportedAt.slice(0, 10)}.json`);
  assert.equal(saved.product, 'LUMENPAGE Research Prototype');
  assert.equal(saved.opticalInputsIncluded, false);
  assert.ok(saved.technical !== null, 'the run completed before the export');
  assert.ok(saved.technical.objectiveHistory.at(-1) <= saved.technical.objectiveHistory[0]);
  assert.deepEqual(Object.keys(saved.technical.metrics), ['normal', 'sharpened', 'inverse']);
  assert.equal(saved.technical.heldoutError, null);
  // The reader's page is still the top document.
  assert.equal(await app.eval('return location.href'), 'lumenpage://localhost/index.html');
});
