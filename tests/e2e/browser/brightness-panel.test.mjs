// The brightness panel, driven through a scripted desktop entry point.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeCalls, browserSuite, expectStatus, showPage } from './harness.mjs';

const suite = browserSuite();

const DISPLAY = 'DISPLAY\\LEN40A9\\4&2f0c0b7&0&UID8388688_0';
const WARNING = 'Restore brightness before closing. Closing the app does not undo it automatically.';

const reading = (value, extra = {}) => ({
  resolve: { supported: true, value, monitorId: DISPLAY, supportedLevels: [0, 25, 50, 55, 60, 70, 100], message: `Display brightness is ${value}%.`, ...extra },
});
const receipt = (requested, actual, extra = {}) => ({
  resolve: {
    requested, target: requested, actual, monitorId: DISPLAY, supportedLevels: [0, 25, 50, 55, 60, 70, 100],
    applied: actual === requested, mayHaveChanged: true, message: `Windows confirmed brightness ${actual}%.`, ...extra,
  },
});

const applyButton = (page) => page.getByRole('button', { name: 'Apply to Windows display' });
const restoreButton = (page) => page.getByRole('button', { name: 'Restore original brightness' });

async function panel(page) {
  return {
    apply: await applyButton(page).isEnabled(),
    restore: await restoreButton(page).isEnabled(),
    warning: (await page.locator('.brightness-warning').count()) ? await page.locator('.brightness-warning').textContent() : null,
  };
}

const commands = async (page) => (await bridgeCalls(page)).map((call) => (call.command === 'set_brightness'
  ? `set ${call.args.value} ${call.args.monitorId === DISPLAY ? 'display' : JSON.stringify(call.args.monitorId)}`
  : call.command === 'read_brightness' ? 'read' : call.command));

async function press(page, button, status) {
  await button(page).click();
  await expectStatus(page, status);
  // The run is over when the busy flag has let go of Apply again.
  await applyButton(page).waitFor({ state: 'visible' });
  await page.waitForFunction(() => !document.querySelector('.brightness-actions button').disabled);
}

test('in an ordinary browser both buttons are disabled and the slider still edits the profile', async (t) => {
  const { page } = await suite.open(t);
  assert.deepEqual(await panel(page), { apply: false, restore: false, warning: null });
  await page.getByLabel('Brightness').fill('80');
  assert.equal(await page.locator('.readout').nth(3).textContent(), '80%');
  await page.getByRole('button', { name: 'Large print' }).click();
  await page.getByRole('button', { name: 'Everyday' }).click();
  assert.equal(await page.locator('.readout').nth(3).textContent(), '80%');
  assert.equal(await page.locator('.brightness-actions').locator('xpath=preceding-sibling::p[1]').textContent(),
    'Changes a single supported internal display only, after you press Apply. Multiple or unsupported displays are left alone.');
});

test('Apply, Apply again without a second reading, Restore, and the next Apply reads again', async (t) => {
  const { page } = await suite.open(t, {
    bridge: {
      read_brightness: [reading(70), reading(70)],
      set_brightness: [receipt(55, 55), receipt(35, 35), receipt(70, 70), receipt(60, 60)],
    },
  });
  assert.deepEqual(await panel(page), { apply: true, restore: false, warning: null });
  // Changing profiles alone never touches the display.
  await page.getByRole('button', { name: 'Large print' }).click();
  assert.deepEqual(await commands(page), []);

  await press(page, applyButton, 'Windows confirmed brightness 55%.');
  assert.deepEqual(await panel(page), { apply: true, restore: true, warning: WARNING });

  await page.getByRole('button', { name: 'Evening' }).click();
  await press(page, applyButton, 'Windows confirmed brightness 35%.');
  assert.deepEqual(await commands(page), ['read', 'set 55 display', 'set 35 display']);
  assert.deepEqual(await panel(page), { apply: true, restore: true, warning: WARNING });

  await press(page, restoreButton, 'Windows confirmed brightness 70%.');
  assert.deepEqual(await panel(page), { apply: true, restore: false, warning: null });

  await page.getByRole('button', { name: 'Everyday' }).click();
  await press(page, applyButton, 'Windows confirmed brightness 60%.');
  assert.deepEqual(await commands(page), ['read', 'set 55 display', 'set 35 display', 'set 70 display', 'read', 'set 60 display']);
  assert.deepEqual(await panel(page), { apply: true, restore: true, warning: WARNING });
});

