import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startProbe, makeHome } from './harness.mjs';

test('per-origin storage written in one run is read back in the next, and closing exits cleanly', async () => {
  const display = await startDisplay();
  const home = makeHome();
  try {
    const first = await startProbe(display.display, home);
    const token = `kept-${Date.now()}`;
    await first.eval(`localStorage.setItem('lumenpage_test_value', ${JSON.stringify(token)}); return null;`);
    assert.equal(await first.close(), 0);

    const second = await startProbe(display.display, home);
    assert.equal(await second.eval(`return localStorage.getItem('lumenpage_test_value')`), token);
    assert.equal(await second.close(), 0);
  } finally {
    await display.stop();
    home.remove();
  }
});
