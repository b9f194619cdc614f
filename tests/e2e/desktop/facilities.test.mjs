// Under a window manager, so that full screen is real.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { startDisplay, startProbe, makeHome, appPath, desktopEnv } from './harness.mjs';

let display;
let home;

before(async () => {
  display = await startDisplay({ windowManager: true });
  home = makeHome();
});

after(async () => {
  await display?.stop();
  home?.remove();
});

test('the program itself opens one window titled Lumenpage', async () => {
  const child = spawn(appPath, [], { env: desktopEnv(display.display, home), stdio: 'ignore' });
  try {
    let tree = '';
    for (let i = 0; i < 100 && !tree.includes('"Lumenpage"'); i++) {
      await new Promise((r) => setTimeout(r, 100));
      tree = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display.display } }).toString();
    }
    const windows = tree.split('\n').filter((line) => line.includes('"Lumenpage"'));
    assert.equal(windows.length, 1, tree);
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.on('exit', r));
  }
});

test('element full screen fills the screen and ends again', async () => {
  const app = await startProbe(display.display, home);
  try {
    await app.waitFor('return !!document.querySelector("#root *")');
    await app.eval('await document.documentElement.requestFullscreen(); return null;');
    await app.waitFor('return !!document.fullscreenElement');
    let state;
    for (let i = 0; i < 50; i++) {
      state = await app.window();
      if (state.width === state.screenWidth) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual([state.width, state.height], [state.screenWidth, state.screenHeight]);
    await app.eval('await document.exitFullscreen(); return null;');
    await app.waitFor('return !document.fullscreenElement');
  } finally {
    app.kill();
  }
});
