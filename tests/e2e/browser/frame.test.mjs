// The reader's frame and the content policy it runs under.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, expectStatus } from './harness.mjs';

const suite = browserSuite();

test('the frame renders as a browser preview', async (t) => {
  const { page, errors } = await suite.open(t);
  assert.equal(await page.title(), 'Lumenpage');

  const header = page.locator('header.app-header');
  assert.equal(await header.getByRole('img', { name: 'Lumenpage logo' }).getAttribute('src'), './assets/lumenpage-icon.svg');
  assert.equal(await header.getByRole('img', { name: 'Tessamund company logo' }).getAttribute('src'), './assets/tessamund-logo.png');
  assert.equal(await header.locator('.product-name').textContent(), 'Lumenpage');
  assert.equal(await header.locator('.build-line').textContent(), 'TEST BUILD · 0.2.3 · Build 3');
  assert.equal(await header.locator('.runtime-pill').textContent(), 'Browser preview · local reader');

  const navigation = page.getByRole('navigation', { name: 'Main navigation' });
  assert.deepEqual(await navigation.getByRole('button').allTextContents(),
    ['Read comfortably', 'Optical research', 'Subscription', 'Privacy & help', 'Update history']);
  assert.equal(await navigation.locator('[aria-current="page"]').textContent(), 'Read comfortably');

  const sideNote = page.locator('.side-note');
  assert.equal(await sideNote.locator('strong').textContent(), 'Your screen. Your pace.');
  assert.equal(await sideNote.locator('p').textContent(),
    'Keep using your prescribed eyewear. Readability preferences do not correct eyesight.');
  assert.equal(await sideNote.locator('small').textContent(), 'Working name pending clearance');

  await expectStatus(page, 'Ready. Everything in the reader works offline.');
  assert.equal(await page.getByRole('main').locator('footer').textContent(), 'Lumenpage · Tessamund · test build 0.2.3 · Build 3');
  // Both pictures really load under the policy.
  const loaded = await page.$$eval('header img', (images) => images.map((image) => image.complete && image.naturalWidth > 0));
  assert.deepEqual(loaded, [true, true]);
  assert.deepEqual(errors, []);
});

test('the pill reads "Windows desktop" when the shell\'s entry point is present', async (t) => {
  const { page } = await suite.open(t, { bridge: {} });
  assert.equal(await page.locator('.runtime-pill').textContent(), 'Windows desktop · local reader');
});

test('the skip link stays above the window until it has keyboard focus, then moves focus to the main area', async (t) => {
  const { page } = await suite.open(t);
  const skip = page.getByRole('link', { name: 'Skip to content' });
  assert.ok((await skip.boundingBox()).y + (await skip.boundingBox()).height <= 0, 'hidden above the top edge');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip to content');
  assert.ok((await skip.boundingBox()).y >= 0, 'visible once focused');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'main');
  assert.equal(new URL(page.url()).hash, '', 'the address does not change');
});

test('the page cannot fetch its own content paths', async (t) => {
  const { page } = await suite.open(t);
  const outcome = await page.evaluate(async () => {
    const violation = new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), { once: true });
      // A guard so a missing report fails the assertion instead of hanging the test.
      setTimeout(() => resolve('no report'), 5_000);
    });
    let fetched;
    try {
      await fetch('/update-history.html');
      fetched = 'loaded';
    } catch (error) {
      fetched = `refused: ${error.name}`;
    }
    return { fetched, violations: [await violation] };
  });
  assert.equal(outcome.fetched, 'refused: TypeError');
  assert.deepEqual(outcome.violations, ['connect-src']);
});

test('an inline style block without the response nonce is not applied', async (t) => {
  const { page } = await suite.open(t);
  const colours = await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.id = 'style-probe';
    document.body.append(probe);
    const before = getComputedStyle(probe).color;
    const plain = document.createElement('style');
    plain.textContent = '#style-probe { color: rgb(1, 2, 3); }';
    document.head.append(plain);
    const guessed = document.createElement('style');
    guessed.setAttribute('nonce', 'AAAAAAAAAAAAAAAAAAAAAA==');
    guessed.textContent = '#style-probe { color: rgb(4, 5, 6); }';
    document.head.append(guessed);
    return { before, after: getComputedStyle(probe).color };
  });
  assert.equal(colours.after, colours.before);
  assert.notEqual(colours.after, 'rgb(1, 2, 3)');
});

test('the update history\'s style block carries the nonce of its own response and is applied', async (t) => {
  const { page } = await suite.open(t);
  const response = await page.goto(new URL('/update-history.html', suite.baseUrl).href);
  const styleSources = response.headers()['content-security-policy'].split('; ').find((d) => d.startsWith('style-src '));
  const nonce = styleSources.match(/'nonce-([^']+)'/)?.[1];
  assert.ok(nonce, styleSources);
  assert.equal(await page.evaluate(() => document.querySelector('style').nonce), nonce);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(20, 25, 29)');
});
