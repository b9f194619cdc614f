// Remembered comfort preferences: start-up reading, remember on/off, writes, and storage that throws.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  browserSuite, BUILT_IN_NAMES, COMFORT_KEY, expectStatus, LEGACY_USER_KEY, pressedProfile,
  profileButtonNames, profileFile, setFaults, storedValue,
} from './harness.mjs';

const suite = browserSuite();

const READY = 'Ready. Everything in the reader works offline.';
const UNREADABLE = 'Saved preferences could not be read. Defaults loaded; the saved file was not overwritten.';
const LEGACY = 'Older prototype account data is present. Use Privacy → Clear older prototype data to remove the old password and prescription record.';
const NOT_SAVED = 'Preferences could not be saved. Your current session still works.';
const NOT_REMOVED = 'Saved settings could not be removed.';

const mine = (id, name, extra = {}) => ({ id, name, fontSize: 40, lineHeight: 2, width: 50, brightness: 70, theme: 'dark', ...extra });
const storedList = profileFile([mine('night', 'Night reading'), mine('day', 'Day', { theme: 'paper' })]);

const rememberBox = (page) => page.getByRole('checkbox', { name: 'Remember comfort preferences on this device' });

const startCases = [
  { label: 'nothing stored', storage: {}, names: BUILT_IN_NAMES, remember: false, status: READY },
  { label: 'a valid stored list', storage: { [COMFORT_KEY]: storedList }, names: ['Night reading', 'Day'], remember: true, status: READY },
  { label: 'an empty stored text', storage: { [COMFORT_KEY]: '' }, names: BUILT_IN_NAMES, remember: false, status: READY },
  { label: 'a stored text that is not JSON', storage: { [COMFORT_KEY]: '{broken' }, names: BUILT_IN_NAMES, remember: false, status: UNREADABLE },
  { label: 'a stored list with a bad record',
    storage: { [COMFORT_KEY]: profileFile([mine('a', 'A'), mine('b', 'B', { theme: 'sepia' })]) },
    names: BUILT_IN_NAMES, remember: false, status: UNREADABLE },
  { label: 'the legacy key', storage: { [LEGACY_USER_KEY]: '{"password":"x"}' }, names: BUILT_IN_NAMES, remember: false, status: LEGACY },
  { label: 'an empty legacy key', storage: { [LEGACY_USER_KEY]: '' }, names: BUILT_IN_NAMES, remember: false, status: READY },
  { label: 'a valid list and the legacy key',
    storage: { [COMFORT_KEY]: storedList, [LEGACY_USER_KEY]: 'old' }, names: ['Night reading', 'Day'], remember: true, status: LEGACY },
  { label: 'storage that cannot be read', storage: { [COMFORT_KEY]: storedList }, faults: { get: 'denied' },
    names: BUILT_IN_NAMES, remember: false, status: UNREADABLE },
  { label: 'storage access denied altogether', storage: {}, faults: { access: true },
    names: BUILT_IN_NAMES, remember: false, status: UNREADABLE },
];

for (const c of startCases) {
  test(`start with ${c.label}`, async (t) => {
    const { page } = await suite.open(t, { storage: c.storage, faults: c.faults });
    await expectStatus(page, c.status);
    assert.deepEqual(await profileButtonNames(page), c.names);
    assert.equal(await pressedProfile(page), c.names[0], 'the first profile is selected');
    assert.equal(await rememberBox(page).isChecked(), c.remember);
  });
}

test('a stored list is rewritten at start in the form an export writes; the legacy record is left alone', async (t) => {
  const compact = JSON.stringify({ version: 2, profiles: [mine('night', ' Night reading ', { password: 'pw', brightness: 55.5 })] });
  const { page } = await suite.open(t, { storage: { [COMFORT_KEY]: compact, [LEGACY_USER_KEY]: 'old' } });
  assert.equal(await storedValue(page, COMFORT_KEY), profileFile([mine('night', 'Night reading', { brightness: 56 })]));
  assert.equal(await storedValue(page, LEGACY_USER_KEY), 'old');
});

test('an unreadable stored text stays untouched until remembering is switched on again', async (t) => {
  const { page } = await suite.open(t, { storage: { [COMFORT_KEY]: '{broken' } });
  await page.getByRole('button', { name: 'Large print' }).click();
  await page.getByLabel('Text size').fill('40');
  assert.equal(await storedValue(page, COMFORT_KEY), '{broken');
  await rememberBox(page).check();
  const stored = JSON.parse(await storedValue(page, COMFORT_KEY));
  assert.deepEqual(stored.profiles.map((p) => [p.id, p.fontSize]), [['everyday', 22], ['reading', 40], ['evening', 24], ['contrast', 26]]);
});

