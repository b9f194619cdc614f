// Comfort profile validation and the version 2 profile file.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { loadReaderModule } from './load-module.mjs';

let profiles;
before(async () => {
  ({ module: profiles } = await loadReaderModule('profiles.ts'));
});

const base = () => ({ id: 'mine', name: 'Mine', fontSize: 22, lineHeight: 1.65, width: 68, brightness: 60, theme: 'paper' });
const fileText = (records, extra = {}) => JSON.stringify({ product: 'LUMENPAGE', version: 2, ...extra, profiles: records });
const numbered = (count) => Array.from({ length: count }, (_, i) => ({ ...base(), id: `p${i}`, name: `Profile ${i}` }));

describe('validateProfile', () => {
  const accepted = [
    ['fontSize at its lower bound', { fontSize: 16 }, { fontSize: 16 }],
    ['fontSize at its upper bound', { fontSize: 64 }, { fontSize: 64 }],
    ['fontSize with a fraction is kept', { fontSize: 22.5 }, { fontSize: 22.5 }],
    ['lineHeight at its bounds (low)', { lineHeight: 1.2 }, { lineHeight: 1.2 }],
    ['lineHeight at its bounds (high)', { lineHeight: 2.4 }, { lineHeight: 2.4 }],
    ['lineHeight with three decimals is kept', { lineHeight: 1.234 }, { lineHeight: 1.234 }],
    ['width at its bounds (low)', { width: 30 }, { width: 30 }],
    ['width at its bounds (high, fraction allowed)', { width: 99.5 }, { width: 99.5 }],
    ['brightness 55.5 rounds half up', { brightness: 55.5 }, { brightness: 56 }],
    ['brightness 10.4 rounds down', { brightness: 10.4 }, { brightness: 10 }],
    ['brightness 99.5 rounds to 100', { brightness: 99.5 }, { brightness: 100 }],
    ['brightness at its bounds', { brightness: 10 }, { brightness: 10 }],
    ['each theme: warm', { theme: 'warm' }, { theme: 'warm' }],
    ['each theme: dark', { theme: 'dark' }, { theme: 'dark' }],
    ['each theme: contrast', { theme: 'contrast' }, { theme: 'contrast' }],
    ['id of 64 allowed characters', { id: 'aZ0_-'.repeat(12) + 'abcd' }, { id: 'aZ0_-'.repeat(12) + 'abcd' }],
    ['id of one character', { id: 'A' }, { id: 'A' }],
    ['58-character name with a space at each end is trimmed',
      { name: ` ${'n'.repeat(58)} ` }, { name: 'n'.repeat(58) }],
    ['name trimmed of tabs and line breaks', { name: '\t Evening two \n' }, { name: 'Evening two' }],
    ['60 UTF-16 units (30 astral characters)', { name: '😀'.repeat(30) }, { name: '😀'.repeat(30) }],
  ];
  for (const [label, change, expected] of accepted) {
    test(`accepts: ${label}`, () => {
      const result = profiles.validateProfile({ ...base(), ...change });
      assert.deepEqual(result, { ok: true, value: { ...base(), ...expected } });
    });
  }

  const refused = [
    ['null', null, 'Profile must be an object'],
    ['a number', 42, 'Profile must be an object'],
    ['a text', 'everyday', 'Profile must be an object'],
    ['an array', [base()], 'Profile must be an object'],
    ['missing id', { ...base(), id: undefined }, 'Invalid profile ID'],
    ['empty id', { ...base(), id: '' }, 'Invalid profile ID'],
    ['id of 65 characters', { ...base(), id: 'a'.repeat(65) }, 'Invalid profile ID'],
    ['id with a dot', { ...base(), id: 'my.profile' }, 'Invalid profile ID'],
    ['id with a space', { ...base(), id: 'my profile' }, 'Invalid profile ID'],
    ['id given as a number', { ...base(), id: 7 }, 'Invalid profile ID'],
    ['name of only spaces', { ...base(), name: '     ' }, 'Profile name must be 1–60 characters'],
    ['empty name', { ...base(), name: '' }, 'Profile name must be 1–60 characters'],
    ['60-character name plus one space (61 before trimming)', { ...base(), name: `${'n'.repeat(60)} ` }, 'Profile name must be 1–60 characters'],
    ['62 UTF-16 units (31 astral characters)', { ...base(), name: '😀'.repeat(31) }, 'Profile name must be 1–60 characters'],
    ['name given as a number', { ...base(), name: 5 }, 'Profile name must be 1–60 characters'],
    ['fontSize 15.99', { ...base(), fontSize: 15.99 }, 'Invalid fontSize'],
    ['fontSize 64.01', { ...base(), fontSize: 64.01 }, 'Invalid fontSize'],
    ['fontSize as text', { ...base(), fontSize: '22' }, 'Invalid fontSize'],
    ['fontSize NaN', { ...base(), fontSize: Number.NaN }, 'Invalid fontSize'],
    ['lineHeight 1.19', { ...base(), lineHeight: 1.19 }, 'Invalid lineHeight'],
    ['lineHeight 2.41', { ...base(), lineHeight: 2.41 }, 'Invalid lineHeight'],
    ['lineHeight Infinity', { ...base(), lineHeight: Number.POSITIVE_INFINITY }, 'Invalid lineHeight'],
    ['width 29.9', { ...base(), width: 29.9 }, 'Invalid width'],
    ['width 100.1', { ...base(), width: 100.1 }, 'Invalid width'],
    ['brightness 9.99', { ...base(), brightness: 9.99 }, 'Invalid brightness'],
    ['brightness 100.01', { ...base(), brightness: 100.01 }, 'Invalid brightness'],
    ['brightness missing', { ...base(), brightness: undefined }, 'Invalid brightness'],
    ['theme outside the four', { ...base(), theme: 'sepia' }, 'Invalid theme'],
    ['theme in capitals', { ...base(), theme: 'Paper' }, 'Invalid theme'],
    // The first failing check decides, in field order.
    ['bad id and bad theme', { ...base(), id: 'a b', theme: 'sepia' }, 'Invalid profile ID'],
    ['bad fontSize and bad width', { ...base(), fontSize: 1, width: 1 }, 'Invalid fontSize'],
    ['bad brightness and bad theme', { ...base(), brightness: 0, theme: 'x' }, 'Invalid brightness'],
  ];
  for (const [label, input, message] of refused) {
    test(`refuses: ${label}`, () => {
      assert.deepEqual(profiles.validateProfile(input), { ok: false, message });
    });
  }

  test('extra fields are dropped and the known ones come back in file order', () => {
    const input = { theme: 'dark', password: 'hunter2', brightness: 40, width: 50, lineHeight: 2, fontSize: 20, name: 'X', id: 'x', sphere: -2 };
    const result = profiles.validateProfile(input);
    assert.equal(result.ok, true);
    assert.deepEqual(Object.keys(result.value), ['id', 'name', 'fontSize', 'lineHeight', 'width', 'brightness', 'theme']);
    assert.equal('password' in result.value, false);
  });
});

