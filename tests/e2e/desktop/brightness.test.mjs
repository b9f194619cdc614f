// The brightness panel against the real bridge, in the real window: the system's interpreter is
// the fake PowerShell fixture under a SystemRoot of the test's own, emulating one display.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProbe, makeHome } from './harness.mjs';

const fakePowerShell = process.env.LUMENPAGE_FAKE_POWERSHELL ?? new URL('../../../build/bin/fake_powershell', import.meta.url).pathname;

const DISPLAY = 'DISPLAY\\LEN40A9\\4&2f0c0b7&0&UID8388688_0';
const LEVELS = [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100];
const WARNING = 'Restore brightness before closing. Closing the app does not undo it automatically.';

let display;
let home;
let app;
let systemRoot;
let fakeFolder;

const writeScenario = (scenario) => writeFileSync(join(fakeFolder, 'scenario.json'), JSON.stringify(scenario));
const readScenario = () => JSON.parse(readFileSync(join(fakeFolder, 'scenario.json'), 'utf8'));
const logLines = () => (existsSync(join(fakeFolder, 'log.txt')) ? readFileSync(join(fakeFolder, 'log.txt'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
const oneDisplay = (current) => ({ displays: [{ InstanceName: DISPLAY, Active: true, CurrentBrightness: current, Level: LEVELS }] });

before(async () => {
  systemRoot = mkdtempSync(join(tmpdir(), 'lumenpage-systemroot-'));
  fakeFolder = join(systemRoot, 'System32', 'WindowsPowerShell', 'v1.0');
  mkdirSync(fakeFolder, { recursive: true });
  copyFileSync(fakePowerShell, join(fakeFolder, 'powershell.exe'));
  writeScenario(oneDisplay(70));
  display = await startDisplay();
  home = makeHome();
  app = await startProbe(display.display, home, { SystemRoot: systemRoot });
  await app.waitFor('return !!document.querySelector("header")');
});

after(async () => {
  app?.kill();
  await display?.stop();
  home?.remove();
  rmSync(systemRoot, { recursive: true, force: true });
});

const status = () => app.eval('return document.querySelector(\'[role="status"]\')?.textContent.trim()');
const panel = () => app.eval(`
  const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  return {
    apply: !button('Apply to Windows display').disabled,
    restore: !button('Restore original brightness').disabled,
    warning: document.querySelector('.brightness-warning')?.textContent ?? null,
  };`);

// Presses a panel button and waits until the run is over (Apply enabled again) with `message`.
async function press(name, message) {
  await app.eval(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(name)}).click(); return null;`);
  await app.waitFor(`return document.querySelector('[role="status"]')?.textContent.trim() === ${JSON.stringify(message)}
    && ![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Apply to Windows display').disabled`, 20000)
    .catch(async (error) => { throw new Error(`${error.message}\nstatus: ${await status()}`); });
}

test('the window has the native entry point, so the pill says so', async () => {
  assert.equal(await app.eval('return document.querySelector(".runtime-pill span").textContent'),
    'Windows desktop · local reader');
});

test('Apply changes the display and shows the receipt; Restore brings it back and clears the warning', async () => {
  await app.eval(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Large print').click(); return null;`);
  // Large print asks for 55: 50 and 60 are equally near, and the higher one is set.
  await press('Apply to Windows display',
    'Requested 55%; Windows confirmed the nearest supported level, 60%. Restore the original setting before closing if needed.');
  assert.equal(readScenario().displays[0].CurrentBrightness, 60);
  assert.deepEqual(await panel(), { apply: true, restore: true, warning: WARNING });
  assert.deepEqual(logLines().filter((l) => l.event === 'set').map((l) => [l.expected, l.target]), [[DISPLAY, 60]]);

  await press('Restore original brightness', 'Windows confirmed brightness at 70%. Restore the original setting before closing if needed.');
  assert.equal(readScenario().displays[0].CurrentBrightness, 70);
  assert.deepEqual(await panel(), { apply: true, restore: false, warning: null });
});

test('a machine without exactly one supported display shows the reading\'s message and changes nothing', async () => {
  writeScenario({ displays: [
    { InstanceName: DISPLAY, Active: true, CurrentBrightness: 70, Level: LEVELS },
    { InstanceName: 'DISPLAY\\OTHER\\1', Active: true, CurrentBrightness: 40, Level: LEVELS },
  ] });
  // A fresh page has no remembered display, so Apply reads first.
  const seen = app.events.length;
  await app.eval('location.reload(); return null;');
  await app.waitEvent((event) => event.event === 'load' && event.stage === 'committed' && app.events.indexOf(event) >= seen, 'the reload');
  await app.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Apply to Windows display' && !b.disabled)`);
  const setsBefore = logLines().filter((l) => l.event === 'set').length;
  await press('Apply to Windows display',
    'Windows did not expose exactly one supported internal display. Use your monitor or Windows controls; no display was changed.');
  assert.equal(logLines().filter((l) => l.event === 'set').length, setsBefore);
  assert.deepEqual(await panel(), { apply: true, restore: false, warning: null });
});

test('a sandboxed frame\'s call is refused and runs no script', async () => {
  writeScenario(oneDisplay(70));
  const runsBefore = logLines().filter((l) => l.event === 'start').length;
  await app.send('add-frame-script', { js: `
    if (window.name === 'probe-caller') {
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumenpage;
      const report = (answer) => parent.postMessage({ probeAnswer: String(answer) }, '*');
      if (!channel) report('no channel');
      else Promise.all([
        channel.postMessage(JSON.stringify({ command: 'set_brightness', args: { value: 20, monitorId: ${JSON.stringify(DISPLAY)} } })),
        channel.postMessage(JSON.stringify({ secret: 'guessed', command: 'read_brightness', args: {} })),
        channel.postMessage({ command: 'read_brightness' }),
      ]).then((answers) => report(answers.join('|')), (error) => report('rejected ' + error));
    }` });
  const answer = await app.eval(`
    const answer = new Promise((resolve) => addEventListener('message', (e) => e.data && e.data.probeAnswer && resolve(e.data.probeAnswer)));
    const frame = Object.assign(document.createElement('iframe'), { name: 'probe-caller', src: '/update-history.html' });
    frame.sandbox = 'allow-scripts';
    document.body.append(frame);
    return await answer;`);
  const refused = JSON.stringify({ message: 'Native controls are restricted to the main app window.', ok: false });
  assert.deepEqual(answer.split('|').map((a) => JSON.parse(a)), [JSON.parse(refused), JSON.parse(refused), JSON.parse(refused)]);
  // The page's own call right after runs a script, which proves the frame's would have shown.
  await app.eval(`await window.lumenpageNative.invoke('read_brightness', {}); return null;`);
  const runs = logLines().filter((l) => l.event === 'start').slice(runsBefore).map((l) => l.script);
  assert.deepEqual(runs, ['query']);
  assert.equal(readScenario().displays[0].CurrentBrightness, 70);
});
