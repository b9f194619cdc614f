// Alternates the lab workload under Node, under the jsc shell and the same list of
// transforms under FFTW, then times a press of "Run optical comparison" in fresh lab pages in
// Chromium and in the desktop window (WebKitGTK), and prints the medians and their ratios.
//
// Usage: node bench/lab/driver.mjs --fftw PATH [--runs N] [--jsc PATH] [--pages yes|no]
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const repository = resolve(here, '../..');

const options = { runs: 5, jsc: 'jsc', fftw: null, pages: 'yes' };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  const name = args[i].replace(/^--/, '');
  if (!(name in options) || i + 1 >= args.length) {
    console.error('usage: driver.mjs --fftw PATH [--runs N] [--jsc PATH] [--pages yes|no]');
    process.exit(2);
  }
  options[name] = args[++i];
}
options.runs = Number(options.runs);
if (!options.fftw || !Number.isInteger(options.runs) || options.runs < 5) {
  console.error('driver.mjs: --fftw is required and --runs must be a whole number of at least 5');
  process.exit(2);
}

function runJson(command, commandArgs) {
  const done = spawnSync(command, commandArgs, { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (done.status !== 0) {
    throw new Error(`${command} failed (${done.status}): ${done.stderr || done.error}`);
  }
  const line = done.stdout.trim().split('\n').pop();
  return JSON.parse(line);
}

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const node = [];
const jsc = [];
const fftw = [];
let list = null;
for (let run = 0; run < options.runs; run++) {
  const fromNode = runJson(process.execPath, [resolve(here, 'node-measure.mjs')]);
  const fromJsc = runJson(options.jsc, [resolve(here, 'jsc-measure.js'), '--', repository]);
  const described = JSON.stringify(fromNode.transforms);
  if (list !== null && described !== list) throw new Error('the build changed its transform list');
  if (JSON.stringify(fromJsc.transforms) !== described) throw new Error('the engines disagree on the transform list');
  list = described;
  const entries = Object.entries(fromNode.transforms).map(([side, count]) => `${side}:${count}`);
  const fromFftw = runJson(options.fftw, entries);
  node.push(fromNode);
  jsc.push(fromJsc);
  fftw.push(fromFftw);
  process.stderr.write(`run ${run + 1}/${options.runs}: node ${fromNode.coldMs.toFixed(0)}/${fromNode.warmMs.toFixed(0)} ms, ` +
    `jsc ${fromJsc.coldMs.toFixed(0)}/${fromJsc.warmMs.toFixed(0)} ms, fftw ${fromFftw.buildMs.toFixed(1)} ms\n`);
}

const fftwBuild = median(fftw.map((r) => r.buildMs));
const fftwSingle = median(fftw.map((r) => r.single1024Ms));
// Other work on the machine slows whole runs, so the ratio within each run is shown too.
const paired = (results, pick, reference) => median(results.map((r, i) => pick(r) / reference(fftw[i])));
const row = (label, ms, reference, pairedRatio) =>
  `${label.padEnd(34)}${ms.toFixed(1).padStart(9)} ms${(ms / reference).toFixed(1).padStart(8)} ×` +
  (pairedRatio === undefined ? '' : `${pairedRatio.toFixed(1).padStart(8)} ×`);

console.log(`Transforms of one default build: ${Object.entries(JSON.parse(list)).map(([s, c]) => `${c} of ${s} × ${s}`).join(', ')}`);
console.log(`Medians of ${options.runs} alternating runs; ratio of the medians to FFTW's, then median ratio within a run`);
console.log(row('FFTW 3, transform list', fftwBuild, fftwBuild));
for (const [engine, results] of [['Node', node], ['jsc', jsc]]) {
  console.log(row(`${engine}, default build (first)`, median(results.map((r) => r.coldMs)), fftwBuild,
    paired(results, (r) => r.coldMs, (f) => f.buildMs)));
  console.log(row(`${engine}, default build (repeated)`, median(results.map((r) => r.warmMs)), fftwBuild,
    paired(results, (r) => r.warmMs, (f) => f.buildMs)));
}
console.log(row('FFTW 3, single 1024 transform', fftwSingle, fftwSingle));
for (const [engine, results] of [['Node', node], ['jsc', jsc]]) {
  console.log(row(`${engine}, single 1024 transform`, median(results.map((r) => r.single1024Ms)), fftwSingle,
    paired(results, (r) => r.single1024Ms, (f) => f.single1024Ms)));
}

if (options.pages === 'yes') {
  // Fresh pages in both engines: the first run of a lab page, as a user meets it.
  const pages = runJson(process.execPath, [resolve(here, 'page-measure.mjs'), '--runs', String(options.runs)]);
  console.log(`Press of "Run optical comparison" to the finished report, a fresh lab page each run (${options.runs} runs);`);
  console.log('page share: reading inputs and rendering the targets before the request, status, previews and report after');
  for (const [engine, runs] of [['Chromium', pages.chromium], ['WebKitGTK window', pages.webkit]]) {
    const total = median(runs.map((r) => r.totalMs));
    const own = median(runs.map((r) => r.beforeMs + r.afterMs));
    const share = median(runs.map((r) => (r.beforeMs + r.afterMs) / r.totalMs));
    console.log(row(`${engine}, press to report`, total, fftwBuild) +
      `   page's own work ${own.toFixed(1)} ms (${(100 * share).toFixed(1)} %)`);
  }
}
