// The style sheet's window-size, motion and forced-colour rules, as the browser lays them out.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, showPage } from './harness.mjs';

const suite = browserSuite();

async function measure(page) {
  return page.evaluate(() => {
    const box = (selector) => document.querySelector(selector)?.getBoundingClientRect();
    const css = (selector, property) => {
      const el = document.querySelector(selector);
      return el ? getComputedStyle(el)[property] : null;
    };
    const sidebar = box('.sidebar');
    const main = box('main');
    const settings = box('.settings-panel');
    const reading = box('.reading-area');
    return {
      sidebarWidth: Math.round(sidebar.width),
      navBesideMain: sidebar.right <= main.left + 1,
      sideNote: css('.side-note', 'display'),
      settingsWidth: Math.round(settings.width),
      columnsStacked: reading.top >= settings.bottom,
      tag: css('.tag', 'display'),
      heading: css('h1', 'fontSize'),
      navDirection: css('.nav-list', 'flexDirection'),
      navEntrySize: css('.nav-entry', 'fontSize'),
      settingsColumns: css('.settings-panel', 'gridTemplateColumns').split(' ').length,
      surfaceMinHeight: css('.reading-surface', 'minHeight'),
      pill: css('.runtime-pill', 'fontSize'),
      logo: Math.round(box('.brand-logo').width),
    };
  });
}

const widths = [
  { width: 1280, expect: { sidebarWidth: 220, navBesideMain: true, sideNote: 'block', settingsWidth: 270, columnsStacked: false, tag: 'block', heading: '38px', navDirection: 'column', surfaceMinHeight: '440px', pill: '12px', logo: 64 } },
  { width: 1000, expect: { sidebarWidth: 180, navBesideMain: true, settingsWidth: 240, tag: 'none', heading: '32px' } },
  { width: 800, expect: { navBesideMain: false, sideNote: 'none', columnsStacked: true, navDirection: 'row', navEntrySize: '12px', settingsColumns: 2, surfaceMinHeight: '320px', pill: '10px', heading: '29px' } },
  { width: 480, expect: { columnsStacked: true, logo: 52 } },
];

for (const { width, expect } of widths) {
  test(`a window ${width} px wide`, async (t) => {
    const { page } = await suite.open(t, { viewport: { width, height: 800 } });
    const measured = await measure(page);
    for (const [key, value] of Object.entries(expect)) assert.equal(measured[key], value, key);
  });
}

// In one column the frame's spare height must not go to the navigation row: on a tall window
// and a short page it would open a band of empty sidebar under the buttons.
test('in one column the navigation row hugs its buttons on every page, short or long', async (t) => {
  const { page } = await suite.open(t, { viewport: { width: 800, height: 1100 } });
  for (const label of ['Subscription', 'Privacy & help', 'Update history', 'Optical research', 'Read comfortably']) {
    await showPage(page, label);
    const { sidebar, buttons, padding } = await page.evaluate(() => {
      const sidebar = document.querySelector('.sidebar');
      const style = getComputedStyle(sidebar);
      const entries = [...sidebar.querySelectorAll('.nav-entry')].map((e) => e.getBoundingClientRect());
      return {
        sidebar: sidebar.getBoundingClientRect().height,
        buttons: Math.max(...entries.map((r) => r.bottom)) - Math.min(...entries.map((r) => r.top)),
        padding: parseFloat(style.paddingTop) + parseFloat(style.paddingBottom)
          + parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth),
      };
    });
    assert.ok(buttons > 0, label);
    assert.ok(Math.abs(sidebar - (buttons + padding)) <= 2, `${label}: row ${sidebar} px for buttons of ${buttons} px`);
  }
});

test('with reduced motion preferred, scrolling is never animated', async (t) => {
  const { page } = await suite.open(t, { contextOptions: { reducedMotion: 'reduce' } });
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).scrollBehavior), 'auto');
  const { page: moving } = await suite.open(t, { contextOptions: { reducedMotion: 'no-preference' } });
  assert.equal(await moving.evaluate(() => getComputedStyle(document.documentElement).scrollBehavior), 'smooth');
});

test('in forced-colour mode the pressed profile and the current entry get a highlight outline', async (t) => {
  const { page } = await suite.open(t, { contextOptions: { forcedColors: 'active' } });
  const outline = (selector) => page.locator(selector).evaluate((el) => {
    const style = getComputedStyle(el);
    return style.outlineStyle === 'none' ? 'none' : `${style.outlineStyle} ${style.outlineWidth}`;
  });
  assert.equal(await outline('.profile-button[aria-pressed="true"]'), 'solid 2px');
  assert.equal(await outline('.nav-entry[aria-current="page"]'), 'solid 2px');
  assert.equal(await outline('.profile-button[aria-pressed="false"] >> nth=0'), 'none');
  await showPage(page, 'Subscription');
  assert.equal(await outline('.nav-entry[aria-current="page"]'), 'solid 2px');
});
