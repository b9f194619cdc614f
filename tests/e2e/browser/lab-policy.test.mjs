// The lab under its policies: inside the reader's sandboxed frame, its inline scripts by
// digest, no connections, and no way out to the reader, its storage or the shell.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LAB_PATH, hasResult, labSuite, run, text } from './lab-harness.mjs';

const suite = labSuite();

// Fetches a served document and reports the outcome and the policy's report.
async function fetchOutcome(frame) {
  return frame.evaluate(async () => {
    const violation = new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), { once: true });
      // A guard so a missing report fails the assertion instead of hanging the test.
      setTimeout(() => resolve('no report'), 5_000);
    });
    let fetched;
    try {
      await fetch('/research/docs/VALIDATION.md');
      fetched = 'loaded';
    } catch (error) {
      fetched = `refused: ${error.name}`;
    }
    return { fetched, violation: await violation };
  });
}

test('the lab runs inside the reader\'s sandboxed frame and cannot reach out of it', async (t) => {
  const { page, lab, errors } = await suite.openLabInReader(t, { bridge: {} });
  assert.equal(await page.locator('iframe[title="Offline optical research lab"]').getAttribute('sandbox'), 'allow-scripts allow-downloads');
  assert.equal(await lab.title(), 'LUMENPAGE · Windows Research Lab');
  await run(lab);
  assert.match(await text(lab, 'status'), /^Completed locally in/);
  assert.equal(await hasResult(lab), true);

  const reach = await lab.evaluate(() => {
    const attempt = (read) => {
      try {
        return `reached: ${typeof read()}`;
      } catch (error) {
        return error.name;
      }
    };
    return {
      origin: self.origin,
      entryPoint: typeof window.lumenpageNative,
      parentEntryPoint: attempt(() => window.parent.lumenpageNative),
      parentDocument: attempt(() => window.parent.document),
      storage: attempt(() => window.localStorage),
      sessionStorage: attempt(() => window.sessionStorage),
    };
  });
  assert.deepEqual(reach, {
    origin: 'null',
    entryPoint: 'undefined',
    parentEntryPoint: 'SecurityError',
    parentDocument: 'SecurityError',
    storage: 'SecurityError',
    sessionStorage: 'SecurityError',
  });
  // The reader itself has the (stand-in) entry point that the lab could not see.
  assert.equal(await page.evaluate(() => typeof window.lumenpageNative), 'object');
  assert.deepEqual(errors, []);
});

test('neither the lab nor the reader can fetch the lab\'s documents', async (t) => {
  const { page, lab } = await suite.openLabInReader(t);
  assert.deepEqual(await fetchOutcome(lab), { fetched: 'refused: TypeError', violation: 'connect-src' });
  assert.deepEqual(await fetchOutcome(page.mainFrame()), { fetched: 'refused: TypeError', violation: 'connect-src' });
});

test('one altered byte stops exactly the inline script it is in', async (t) => {
  const cases = [
    { script: 'optics', from: 'Lumenpage optics library', expected: { Optics: 'undefined', LmpSolver: 'undefined', LumenpageTest: 'undefined' } },
    { script: 'solver', from: 'Lumenpage solver library', expected: { Optics: 'object', LmpSolver: 'undefined', LumenpageTest: 'undefined' } },
    { script: 'app', from: 'Lumenpage research lab', expected: { Optics: 'object', LmpSolver: 'object', LumenpageTest: 'undefined' } },
    { script: 'none', from: null, expected: { Optics: 'object', LmpSolver: 'object', LumenpageTest: 'object' } },
  ];
  for (const { script, from, expected } of cases) {
    const { page } = await suite.openLab(t, {
      waitForLab: false,
      beforeLoad: async (page) => {
        await page.addInitScript(() => {
          window.__violations = [];
          document.addEventListener('securitypolicyviolation', (event) => window.__violations.push(event.effectiveDirective));
        });
        await page.route((url) => url.pathname === LAB_PATH, async (route) => {
          const response = await route.fetch();
          let body = await response.text();
          if (from !== null) {
            assert.equal(body.split(from).length, 2, from);
            body = body.replace(from, `l${from.slice(1)}`);
          }
          await route.fulfill({ response, body });
        });
      },
    });
    // Everything that can run has run once the document has loaded.
    await page.waitForLoadState('load');
    const defined = await page.evaluate(() => ({
      Optics: typeof window.Optics, LmpSolver: typeof window.LmpSolver, LumenpageTest: typeof window.LumenpageTest,
    }));
    assert.deepEqual(defined, expected, script);
    const violations = await page.evaluate(() => window.__violations);
    if (from === null) assert.deepEqual(violations, [], script);
    else assert.deepEqual(violations, ['script-src-elem'], script);
  }
});