test('Apply at the display\'s current level ends unchanged and forgets the reading', async (t) => {
  const { page } = await suite.open(t, {
    bridge: { read_brightness: [reading(60), reading(60)], set_brightness: [receipt(60, 60), receipt(60, 60)] },
  });
  await press(page, applyButton, 'Windows confirmed brightness 60%.');
  assert.deepEqual(await panel(page), { apply: true, restore: false, warning: null });
  await press(page, applyButton, 'Windows confirmed brightness 60%.');
  assert.deepEqual(await commands(page), ['read', 'set 60 display', 'read', 'set 60 display']);
});

const unusable = [
  ['an unsupported display', reading(null, { supported: false, monitorId: null, message: 'No single supported internal display was found.' }),
    'No single supported internal display was found.'],
  ['a reading without a level', reading(null, { message: 'The display did not report its brightness.' }),
    'The display did not report its brightness.'],
  ['a reading without an identity', reading(40, { monitorId: '', message: 'The display identity could not be read.' }),
    'The display identity could not be read.'],
  ['a refused reading', { reject: 'Brightness task failed.' }, 'Brightness task failed.'],
];
for (const [label, answer, status] of unusable) {
  test(`${label}: its message is shown, nothing is remembered or changed`, async (t) => {
    const { page } = await suite.open(t, { bridge: { read_brightness: [answer, reading(70)], set_brightness: [receipt(60, 60)] } });
    await press(page, applyButton, status);
    assert.deepEqual(await panel(page), { apply: true, restore: false, warning: null });
    assert.deepEqual(await commands(page), ['read']);
    // Nothing was remembered, so the next Apply reads again.
    await press(page, applyButton, 'Windows confirmed brightness 60%.');
    assert.deepEqual(await commands(page), ['read', 'read', 'set 60 display']);
  });
}

const failedChanges = [
  ['a refused change', { reject: 'Brightness controls are unavailable. Restart the app.' }, 'Brightness controls are unavailable. Restart the app.'],
  ['a change that was not applied', receipt(60, 70, { applied: false, message: 'Windows did not confirm the change. No new change was made.' }),
    'Windows did not confirm the change. No new change was made.'],
  ['a change that read back another level', receipt(60, 65, { applied: false, message: 'Windows reports 65%. A change may have occurred.' }),
    'Windows reports 65%. A change may have occurred.'],
];
for (const [label, answer, status] of failedChanges) {
  test(`${label} leaves the warning and Restore in place`, async (t) => {
    const { page } = await suite.open(t, { bridge: { read_brightness: [reading(70)], set_brightness: [answer, receipt(70, 70)] } });
    await press(page, applyButton, status);
    assert.deepEqual(await panel(page), { apply: true, restore: true, warning: WARNING });
    await press(page, restoreButton, 'Windows confirmed brightness 70%.');
    assert.deepEqual(await commands(page), ['read', 'set 60 display', 'set 70 display']);
    assert.deepEqual(await panel(page), { apply: true, restore: false, warning: null });
  });
}

test('the page checks its own arguments before calling the change', async (t) => {
  const longId = 'D'.repeat(1025);
  const { page } = await suite.open(t, { bridge: { read_brightness: [reading(70, { monitorId: longId })] } });
  await press(page, applyButton, 'Read the display identity before changing brightness');
  assert.deepEqual(await commands(page), ['read']);
  assert.deepEqual(await panel(page), { apply: true, restore: true, warning: WARNING });
});

test('an original level the page cannot send back is refused by the page', async (t) => {
  const { page } = await suite.open(t, { bridge: { read_brightness: [reading(70.5)], set_brightness: [receipt(60, 60)] } });
  await press(page, applyButton, 'Windows confirmed brightness 60%.');
  await press(page, restoreButton, 'Brightness must be a whole number from 0 to 100');
  assert.deepEqual(await commands(page), ['read', 'set 60 display']);
  assert.deepEqual(await panel(page), { apply: true, restore: true, warning: WARNING });
});

test('an original level below the slider\'s range is restored as it was read', async (t) => {
  const { page } = await suite.open(t, { bridge: { read_brightness: [reading(5)], set_brightness: [receipt(60, 60), receipt(5, 5)] } });
  await press(page, applyButton, 'Windows confirmed brightness 60%.');
  await press(page, restoreButton, 'Windows confirmed brightness 5%.');
  assert.deepEqual(await commands(page), ['read', 'set 60 display', 'set 5 display']);
  assert.deepEqual(await panel(page), { apply: true, restore: false, warning: null });
});

