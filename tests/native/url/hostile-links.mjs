// A deterministic corpus of hostile link texts: the ways a page (or anyone writing a link) might
// try to make a URL parser see one host while a browser sees another. Used by the differential
// test and by the parser benchmark.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const { approvedHosts } = JSON.parse(readFileSync(path.join(repoDir, 'config', 'links.json'), 'utf8'));

// mulberry32: small, fast and the same on every machine.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  const pick = (list) => list[below(list.length)];
  return { next, below, pick, chance: (p) => next() < p };
}

const schemes = ['https', 'HTTPS', 'HtTpS', 'http', 'ftp', 'wss', 'file', 'javascript', 'sc', 'https+x', ''];
const separators = ['://', '://', '://', ':', ':/', ':\\\\', ':/\\', ':\\/', ':///', '://\\', ':////', ': //', ':%2F%2F'];
const userInfos = ['', '', '', '', 'user@', 'user:pass@', ':@', '@', 'a@b@', 'us%40er@', ':secret@', 'www.tessamund.com@',
  'www.tessamund.com:443@', 'a:b:c@', 'user%3Apass@', 'é@', 'user name@'];
const ports = ['', '', '', ':443', ':0443', ':00000443', ':8443', ':', ':65535', ':65536', ':0', ':4 43', ':+443', ':443 ', ':80',
  ':99999999999999999999', ':１'];
const paths = ['', '/', '/lumenpage/', '/a/../b', '/%2e%2E/x', '/./', '//', '\\a\\b', '/a b', '/ä/ö', '/a?', '?q=1', '#frag',
  "?'\"<>`", '/p?q#f', '/%zz', '/..', '/C:/x', '/a/%2e', '/\u00ad', '/\u{1F600}', '#\u0000', '?\u007f'];
const tricks = ['@', ':', '/', '\\', '.', '%', '#', '?', '[', ']', ' ', '\t', '\n', '\r', '\u00ad', '\u200b', '\u200c', '\u200d',
  '\u2060', '\ufeff', '\u3002', '\uff0e', '\uff05', '0', 'x', '\u00a0', '\u3000', '\u0000', '\u001f', '\u007f', '\u0085', '^', '|'];

// Host spellings: approved hosts bent in every way that might still reach them, or seem to.
function hostVariant(random) {
  const host = random.pick(approvedHosts);
  switch (random.below(22)) {
  case 0: return host;
  case 1: return [...host].map((c) => (random.chance(0.5) ? c.toUpperCase() : c)).join('');
  case 2: return [...host].map((c) => (random.chance(0.3) ? '%' + c.charCodeAt(0).toString(16).padStart(2, '0') : c)).join('');
  case 3: return host.replaceAll('.', random.pick(['%2e', '%2E', '\u3002', '\uff0e', '\uff61', '..']));
  case 4: return host + random.pick(['.', '..', '. ', '.%2e']);
  case 5: return random.pick(['evil', 'evil-', 'shop.', 'www.', 'a.b.']) + host;
  case 6: return host + random.pick(['.evil.example', '-evil.example', 'x', '.com', '%00', '%20']);
  case 7: return [...host].map((c) => (/[a-z]/.test(c) && random.chance(0.5) ? String.fromCodePoint(c.codePointAt(0) + 0xfee0) : c)).join('');
  case 8: {
    const at = 1 + random.below(host.length - 1);
    return host.slice(0, at) + random.pick(['\u00ad', '\u200b', '\u200c', '\u200d', '\u2060', '\ufeff', '\u034f', '\u180b']) + host.slice(at);
  }
  case 9: return host.replace('ss', random.pick(['\u00df', '\u1e9e', 'SS', 'sS', '\u017fs']));
  case 10: return random.pick(['xn--', 'XN--', 'xn--a.', 'xn--tessamund-9za.', 'xn--cla-7ka.', 'xn--80ak6aa92e.']) + host;
  case 11: return random.pick(['0x7f.1', '0x7F000001', '0177.0.0.1', '0177.1', '2130706433', '127.1', '127.0.0.1.', '0x.0x.0', '1.2.3.4.5',
    '256.0.0.1', '4294967295', '4294967296', '0x100000000', '1.2.3.09', '09', '0xg', 'a.0x', '1.0x', '0..0x300', '1.1.1.1..']);
  case 12: return random.pick(['[::1]', '[::]', '[0:0:0:0:0:0:13.1.68.3]', '[1:0:0:2:0:0:0:3]', '[::ffff:127.0.0.1]', '[1:2:3:4:5:6:7:8:9]',
    '[::1', '::1]', '[:1]', '[1::2::3]', '[0x1::]', '[::127.0.0.01]', '[' + host + ']', '[::1]x']);
  case 13: return host.replace(/o/g, random.pick(['\u043e', '\u03bf', '\u00f6', 'O', '0']));
  case 14: return host.replace(/[a-z]/, (c) => random.pick(['\u24d0', '\u1d00', '\uff41']).slice(0, 1) + c);
  case 15: return '\u0627' + host;
  case 16: return host.toUpperCase();
  case 17: return host.split('.').reverse().join('.');
  case 18: return host + '\\' + random.pick(['@evil.example', 'x', '']);
  case 19: return random.pick(['', ' ', '%', '%41', '\u00ad', 'a\u0000b', 'a b', 'a<b', 'a^b', 'a|b', '#', '?']);
  case 20: return host.replace('.', random.pick(['.\u200b.', '.-', '-.', '._']));
  default: return host + random.pick(['', '.']);
  }
}

// Inserts one to three tricky code points at code point boundaries (a string split inside a
// surrogate pair is not text a page could hold).
function mutate(random, text) {
  const out = [...text];
  const count = 1 + random.below(3);
  for (let i = 0; i < count; ++i) out.splice(random.below(out.length + 1), 0, random.pick(tricks));
  return out.join('');
}

// `count` link texts, each {input, base}. The same seed gives the same corpus.
export function hostileLinks(count = 4000, seed = 0x1e9e) {
  const random = generator(seed);
  const cases = [];
  while (cases.length < count) {
    let text = random.pick(schemes) + random.pick(separators) + random.pick(userInfos) + hostVariant(random) + random.pick(ports)
      + random.pick(paths) + random.pick(paths);
    if (random.chance(0.35)) text = mutate(random, text);
    if (random.chance(0.15)) text = random.pick([' ', '\t', '\n ', '\u0000', '\u001f ']) + text + random.pick(['', ' ', '\r\n', '\u0007']);
    const relative = random.chance(0.1);
    if (relative) text = random.pick(['//', '/', '\\\\', '?', '#', '', '../']) + hostVariant(random) + random.pick(paths);
    cases.push({ input: text, base: relative ? random.pick(['https://www.tessamund.com/lumenpage/', 'file:///C:/x/', 'sc://h/p', 'about:blank']) : null });
  }
  return cases;
}
