// Navigation between the five pages, the status line's place, and the two framed documents.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, expectStatus, showPage } from './harness.mjs';

const suite = browserSuite();

const READY = 'Ready. Everything in the reader works offline.';

/** 'above' or 'below' the page's card, by document order within the main area. */
async function statusPlace(page) {
  return page.getByRole('main').evaluate((main) => {
    const status = main.querySelector('[role="status"]');
    const card = main.querySelector('.page');
    return status.compareDocumentPosition(card) & Node.DOCUMENT_POSITION_FOLLOWING ? 'above' : 'below';
  });
}

const current = (page) => page.getByRole('navigation', { name: 'Main navigation' }).locator('[aria-current="page"]').textContent();

const pages = [
  { label: 'Read comfortably', heading: 'A little easier on the eyes', place: 'above' },
  { label: 'Optical research', heading: 'Optical research lab', place: 'above' },
  { label: 'Subscription', heading: 'Simple subscriptions, when ready', place: 'above' },
  { label: 'Privacy & help', heading: 'What stays on your device', place: 'above' },
  { label: 'Update history', heading: 'Lumenpage update history', place: 'below' },
];

test('each entry shows its page, marks itself current, and keeps the address', async (t) => {
  const { page } = await suite.open(t);
  const address = page.url();
  const historyLength = await page.evaluate(() => history.length);
  for (const entry of pages) {
    await showPage(page, entry.label);
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), entry.heading);
    assert.equal(await current(page), entry.label);
    assert.equal(await page.locator('.page').count(), 1, 'only the current page is present');
    assert.equal(await statusPlace(page), entry.place, `status line on ${entry.label}`);
    await expectStatus(page, READY);
  }
  assert.equal(page.url(), address);
  assert.equal(await page.evaluate(() => history.length), historyLength);
});

test('the status line moves below the update-history card and back, with the same message', async (t) => {
  const { page } = await suite.open(t);
  await page.getByRole('button', { name: 'Reset comfort preferences' }).click();
  const message = 'Comfort preferences reset. Windows brightness was not changed.';
  await expectStatus(page, message);
  await showPage(page, 'Update history');
  assert.equal(await statusPlace(page), 'below');
  const geometry = await page.evaluate(() => {
    const status = document.querySelector('[role="status"]').getBoundingClientRect();
    const frame = document.querySelector('.history-frame').getBoundingClientRect();
    return { statusTop: status.top, frameBottom: frame.bottom };
  });
  assert.ok(geometry.statusTop >= geometry.frameBottom, 'drawn below the frame');
  await expectStatus(page, message);
  await showPage(page, 'Read comfortably');
  assert.equal(await statusPlace(page), 'above');
  await expectStatus(page, message);
});

test('the reader\'s text and profile edits survive page changes; a reload starts afresh', async (t) => {
  const { page } = await suite.open(t);
  await page.getByLabel('Your text · session only').fill('Kept across pages');
  await page.getByRole('button', { name: 'Evening' }).click();
  await page.getByLabel('Text size').fill('48');
  for (const entry of pages.slice(1)) await showPage(page, entry.label);
  await showPage(page, 'Read comfortably');
  assert.equal(await page.getByLabel('Your text · session only').inputValue(), 'Kept across pages');
  assert.equal(await page.locator('.profile-button[aria-pressed="true"]').textContent(), 'Evening');
  assert.equal(await page.getByLabel('Text size').inputValue(), '48');
  await page.reload();
  await expectStatus(page, READY);
  assert.notEqual(await page.getByLabel('Your text · session only').inputValue(), 'Kept across pages');
  assert.equal(await page.locator('.profile-button[aria-pressed="true"]').textContent(), 'Everyday');
});

