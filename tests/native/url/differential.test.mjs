// The project's URL parser (through build/bin/url-parse-driver) against the URL Standard's
// reference implementation, npm whatwg-url, on a few thousand generated hostile link texts.
// Every getter must agree, and so must failure.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import test from 'node:test';
import whatwgUrl from 'whatwg-url';

import { hostileLinks } from './hostile-links.mjs';

const fields = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];

function reference({ input, base }) {
  try {
    const url = base === null ? new whatwgUrl.URL(input) : new whatwgUrl.URL(input, base);
    return Object.fromEntries(fields.map((field) => [field, url[field]]));
  } catch {
    return { failure: true };
  }
}

test('the parser agrees with whatwg-url on every field of the hostile corpus', () => {
  const driver = process.env.LUMENPAGE_URL_DRIVER;
  assert.ok(driver, 'LUMENPAGE_URL_DRIVER names the url-parse-driver program');
  const corpus = hostileLinks(4000);
  const run = spawnSync(driver, { input: corpus.map((c) => JSON.stringify(c)).join('\n') + '\n', maxBuffer: 1 << 28, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const replies = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(replies.length, corpus.length);

  const disagreements = [];
  let failures = 0;
  corpus.forEach((c, i) => {
    const expected = reference(c);
    const actual = replies[i];
    if (expected.failure) ++failures;
    const differs = expected.failure ? !('failure' in actual) : fields.some((field) => actual[field] !== expected[field]);
    if (differs) disagreements.push({ ...c, expected, actual });
  });
  console.log(`differential: ${corpus.length - disagreements.length} of ${corpus.length} hostile link texts agree `
    + `(${failures} of them fail to parse in both)`);
  assert.deepEqual(disagreements.slice(0, 10), [], `${disagreements.length} disagreements`);
});
