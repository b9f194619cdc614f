import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startProbe, makeHome, appPath, desktopEnv, installFakeBrowser } from './harness.mjs';

let display;
let home;
let app;
let browserRecord;

before(async () => {
  display = await startDisplay();
  home = makeHome();
  browserRecord = installFakeBrowser(home);
  app = await startProbe(display.display, home);
  await app.waitFor('return !!document.querySelector("header")');
});

after(async () => {
  app?.kill();
  await display?.stop();
  home?.remove();
});

test('the main window opens centred at its record size with the reader inside', async () => {
  const state = await app.window();
  assert.equal(state.title, 'Lumenpage');
  assert.equal(state.width, 1080);
  assert.equal(state.height, 740);
  assert.equal(state.viewWidth, 1080);
  assert.equal(state.viewHeight, 740);
  assert.equal(state.x, Math.round((state.screenWidth - 1080) / 2));
  assert.equal(state.y, Math.round((state.screenHeight - 740) / 2));
  assert.equal(state.resizable, true);
  assert.equal(state.hasIcon, true);
  assert.deepEqual(await app.eval('return [innerWidth, innerHeight]'), [1080, 740]);
  assert.equal(await app.eval('return location.href'), 'lumenpage://localhost/index.html');
  assert.equal(await app.eval('return document.title'), 'Lumenpage');
});

test('the window has the bridge entry point, so the header pill says it is the desktop', async () => {
  const { bridge, pill } = await app.eval(`
    return { bridge: typeof window.lumenpageNative?.invoke === 'function',
             pill: [...document.querySelectorAll('header *')].map((e) => e.textContent).find((t) => t.endsWith(' · local reader')) };`);
  assert.equal(bridge, true);
  assert.equal(pill, 'Windows desktop · local reader');
});

test('the window cannot shrink below its minimum and has no maximum', async () => {
  let state = await app.resize(300, 200);
  assert.deepEqual([state.width, state.height], [640, 480]);
  state = await app.resize(1270, 1010);
  assert.deepEqual([state.width, state.height], [1270, 1010]);
  state = await app.resize(1080, 740);
  assert.deepEqual([state.width, state.height], [1080, 740]);
});

test('the content policy holds in the web view', async () => {
  const result = await app.eval(`
    const style = document.createElement('style');
    style.textContent = 'body { outline: 7px solid rgb(1, 2, 3) !important; }';
    document.head.append(style);
    await new Promise((r) => requestAnimationFrame(() => r()));
    let fetched = 'allowed';
    try { await fetch('/update-history.html'); } catch (e) { fetched = 'refused'; }
    return { outline: getComputedStyle(document.body).outlineWidth, fetched };`);
  assert.equal(result.fetched, 'refused');
  assert.notEqual(result.outline, '7px');
});

test('top-level navigation never leaves the private scheme', async () => {
  await app.eval('location.href = "https://www.tessamund.com/"; return null;');
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(await app.eval('return location.protocol'), 'lumenpage:');
});

test('a new browsing context goes to the user\'s browser, and only for web links', async () => {
  // Pop-ups need a user gesture, so the links are clicked with the pointer.
  await app.eval(`
    for (const [id, href] of [['lp-file', 'file:///etc/passwd'], ['lp-web', 'https://www.tessamund.com/lumenpage/']]) {
      const link = Object.assign(document.createElement('a'), { id, href, target: '_blank', rel: 'noopener noreferrer', textContent: id });
      link.style.cssText = 'position:fixed;left:' + (id === 'lp-file' ? 10 : 200) + 'px;top:10px;z-index:99;padding:20px;background:#fff';
      document.body.append(link);
    }
    return null;`);
  await app.click('#lp-file');
  await app.click('#lp-web');
  let opened = '';
  for (let i = 0; i < 100 && !opened.includes('\n'); i++) {
    await new Promise((r) => setTimeout(r, 100));
    opened = existsSync(browserRecord) ? readFileSync(browserRecord, 'utf8') : '';
  }
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(readFileSync(browserRecord, 'utf8'), 'https://www.tessamund.com/lumenpage/\n');
  assert.equal(await app.eval('return location.href'), 'lumenpage://localhost/index.html');
});

test('a download lands in the download folder and never overwrites a file', async () => {
  const save = `
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(['{"n":' + Date.now() + '}'], { type: 'application/json' }));
    link.download = 'Lumenpage-comfort-profiles.json';
    document.body.append(link); link.click(); link.remove();
    return null;`;
  const folder = join(home.dir, 'Downloads');
  const finished = () => (existsSync(folder) ? readdirSync(folder).filter((n) => n.endsWith('.json')) : []);
  await app.eval(save);
  for (let i = 0; i < 100 && finished().length < 1; i++) await new Promise((r) => setTimeout(r, 100));
  await app.eval(save);
  for (let i = 0; i < 100 && finished().length < 2; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(finished().sort(), ['Lumenpage-comfort-profiles (1).json', 'Lumenpage-comfort-profiles.json']);
  assert.match(readFileSync(join(folder, 'Lumenpage-comfort-profiles.json'), 'utf8'), /^\{"n":\d+\}$/);
});

test('without a display the program reports the start-up failure and fails', async () => {
  const env = desktopEnv('', home);
  delete env.DISPLAY;
  const child = spawn(appPath, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  const code = await new Promise((r) => child.on('exit', r));
  assert.notEqual(code, 0);
  assert.match(stderr, /^LUMENPAGE could not initialize the desktop runtime: .+\n$/);
});

test('closing asks the page first: a leave guard keeps the window open', async () => {
  const guarded = await startProbe(display.display, home);
  try {
    await guarded.waitFor('return !!document.querySelector("header")');
    await guarded.eval(`addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; }); return null;`);
    // WebKit asks only when the page has had a user gesture.
    await guarded.click('header');
    await guarded.send('close');
    const outcome = await Promise.race([guarded.exited.then(() => 'closed'), new Promise((r) => setTimeout(() => r('open'), 1500))]);
    assert.equal(outcome, 'open');
    assert.equal((await guarded.window()).title, 'Lumenpage');
  } finally {
    guarded.kill();
  }
});
