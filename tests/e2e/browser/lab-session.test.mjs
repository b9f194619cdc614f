// The lab's seeded twelve-trial recognition session (fake timers: exposures pass on request).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { TEXT, labSuite, run, text, waitForPattern } from './lab-harness.mjs';

const suite = labSuite();

const SEED_20261001 = {
  methods: ['normal', 'sharpened', 'enlarged', 'sharpened', 'inverse', 'enlarged', 'inverse', 'inverse', 'sharpened', 'normal', 'normal', 'enlarged'],
  letters: ['KCDO', 'KCCR', 'RSNV', 'SOCV', 'HVVK', 'NCSK', 'CNRR', 'DRNZ', 'OHDH', 'RVVS', 'VKVZ', 'SZZO'],
};

const trials = (lab) => lab.evaluate(() => window.LumenpageTest.getTrials());

// Waits for trial k to show, lets its exposure pass, and waits until an answer is asked for.
async function showTrial(page, lab, k, exposure = 3000) {
  await waitForPattern(lab, 'trialStatus', `^Trial ${k} / 12 · look at the letters$`);
  assert.equal(await lab.locator('#answer').isDisabled(), true);
  await page.clock.runFor(exposure);
  await waitForPattern(lab, 'trialStatus', '^Enter what you saw, or leave blank to skip$');
  assert.equal(await lab.evaluate(() => document.activeElement.id), 'answer');
}

