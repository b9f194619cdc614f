// The lab's display calibration: ruler, slider, pitch, and the device-pixel-ratio watch.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { TEXT, hasResult, labSuite, run, statusIsError, text, type, waitForPattern } from './lab-harness.mjs';

const suite = labSuite();

const barWidth = (lab) => lab.locator('#ruler').evaluate((node) => node.getBoundingClientRect().width);

// Moves the slider as a drag does (input events only), without releasing it.
const drag = (lab, value) => lab.locator('#rulerWidth').evaluate((node, to) => {
  node.value = String(to);
  node.dispatchEvent(new Event('input', { bubbles: true }));
}, value);

// A browser zoom: the device pixel ratio and the CSS viewport change together, and the
// window reports a resize.
async function zoom(context, page, factor) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', {
    width: Math.round(1280 / factor), height: Math.round(900 / factor), deviceScaleFactor: factor, mobile: false,
  });
  await page.waitForFunction((ratio) => Math.abs(window.devicePixelRatio - ratio) < 1e-6, factor);
}

test('the slider writes the pitch with five decimals and unticks the box', async (t) => {
  const { lab } = await suite.openLab(t);
  for (const [width, pitch] of [[100, '0.50000'], [500, '0.10000'], [189, '0.26455'], [333, '0.15015']]) {
    await lab.locator('#calibrated').check();
    await drag(lab, width);
    assert.equal(await lab.locator('#pitch').inputValue(), pitch, String(width));
    assert.equal(await barWidth(lab), width);
    assert.equal(await lab.locator('#calibrated').isChecked(), false);
  }
});

test('the pitch sets the bar, never the slider; a blank pitch keeps the bar and is refused', async (t) => {
  const { lab } = await suite.openLab(t);
  for (const [pitch, width] of [['0.5', 100], ['0.6', 50 / 0.6], ['0.25', 200]]) {
    await lab.locator('#calibrated').check();
    await type(lab, 'pitch', pitch);
    assert.ok(Math.abs((await barWidth(lab)) - width) < 0.01, `${pitch}: ${await barWidth(lab)}`);
    assert.equal(await lab.locator('#rulerWidth').inputValue(), '189');
    assert.equal(await lab.locator('#calibrated').isChecked(), false);
  }
  await lab.locator('#calibrated').check();
  await type(lab, 'pitch', '');
  assert.equal(await barWidth(lab), 200);
  assert.equal(await lab.locator('#calibrated').isChecked(), false);
  await lab.locator('#run').click();
  assert.equal(await text(lab, 'status'), 'Check pitch; use a finite value within its displayed range.');
  // The bar keeps its CSS width even where the panel is narrower.
  await type(lab, 'pitch', '0.1');
  assert.equal(await barWidth(lab), 500);
});

test('a calibrated run is tagged so; moving the slider unticks, releasing it discards', async (t) => {
  const { lab } = await suite.openLab(t);
  await lab.locator('#calibrated').check();
  await run(lab);
  assert.equal(await text(lab, 'stateTag'), 'USER-CALIBRATED MODEL');
  assert.equal(await lab.evaluate(() => window.LumenpageTest.getConfig().calibrated), true);
  await drag(lab, 190);
  assert.equal(await lab.locator('#calibrated').isChecked(), false);
  assert.equal(await hasResult(lab), true, 'a drag alone keeps the result');
  await lab.locator('#rulerWidth').dispatchEvent('change');
  assert.equal(await hasResult(lab), false);
  assert.equal(await text(lab, 'stateTag'), 'INPUTS CHANGED');
});

test('a resize that keeps the device pixel ratio changes nothing', async (t) => {
  const { page, lab } = await suite.openLab(t);
  await run(lab);
  const resized = lab.evaluate(() => new Promise((resolve) => addEventListener('resize', () => resolve(true), { once: true })));
  await page.setViewportSize({ width: 1000, height: 800 });
  assert.equal(await resized, true);
  assert.equal(await hasResult(lab), true);
  assert.equal(await text(lab, 'stateTag'), 'UNCALIBRATED DEMO');
  assert.match(await text(lab, 'status'), /^Completed locally in/);
});

test('zooming while a run computes fails that run', async (t) => {
  const { page, lab, context } = await suite.openLab(t);
  await lab.locator('#calibrated').check();
  await lab.evaluate(() => {
    window.__runEnded = window.LumenpageTest.run();
  });
  await waitForPattern(lab, 'status', '^Computing pupil optics');
  await zoom(context, page, 1.25);
  await lab.evaluate(() => window.__runEnded);
  assert.equal(await text(lab, 'status'), TEXT.scaleChangedDuringRun);
  assert.equal(await statusIsError(lab), true);
  assert.equal(await text(lab, 'stateTag'), 'MODEL NOT RUN');
  assert.equal(await hasResult(lab), false);
  assert.equal(await lab.locator('#calibrated').isChecked(), false);

  // The next run is computed under the new ratio and recorded with it.
  await run(lab);
  assert.equal(await hasResult(lab), true);
  assert.equal(await lab.evaluate(() => window.LumenpageTest.getConfig().devicePixelRatio), 1.25);
});

test('zooming during a session cancels it, keeps its answers and discards the result', async (t) => {
  const { page, lab, context } = await suite.openLab(t, { clock: true });
  await lab.locator('#calibrated').check();
  await run(lab);
  await lab.locator('#startTrial').click();
  await waitForPattern(lab, 'trialStatus', '^Trial 1 / 12 · look at the letters$');
  await page.clock.runFor(3000);
  await waitForPattern(lab, 'trialStatus', '^Enter what you saw');
  await lab.locator('#answer').fill('abc');
  await lab.locator('#answer').press('Enter');
  await waitForPattern(lab, 'trialStatus', '^Trial 2 / 12 · look at the letters$');

  await zoom(context, page, 1.5);
  await waitForPattern(lab, 'trialStatus', '^Session canceled');
  assert.equal(await text(lab, 'trialStatus'), 'Session canceled · 1 completed trials retained locally');
  assert.equal(await text(lab, 'stateTag'), 'INPUTS CHANGED');
  assert.equal(await text(lab, 'status'), TEXT.scaleChanged);
  assert.equal(await hasResult(lab), false);
  assert.equal(await lab.locator('#calibrated').isChecked(), false);
  assert.equal(await lab.evaluate(() => window.LumenpageTest.getTrials().length), 1);
  assert.equal(await lab.locator('#trialResults h2').textContent(), 'Partial session');
  assert.equal(await lab.locator('#startTrial').isDisabled(), true);
  assert.equal(await lab.locator('#export').isEnabled(), true, 'the kept answers can be saved');
});
