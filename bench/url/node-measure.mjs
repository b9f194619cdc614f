// One measurement of Node's own URL (ada underneath, plus the binding) on a corpus:
// `new URL(input, base).href` with a failure caught ("catch"), or asked first with
// `URL.canParse` so that no exception is thrown ("canParse"). Prints one JSON line:
// {"urls": n, "passes": p, "nsPerUrl": t, "checksum": c}.
//   node node-measure.mjs CORPUS.jsonl MIN-MILLISECONDS catch|canParse

import { readFileSync } from 'node:fs';

const [corpusFile, minimumText, mode = 'catch'] = process.argv.slice(2);
const cases = readFileSync(corpusFile, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
const minimum = Number(minimumText) * 1e6;

function onePassCatching() {
  let checksum = 0;
  for (const { input, base } of cases) {
    try {
      checksum += (base === null ? new URL(input) : new URL(input, base)).href.length;
    } catch {
      checksum += 1;
    }
  }
  return checksum;
}

function onePassAsking() {
  let checksum = 0;
  for (const { input, base } of cases) {
    const usable = base === null ? URL.canParse(input) : URL.canParse(input, base);
    checksum += usable ? (base === null ? new URL(input) : new URL(input, base)).href.length : 1;
  }
  return checksum;
}

const onePass = mode === 'canParse' ? onePassAsking : onePassCatching;
let checksum = onePass() + onePass();
const start = process.hrtime.bigint();
let passes = 0;
let elapsed = 0n;
do {
  checksum += onePass();
  ++passes;
  elapsed = process.hrtime.bigint() - start;
} while (Number(elapsed) < minimum);

console.log(JSON.stringify({ urls: cases.length, passes, nsPerUrl: Number(elapsed) / (passes * cases.length), checksum }));
