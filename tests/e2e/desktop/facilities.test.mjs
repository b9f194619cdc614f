// Under a window manager, so that full screen is real.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { startDisplay, startProbe, makeHome, appPath, desktopEnv, pollUntil } from './harness.mjs';

let display;

before(async () => {
  display = await startDisplay({ windowManager: true });
});

after(async () => {
  await display?.stop();
});

test('the program itself opens one window titled Lumenpage', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const child = spawn(appPath, [], { env: desktopEnv(display.display, home), stdio: 'ignore' });
  t.after(async () => {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  });
  const windows = () => execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display.display } })
    .toString().split('\n').filter((line) => /^\s*0x[0-9a-f]+ "Lumenpage":/.test(line));
  // Windows named Lumenpage (not GTK's hidden leader window, which only carries the class), as
  // "0x600007 "Lumenpage": ("lumenpage" "Lumenpage")  1080x740+0+0  +100+142": size, then place.
  const area = (line) => {
    const [, width, height, x, y] = line.match(/(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)/).map(Number);
    return { x, y, width, height };
  };
  // Once the reader has been drawn inside its window, start-up is over: every window the program
  // opens is open.
  await pollUntil(() => windows().length > 0 && display.colourCount(area(windows()[0])) > 16,
    'the reader to be drawn in the program\'s window', 60_000);
  assert.equal(windows().length, 1, windows().join('\n'));
});

test('element full screen fills the screen and ends again', async (t) => {
  const home = makeHome();
  const app = await startProbe(display.display, home);
  t.after(async () => {
    app.kill();
    await app.exited;
    home.remove();
  });
  await app.waitFor('return !!document.querySelector("#root *")');
  await app.eval('await document.documentElement.requestFullscreen(); return null;');
  await app.waitFor('return !!document.fullscreenElement');
  const state = await pollUntil(async () => {
    const now = await app.window();
    return now.width === now.screenWidth && now.height === now.screenHeight && now;
  }, 'the window to fill the screen');
  assert.deepEqual([state.width, state.height], [state.screenWidth, state.screenHeight]);
  await app.eval('await document.exitFullscreen(); return null;');
  await app.waitFor('return !document.fullscreenElement');
});