describe('built-in profiles', () => {
  test('four profiles in their order, and every load is a fresh copy', () => {
    const first = profiles.builtInProfiles();
    assert.deepEqual(first.map((p) => [p.id, p.name, p.fontSize, p.lineHeight, p.width, p.theme, p.brightness]), [
      ['everyday', 'Everyday', 22, 1.65, 68, 'paper', 60],
      ['reading', 'Large print', 30, 1.8, 56, 'paper', 55],
      ['evening', 'Evening', 24, 1.7, 64, 'warm', 35],
      ['contrast', 'High contrast', 26, 1.75, 60, 'contrast', 50],
    ]);
    first[0].fontSize = 64;
    assert.equal(profiles.builtInProfiles()[0].fontSize, 22);
  });
});

describe('writeProfileFile', () => {
  test('writes the built-ins byte for byte: two-space indentation, brightness before theme, no final line break', () => {
    const record = (id, name, fontSize, lineHeight, width, brightness, theme) => [
      '    {',
      `      "id": "${id}",`,
      `      "name": "${name}",`,
      `      "fontSize": ${fontSize},`,
      `      "lineHeight": ${lineHeight},`,
      `      "width": ${width},`,
      `      "brightness": ${brightness},`,
      `      "theme": "${theme}"`,
      '    }',
    ].join('\n');
    const expected = [
      '{',
      '  "product": "LUMENPAGE",',
      '  "version": 2,',
      '  "profiles": [',
      [
        record('everyday', 'Everyday', 22, 1.65, 68, 60, 'paper'),
        record('reading', 'Large print', 30, 1.8, 56, 55, 'paper'),
        record('evening', 'Evening', 24, 1.7, 64, 35, 'warm'),
        record('contrast', 'High contrast', 26, 1.75, 60, 50, 'contrast'),
      ].join(',\n'),
      '  ]',
      '}',
    ].join('\n');
    assert.deepEqual(profiles.writeProfileFile(profiles.builtInProfiles()), { ok: true, value: expected });
  });

  test('a record that fails validation fails the whole write', () => {
    const list = [base(), { ...base(), id: 'other', theme: 'sepia' }];
    assert.deepEqual(profiles.writeProfileFile(list), { ok: false, message: 'Invalid theme' });
  });
});

