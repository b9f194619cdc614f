// What the window itself tells the user: where a download went or why it failed, and what happens
// when the page's web process ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startDisplay, startProbe, makeHome, appPath, desktopEnv, pollUntil } from './harness.mjs';

let display;

before(async () => {
  display = await startDisplay();
});

after(async () => {
  await display?.stop();
});

// Makes a stand-in file manager the home's handler for folders: it records every address it is
// asked to open in `folders.txt`.
function installFakeFileManager(home) {
  const record = join(home.dir, 'folders.txt');
  const script = join(home.dir, 'fake-file-manager');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const applications = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, 'fake-file-manager.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake file manager\nExec=${script} %u\nMimeType=inode/directory;\n`);
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\ninode/directory=fake-file-manager.desktop\n');
  return record;
}

const save = (name) => `
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['{"saved":true}'], { type: 'application/json' }));
  link.download = ${JSON.stringify(name)};
  document.body.append(link); link.click(); link.remove();
  return null;`;

const until = (what, check, timeoutMs) => pollUntil(check, what, timeoutMs);

const noticeShowing = (app, text) => until(`the notice "${text}"`, async () => {
  const notice = await app.send('notice');
  return notice.shown && notice.text === text ? notice : null;
});
const noticeGone = (app) => until('the notice to go', async () => !(await app.send('notice')).shown);

test('a saved download is named in the window, opens its folder, and its notice goes', async () => {
  const home = makeHome();
  const opened = installFakeFileManager(home);
  const app = await startProbe(display.display, home);
  try {
    await app.waitFor('return !!document.querySelector("header")');
    const folder = join(home.dir, 'Downloads');

    // The reader's own export, as a user starts it.
    await app.eval(`
      const byText = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
      byText('Privacy & help').click();
      await new Promise((r) => requestAnimationFrame(r));
      byText('Export comfort profiles').click();
      return null;`);
    const notice = await noticeShowing(app, 'Saved “Lumenpage-comfort-profiles.json” in Downloads.');
    assert.deepEqual(notice.buttons, ['Open folder', 'close']);
    assert.equal(notice.kind, 'information');
    assert.equal(JSON.parse(readFileSync(join(folder, 'Lumenpage-comfort-profiles.json'), 'utf8')).version, 2);
    await app.send('notice-press', { label: 'Open folder' });
    // The handler gets the folder as an address or, for a local one, as a path: either way this one.
    const asked = await until('the folder to be opened', () => existsSync(opened) && readFileSync(opened, 'utf8'));
    assert.ok([`${pathToFileURL(folder).href}\n`, `${folder}\n`].includes(asked), asked);
    assert.equal((await app.send('notice')).shown, false);

    // The second save gets the next free name, and the window says which; left alone, the notice
    // goes by itself.
    await app.eval(save('Lumenpage-comfort-profiles.json'));
    await noticeShowing(app, 'Saved “Lumenpage-comfort-profiles (1).json” in Downloads.');
    await noticeGone(app);

    // A name longer than the file system allows is cut, and the notice names the file as saved.
    const long = `${'é'.repeat(200)}.json`;
    await app.eval(save(long));
    const cut = `${'é'.repeat(125)}.json`;
    await noticeShowing(app, `Saved “${cut}” in Downloads.`);
    assert.ok(readdirSync(folder).includes(cut));
    await app.send('notice-press', { label: 'close' });
    await noticeGone(app);
  } finally {
    app.kill();
    home.remove();
  }
});

test('a download that cannot be saved says why in the window', async () => {
  const home = makeHome();
  // A file where the download folder should be: the folder cannot be made.
  writeFileSync(join(home.dir, 'Downloads'), 'not a folder');
  const app = await startProbe(display.display, home);
  try {
    await app.waitFor('return !!document.querySelector("header")');
    await app.eval(save('Lumenpage-comfort-profiles.json'));
    const notice = await until('a failure notice', async () => {
      const state = await app.send('notice');
      return state.shown ? state : null;
    });
    assert.equal(notice.kind, 'failure');
    assert.match(notice.text, new RegExp(`^“Lumenpage-comfort-profiles\\.json” could not be saved: the folder ${join(home.dir, 'Downloads')} could not be made`));
    assert.deepEqual(notice.buttons, ['close']);
    assert.equal(readFileSync(join(home.dir, 'Downloads'), 'utf8'), 'not a folder');
  } finally {
    app.kill();
    home.remove();
  }
});

// The web content processes started on behalf of `pid`, found through the process table.
function webProcesses(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const parent = Number(stat.slice(close + 2).split(' ')[1]);
      parents.set(Number(entry), { parent, name });
    } catch {}
  }
  const tree = new Set([pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const [child, { parent }] of parents) {
      if (tree.has(parent) && !tree.has(child)) {
        tree.add(child);
        grown = true;
      }
    }
  }
  return [...tree].filter((p) => parents.get(p)?.name.startsWith('WebKitWebProces'));
}

const evalAgain = (app, js) => until(`the page to answer ${js}`, async () => {
  try {
    return await app.eval(js);
  } catch {
    return null;
  }
});

test('when the page\'s process ends the reader loads again once, and then the window says so', async () => {
  const home = makeHome();
  const app = await startProbe(display.display, home);
  try {
    await app.waitFor('return !!document.querySelector("header")');
    await app.eval('window.__before = true; return null;');
    const { pid } = await app.send('pid');
    const [first] = webProcesses(pid);
    assert.ok(first, 'a web process');
    process.kill(first, 'SIGKILL');
    // A fresh document, not the one from before the crash.
    assert.equal(await evalAgain(app, 'return document.querySelector("header") && !window.__before ? "reloaded" : null'), 'reloaded');
    assert.equal((await app.send('notice')).shown, false);

    const [second] = webProcesses(pid);
    process.kill(second, 'SIGKILL');
    const notice = await noticeShowing(app, 'The reader stopped: the web content process ended unexpectedly.');
    assert.deepEqual(notice.buttons, ['Reload', 'close']);
    assert.equal(notice.kind, 'failure');
    await app.send('notice-press', { label: 'Reload' });
    assert.equal(await evalAgain(app, 'return document.querySelector("header") ? "back" : null'), 'back');
    assert.equal((await app.window()).title, 'Lumenpage');
  } finally {
    app.kill();
    home.remove();
  }
});

test('a web process that ends before any page loaded ends the program with the start-up failure', async () => {
  const home = makeHome();
  try {
    const child = spawn(appPath, [], { env: desktopEnv(display.display, home), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (c) => (stderr += c));
    const exited = new Promise((r) => child.on('exit', (code) => r(code)));
    // Every web process is ended the moment it appears, long before it could load a page.
    let running = true;
    exited.then(() => (running = false));
    while (running) {
      for (const pid of webProcesses(child.pid)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      await new Promise((r) => setTimeout(r, 2));
    }
    assert.equal(await exited, 1);
    // Depending on the moment, WebKit notices the loss while starting the process or afterwards.
    assert.match(stderr, /^LUMENPAGE could not initialize the desktop runtime: the web content process (could not be started: |ended unexpectedly before the reader could load$).*\n$/);
  } finally {
    home.remove();
  }
});
