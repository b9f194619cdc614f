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
  // The change notification arrives a task after the document leaves full screen.
  await page.locator('.reader-toolbar button', { hasText: 'Focus view' }).waitFor();
  assert.equal(await page.locator('.reader-toolbar button').textContent(), 'Focus view');
  assert.equal(await exit.count(), 0);
});

test('leaving full screen by the browser (Escape) turns the button back to "Focus view"', async (t) => {
  const { page } = await suite.open(t);
  await page.getByRole('button', { name: 'Focus view' }).click();
  await waitForFullScreen(page, true);
  // Headless Chromium has no browser chrome to take the Escape key, so the page is made to leave
  // full screen from outside the reader's own controls: what the reader must notice is the
  // document's change notification, whichever way the user left.
  await page.keyboard.press('Escape');
  await page.evaluate(() => (document.fullscreenElement ? document.exitFullscreen() : null));
  await waitForFullScreen(page, false);
  await page.locator('.reader-toolbar button', { hasText: 'Focus view' }).waitFor();
  assert.equal(await page.locator('.reader-toolbar button').textContent(), 'Focus view');
  assert.equal(await page.getByRole('button', { name: 'Exit focus view (Esc)' }).count(), 0);
});

test('a refused full-screen request is reported', async (t) => {
  const { page } = await suite.open(t);
  // The reader in a frame that is not allowed full screen: the browser itself refuses.
  await page.evaluate(() => {
    const frame = document.createElement('iframe');
    frame.allow = "fullscreen 'none'";
    frame.src = '/';
    frame.width = '1200';
    frame.height = '800';
    document.body.prepend(frame);
  });
  const framed = page.frameLocator('iframe').first();
  await framed.getByRole('button', { name: 'Focus view' }).click();
  await framed.getByRole('status').filter({ hasText: 'Full-screen mode is unavailable in this window.' }).waitFor();
  assert.equal(await framed.getByRole('status').textContent(), 'Full-screen mode is unavailable in this window.');
  assert.equal(await framed.locator('.reader-toolbar button').textContent(), 'Focus view');
  assert.equal(await fullScreenElement(page), null);
});
