// The privacy and help page: export, import, and clearing local app data.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import {
  browserSuite, BUILT_IN_NAMES, COMFORT_KEY, expectStatus, LEGACY_USER_KEY, pressedProfile,
  profileButtonNames, profileFile, setFaults, showPage, storedValue,
} from './harness.mjs';

const suite = browserSuite();

const IMPORTED = 'Validated comfort profiles imported. No account or prescription data was imported.';
const CLEARED = 'Lumenpage saved preferences and older prototype account record cleared. Reader text reset. Exported files and browser backups are not erased.';
const NOT_CLEARED = 'Local storage could not be cleared. Use your browser or Windows app-data controls.';

const mine = (id, name, extra = {}) => ({ id, name, fontSize: 40, lineHeight: 2, width: 50, brightness: 70, theme: 'dark', ...extra });
const importPicker = (page) => page.getByLabel('Import comfort profiles');
const jsonFile = (text, name = 'profiles.json') => ({ name, mimeType: 'application/json', buffer: Buffer.from(text) });

async function openPrivacy(t, options) {
  const opened = await suite.open(t, options);
  await showPage(opened.page, 'Privacy & help');
  return opened;
}

async function namesOnReader(page) {
  await showPage(page, 'Read comfortably');
  const names = await profileButtonNames(page);
  const pressed = await pressedProfile(page);
  await showPage(page, 'Privacy & help');
  return { names, pressed };
}

test('the page shows its statements and controls', async (t) => {
  const { page } = await openPrivacy(t);
  assert.equal(await page.locator('.eyebrow').textContent(), 'PRIVATE BY DEFAULT');
  assert.deepEqual(await page.locator('.statements li').allTextContents(), [
    'No login, password, analytics, trackers, cloud sync or telemetry in this build',
    'Reader text is session-only. Remembering comfort preferences is optional',
    'The research lab stores optical inputs in memory; personal-data export is opt-in',
    'A future subscription service should receive account and billing information only, never prescription or reader text',
    'Windows WebView2 or your browser may keep cache, history or restored form data. Portable means no app installer, not guaranteed zero disk traces',
  ]);
  assert.deepEqual(await page.getByRole('heading', { level: 2 }).allTextContents(),
    ['Your comfort profiles', 'Clear local app data', 'Safety & support']);
  assert.equal(await importPicker(page).getAttribute('accept'), '.json,application/json');
  assert.deepEqual((await page.locator('.page > p').allTextContents()).slice(1), [
    'Exports contain appearance preferences only. Import replaces current profiles after validation.',
    'Removes saved comfort preferences and the older prototype account record, including its plaintext password and prescription fields if present. Downloaded files and browser backups are unaffected.',
    'This is a pre-release utility, not a diagnosis, eye test or replacement for prescribed correction. Stop if you feel discomfort. Actual Windows hardware, signed portable executable and human benefit remain unverified.',
  ]);
});

test('export downloads the current list as the version 2 file and releases its address', async (t) => {
  const { page } = await openPrivacy(t);
  await showPage(page, 'Read comfortably');
  await page.getByRole('button', { name: 'Evening' }).click();
  await page.getByLabel('Brightness').fill('42');
  await showPage(page, 'Privacy & help');
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Export comfort profiles' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'Lumenpage-comfort-profiles.json');
  const text = await readFile(await download.path(), 'utf8');
  const expected = profileFile([
    { id: 'everyday', name: 'Everyday', fontSize: 22, lineHeight: 1.65, width: 68, brightness: 60, theme: 'paper' },
    { id: 'reading', name: 'Large print', fontSize: 30, lineHeight: 1.8, width: 56, brightness: 55, theme: 'paper' },
    { id: 'evening', name: 'Evening', fontSize: 24, lineHeight: 1.7, width: 64, brightness: 42, theme: 'warm' },
    { id: 'contrast', name: 'High contrast', fontSize: 26, lineHeight: 1.75, width: 60, brightness: 50, theme: 'contrast' },
  ]);
  assert.equal(text, expected);
  await page.waitForFunction(() => window.__lumenpageObjectUrls.length === 1 && window.__lumenpageObjectUrls[0].revoked);
  assert.equal(await page.evaluate(() => window.__lumenpageObjectUrls[0].type), 'application/json');
  assert.equal(await storedValue(page, COMFORT_KEY), null, 'export stores nothing');
});

