import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startProbe, makeHome, appPath, desktopEnv, installFakeBrowser, pollUntil } from './harness.mjs';

let display;

before(async () => {
  display = await startDisplay();
});

after(async () => {
  await display?.stop();
});

// Each test gets a window of its own in a home of its own, so no test sees another's changes
// and no two web views share a data folder.
async function openWindow(t) {
  const home = makeHome();
  const browser = installFakeBrowser(home);
  let app;
  t.after(async () => {
    if (app) {
      app.kill();
      await app.exited;
    }
    home.remove();
  });
  app = await startProbe(display.display, home);
  await app.waitFor('return !!document.querySelector("header")');
  return { app, home, browser };
}

test('the main window opens centred at its record size with the reader inside', async (t) => {
  const { app } = await openWindow(t);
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

test('the window has the bridge entry point, so the header pill says it is the desktop', async (t) => {
  const { app } = await openWindow(t);
  const { bridge, pill } = await app.eval(`
    return { bridge: typeof window.lumenpageNative?.invoke === 'function',
             pill: [...document.querySelectorAll('header *')].map((e) => e.textContent).find((t) => t.endsWith(' · local reader')) };`);
  assert.equal(bridge, true);
  assert.equal(pill, 'Windows desktop · local reader');
});

test('the window cannot shrink below its minimum and has no maximum', async (t) => {
  const { app } = await openWindow(t);
  let state = await app.resize(300, 200);
  assert.deepEqual([state.width, state.height], [640, 480]);
  state = await app.resize(1270, 1010);
  assert.deepEqual([state.width, state.height], [1270, 1010]);
  state = await app.resize(1080, 740);
  assert.deepEqual([state.width, state.height], [1080, 740]);
});

test('the content policy holds in the web view', async (t) => {
  const { app } = await openWindow(t);
  const result = await app.eval(`
    const style = document.createElement('style');
    style.textContent = 'body { outline: 7px solid rgb(1, 2, 3) !important; }';
    document.head.append(style);
    await new Promise((r) => requestAnimationFrame(() => r()));
    const violation = new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), { once: true });
    });
    let fetched;
    try {
      await fetch('/update-history.html');
      fetched = 'loaded';
    } catch (error) {
      fetched = 'refused: ' + error.name;
    }
    return { outline: getComputedStyle(document.body).outlineWidth, fetched, violation: await violation };`);
  assert.equal(result.fetched, 'refused: TypeError');
  assert.equal(result.violation, 'connect-src');
  assert.notEqual(result.outline, '7px');
});

test('top-level navigation never leaves the private scheme', async (t) => {
  const { app } = await openWindow(t);
  // A loopback server stands in for any other place.
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.end('<title>elsewhere</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const elsewhere = `http://127.0.0.1:${server.address().port}/elsewhere`;

  await app.eval(`location.href = ${JSON.stringify(elsewhere)}; return null;`);
  const decision = await app.waitEvent((e) => e.event === 'decision' && e.uri === elsewhere, 'the shell\'s decision on the loopback navigation');
  assert.equal(decision.action, 'ignore');
  // The same road inside the private scheme is open, and a load along it ends where it should.
  const inside = 'lumenpage://localhost/index.html?after';
  await app.eval(`location.href = ${JSON.stringify(inside)}; return null;`);
  await app.waitEvent((e) => e.event === 'load' && e.stage === 'finished' && e.uri === inside, 'the load of the navigation inside the scheme');
  assert.deepEqual(requests, []);
});

test('a new browsing context goes to the user\'s browser, and only for web links', async (t) => {
  const { app, home, browser } = await openWindow(t);
  const textFile = join(home.dir, 'notes.txt');
  writeFileSync(textFile, 'notes');
  const web = 'https://www.tessamund.com/lumenpage/';
  const links = [['lp-file', `file://${textFile}`], ['lp-mail', 'mailto:someone@example.com'], ['lp-web', web]];
  // Pop-ups need a user gesture, so the links are clicked with the pointer, the web link last.
  await app.eval(`
    for (const [index, [id, href]] of ${JSON.stringify(links)}.entries()) {
      const link = Object.assign(document.createElement('a'), { id, href, target: '_blank', rel: 'noopener noreferrer', textContent: id });
      link.style.cssText = 'position:fixed;left:' + (10 + 190 * index) + 'px;top:10px;z-index:99;padding:20px;background:#fff';
      document.body.append(link);
    }
    return null;`);
  for (const [id] of links) await app.click(`#${id}`);
  await app.waitEvent((e) => e.event === 'policy' && e.type === 'new-window' && e.uri === web, 'the new-window decision for the web link');
  // The mail link reached the shell's own decision (the file link WebKit may already refuse).
  const decided = app.events.filter((e) => e.event === 'policy' && e.type === 'new-window').map((e) => e.uri);
  assert.ok(decided.includes('mailto:someone@example.com'), decided.join(', '));
  // The web link arrives; a stand-in started for an earlier link would have been started before
  // it, so once none is left running the record is complete.
  await pollUntil(() => browser.opened().includes('\n'), 'the web link to reach the stand-in browser');
  await pollUntil(() => !browser.running(), 'the stand-in browser to finish');
  assert.equal(browser.opened(), `${web}\n`);
  assert.equal(await app.eval('return location.href'), 'lumenpage://localhost/index.html');
});

test('a download lands in the download folder and never overwrites a file', async (t) => {
  const { app, home } = await openWindow(t);
  const save = `
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(['{"n":' + Date.now() + '}'], { type: 'application/json' }));
    link.download = 'Lumenpage-comfort-profiles.json';
    document.body.append(link); link.click(); link.remove();
    return null;`;
  const folder = join(home.dir, 'Downloads');
  const finished = () => (existsSync(folder) ? readdirSync(folder).filter((n) => n.endsWith('.json')) : []);
  await app.eval(save);
  await pollUntil(() => finished().length >= 1, 'the first download');
  await app.eval(save);
  await pollUntil(() => finished().length >= 2, 'the second download');
  assert.deepEqual(finished().sort(), ['Lumenpage-comfort-profiles (1).json', 'Lumenpage-comfort-profiles.json']);
  assert.match(readFileSync(join(folder, 'Lumenpage-comfort-profiles.json'), 'utf8'), /^\{"n":\d+\}$/);
});

test('without a display the program reports the start-up failure and fails', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const env = desktopEnv('', home);
  delete env.DISPLAY;
  const child = spawn(appPath, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  const code = await new Promise((r) => child.on('exit', r));
  assert.notEqual(code, 0);
  assert.match(stderr, /^LUMENPAGE could not initialize the desktop runtime: .+\n$/);
});

test('closing asks the page first: a leave guard keeps the window open', async (t) => {
  const { app } = await openWindow(t);
  await app.eval(`addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; }); return null;`);
  // WebKit asks only when the page has had a user gesture.
  await app.click('header');
  await app.send('close');
  // The page's question is up and unanswered, so the window stays.
  await app.waitEvent((e) => e.event === 'script-dialog' && e.type === 'before-unload', 'the leave question');
  assert.equal((await app.window()).title, 'Lumenpage');
  assert.equal(app.events.some((e) => e.event === 'closed'), false);
});