test('a double press starts one run, and both buttons are disabled while it runs', async (t) => {
  const { page } = await suite.open(t, {
    bridge: { read_brightness: [{ ...reading(70), hold: true }], set_brightness: [receipt(60, 60), receipt(60, 60)] },
  });
  // Two presses in one task, before the page can redraw the buttons as disabled.
  await page.evaluate(() => {
    const apply = document.querySelector('.brightness-actions button');
    apply.click();
    apply.click();
  });
  await page.waitForFunction(() => window.__bridge.held.length === 1);
  assert.deepEqual(await panel(page), { apply: false, restore: false, warning: null });
  await page.evaluate(() => window.__bridge.release());
  await expectStatus(page, 'Windows confirmed brightness 60%.');
  await page.waitForFunction(() => !document.querySelector('.brightness-actions button').disabled);
  assert.deepEqual(await commands(page), ['read', 'set 60 display']);
});

/**
 * Reloads the page as a user would: 'asked' when the page asks for confirmation first (the
 * question is declined, so the page stays as it was), 'reloaded' when it reloads without asking.
 */
async function tryToReload(page) {
  const outcome = new Promise((resolve) => {
    page.once('dialog', (dialog) => {
      resolve(dialog.type() === 'beforeunload' ? 'asked' : `a ${dialog.type()} dialog`);
      void dialog.dismiss();
    });
    page.once('load', () => resolve('reloaded'));
  });
  await page.evaluate(() => void setTimeout(() => location.reload()));
  return outcome;
}

const leaving = [
  ['while the display may differ, a reload asks for confirmation',
    [[applyButton, 'Windows confirmed brightness 60%.']], 'asked'],
  ['after a confirmed Restore the page can be reloaded without a question',
    [[applyButton, 'Windows confirmed brightness 60%.'], [restoreButton, 'Windows confirmed brightness 70%.']], 'reloaded'],
];
for (const [label, presses, outcome] of leaving) {
  test(label, async (t) => {
    const { page } = await suite.open(t, {
      bridge: { read_brightness: [reading(70)], set_brightness: [receipt(60, 60), receipt(70, 70)] },
    });
    for (const [button, status] of presses) await press(page, button, status);
    assert.equal(await tryToReload(page), outcome);
  });
}

// The brightness memory belongs to the panel alone: neither way of starting the reader afresh
// may forget the display's original level while the display may differ from it.
const freshStarts = [
  ['clearing saved app data', async (page) => {
    await showPage(page, 'Privacy & help');
    await page.getByRole('button', { name: 'Clear saved app data' }).click();
    await page.getByRole('button', { name: 'Yes, clear app data' }).click();
    await expectStatus(page, 'Lumenpage saved preferences and older prototype account record cleared. Reader text reset. Exported files and browser backups are not erased.');
    await showPage(page, 'Read comfortably');
  }],
  ['resetting comfort preferences', async (page) => {
    await page.getByRole('button', { name: 'Reset comfort preferences' }).click();
    await expectStatus(page, 'Comfort preferences reset. Windows brightness was not changed.');
  }],
];
for (const [label, startAfresh] of freshStarts) {
  test(`${label} leaves the brightness memory, the warning and the leave guard alone`, async (t) => {
    const { page } = await suite.open(t, {
      bridge: { read_brightness: [reading(70)], set_brightness: [receipt(55, 55), receipt(70, 70)] },
    });
    await page.getByRole('button', { name: 'Large print' }).click();
    await press(page, applyButton, 'Windows confirmed brightness 55%.');
    await startAfresh(page);
    assert.deepEqual(await panel(page), { apply: true, restore: true, warning: WARNING });
    assert.equal(await tryToReload(page), 'asked');
    // Restore still knows the display and its original level: no second reading.
    await press(page, restoreButton, 'Windows confirmed brightness 70%.');
    assert.deepEqual(await commands(page), ['read', 'set 55 display', 'set 70 display']);
    assert.deepEqual(await panel(page), { apply: true, restore: false, warning: null });
    assert.equal(await tryToReload(page), 'reloaded');
  });
}
