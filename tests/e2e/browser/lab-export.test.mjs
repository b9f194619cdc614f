// The lab's local results export: members and order, the include box, the file itself.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { commit, labSuite, run, waitForPattern } from './lab-harness.mjs';

const suite = labSuite();

const MEMBERS = ['product', 'version', 'exportedAt', 'note', 'opticalInputsIncluded', 'technical', 'session', 'trials'];
const WITH_INPUTS = [...MEMBERS, 'currentConfiguration', 'sessionConfiguration', 'psfDiagnostics'];
const NOTE = 'Local research data; not clinical evidence. Values use fixed linear-light scale. Personal optical inputs excluded unless explicitly selected.';

async function exportResults(page, lab) {
  const [download] = await Promise.all([page.waitForEvent('download'), lab.locator('#export').click()]);
  const file = await download.path();
  const body = await readFile(file, 'utf8');
  const document = JSON.parse(body);
  assert.equal(body, JSON.stringify(document, null, 2), 'two-space indentation');
  assert.match(document.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(download.suggestedFilename(), `LUMENPAGE-local-results-${document.exportedAt.slice(0, 10)}.json`);
  return document;
}

async function answerOneTrialAndCancel(page, lab) {
  await lab.locator('#startTrial').click();
  await waitForPattern(lab, 'trialStatus', '^Trial 1 / 12 · look at the letters$');
  await page.clock.runFor(3000);
  await waitForPattern(lab, 'trialStatus', '^Enter what you saw');
  await lab.locator('#answer').fill('kcdo');
  await lab.locator('#answer').press('Enter');
  await lab.locator('#cancelTrial').click();
}

test('after the first run: the technical record, no session and no optical inputs', async (t) => {
  const { page, lab } = await suite.openLab(t);
  const before = new Date().toISOString().slice(0, 10);
  await run(lab);
  const document = await exportResults(page, lab);
  assert.deepEqual(Object.keys(document), MEMBERS);
  assert.ok([before, new Date().toISOString().slice(0, 10)].includes(document.exportedAt.slice(0, 10)), 'the UTC date');
  assert.equal(document.product, 'LUMENPAGE Research Prototype');
  assert.equal(document.version, '0.1.0');
  assert.equal(document.note, NOTE);
  assert.equal(document.opticalInputsIncluded, false);
  assert.equal(document.session, null);
  assert.deepEqual(document.trials, []);

  const result = await lab.evaluate(() => window.LumenpageTest.getResult());
  assert.deepEqual(Object.keys(document.technical), ['metrics', 'heldoutMetrics', 'heldoutError', 'solver', 'objectiveHistory']);
  assert.deepEqual(document.technical.metrics, result.metrics);
  assert.deepEqual(Object.keys(document.technical.metrics), ['normal', 'sharpened', 'inverse']);
  assert.deepEqual(Object.keys(document.technical.metrics.normal[1]), ['fullMSE', 'centralMSE']);
  assert.deepEqual(document.technical.heldoutMetrics, result.heldout.metrics);
  assert.equal(document.technical.heldoutError, null);
  assert.deepEqual(Object.keys(document.technical.solver),
    ['iterations', 'beta', 'step', 'boundLowFraction', 'boundHighFraction', 'lastProjectionFraction']);
  assert.deepEqual(document.technical.solver, result.solver);
  assert.deepEqual(document.technical.objectiveHistory, result.history);

  // Every temporary address (the worker's and the download's) is released after use.
  await page.waitForFunction(() => window.__labObjectUrls.length === 2 && window.__labObjectUrls.every((entry) => entry.revoked));
  assert.deepEqual(await page.evaluate(() => window.__labObjectUrls.map((entry) => entry.type)), ['text/javascript', 'application/json']);
});

test('with the include box: the current configuration and the PSF diagnostics', async (t) => {
  const { page, lab } = await suite.openLab(t);
  await run(lab);
  await lab.locator('#includeSettings').check();
  const document = await exportResults(page, lab);
  assert.deepEqual(Object.keys(document), WITH_INPUTS);
  assert.equal(document.opticalInputsIncluded, true);
  const [config, diagnostics] = await lab.evaluate(() => [window.LumenpageTest.getConfig(), window.LumenpageTest.getResult().psfDiagnostics]);
  assert.deepEqual(document.currentConfiguration, config);
  assert.deepEqual(Object.keys(document.currentConfiguration.eyesConfig[1]),
    ['distanceCm', 'pupilMm', 'mmPerPixel', 'accommodation', 'sphere', 'cylinder', 'axis']);
  assert.deepEqual(document.psfDiagnostics, diagnostics);
  assert.equal(document.psfDiagnostics.length, 2);
  assert.equal(document.sessionConfiguration, null);
});

test('after a cancelled session and an input change: the session alone', async (t) => {
  const { page, lab } = await suite.openLab(t, { clock: true });
  await run(lab);
  const config = await lab.evaluate(() => window.LumenpageTest.getConfig());
  await answerOneTrialAndCancel(page, lab);
  await commit(lab, 'pupil', '4.5');
  assert.equal(await lab.locator('#export').isEnabled(), true);

  let document = await exportResults(page, lab);
  assert.deepEqual(Object.keys(document), MEMBERS);
  assert.equal(document.technical, null);
  assert.deepEqual(Object.keys(document.session), ['seed', 'startedAt', 'finishedAt', 'complete', 'exposureRequestedMs']);
  assert.equal(document.session.seed, 20261001);
  assert.equal(document.session.complete, false);
  assert.equal(document.session.exposureRequestedMs, 3000);
  assert.match(document.session.finishedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(document.trials.map((trial) => [trial.method, trial.expected, trial.answer, trial.matches]), [['normal', 'KCDO', 'KCDO', 4]]);
  assert.deepEqual(Object.keys(document.trials[0]),
    ['method', 'expected', 'answer', 'matches', 'totalLetters', 'trial', 'elapsedToSubmissionMs', 'exposureActualMs']);

  await lab.locator('#includeSettings').check();
  document = await exportResults(page, lab);
  assert.deepEqual(Object.keys(document), WITH_INPUTS);
  assert.equal(document.currentConfiguration, null);
  assert.equal(document.psfDiagnostics, null);
  assert.deepEqual(document.sessionConfiguration, config);
});

test('a run whose mismatch check failed exports its message', async (t) => {
  const { page, lab } = await suite.openLab(t);
  await commit(lab, 'pupil', '5.6');
  await run(lab);
  const document = await exportResults(page, lab);
  assert.equal(document.technical.heldoutMetrics, null);
  assert.equal(document.technical.heldoutError, 'pupilMm must be a finite number from 2 to 6.');
});
