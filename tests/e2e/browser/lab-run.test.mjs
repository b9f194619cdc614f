// The lab's comparison run: configuration, report, failures, refusals, invalidation, reset.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  DEFAULTS, F, TEXT, commit, expectText, hasResult, labSuite, metricBoxes, run, statusIsError, text, type,
} from './lab-harness.mjs';

const suite = labSuite();

const metricLine = (letter) => `${letter}: ${F} → ${F} MSE; (-?\\d+\\.\\d% change \\(positive = lower error\\)|zero-error baseline; ratio undefined)`;

// Whether every pixel of a canvas shows the image as the lab draws it: the nearest 8-bit level
// of its sRGB encoding, grey, opaque.
async function canvasShows(lab, canvasId, pick) {
  return lab.evaluate(([id, path]) => {
    const result = window.LumenpageTest.getResult();
    const image = path.reduce((value, key) => value[key], result);
    const pixels = document.getElementById(id).getContext('2d').getImageData(0, 0, 256, 256).data;
    for (let i = 0; i < 256 * 256; i++) {
      const level = Math.floor(255 * window.LmpSolver.linearToSrgb(image[i]) + 0.5);
      if (pixels[4 * i] !== level || pixels[4 * i + 1] !== level || pixels[4 * i + 2] !== level || pixels[4 * i + 3] !== 255) return false;
    }
    return true;
  }, [canvasId, pick]);
}

