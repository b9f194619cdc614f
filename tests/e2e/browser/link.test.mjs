// "Open product website": a new tab in a browser, the shell's link command in the desktop window.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { bridgeCalls, browserSuite, expectStatus, repoDir, showPage } from './harness.mjs';

const suite = browserSuite();
const { productUrl } = JSON.parse(await readFile(path.join(repoDir, 'config', 'links.json'), 'utf8'));
const READY = 'Ready. Everything in the reader works offline.';

test('in a browser the website opens in a new tab with no opener and no referrer', async (t) => {
  const { page, context } = await suite.open(t);
  // Nothing leaves the machine: the product site is answered locally.
  const requests = [];
  await context.route(`${productUrl}**`, (route) => {
    requests.push(route.request().headers());
    return route.fulfill({ status: 200, contentType: 'text/html', body: '<title>product</title>' });
  });
  await showPage(page, 'Privacy & help');
  const [tab] = await Promise.all([
    context.waitForEvent('page'),
    page.getByRole('button', { name: 'Open product website' }).click(),
  ]);
  await tab.waitForLoadState();
  assert.equal(tab.url(), productUrl);
  assert.equal(await tab.evaluate(() => window.opener), null);
  assert.equal(await tab.evaluate(() => document.referrer), '');
  assert.equal(requests.length, 1);
  assert.equal(requests[0].referer, undefined);
  await expectStatus(page, READY);
  assert.equal(page.url().startsWith('http://127.0.0.1:'), true, 'the reader stays where it was');
});

test('in the desktop window the website goes through open_external_url, and a refusal is shown unchanged', async (t) => {
  const refusal = 'Windows could not open the link in your browser.';
  const { page, context } = await suite.open(t, {
    bridge: { open_external_url: [{ resolve: null }, { reject: refusal }] },
  });
  let tabs = 0;
  context.on('page', () => { tabs += 1; });
  await showPage(page, 'Privacy & help');
  const button = page.getByRole('button', { name: 'Open product website' });
  await button.click();
  await page.waitForFunction(() => window.__bridge.calls.length === 1);
  assert.deepEqual(await bridgeCalls(page), [{ command: 'open_external_url', args: { url: productUrl } }]);
  await expectStatus(page, READY);

  await button.click();
  await expectStatus(page, refusal);
  assert.equal(tabs, 0, 'no tab is opened in the desktop window');
});
