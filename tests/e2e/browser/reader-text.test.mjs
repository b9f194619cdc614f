// The reader page: its text, opening files, the settings panel and the reading surface.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, expectStatus, profileFile } from './harness.mjs';

const suite = browserSuite();

const SAMPLE = [
  'A calmer place to read',
  'Try the large-print profile, adjust the spacing, or choose the contrast that feels best. These settings change this reader only. They do not change other programs or correct eyesight.',
  'Paste your own text here, or open a plain-text file. Your text stays in this session and is never sent to a server. Keep your usual prescribed eyewear on. Stop if using the app causes discomfort.',
].join('\n\n');

const OPENED = 'Text opened locally for this session.';
const TOO_LARGE = 'File is too large. Text limit: 500 KB; profiles: 50 KB.';
const NOT_PLAIN = 'Choose a plain .txt or .md file';
const READY = 'Ready. Everything in the reader works offline.';

const textArea = (page) => page.getByLabel('Your text · session only');
const surface = (page) => page.getByRole('region', { name: 'Reader preview' });
const picker = (page) => page.getByLabel('Open text file');

test('the reader page shows its texts and the sample text', async (t) => {
  const { page } = await suite.open(t);
  assert.equal(await page.locator('.eyebrow').first().textContent(), 'MAKE ROOM TO READ');
  assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'A little easier on the eyes');
  assert.equal(await page.locator('.tag').textContent(), 'No account needed');
  assert.equal(await textArea(page).inputValue(), SAMPLE);
  assert.equal(await page.locator('.reading-text').textContent(), SAMPLE);
  assert.equal(await textArea(page).getAttribute('rows'), '5');
  assert.equal(await textArea(page).getAttribute('id'), 'reader-text');
  assert.equal(await picker(page).getAttribute('accept'), '.txt,.md,text/plain');
  assert.equal(await page.getByRole('region', { name: 'Comfort profile' }).locator('h2').getAttribute('id'), 'settings-title');
});

const fileCases = [
  { label: 'a 500,000-byte .txt file opens', name: 'notes.txt', bytes: Buffer.alloc(500_000, 'a'), status: OPENED, text: 'a'.repeat(500_000) },
  { label: 'a 500,001-byte .txt file is refused', name: 'notes.txt', bytes: Buffer.alloc(500_001, 'a'), status: TOO_LARGE },
  { label: 'a name ending in .MD opens', name: 'CHAPTER.MD', bytes: Buffer.from('# Title\nBody'), status: OPENED, text: '# Title\nBody' },
  { label: 'a name ending in .markdown is refused', name: 'chapter.markdown', bytes: Buffer.from('x'), status: NOT_PLAIN },
  { label: 'a name with .txt before a further extension is refused', name: 'notes.txt.html', bytes: Buffer.from('x'), status: NOT_PLAIN },
  { label: 'a .txt file holding a NUL byte is refused', name: 'binary.txt', bytes: Buffer.from([0x61, 0x00, 0x62]), status: NOT_PLAIN },
  { label: 'invalid UTF-8 opens with replacement characters', name: 'latin1.txt',
    bytes: Buffer.from([0x48, 0x69, 0xff, 0x21, 0xe9, 0x74, 0xc3]), status: OPENED, text: 'Hi\uFFFD!\uFFFDt\uFFFD' },
  { label: 'an empty .txt file opens and shows the hint', name: 'empty.txt', bytes: Buffer.alloc(0), status: OPENED, text: '' },
];

for (const c of fileCases) {
  test(`file: ${c.label}`, async (t) => {
    const { page } = await suite.open(t);
    await picker(page).setInputFiles({ name: c.name, mimeType: 'text/plain', buffer: c.bytes });
    await expectStatus(page, c.status);
    const expected = c.text ?? SAMPLE;
    assert.equal(await textArea(page).inputValue() === expected, true, 'text area holds the expected text');
    const shown = await page.locator('.reading-text').textContent();
    assert.equal(shown === (expected === '' ? 'Paste or open some text to begin.' : expected), true, 'surface shows it');
    assert.equal(await picker(page).inputValue(), '', 'the picker is cleared');
  });
}

