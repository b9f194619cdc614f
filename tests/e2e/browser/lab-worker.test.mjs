// The lab's calculation worker: request ids, stale replies, breakdown, failed builds.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { TEXT, commit, hasResult, labSuite, run, statusIsError, text } from './lab-harness.mjs';

const suite = labSuite();

const labWorker = (page) => {
  assert.equal(page.workers().length, 1, 'the lab runs one worker');
  return page.workers()[0];
};

test('the worker is built from the page\'s own library texts', async (t) => {
  const { page } = await suite.openLab(t);
  const inside = await labWorker(page).evaluate(() => ({
    optics: typeof self.Optics.buildPSF,
    solver: typeof self.LmpSolver.solve,
    dispatch: typeof self.onmessage,
    document: typeof self.document,
  }));
  assert.deepEqual(inside, { optics: 'function', solver: 'function', dispatch: 'function', document: 'undefined' });
});

test('a reply whose id is not pending is ignored', async (t) => {
  const { page, lab, errors } = await suite.openLab(t);
  // The test's own listener is added after the page's, so once it has seen both stray
  // replies the page has handled them.
  const seen = lab.evaluate(() => new Promise((resolve) => {
    const ids = [];
    window.__labWorkers[0].addEventListener('message', (event) => {
      ids.push(event.data.id);
      if (ids.length === 2) resolve(ids);
    });
  }));
  await labWorker(page).evaluate(() => {
    self.postMessage({ id: 1, ok: false, error: 'a stray failure' });
    self.postMessage({ id: 99, ok: true, value: null });
  });
  assert.deepEqual(await seen, [1, 99]);
  assert.equal(await text(lab, 'status'), TEXT.ready);
  assert.equal(await text(lab, 'stateTag'), 'DEMO');

  // The first request then gets id 1, and only its own reply completes it.
  await run(lab);
  assert.match(await text(lab, 'status'), /^Completed locally in/);
  assert.deepEqual(await lab.evaluate(() => window.__labRequests), [{ id: 1, command: 'build' }]);
  assert.deepEqual(errors, []);
});

test('a worker that breaks down fails the waiting run, then every later one', async (t) => {
  const { page, lab } = await suite.openLab(t);
  await run(lab);
  assert.equal(await hasResult(lab), true);
  await labWorker(page).evaluate(() => {
    self.onmessage = () => {
      throw new Error('the dispatch routine broke');
    };
  });

  await run(lab);
  assert.equal(await text(lab, 'status'), TEXT.workerStopped);
  assert.equal(await statusIsError(lab), true);
  assert.equal(await text(lab, 'stateTag'), 'MODEL NOT RUN');
  assert.equal(await hasResult(lab), false);

  await run(lab);
  assert.equal(await text(lab, 'status'), TEXT.workerUnavailable);
  assert.equal(await text(lab, 'stateTag'), 'MODEL NOT RUN');
  // Only the two runs that had a worker posted a request.
  assert.deepEqual(await lab.evaluate(() => window.__labRequests.map((request) => request.id)), [1, 2]);
});

test('a failed build leaves the worker serving the next, with rising ids', async (t) => {
  const { lab } = await suite.openLab(t);
  for (const [id, value] of [['sL', 8], ['cL', 6], ['distance', 120], ['pitch', 0.1]]) await commit(lab, id, value);
  await run(lab);
  assert.equal(await text(lab, 'status'), TEXT.support);
  await lab.locator('#reset').click();
  await run(lab);
  assert.match(await text(lab, 'status'), /^Completed locally in/);
  assert.equal(await hasResult(lab), true);
  await run(lab);
  assert.deepEqual(await lab.evaluate(() => window.__labRequests), [
    { id: 1, command: 'build' }, { id: 2, command: 'build' }, { id: 3, command: 'build' },
  ]);
});