describe('readProfileFile', () => {
  const cases = [
    ['one profile', fileText([base()]), { ok: true, count: 1 }],
    ['twenty profiles', fileText(numbered(20)), { ok: true, count: 20 }],
    ['no product member', JSON.stringify({ version: 2, profiles: [base()] }), { ok: true, count: 1 }],
    ['another product name is ignored', fileText([base()], { product: 'OTHER' }), { ok: true, count: 1 }],
    ['ids "a" and "A"', fileText([{ ...base(), id: 'a' }, { ...base(), id: 'A' }]), { ok: true, count: 2 }],
    ['empty profiles array', fileText([]), { message: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles' }],
    ['21 profiles', fileText(numbered(21)), { message: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles' }],
    ['version given as the text "2"', JSON.stringify({ product: 'LUMENPAGE', version: '2', profiles: [base()] }),
      { message: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles' }],
    ['version 1', JSON.stringify({ version: 1, profiles: [base()] }), { message: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles' }],
    ['profiles as an object', JSON.stringify({ version: 2, profiles: { a: base() } }),
      { message: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles' }],
    ['top level is an array', JSON.stringify([base()]), { message: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles' }],
    ['top level is null', 'null', { message: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles' }],
    ['ids "a" and "a"', fileText([{ ...base(), id: 'a' }, { ...base(), id: 'a' }]), { message: 'Duplicate profile IDs' }],
    ['second record has a bad theme, third a bad fontSize',
      fileText([base(), { ...base(), id: 'b', theme: 'sepia' }, { ...base(), id: 'c', fontSize: 3 }]), { message: 'Invalid theme' }],
    ['bad record before a duplicate', fileText([{ ...base(), id: 'a' }, { ...base(), id: 'a', width: 5 }]), { message: 'Invalid width' }],
    ['50,001 characters', fileText([base()]).padEnd(50_001, ' '), { message: 'Profile file is too large' }],
    ['exactly 50,000 characters', fileText([base()]).padEnd(50_000, ' '), { ok: true, count: 1 }],
  ];
  for (const [label, text, expected] of cases) {
    test(label, () => {
      const result = profiles.readProfileFile(text);
      if (expected.ok) {
        assert.equal(result.ok, true, result.message);
        assert.equal(result.value.length, expected.count);
      } else {
        assert.deepEqual(result, { ok: false, message: expected.message });
      }
    });
  }

  test('text that is not JSON fails with the parser\'s own message', () => {
    const result = profiles.readProfileFile('{"version": 2, profiles: }');
    let parserMessage;
    try { JSON.parse('{"version": 2, profiles: }'); } catch (error) { parserMessage = error.message; }
    assert.deepEqual(result, { ok: false, message: parserMessage });
  });

  test('records come back validated, in file order', () => {
    const result = profiles.readProfileFile(fileText([
      { ...base(), id: 'z', name: '  Zed ', brightness: 55.5, password: 'x' },
      { ...base(), id: 'y', lineHeight: 1.234 },
    ]));
    assert.equal(result.ok, true);
    assert.deepEqual(result.value, [
      { ...base(), id: 'z', name: 'Zed', brightness: 56 },
      { ...base(), id: 'y', lineHeight: 1.234 },
    ]);
  });
});

describe('export and import', () => {
  test('exporting the built-ins and importing the file gives the same list', () => {
    const written = profiles.writeProfileFile(profiles.builtInProfiles());
    assert.deepEqual(profiles.readProfileFile(written.value), { ok: true, value: profiles.builtInProfiles() });
  });

  test('an imported file with extra fields writes back without them and reads back unchanged', () => {
    const imported = profiles.readProfileFile(fileText([{ ...base(), password: 'secret', prescription: '-2.25' }]));
    const rewritten = profiles.writeProfileFile(imported.value);
    assert.equal(rewritten.value.includes('secret'), false);
    assert.equal(rewritten.value.includes('prescription'), false);
    assert.deepEqual(profiles.readProfileFile(rewritten.value), imported);
  });
});