test('the research page holds the lab\'s sandboxed frame in a closed disclosure, discarded on leaving', async (t) => {
  const { page } = await suite.open(t);
  await showPage(page, 'Optical research');
  assert.equal(await page.locator('.eyebrow').textContent(), 'EXPERIMENTAL · OPTIONAL');
  assert.equal(await page.locator('.notice strong').textContent(), 'This cannot establish that you can stop wearing glasses.');
  assert.deepEqual((await page.locator('.page p').allTextContents()).slice(1), [
    'The included offline lab compares original, enlarged, sharpened and optical-inverse images. It provides calibration, both-eye model diagnostics, mismatch tests and a seeded recognition session.',
    'Prescription alone does not fully describe an eye. A model can improve its numerical score while making a real image harder to read. Human benefit has not been demonstrated for this app.',
    'Opens in a separate sandboxed panel. The lab has no native Windows permissions, payment access, or network connection. Your optical settings stay in that panel unless you choose to export them.',
  ]);
  const disclosure = page.locator('details');
  assert.equal(await disclosure.evaluate((el) => el.open), false);
  assert.equal(await disclosure.locator('summary').textContent(), 'Open the offline optical lab');
  const frame = page.locator('iframe[title="Offline optical research lab"]');
  assert.equal(await frame.getAttribute('src'), './research/index.html');
  assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts allow-downloads');
  await disclosure.locator('summary').click();
  assert.equal(await disclosure.evaluate((el) => el.open), true);
  assert.ok((await frame.boundingBox()).height >= 849, 'the lab frame is 850 px high');

  // The framed document runs in an opaque origin: the reader's storage is out of its reach.
  await frame.evaluate((el) => new Promise((resolve) => {
    el.addEventListener('load', resolve, { once: true });
    el.src = el.getAttribute('src');
  }));
  const framed = page.frames().find((f) => f !== page.mainFrame());
  assert.equal(await framed.evaluate(() => self.origin), 'null');

  await showPage(page, 'Privacy & help');
  assert.equal(await page.locator('iframe').count(), 0);
  await showPage(page, 'Optical research');
  assert.equal(await page.locator('details').evaluate((el) => el.open), false, 'the lab comes back in its first state');
});

test('the update-history page frames the static document under its sandbox', async (t) => {
  const { page } = await suite.open(t);
  await showPage(page, 'Update history');
  const frame = page.locator('iframe[title="Lumenpage version and update history"]');
  assert.equal(await frame.getAttribute('src'), '/update-history.html');
  assert.equal(await frame.getAttribute('sandbox'), 'allow-popups allow-popups-to-escape-sandbox');
  const box = await frame.boundingBox();
  assert.ok(Math.abs(box.height - 900 * 0.7) <= 1, 'the frame is 70 % of the window height');
  const framed = page.frameLocator('iframe[title="Lumenpage version and update history"]');
  assert.equal(await framed.locator('h1').textContent(), 'Update history');
  assert.equal(await framed.locator('body').evaluate((body) => getComputedStyle(body).backgroundColor), 'rgb(20, 25, 29)');
});

test('the update history\'s own links: the header and closing links are held; a reference opens outside the sandbox without opener or referrer', async (t) => {
  const { page, context } = await suite.open(t);
  // Nothing leaves the machine: every outside address gets a stand-in page, and each request is noted.
  const outside = [];
  await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
    outside.push({ url: route.request().url(), referer: route.request().headers().referer ?? null });
    return route.fulfill({ status: 200, contentType: 'text/html', body: '<title>outside</title>' });
  });
  const framed = page.frameLocator('iframe[title="Lumenpage version and update history"]');

  // A link without a target tries to load inside the frame, which the reader's frame-src refuses
  // (the browser then shows its own error page in the frame, so the page is shown afresh for each).
  await page.evaluate(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => window.__violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI }));
  });
  const held = [];
  for (const name of ['Tessamund app projects', 'App comparisons and readiness review']) {
    await showPage(page, 'Read comfortably');
    await showPage(page, 'Update history');
    const link = framed.getByRole('link', { name });
    // A report names only the origin of a refused cross-origin address.
    held.push({ directive: 'frame-src', blocked: new URL(await link.getAttribute('href')).origin });
    await link.click();
    await page.waitForFunction((count) => window.__violations.length >= count, held.length);
  }
  assert.deepEqual(await page.evaluate(() => window.__violations), held);

  // A reference link opens a new browsing context, free of the sandbox, with neither opener nor
  // referrer. Its request is the first to go out: the held links never did.
  await showPage(page, 'Read comfortably');
  await showPage(page, 'Update history');
  const reference = framed.getByRole('link', { name: 'Source changes' });
  const target = await reference.getAttribute('href');
  const [popup] = await Promise.all([context.waitForEvent('page'), reference.click()]);
  await popup.waitForLoadState();
  assert.equal(popup.url(), target);
  assert.deepEqual(await popup.evaluate(() => ({ opener: window.opener, referrer: document.referrer, origin: self.origin })),
    { opener: null, referrer: '', origin: new URL(target).origin });
  assert.deepEqual(outside, [{ url: target, referer: null }]);
});
