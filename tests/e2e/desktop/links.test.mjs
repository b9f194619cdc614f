// Links that leave the program, in the real window: the page's website button goes through the
// native command, and a frame may open only an address the program ships.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { startDisplay, startProbe, makeHome, installFakeBrowser, pollUntil } from './harness.mjs';

const links = JSON.parse(readFileSync(new URL('../../../config/links.json', import.meta.url), 'utf8'));

let display;
let home;
let app;
let browserRecord;
let browser;

before(async () => {
  display = await startDisplay();
  home = makeHome();
  browser = installFakeBrowser(home);
  browserRecord = browser.record;
  app = await startProbe(display.display, home);
  await app.waitFor('return !!document.querySelector("header")');
});

after(async () => {
  app?.kill();
  await display?.stop();
  home?.remove();
});

const opened = () => (existsSync(browserRecord) ? readFileSync(browserRecord, 'utf8').split('\n').filter(Boolean) : []);

// The stand-in browser is started asynchronously by the desktop; wait for its n-th address,
// then until no stand-in is still running, so an address that should not have gone out would be
// in the record by the time the test reads it.
async function waitForOpened(count) {
  await pollUntil(() => opened().length >= count, `the browser to receive ${count} addresses`);
  await pollUntil(() => !browser.running(), 'the stand-in browsers to finish');
  return opened();
}

async function showPage(label) {
  await app.eval(`[...document.querySelectorAll('nav button, nav a')].find((b) => b.textContent.trim() === ${JSON.stringify(label)}).click(); return null;`);
}

test('"Open product website" reaches the native command and the browser gets the parsed address', async () => {
  const before = opened().length;
  await showPage('Privacy & help');
  // In the window the page must not fall back to a new tab.
  await app.eval('window.open = () => { window.__usedWindowOpen = true; return null; }; return null;');
  await app.eval(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Open product website').click(); return null;`);
  const record = await waitForOpened(before + 1);
  assert.equal(record.at(-1), new URL(links.productUrl).href);
  assert.equal(await app.eval('return window.__usedWindowOpen === true'), false);

  // The same command refuses what the check refuses, and nothing is opened.
  const refusals = await app.eval(`
    const answers = [];
    for (const url of ['http://tessamund.com/', 'https://tessamund.com.evil.example/', 'https://www.tessamund.com/\\tx']) {
      try { await window.lumenpageNative.invoke('open_external_url', { url }); answers.push('ok'); }
      catch (refusal) { answers.push(refusal); }
    }
    return answers;`);
  assert.deepEqual(refusals, ['This link is not on the approved secure host list.', 'This link is not on the approved secure host list.', 'Invalid link.']);
  // A shipped address opened after them proves the refused ones would have arrived by now.
  await app.eval(`await window.lumenpageNative.invoke('open_external_url', { url: 'HTTPS://WWW.TESSAMUND.COM:443/apps/' }); return null;`);
  assert.deepEqual((await waitForOpened(before + 2)).slice(before), [new URL(links.productUrl).href, 'https://www.tessamund.com/apps/']);
});

test('a frame opens only an address the program ships: the update history\'s reference link goes out, others do not', async () => {
  const before = opened().length;
  await showPage('Update history');
  await app.waitFor('return !!document.querySelector(".history-frame")');
  // The history frame runs no script, so its first reference link is measured in a same-origin
  // twin of the same width; the real frame is then placed so that link sits in view, and the
  // link is clicked for real inside the sandboxed frame.
  const point = await app.eval(`
    const frame = document.querySelector('.history-frame');
    const width = frame.clientWidth;
    const twin = Object.assign(document.createElement('iframe'), { src: '/update-history.html' });
    twin.style.cssText = 'position:fixed;left:-9000px;top:0;border:0;height:4000px;width:' + width + 'px';
    await new Promise((resolve) => { twin.addEventListener('load', resolve, { once: true }); document.body.append(twin); });
    const link = twin.contentDocument.querySelector('a[target=_blank]');
    const r = link.getBoundingClientRect();
    const href = link.href;
    twin.remove();
    frame.style.cssText = 'position:fixed;left:0;border:0;z-index:99;height:4000px;width:' + width + 'px;top:' + (100 - r.top) + 'px';
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { x: r.left + Math.min(20, r.width / 2), y: 100 + r.height / 2, href };`);
  app.clickAt(point.x, point.y);
  assert.deepEqual((await waitForOpened(before + 1)).slice(before), [point.href]);

  // A frame of the test's own, allowed to open pop-ups, with a link to an unknown address and
  // then one to a shipped address; a real click on each.
  await app.send('add-frame-script', { js: `
    if (location.pathname === '/update-history.html' && window.name === 'probe-frame') {
      for (const [id, href, top] of [['unknown', 'https://unknown.example/page', 0], ['shipped', ${JSON.stringify(links.updateHistory.source)}, 60]]) {
        const a = Object.assign(document.createElement('a'), { id, href, target: '_blank', textContent: id });
        a.style.cssText = 'position:fixed;left:0;top:' + top + 'px;width:120px;height:40px;background:#fff;z-index:9';
        document.body.append(a);
      }
      parent.postMessage({ probeFrameReady: true }, '*');
    }` });
  const frameBox = await app.eval(`
    const ready = new Promise((resolve) => addEventListener('message', (e) => e.data && e.data.probeFrameReady && resolve()));
    const frame = Object.assign(document.createElement('iframe'), { name: 'probe-frame', src: '/update-history.html' });
    frame.sandbox = 'allow-scripts allow-popups allow-popups-to-escape-sandbox';
    frame.style.cssText = 'position:fixed;left:20px;top:20px;width:300px;height:200px;border:0;z-index:100';
    document.body.append(frame);
    await ready;
    const r = frame.getBoundingClientRect();
    return { x: r.left, y: r.top };`);
  app.clickAt(frameBox.x + 60, frameBox.y + 20);
  app.clickAt(frameBox.x + 60, frameBox.y + 80);
  assert.deepEqual((await waitForOpened(before + 2)).slice(before), [point.href, links.updateHistory.source]);
  assert.equal(await app.eval('return location.href'), 'lumenpage://localhost/index.html');
});
