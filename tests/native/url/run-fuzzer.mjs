// Runs the URL parser's libFuzzer target for a bounded time, seeded with every input (and base)
// of the web-platform-tests URL data. Exit status is the fuzzer's.
//   node run-fuzzer.mjs FUZZER WORK-DIR SECONDS

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [fuzzer, workDir, seconds = '60'] = process.argv.slice(2);
const seeds = path.join(workDir, 'seeds');
const corpus = path.join(workDir, 'corpus');
mkdirSync(seeds, { recursive: true });
mkdirSync(corpus, { recursive: true });

const data = '../shared/testdata/url/urltestdata.json';
if (existsSync(data)) {
  const cases = JSON.parse(readFileSync(data, 'utf8')).filter((c) => typeof c === 'object');
  cases.forEach((c, i) => {
    // The fuzzer splits input and base at byte 0xFE (never part of UTF-8).
    const parts = [Buffer.from(c.input, 'utf8')];
    if (typeof c.base === 'string') parts.push(Buffer.from([0xfe]), Buffer.from(c.base, 'utf8'));
    writeFileSync(path.join(seeds, `wpt-${i}`), Buffer.concat(parts));
  });
} else if (process.env.CI) {
  console.error(`the URL test data ${data} is missing (CI is set)`);
  process.exit(1);
} else {
  console.log(`the URL test data ${data} is missing; fuzzing without the seeds`);
}

const dictionary = path.join(path.dirname(new URL(import.meta.url).pathname), 'url-fuzzer.dict');
const run = spawnSync(fuzzer, [corpus, seeds, `-dict=${dictionary}`, `-max_total_time=${seconds}`, '-timeout=10', '-rss_limit_mb=2048',
  `-artifact_prefix=${workDir}/`, '-print_final_stats=1'], { stdio: 'inherit' });
process.exit(run.status ?? 1);
