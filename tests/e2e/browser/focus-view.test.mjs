// The focus view: the reading surface in full-screen mode.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, expectStatus } from './harness.mjs';

const suite = browserSuite();

const fullScreenElement = (page) => page.evaluate(() => document.fullscreenElement?.getAttribute('aria-label') ?? null);
const waitForFullScreen = (page, on) => page.waitForFunction((wanted) => (document.fullscreenElement !== null) === wanted, on);

test('"Focus view" puts the reading surface in full screen and the toolbar button follows', async (t) => {
  const { page } = await suite.open(t);
  await page.getByRole('button', { name: 'Focus view' }).click();
  await waitForFullScreen(page, true);
  assert.equal(await fullScreenElement(page), 'Reader preview');
  assert.equal(await page.locator('.reader-toolbar button').textContent(), 'Exit full screen');

  const look = await page.locator('.reading-surface').evaluate((el) => {
    const style = getComputedStyle(el);
    return { border: style.borderTopWidth, radius: style.borderTopLeftRadius, overflow: style.overflowY,
      paddingTop: parseFloat(style.paddingTop), paddingLeft: parseFloat(style.paddingLeft), h: window.innerHeight, w: window.innerWidth };
  });
  assert.equal(look.border, '0px');
  assert.equal(look.radius, '0px');
  assert.equal(look.overflow, 'auto');
  assert.ok(Math.abs(look.paddingTop - look.h * 0.08) < 1, 'padding 8 % of the screen height');
  assert.ok(Math.abs(look.paddingLeft - look.w * 0.07) < 1, 'padding 7 % of the screen width');

  const exit = page.getByRole('button', { name: 'Exit focus view (Esc)' });
  const place = await exit.evaluate((el) => {
    const style = getComputedStyle(el);
    return { position: style.position, top: style.top, right: style.right, fontSize: style.fontSize };
  });
  assert.deepEqual(place, { position: 'fixed', top: '18px', right: '20px', fontSize: '14px' });

  await exit.click();
  await waitForFullScreen(page, false);
  assert.equal(await page.locator('.reader-toolbar button').textContent(), 'Focus view');
  assert.equal(await exit.count(), 0);
});

test('"Exit full screen" in the toolbar leaves full screen', async (t) => {
  const { page } = await suite.open(t);
  await page.getByRole('button', { name: 'Focus view' }).click();
  await waitForFullScreen(page, true);
  await page.getByRole('button', { name: 'Exit full screen' }).click();
  await waitForFullScreen(page, false);
  assert.equal(await page.locator('.reader-toolbar button').textContent(), 'Focus view');
});

test('leaving full screen by the browser (Escape) turns the button back to "Focus view"', async (t) => {
  const { page } = await suite.open(t);
  await page.getByRole('button', { name: 'Focus view' }).click();
  await waitForFullScreen(page, true);
  await page.keyboard.press('Escape');
  await waitForFullScreen(page, false);
  assert.equal(await page.locator('.reader-toolbar button').textContent(), 'Focus view');
  assert.equal(await page.getByRole('button', { name: 'Exit focus view (Esc)' }).count(), 0);
});

test('a refused full-screen request is reported', async (t) => {
  const { page } = await suite.open(t);
  // A request without a user gesture is refused by the browser.
  await page.evaluate(() => document.querySelector('.reader-toolbar button').click());
  await expectStatus(page, 'Full-screen mode is unavailable in this window.');
  assert.equal(await fullScreenElement(page), null);
  assert.equal(await page.locator('.reader-toolbar button').textContent(), 'Focus view');
});