test('a default run completes and reports in the stated formats', async (t) => {
  const { lab, errors } = await suite.openLab(t);
  assert.equal(await text(lab, 'stateTag'), 'DEMO');
  assert.equal(await text(lab, 'status'), TEXT.ready);
  for (const id of ['export', 'startTrial', 'preview', 'cancelTrial', 'submitAnswer', 'answer']) {
    assert.equal(await lab.locator(`#${id}`).isDisabled(), true, id);
  }

  await run(lab);
  const facts = await lab.evaluate(() => {
    const result = window.LumenpageTest.getResult();
    const config = window.LumenpageTest.getConfig();
    let low = Infinity;
    let high = -Infinity;
    for (const v of result.images.inverse) {
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
    return { history: result.history, low, high, config, keys: Object.keys(config), eyeKeys: config.eyesConfig.map(Object.keys), metrics: result.metrics };
  });
  assert.ok(facts.history.at(-1) <= facts.history[0], 'the objective does not rise');
  assert.ok(facts.low >= 0 && facts.high <= 1, `inverse within 0..1 (${facts.low}..${facts.high})`);
  assert.deepEqual(facts.keys, ['eyes', 'eyesConfig', 'beta', 'iterations', 'calibrated', 'devicePixelRatio', 'softwareVersion', 'sample']);
  const eyeKeys = ['distanceCm', 'pupilMm', 'mmPerPixel', 'accommodation', 'sphere', 'cylinder', 'axis'];
  assert.deepEqual(facts.eyeKeys, [eyeKeys, eyeKeys]);
  assert.deepEqual(facts.config.eyesConfig, [
    { distanceCm: 60, pupilMm: 4, mmPerPixel: 0.26455, accommodation: 0, sphere: -2, cylinder: -0.5, axis: 90 },
    { distanceCm: 60, pupilMm: 4, mmPerPixel: 0.26455, accommodation: 0, sphere: -1.75, cylinder: -0.25, axis: 80 },
  ]);
  assert.deepEqual({ ...facts.config, eyesConfig: null }, {
    eyes: 'both', eyesConfig: null, beta: 0.02, iterations: 40, calibrated: false, devicePixelRatio: 1, softwareVersion: '0.1.0', sample: 'text',
  });

  assert.equal(await text(lab, 'stateTag'), 'UNCALIBRATED DEMO');
  assert.match(await text(lab, 'status'), /^Completed locally in \d+\.\d s · human benefit unverified$/);
  assert.equal(await statusIsError(lab), false);

  // Metric boxes: the format, and the numbers of the right method and eye.
  for (const method of ['normal', 'sharpened', 'inverse']) {
    const box = await text(lab, `metric-${method}`);
    const match = new RegExp(`^L central MSE (${F}) · R central MSE (${F})$`).exec(box);
    assert.ok(match, box);
    for (const eye of [0, 1]) {
      const shown = Number(match[eye + 1]);
      const value = facts.metrics[method][eye].centralMSE;
      assert.ok(Math.abs(shown - value) <= 5e-4 * Math.abs(value), `${method} ${eye}: ${shown} vs ${value}`);
    }
  }
  assert.equal(await text(lab, 'metric-enlarged'), 'Different geometry. Judge by recognition, not error against smaller text.');

  assert.equal(await lab.locator('#diagnostics > strong').textContent(), 'Calculated, not clinically validated');
  const items = await lab.locator('#diagnostics li').evaluateAll((nodes) => nodes.map((node) => node.innerText));
  assert.equal(items.length, 5);
  assert.match(items[0], new RegExp(`^${metricLine('L')}\\n${metricLine('R')}$`));
  assert.match(items[1], /^Screen at black bound: \d+\.\d%; white bound: \d+\.\d%\. Final gradient projection: \d+\.\d%$/);
  assert.match(items[2], new RegExp(`^Regularized objective before display quantization: ${F} → ${F} \\(40 iterations\\)$`));
  assert.equal(items[3], 'Both-eye scores are shown even if only one eye was optimized. Improvement for one eye may worsen the other.');
  assert.match(items[4], /^PSF L energy \d\.\d{8}, crop loss \d+\.\d%; R energy \d\.\d{8}, crop loss \d+\.\d%$/);

  await lab.locator('summary', { hasText: 'Forward-model mismatch check' }).click();
  const mismatch = await lab.locator('#heldout p').evaluateAll((nodes) => nodes.map((node) => node.innerText));
  assert.deepEqual(mismatch.length, 2);
  assert.equal(mismatch[0], 'Unchanged screen images; synthetic distance +10%, pupil +0.5 mm, accommodation +0.25 D. This is a mismatch stress test, not independent human validation.');
  assert.match(mismatch[1], new RegExp(`^${metricLine('L')}\\n${metricLine('R')}$`));

  // The panels show the screen images; a simulated eye shows that eye's predictions, the
  // enlarged panel included; back to the screen images, and the result is kept throughout.
  for (const method of ['normal', 'enlarged', 'sharpened', 'inverse']) assert.ok(await canvasShows(lab, method, ['images', method]), method);
  await lab.locator('#preview').selectOption('right');
  for (const method of ['normal', 'enlarged', 'sharpened', 'inverse']) assert.ok(await canvasShows(lab, method, ['predictions', 1, method]), method);
  await lab.locator('#preview').selectOption('screen');
  assert.ok(await canvasShows(lab, 'enlarged', ['images', 'enlarged']));
  assert.equal(await hasResult(lab), true);

  for (const id of ['export', 'startTrial', 'preview', 'run']) assert.equal(await lab.locator(`#${id}`).isEnabled(), true, id);
  assert.deepEqual(errors, []);
});

test('optimising for one eye still scores and previews both; the line-pair sample at both sizes', async (t) => {
  const { lab } = await suite.openLab(t);
  await lab.locator('#eyes').selectOption('left');
  await lab.locator('#sample').selectOption('grating');
  await run(lab);
  const facts = await lab.evaluate(() => {
    const result = window.LumenpageTest.getResult();
    const row = (image, y) => Array.from(image.slice(y * 256, y * 256 + 256));
    return {
      eyes: window.LumenpageTest.getConfig().eyes,
      metricEyes: ['normal', 'sharpened', 'inverse'].map((method) => result.metrics[method].length),
      predictions: result.predictions.map((eye) => Object.keys(eye)),
      normalRow: row(result.images.normal, 100),
      enlargedRow: row(result.images.enlarged, 100),
      enlargedTop: [row(result.images.enlarged, 67)[68], row(result.images.enlarged, 68)[68], row(result.images.enlarged, 187)[68], row(result.images.enlarged, 188)[68]],
      levels: [108, 237].map((level) => window.LmpSolver.srgbToLinear(level / 255)),
    };
  });
  assert.equal(facts.eyes, 'left');
  assert.deepEqual(facts.metricEyes, [2, 2, 2]);
  assert.deepEqual(facts.predictions, [['normal', 'enlarged', 'sharpened', 'inverse'], ['normal', 'enlarged', 'sharpened', 'inverse']]);
  const [ink, paper] = facts.levels;
  // Ten bars: 4 px wide every 8 px from x = 88, or 6 px wide every 12 px from x = 68.
  const bars = (rowValues, first, period, width) => rowValues.every((value, x) =>
    value === (x >= first && x < first + 10 * period && (x - first) % period < width ? ink : paper));
  assert.ok(bars(facts.normalRow, 88, 8, 4), 'normal bars');
  assert.ok(bars(facts.enlargedRow, 68, 12, 6), 'enlarged bars');
  assert.deepEqual(facts.enlargedTop, [paper, ink, ink, paper], 'enlarged bars run from y = 68 to 188');
  assert.match(await text(lab, 'metric-normal'), new RegExp(`^L central MSE ${F} · R central MSE ${F}$`));
  await lab.locator('#preview').selectOption('right');
  assert.ok(await canvasShows(lab, 'inverse', ['predictions', 1, 'inverse']));
});

test('an unsupported eye fails the run with the model\'s own message', async (t) => {
  const { lab } = await suite.openLab(t);
  for (const [id, value] of [['sL', 8], ['cL', 6], ['distance', 120], ['pitch', 0.1]]) await commit(lab, id, value);
  await run(lab);
  assert.equal(await text(lab, 'stateTag'), 'MODEL NOT RUN');
  assert.equal(await text(lab, 'status'), TEXT.support);
  assert.equal(await statusIsError(lab), true);
  for (const [id, box] of await metricBoxes(lab)) assert.equal(box, 'No prediction for these inputs', id);
  assert.equal(await text(lab, 'diagnostics'), 'The model did not complete. No current numerical result is available.');
  assert.equal(await text(lab, 'heldout'), 'No current mismatch prediction.');
  assert.deepEqual(await lab.evaluate(() => [window.LumenpageTest.getResult(), window.LumenpageTest.getConfig()]), [null, null]);
  assert.equal(await lab.locator('#export').isDisabled(), true);
  assert.equal(await lab.locator('#startTrial').isDisabled(), true);
  assert.equal(await lab.locator('#run').isEnabled(), true);
});

test('at 110 cm the run succeeds and the mismatch check names the model\'s range', async (t) => {
  const { lab } = await suite.openLab(t);
  await commit(lab, 'distance', 110);
  await run(lab);
  assert.equal(await text(lab, 'stateTag'), 'UNCALIBRATED DEMO');
  assert.equal(await hasResult(lab), true);
  assert.equal(await lab.locator('#heldout p').nth(1).textContent(),
    'Unsupported mismatch configuration: distanceCm must be a finite number from 30 to 120.');
});

test('refused fields are reported in reading order and start nothing', async (t) => {
  const { lab } = await suite.openLab(t);
  const cases = [
    { fields: { distance: '' }, id: 'distance' },
    { fields: { distance: '0' }, id: 'distance' },
    { fields: { distance: '121' }, id: 'distance' },
    { fields: { sL: '-2.1' }, id: 'sL' },
    { fields: { pitch: '0.264551' }, id: 'pitch' },
    { fields: { aR: '80.5' }, id: 'aR' },
    { fields: { beta: '1.01' }, id: 'beta' },
    { fields: { sL: '-2.1', pupil: '6.1' }, id: 'pupil' },
    { fields: { cR: '9', accommodation: '0.1', sL: '12' }, id: 'accommodation' },
  ];
  for (const { fields, id } of cases) {
    for (const [name, value] of Object.entries(DEFAULTS)) {
      if (['eyes', 'iterations', 'sample', 'rulerWidth'].includes(name)) continue;
      await type(lab, name, fields[name] ?? value);
    }
    const before = { tag: await text(lab, 'stateTag'), boxes: await metricBoxes(lab) };
    await lab.locator('#run').click();
    assert.equal(await text(lab, 'status'), `Check ${id}; use a finite value within its displayed range.`, JSON.stringify(fields));
    assert.equal(await statusIsError(lab), true);
    assert.equal(await text(lab, 'stateTag'), before.tag);
    assert.deepEqual(await metricBoxes(lab), before.boxes);
    assert.equal(await lab.locator('#run').isEnabled(), true, 'no run started');
  }
  const requests = await lab.evaluate(() => window.__labRequests.length);
  assert.equal(requests, 0);
});

test('a committed input change discards the result; preview, seed, exposure and the export box do not', async (t) => {
  const { lab } = await suite.openLab(t);
  // Values on the grid are accepted.
  await commit(lab, 'sL', '-2.25');
  await run(lab);
  assert.equal(await lab.evaluate(() => window.LumenpageTest.getConfig().eyesConfig[0].sphere), -2.25);
  for (const keep of [
    () => lab.locator('#preview').selectOption('left'),
    () => commit(lab, 'seed', 7),
    () => lab.locator('#exposure').selectOption('5000'),
    () => lab.locator('#includeSettings').check(),
  ]) await keep();
  assert.equal(await hasResult(lab), true);
  assert.equal(await text(lab, 'stateTag'), 'UNCALIBRATED DEMO');

  const triggers = [
    ['a typed sphere, committed', () => commit(lab, 'cR', '-0.5')],
    ['ticking the calibration box', () => lab.locator('#calibrated').check()],
    ['the sample kind', () => lab.locator('#sample').selectOption('grating')],
    ['releasing the slider', () => lab.locator('#rulerWidth').fill('200')],
    ['distance 0, committed', () => commit(lab, 'distance', '0')],
  ];
  for (const [name, trigger] of triggers) {
    if (!(await hasResult(lab))) {
      await type(lab, 'distance', '60');
      await run(lab);
      assert.equal(await hasResult(lab), true, name);
    }
    await trigger();
    assert.equal(await hasResult(lab), false, name);
    assert.equal(await text(lab, 'stateTag'), 'INPUTS CHANGED', name);
    assert.equal(await text(lab, 'status'), TEXT.runAgain, name);
    for (const [id, box] of await metricBoxes(lab)) assert.equal(box, 'Run again for current inputs', `${name}: ${id}`);
    assert.equal(await text(lab, 'diagnostics'), 'Previous model results cleared because an input changed.');
    assert.equal(await text(lab, 'heldout'), 'Run the comparison for a fresh mismatch check.');
    assert.equal(await lab.locator('#startTrial').isDisabled(), true, name);
    assert.equal(await lab.locator('#export').isDisabled(), true, name);
    assert.equal(await lab.locator('#preview').isDisabled(), true, name);
    assert.equal(await lab.locator('#preview').inputValue(), 'screen', name);
  }
  // After the sample change the panels show the line-pair pattern: ink where the first bar is.
  const inkAtBar = await lab.evaluate(() => document.getElementById('normal').getContext('2d').getImageData(89, 120, 1, 1).data[0]);
  assert.equal(inkAtBar, 108);
  // The committed distance 0 is refused when Run is pressed.
  await lab.locator('#run').click();
  await expectText(lab, 'status', 'Check distance; use a finite value within its displayed range.');
});

test('reset restores the synthetic demo and keeps the error style of a failed run', async (t) => {
  const { lab } = await suite.openLab(t);
  for (const [id, value] of [['sL', 8], ['cL', 6], ['distance', 120], ['pitch', 0.1], ['beta', 0.5]]) await commit(lab, id, value);
  await lab.locator('#eyes').selectOption('right');
  await lab.locator('#iterations').selectOption('80');
  await lab.locator('#calibrated').check();
  await commit(lab, 'seed', 99);
  await run(lab);
  assert.equal(await text(lab, 'stateTag'), 'MODEL NOT RUN');

  await lab.locator('#reset').click();
  for (const [id, value] of Object.entries(DEFAULTS)) assert.equal(await lab.locator(`#${id}`).inputValue(), value, id);
  assert.equal(await lab.locator('#calibrated').isChecked(), false);
  assert.equal(await lab.locator('#ruler').evaluate((node) => node.getBoundingClientRect().width), 189);
  assert.equal(await lab.locator('#seed').inputValue(), '99');
  assert.equal(await text(lab, 'stateTag'), 'SYNTHETIC DEMO');
  assert.equal(await text(lab, 'status'), TEXT.runAgain);
  assert.equal(await statusIsError(lab), true);
});
