// Starts the program and the bare baseline alternately on a private Xvfb, each in a fresh home,
// and prints the time to first paint and the process tree's resident memory after it, with
// medians and ratios. Called by bench/startup/run.
//   node driver.mjs --first-paint BIN --app BIN --baseline BIN [--runs N] [--settle MS]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function parseArguments(argv) {
  const options = { runs: 7, settle: 3000 };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value for ${name}`);
    if (name === '--first-paint') options.firstPaint = value;
    else if (name === '--app') options.app = value;
    else if (name === '--baseline') options.baseline = value;
    else if (name === '--runs') options.runs = Number(value);
    else if (name === '--settle') options.settle = Number(value);
    else throw new Error(`unknown argument: ${name}`);
  }
  if (!options.firstPaint || !options.app || !options.baseline || !(options.runs >= 1))
    throw new Error('usage: driver.mjs --first-paint BIN --app BIN --baseline BIN [--runs N] [--settle MS]');
  return options;
}

async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-br', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => xvfb.kill() };
}

// A home nobody has used: no web view caches, no stored data, as on a first start.
function freshHome() {
  const dir = mkdtempSync(join(tmpdir(), 'lumenpage-bench-home-'));
  for (const sub of ['.config', '.local/share', '.cache', 'runtime']) mkdirSync(join(dir, sub), { recursive: true });
  chmodSync(join(dir, 'runtime'), 0o700);
  return {
    dir,
    env: { HOME: dir, XDG_CONFIG_HOME: join(dir, '.config'), XDG_DATA_HOME: join(dir, '.local/share'),
      XDG_CACHE_HOME: join(dir, '.cache'), XDG_RUNTIME_DIR: join(dir, 'runtime') },
  };
}

function measureOnce(options, display, program) {
  const home = freshHome();
  try {
    const env = { PATH: process.env.PATH, DISPLAY: display, NO_AT_BRIDGE: '1', LANG: 'C.UTF-8', ...home.env };
    const out = execFileSync(options.firstPaint, ['--settle', String(options.settle), '--', program],
      { env, timeout: 90000, stdio: ['ignore', 'pipe', 'pipe'] });
    return JSON.parse(out.toString());
  } finally {
    rmSync(home.dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

// A start that never painted within the observer's time-out is reported and tried again: on a
// busy machine that happens, and a missing figure would only shift the medians.
function measure(options, display, program) {
  for (let attempt = 1; ; attempt++) {
    try {
      return measureOnce(options, display, program);
    } catch (error) {
      if (attempt === 3) throw new Error(`${program}: ${error.stderr?.toString().trim() || error.message}`);
      console.log(`  (${program}: no paint seen, trying again)`);
    }
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const options = parseArguments(process.argv.slice(2));
const { display, stop } = await startDisplay();
const results = { app: [], baseline: [] };
try {
  // One start of each first, unrecorded, so that neither meets a cold disk cache.
  measure(options, display, options.baseline);
  measure(options, display, options.app);
  console.log('run  program     mapped ms  paint ms  tree RSS MiB  processes');
  for (let run = 1; run <= options.runs; run++) {
    // Alternate which goes first, so a slow moment of the machine hits both alike.
    const order = run % 2 ? ['app', 'baseline'] : ['baseline', 'app'];
    for (const which of order) {
      const figures = measure(options, display, options[which]);
      results[which].push(figures);
      console.log(`${String(run).padStart(3)}  ${which.padEnd(10)} ${figures.mapped_ms.toFixed(0).padStart(9)} ${figures.paint_ms.toFixed(0).padStart(9)}`
        + ` ${(figures.rss_kib / 1024).toFixed(0).padStart(13)} ${String(figures.processes).padStart(10)}`);
    }
  }
} finally {
  stop();
}

const summary = {};
for (const which of ['app', 'baseline']) {
  summary[which] = {
    paint: median(results[which].map((r) => r.paint_ms)),
    rss: median(results[which].map((r) => r.rss_kib)) / 1024,
  };
}
console.log(`\nmedians over ${options.runs} runs (RSS ${options.settle} ms after paint)`);
console.log(`  lumenpage  first paint ${summary.app.paint.toFixed(0)} ms, tree RSS ${summary.app.rss.toFixed(0)} MiB`);
console.log(`  baseline   first paint ${summary.baseline.paint.toFixed(0)} ms, tree RSS ${summary.baseline.rss.toFixed(0)} MiB`);
console.log(`  ratio      time ${(summary.app.paint / summary.baseline.paint).toFixed(2)}×, memory ${(summary.app.rss / summary.baseline.rss).toFixed(2)}×`);