test('an exported file imports back to the same list', async (t) => {
  const { page } = await openPrivacy(t, { storage: { [COMFORT_KEY]: profileFile([mine('night', 'Night'), mine('day', 'Day')]) } });
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Export comfort profiles' }).click(),
  ]);
  const exported = await readFile(await download.path(), 'utf8');
  await page.getByRole('button', { name: 'Clear saved app data' }).click();
  await page.getByRole('button', { name: 'Yes, clear app data' }).click();
  assert.deepEqual((await namesOnReader(page)).names, BUILT_IN_NAMES);
  await importPicker(page).setInputFiles(jsonFile(exported));
  await expectStatus(page, IMPORTED);
  assert.deepEqual(await namesOnReader(page), { names: ['Night', 'Day'], pressed: 'Night' });
});

test('a valid import replaces the list, selects its first profile and is remembered when remembering is on', async (t) => {
  const { page } = await openPrivacy(t, { storage: { [COMFORT_KEY]: profileFile([mine('old', 'Old')]) } });
  const file = JSON.stringify({ version: 2, profiles: [mine('b', ' Bee ', { password: 'x' }), mine('a', 'Ay')] });
  await importPicker(page).setInputFiles(jsonFile(file));
  await expectStatus(page, IMPORTED);
  assert.deepEqual(await namesOnReader(page), { names: ['Bee', 'Ay'], pressed: 'Bee' });
  assert.equal(await storedValue(page, COMFORT_KEY), profileFile([mine('b', 'Bee'), mine('a', 'Ay')]));
  assert.equal(await importPicker(page).inputValue(), '', 'the picker is cleared');
});

const refusedImports = [
  ['a second profile with an unknown theme', () => profileFile([mine('a', 'A'), mine('b', 'B', { theme: 'sepia' })]), 'Invalid theme'],
  ['version given as text', () => JSON.stringify({ version: '2', profiles: [mine('a', 'A')] }), 'Use a LUMENPAGE version 2 profile file with 1–20 profiles'],
  ['21 profiles', () => profileFile(Array.from({ length: 21 }, (_, i) => mine(`p${i}`, `P${i}`))), 'Use a LUMENPAGE version 2 profile file with 1–20 profiles'],
  ['duplicate ids', () => profileFile([mine('a', 'A'), mine('a', 'B')]), 'Duplicate profile IDs'],
  ['a file of 50,001 bytes', () => profileFile([mine('a', 'A')]).padEnd(50_001, ' '), 'File is too large. Text limit: 500 KB; profiles: 50 KB.'],
];
for (const [label, makeText, message] of refusedImports) {
  test(`import refused: ${label}; the list and the stored copy stay as they were`, async (t) => {
    const stored = profileFile([mine('keep', 'Keep'), mine('also', 'Also')]);
    const { page } = await openPrivacy(t, { storage: { [COMFORT_KEY]: stored } });
    await importPicker(page).setInputFiles(jsonFile(makeText()));
    await expectStatus(page, message);
    assert.deepEqual(await namesOnReader(page), { names: ['Keep', 'Also'], pressed: 'Keep' });
    assert.equal(await storedValue(page, COMFORT_KEY), stored);
  });
}

test('import refused: text that is not JSON shows the parser\'s message', async (t) => {
  const { page } = await openPrivacy(t);
  const broken = '{"version": 2, profiles: []}';
  const parserMessage = await page.evaluate((text) => {
    try { JSON.parse(text); return null; } catch (error) { return error.message; }
  }, broken);
  await importPicker(page).setInputFiles(jsonFile(broken));
  await expectStatus(page, parserMessage);
  assert.deepEqual((await namesOnReader(page)).names, BUILT_IN_NAMES);
});