test('with remember off nothing is written; switching it on writes at once; off removes', async (t) => {
  const { page } = await suite.open(t);
  await page.getByLabel('Text size').fill('30');
  await page.getByLabel('Color theme').selectOption('dark');
  assert.equal(await storedValue(page, COMFORT_KEY), null);

  await rememberBox(page).check();
  const written = await storedValue(page, COMFORT_KEY);
  assert.equal(JSON.parse(written).profiles[0].fontSize, 30);
  assert.equal(JSON.parse(written).profiles[0].theme, 'dark');

  await page.getByLabel('Line width').fill('90');
  assert.equal(JSON.parse(await storedValue(page, COMFORT_KEY)).profiles[0].width, 90, 'each change is written');

  await rememberBox(page).uncheck();
  assert.equal(await storedValue(page, COMFORT_KEY), null);
  await page.getByLabel('Line width').fill('70');
  assert.equal(await storedValue(page, COMFORT_KEY), null);
});

test('selecting a profile alone writes nothing', async (t) => {
  const { page } = await suite.open(t, { storage: { [COMFORT_KEY]: storedList } });
  const before = await storedValue(page, COMFORT_KEY);
  await page.evaluate((key) => localStorage.setItem(key, 'marker'), COMFORT_KEY);
  await page.getByRole('button', { name: 'Day', exact: true }).click();
  assert.equal(await pressedProfile(page), 'Day');
  assert.equal(await storedValue(page, COMFORT_KEY), 'marker');
  assert.equal(before, storedList);
});

test('remembered profiles survive a reload and the selection does not', async (t) => {
  const { page } = await suite.open(t);
  await page.getByRole('button', { name: 'Evening' }).click();
  await page.getByLabel('Text size').fill('50');
  await rememberBox(page).check();
  await page.reload();
  await expectStatus(page, READY);
  assert.equal(await rememberBox(page).isChecked(), true);
  assert.equal(await pressedProfile(page), 'Everyday');
  await page.getByRole('button', { name: 'Evening' }).click();
  assert.equal(await page.getByLabel('Text size').inputValue(), '50');
});

test('reset brings the built-ins back and overwrites a remembered list', async (t) => {
  const { page } = await suite.open(t, { storage: { [COMFORT_KEY]: storedList } });
  await page.getByRole('button', { name: 'Reset comfort preferences' }).click();
  await expectStatus(page, 'Comfort preferences reset. Windows brightness was not changed.');
  assert.deepEqual(await profileButtonNames(page), BUILT_IN_NAMES);
  assert.equal(await pressedProfile(page), 'Everyday');
  assert.equal(await rememberBox(page).isChecked(), true);
  assert.deepEqual(JSON.parse(await storedValue(page, COMFORT_KEY)).profiles.map((p) => p.id), ['everyday', 'reading', 'evening', 'contrast']);
});

test('a write that fails keeps remember on, the session working and the old stored list whole', async (t) => {
  const { page } = await suite.open(t, { storage: { [COMFORT_KEY]: storedList } });
  const before = await storedValue(page, COMFORT_KEY);
  await setFaults(page, { set: 'quota' });
  await page.getByLabel('Text size').fill('44');
  await expectStatus(page, NOT_SAVED);
  assert.equal(await rememberBox(page).isChecked(), true);
  assert.equal(await page.locator('.reading-surface').evaluate((el) => getComputedStyle(el).fontSize), '44px');
  assert.equal(await storedValue(page, COMFORT_KEY), before);

  // The next change tries again.
  await setFaults(page, {});
  await page.getByLabel('Text size').fill('45');
  assert.equal(JSON.parse(await storedValue(page, COMFORT_KEY)).profiles[0].fontSize, 45);
});

test('switching remember on while storage refuses writes reports it and stays on', async (t) => {
  const { page } = await suite.open(t, { faults: { set: 'denied' } });
  await rememberBox(page).check();
  await expectStatus(page, NOT_SAVED);
  assert.equal(await rememberBox(page).isChecked(), true);
  assert.equal(await storedValue(page, COMFORT_KEY), null);
});

test('switching remember off while storage refuses removal reports it and is off anyway', async (t) => {
  const { page } = await suite.open(t, { storage: { [COMFORT_KEY]: storedList } });
  await setFaults(page, { remove: 'denied' });
  await rememberBox(page).uncheck();
  await expectStatus(page, NOT_REMOVED);
  assert.equal(await rememberBox(page).isChecked(), false);
  await page.getByLabel('Text size').fill('33');
  assert.equal(await storedValue(page, COMFORT_KEY), storedList, 'nothing written while off');
});

test('a failed write at start is reported', async (t) => {
  const { page } = await suite.open(t, { storage: { [COMFORT_KEY]: storedList }, faults: { set: 'quota' } });
  await expectStatus(page, NOT_SAVED);
  assert.deepEqual(await profileButtonNames(page), ['Night reading', 'Day']);
  assert.equal(await rememberBox(page).isChecked(), true);
});