test('file content is shown as text, never run as markup', async (t) => {
  const { page } = await suite.open(t);
  const markup = '<img src="x" onerror="window.__ran = 1"><script>window.__ran = 2</script><b>bold</b>';
  await picker(page).setInputFiles({ name: 'page.txt', mimeType: 'text/plain', buffer: Buffer.from(markup) });
  await expectStatus(page, OPENED);
  assert.equal(await page.locator('.reading-text').textContent(), markup);
  assert.equal(await page.locator('.reading-text *').count(), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
});

test('choosing the same file again opens it again', async (t) => {
  const { page } = await suite.open(t);
  const file = { name: 'same.txt', mimeType: 'text/plain', buffer: Buffer.from('From the file') };
  await picker(page).setInputFiles(file);
  await expectStatus(page, OPENED);
  await textArea(page).fill('Typed over');
  await page.getByRole('button', { name: 'Reset comfort preferences' }).click();
  await expectStatus(page, 'Comfort preferences reset. Windows brightness was not changed.');
  assert.equal(await textArea(page).inputValue(), 'Typed over', 'reset leaves the text alone');
  await picker(page).setInputFiles(file);
  await expectStatus(page, OPENED);
  assert.equal(await textArea(page).inputValue(), 'From the file');
});

test('closing the picker without a choice changes nothing', async (t) => {
  const { page } = await suite.open(t);
  await picker(page).evaluate((input) => {
    window.__changes = 0;
    input.addEventListener('change', () => window.__changes++);
  });
  await picker(page).setInputFiles([]);
  // The page's handler saw a change without a file (a failure in it fails the test through the
  // harness's check of uncaught errors).
  assert.equal(await page.evaluate(() => window.__changes), 1);
  assert.equal(await textArea(page).inputValue(), SAMPLE);
  await expectStatus(page, READY);
});

test('typing becomes the text at once; an empty text shows the hint; the area takes at most 500,000 characters', async (t) => {
  const { page } = await suite.open(t);
  await textArea(page).fill('Line one\n    indented   line');
  assert.equal(await page.locator('.reading-text').textContent(), 'Line one\n    indented   line');
  assert.equal(await page.locator('.reading-text').evaluate((el) => getComputedStyle(el).whiteSpace), 'pre-wrap');
  await textArea(page).fill('');
  assert.equal(await page.locator('.reading-text').textContent(), 'Paste or open some text to begin.');

  await picker(page).setInputFiles({ name: 'long.txt', mimeType: 'text/plain', buffer: Buffer.alloc(499_998, 'b') });
  await expectStatus(page, OPENED);
  await textArea(page).focus();
  await page.keyboard.press('ControlOrMeta+End');
  await page.keyboard.insertText('xyz');
  assert.equal((await textArea(page).inputValue()).length, 500_000);
});

test('the surface follows the selected profile and the sliders', async (t) => {
  const { page } = await suite.open(t);
  const look = () => surface(page).evaluate((el) => {
    const style = getComputedStyle(el);
    const block = el.querySelector('.reading-text');
    const zero = document.createElement('span');
    zero.textContent = '0';
    block.append(zero);
    const ch = zero.getBoundingClientRect().width;
    zero.remove();
    return {
      fontSize: style.fontSize,
      lineHeight: style.lineHeight,
      background: style.backgroundColor,
      color: style.color,
      widthInCh: Math.round(parseFloat(getComputedStyle(block).maxWidth) / ch),
    };
  });
  assert.deepEqual(await look(), { fontSize: '22px', lineHeight: `${22 * 1.65}px`, background: 'rgb(255, 254, 250)', color: 'rgb(33, 61, 52)', widthInCh: 68 });

  await page.getByRole('button', { name: 'High contrast' }).click();
  assert.deepEqual(await look(), { fontSize: '26px', lineHeight: `${26 * 1.75}px`, background: 'rgb(0, 0, 0)', color: 'rgb(255, 255, 255)', widthInCh: 60 });

  await page.getByLabel('Text size').fill('40');
  await page.getByLabel('Line spacing').fill('2');
  await page.getByLabel('Line width').fill('45');
  await page.getByLabel('Color theme').selectOption({ label: 'Soft dark' });
  assert.deepEqual(await look(), { fontSize: '40px', lineHeight: '80px', background: 'rgb(36, 52, 46)', color: 'rgb(224, 232, 217)', widthInCh: 45 });
  assert.deepEqual(await page.locator('.readout').allTextContents(), ['40 px', '2.00×', '45 characters', '50%']);

  await page.getByLabel('Color theme').selectOption({ label: 'Warm paper' });
  assert.equal((await look()).background, 'rgb(245, 229, 198)');
  await page.getByRole('button', { name: 'Everyday' }).click();
  assert.deepEqual(await page.locator('.readout').allTextContents(), ['22 px', '1.65×', '68 characters', '60%']);
});

test('a profile imported with lineHeight 1.234 shows 1.23×', async (t) => {
  const { page } = await suite.open(t);
  await page.getByRole('button', { name: 'Privacy & help' }).click();
  const file = profileFile([{ id: 'fine', name: 'Fine', fontSize: 20, lineHeight: 1.234, width: 40, brightness: 30, theme: 'paper' }]);
  await page.getByLabel('Import comfort profiles').setInputFiles({ name: 'p.json', mimeType: 'application/json', buffer: Buffer.from(file) });
  await expectStatus(page, 'Validated comfort profiles imported. No account or prescription data was imported.');
  await page.getByRole('button', { name: 'Read comfortably' }).click();
  assert.deepEqual(await page.locator('.readout').allTextContents(), ['20 px', '1.23×', '40 characters', '30%']);
});