test('an import whose remembered copy cannot be written keeps the session and the old stored list whole', async (t) => {
  const stored = profileFile([mine('keep', 'Keep')]);
  const { page } = await openPrivacy(t, { storage: { [COMFORT_KEY]: stored } });
  await setFaults(page, { set: 'quota' });
  await importPicker(page).setInputFiles(jsonFile(profileFile([mine('n1', 'New one'), mine('n2', 'New two')])));
  await expectStatus(page, 'Preferences could not be saved. Your current session still works.');
  assert.deepEqual(await namesOnReader(page), { names: ['New one', 'New two'], pressed: 'New one' });
  assert.equal(await storedValue(page, COMFORT_KEY), stored);
});

test('"Clear saved app data" then "Cancel" changes nothing', async (t) => {
  const stored = profileFile([mine('keep', 'Keep')]);
  const { page } = await openPrivacy(t, { storage: { [COMFORT_KEY]: stored, [LEGACY_USER_KEY]: 'old' } });
  await page.getByRole('button', { name: 'Clear saved app data' }).click();
  assert.equal(await page.locator('.notice p').textContent(), 'Clear saved Lumenpage data and reset this reader?');
  // The confirmation keeps its state across page changes.
  await showPage(page, 'Subscription');
  await showPage(page, 'Privacy & help');
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await page.getByRole('button', { name: 'Clear saved app data' }).count(), 1);
  assert.equal(await storedValue(page, COMFORT_KEY), stored);
  assert.equal(await storedValue(page, LEGACY_USER_KEY), 'old');
  assert.deepEqual((await namesOnReader(page)).names, ['Keep']);
});

test('"Yes, clear app data" removes both keys and resets the reader', async (t) => {
  const { page } = await openPrivacy(t, { storage: { [COMFORT_KEY]: profileFile([mine('keep', 'Keep')]), [LEGACY_USER_KEY]: 'old' } });
  await showPage(page, 'Read comfortably');
  const sample = await page.getByLabel('Your text · session only').inputValue();
  await page.getByLabel('Your text · session only').fill('My own words');
  await showPage(page, 'Privacy & help');
  await page.getByRole('button', { name: 'Clear saved app data' }).click();
  await page.getByRole('button', { name: 'Yes, clear app data' }).click();
  await expectStatus(page, CLEARED);
  assert.equal(await page.getByRole('button', { name: 'Clear saved app data' }).count(), 1, 'the confirmation closed');
  assert.equal(await storedValue(page, COMFORT_KEY), null);
  assert.equal(await storedValue(page, LEGACY_USER_KEY), null);
  await showPage(page, 'Read comfortably');
  assert.equal(await page.getByRole('checkbox', { name: 'Remember comfort preferences on this device' }).isChecked(), false);
  assert.deepEqual(await profileButtonNames(page), BUILT_IN_NAMES);
  assert.equal(await pressedProfile(page), 'Everyday');
  assert.equal(await page.getByLabel('Your text · session only').inputValue(), sample);
});

test('a clear that storage refuses leaves the reader and the confirmation as they were', async (t) => {
  const stored = profileFile([mine('keep', 'Keep')]);
  const { page } = await openPrivacy(t, { storage: { [COMFORT_KEY]: stored } });
  await page.getByRole('button', { name: 'Clear saved app data' }).click();
  await setFaults(page, { remove: 'denied' });
  await page.getByRole('button', { name: 'Yes, clear app data' }).click();
  await expectStatus(page, NOT_CLEARED);
  assert.equal(await page.getByRole('button', { name: 'Yes, clear app data' }).count(), 1, 'the confirmation stays open');
  assert.equal(await storedValue(page, COMFORT_KEY), stored);
  await showPage(page, 'Read comfortably');
  assert.equal(await page.getByRole('checkbox', { name: 'Remember comfort preferences on this device' }).isChecked(), true);
  assert.deepEqual(await profileButtonNames(page), ['Keep']);
});
