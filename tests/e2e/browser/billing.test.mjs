// The subscription page: a billing-interval choice that sells nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeCalls, browserSuite, COMFORT_KEY, expectStatus, showPage, storedValue } from './harness.mjs';

const suite = browserSuite();

const MONTHLY = 'Monthly subscription';
const ANNUAL = 'Annual subscription (once per year)';

const chosen = async (page) => (await page.getByRole('radio', { name: MONTHLY }).isChecked() ? MONTHLY : ANNUAL);

test('the page shows its texts, one radio group and a checkout button that is always disabled', async (t) => {
  const { page } = await suite.open(t, { bridge: {} });
  await showPage(page, 'Subscription');
  assert.equal(await page.locator('.eyebrow').textContent(), 'MONTHLY OR ANNUAL');
  assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Simple subscriptions, when ready');
  assert.deepEqual((await page.locator('.page p').allTextContents()).slice(1), [
    'The local reader is available in this review build. A verified payment service must be configured and tested before subscriptions can be sold.',
    'Not connected. No payments or paid features are active in this build.',
    'No card form, secret key, simulated purchase, or local coupon unlock is included. Once connected, Stripe-hosted Checkout and Customer Portal handle payment details and cancellation; only the server can confirm subscription access.',
    'Pricing, tax, refund policy, support contact, approved product name and release validation remain launch decisions.',
  ]);
  assert.equal(await page.getByRole('group', { name: 'Billing interval' }).getByRole('radio').count(), 2);
  assert.deepEqual(await page.locator('input[type="radio"]').evaluateAll((radios) => radios.map((r) => r.name)), ['interval', 'interval']);
  assert.equal(await page.getByRole('note').textContent(), 'Not connected. No payments or paid features are active in this build.');
  assert.equal(await page.getByRole('button', { name: 'Stripe Checkout not connected' }).isDisabled(), true);
  assert.equal(await chosen(page), MONTHLY);
  await page.getByRole('radio', { name: ANNUAL }).check();
  await expectStatus(page, 'Ready. Everything in the reader works offline.');
  assert.deepEqual(await bridgeCalls(page), [], 'no command is called');
  assert.equal(await storedValue(page, COMFORT_KEY), null, 'nothing is stored');
});

test('the choice survives page changes and a reload returns to monthly', async (t) => {
  const { page } = await suite.open(t);
  await showPage(page, 'Subscription');
  await page.getByRole('radio', { name: ANNUAL }).check();
  await showPage(page, 'Read comfortably');
  await showPage(page, 'Privacy & help');
  await showPage(page, 'Subscription');
  assert.equal(await chosen(page), ANNUAL);
  await page.getByRole('radio', { name: MONTHLY }).check();
  await showPage(page, 'Update history');
  await showPage(page, 'Subscription');
  assert.equal(await chosen(page), MONTHLY);
  await page.getByRole('radio', { name: ANNUAL }).check();
  await page.reload();
  await showPage(page, 'Subscription');
  assert.equal(await chosen(page), MONTHLY);
});
