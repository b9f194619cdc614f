// Alternates the C++ parser and Node's URL on two corpora and prints medians and ratios.
//   node driver.mjs --bench PROGRAM [--runs N] [--ms MILLISECONDS]

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { hostileLinks } from '../../tests/native/url/hostile-links.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repository = path.resolve(here, '..', '..');
const options = { bench: null, runs: 7, ms: 400 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!options.bench) throw new Error('usage: node driver.mjs --bench PROGRAM [--runs N] [--ms MILLISECONDS]');

const work = mkdtempSync(path.join(os.tmpdir(), 'lumenpage-url-bench-'));
const corpora = [];
const wptFile = path.resolve(repository, '..', 'shared', 'testdata', 'url', 'urltestdata.json');
if (existsSync(wptFile)) {
  const wpt = JSON.parse(readFileSync(wptFile, 'utf8')).filter((c) => typeof c === 'object').map((c) => ({ input: c.input, base: c.base ?? null }));
  corpora.push({ name: 'WPT urltestdata inputs', cases: wpt });
} else {
  console.log(`(${wptFile} is missing: the WPT corpus is left out)`);
}
corpora.push({ name: 'hostile link corpus', cases: hostileLinks(4000) });

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const measure = (command, args) => JSON.parse(execFileSync(command, args, { encoding: 'utf8' }).trim());

console.log(`URL parsing, \`new URL(input, base).href\`: ${options.runs} alternating runs of at least ${options.ms} ms each; Node ${process.version}`);
console.log('Node is timed two ways (a failure caught, or URL.canParse asked first); the faster counts.');
console.log('corpus                        URLs   C++ ns/URL   Node ns/URL   Node / C++ (>1: C++ faster)');
for (const corpus of corpora) {
  const file = path.join(work, 'corpus.jsonl');
  writeFileSync(file, corpus.cases.map((c) => JSON.stringify(c)).join('\n') + '\n');
  const native = [];
  const node = [];
  const ratios = [];
  for (let run = 0; run < Number(options.runs); ++run) {
    const a = measure(options.bench, [file, String(options.ms)]);
    const catching = measure(process.execPath, [path.join(here, 'node-measure.mjs'), file, String(options.ms), 'catch']);
    const asking = measure(process.execPath, [path.join(here, 'node-measure.mjs'), file, String(options.ms), 'canParse']);
    const b = Math.min(catching.nsPerUrl, asking.nsPerUrl);
    native.push(a.nsPerUrl);
    node.push(b);
    ratios.push(b / a.nsPerUrl);
  }
  console.log(`${corpus.name.padEnd(28)} ${String(corpus.cases.length).padStart(5)}   ${median(native).toFixed(0).padStart(10)}   `
    + `${median(node).toFixed(0).padStart(11)}   ${(median(node) / median(native)).toFixed(2)} (median of per-run ratios ${median(ratios).toFixed(2)})`);
}
rmSync(work, { recursive: true, force: true });