test('seed 20261001: order, letters, scoring and results of a complete session', async (t) => {
  const { page, lab } = await suite.openLab(t, { clock: true });
  assert.equal(await text(lab, 'trialStatus'), 'Run the comparison first');
  assert.equal(await lab.locator('#startTrial').isDisabled(), true);
  await run(lab);
  const config = await lab.evaluate(() => window.LumenpageTest.getConfig());

  await lab.locator('#startTrial').click();
  for (const id of ['startTrial', 'run', 'sL', 'sample', 'seed', 'exposure', 'export']) {
    assert.equal(await lab.locator(`#${id}`).isDisabled(), true, id);
  }
  assert.equal(await lab.locator('#cancelTrial').isEnabled(), true);
  assert.equal(await lab.locator('#trialResults').isHidden(), true);

  const answers = ['kc1o', '', ...SEED_20261001.letters.slice(2)];
  for (let k = 1; k <= 12; k++) {
    await showTrial(page, lab, k);
    await lab.locator('#answer').fill(answers[k - 1]);
    if (k % 2 === 1) await lab.locator('#answer').press('Enter');
    else await lab.locator('#submitAnswer').click();
  }
  await waitForPattern(lab, 'trialStatus', '^Session complete');
  assert.equal(await text(lab, 'trialStatus'), 'Session complete · method labels revealed below');

  const records = await trials(lab);
  assert.deepEqual(records.map((r) => r.method), SEED_20261001.methods);
  assert.deepEqual(records.map((r) => r.expected), SEED_20261001.letters);
  assert.deepEqual(records.map((r) => r.answer), ['KCO', '', ...SEED_20261001.letters.slice(2)]);
  assert.deepEqual(records.map((r) => r.matches), [2, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4]);
  assert.deepEqual(records.map((r) => r.trial), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  for (const record of records) {
    assert.deepEqual(Object.keys(record),
      ['method', 'expected', 'answer', 'matches', 'totalLetters', 'trial', 'elapsedToSubmissionMs', 'exposureActualMs']);
    assert.equal(record.totalLetters, 4);
    assert.ok(Number.isInteger(record.elapsedToSubmissionMs) && record.elapsedToSubmissionMs >= record.exposureActualMs);
    assert.equal(record.exposureActualMs, 3000);
  }

  assert.equal(await lab.locator('#trialResults h2').textContent(), 'Recognition results');
  assert.deepEqual(await lab.locator('#trialResults li').allTextContents(), [
    'Normal: 10 / 12 letters (83%) · 3 trials',
    'Enlarged 1.5×: 12 / 12 letters (100%) · 3 trials',
    'Sharpened: 8 / 12 letters (67%) · 3 trials',
    'Optical inverse: 12 / 12 letters (100%) · 3 trials',
  ]);
  assert.equal(await lab.locator('#trialResults p').textContent(),
    'Small, informal comparison. Different letters, practice, fatigue and expectation affect results. No clinical acuity, diagnosis or statistically established benefit. Repeating the same seed reproduces order and letters.');
  for (const id of ['startTrial', 'run', 'seed', 'exposure', 'export']) assert.equal(await lab.locator(`#${id}`).isEnabled(), true, id);
  assert.equal(await lab.locator('#cancelTrial').isDisabled(), true);
  assert.deepEqual(await lab.evaluate(() => window.LumenpageTest.getConfig()), config, 'the result survives the session');

  // The same seed again: the old records go, the first trial repeats; a cancel keeps one.
  await lab.locator('#startTrial').click();
  assert.deepEqual(await trials(lab), []);
  await showTrial(page, lab, 1);
  await lab.locator('#submitAnswer').click();
  await waitForPattern(lab, 'trialStatus', '^Trial 2 / 12');
  await lab.locator('#cancelTrial').click();
  assert.equal(await text(lab, 'trialStatus'), 'Session canceled · 1 completed trials retained locally');
  assert.deepEqual((await trials(lab)).map((r) => [r.method, r.expected, r.answer, r.matches]), [['normal', 'KCDO', '', 0]]);
  assert.equal(await lab.locator('#trialResults h2').textContent(), 'Partial session');
  assert.deepEqual(await lab.locator('#trialResults li').allTextContents(), [
    'Normal: 0 / 4 letters (0%) · 1 trials',
    'Enlarged 1.5×: 0 / 0 letters · 0 trials',
    'Sharpened: 0 / 0 letters · 0 trials',
    'Optical inverse: 0 / 0 letters · 0 trials',
  ]);
  // A late exposure timer of the cancelled session does nothing.
  await page.clock.runFor(5000);
  assert.equal(await text(lab, 'trialStatus'), 'Session canceled · 1 completed trials retained locally');
  assert.equal(await lab.locator('#answer').isDisabled(), true);
});

test('the trial image is the method\'s, and the chosen exposure is used', async (t) => {
  const { page, lab } = await suite.openLab(t, { clock: true });
  await run(lab);
  await lab.locator('#exposure').selectOption('5000');
  await lab.locator('#startTrial').click();
  await waitForPattern(lab, 'trialStatus', '^Trial 1 / 12 · look at the letters$');
  // Trial 1 is a normal one: the canvas shows the letters' own sample.
  const same = await lab.evaluate(() => {
    const target = window.LumenpageTest.sample('KCDO', false, 'text');
    const pixels = document.getElementById('trialCanvas').getContext('2d').getImageData(0, 0, 256, 256).data;
    let differing = 0;
    for (let i = 0; i < target.length; i++) {
      if (pixels[4 * i] !== Math.floor(255 * window.LmpSolver.linearToSrgb(target[i]) + 0.5)) differing++;
    }
    return differing;
  });
  assert.equal(same, 0);
  await page.clock.runFor(3000);
  assert.equal(await text(lab, 'trialStatus'), 'Trial 1 / 12 · look at the letters');
  await page.clock.runFor(2000);
  await waitForPattern(lab, 'trialStatus', '^Enter what you saw');
  const blank = await lab.evaluate(() => {
    const pixels = document.getElementById('trialCanvas').getContext('2d').getImageData(0, 0, 256, 256).data;
    return pixels.every((value, i) => (i % 4 === 3 ? value === 255 : value === 237));
  });
  assert.equal(blank, true, 'the canvas is blanked after the exposure');
  await lab.locator('#submitAnswer').click();
  await lab.locator('#cancelTrial').click();
  assert.equal((await trials(lab))[0].exposureActualMs, 5000);
});

test('seeds outside 1..4294967295 or not whole are refused', async (t) => {
  const { lab } = await suite.openLab(t, { clock: true });
  await run(lab);
  for (const seed of ['0', '1.5', '4294967296', '', '-3']) {
    await lab.locator('#seed').fill(seed);
    await lab.locator('#startTrial').click();
    assert.equal(await text(lab, 'trialStatus'), TEXT.seedRefused, seed);
    assert.equal(await lab.locator('#cancelTrial').isDisabled(), true, seed);
  }
  for (const seed of ['1', '4294967295', '20261001.0']) {
    await lab.locator('#seed').fill(seed);
    await lab.locator('#startTrial').click();
    await waitForPattern(lab, 'trialStatus', '^(Preparing trial 1|Trial 1) / 12');
    await lab.locator('#cancelTrial').click();
    assert.equal(await text(lab, 'trialStatus'), 'Session canceled · 0 completed trials retained locally', seed);
  }
});
