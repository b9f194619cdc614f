// lumenpage-invoke.exe under Wine, as a separate program: Wine gives every new process
// SystemRoot=C:\windows, so the interpreter it starts is the one at the prefix's system path.
// The test works on a copy of the shared prefix (WINEPREFIX), so the other tests keep its stub.
// LUMENPAGE_INVOKE, LUMENPAGE_FAKE_POWERSHELL and LUMENPAGE_WINE_LOADER name the programs.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

const invokeProgram = process.env.LUMENPAGE_INVOKE;
const fakePowerShell = process.env.LUMENPAGE_FAKE_POWERSHELL;
const wineLoader = process.env.LUMENPAGE_WINE_LOADER;
const sharedPrefix = process.env.WINEPREFIX;

const monitorId = 'DISPLAY\\LEN40A0\\4&2f1c3a&0&UID265988_0';
const scenario = {
  displays: [{ InstanceName: monitorId, Active: true, CurrentBrightness: 70, Level: [0, 50, 70, 100] }],
};

// The program writes its line in text mode: a Windows line end.
const lineEnd = '\r\n';

let folder;
let prefix;

function interpreterFolder() {
  return path.join(prefix, 'drive_c', 'windows', 'system32', 'WindowsPowerShell', 'v1.0');
}

function invoke(...args) {
  const run = spawnSync(wineLoader, [invokeProgram, ...args], {
    env: { ...process.env, WINEPREFIX: prefix },
    encoding: 'utf8',
    timeout: 60_000,
  });
  assert.equal(run.error, undefined, `${run.error}`);
  return { status: run.status, stdout: run.stdout };
}

before(() => {
  for (const [name, value] of Object.entries({ invokeProgram, fakePowerShell, wineLoader, sharedPrefix })) {
    assert.ok(value, `${name} is set`);
  }
  folder = mkdtempSync(path.join(tmpdir(), 'lumenpage-invoke-'));
  prefix = path.join(folder, 'prefix');
  // cp -a keeps dosdevices' links (c: and z:) as links instead of copying the whole disk.
  execFileSync('cp', ['-a', sharedPrefix, prefix]);
});

after(() => {
  if (!folder) return;
  // The prefix's own wine server stays a few seconds after its last program; end it before the
  // prefix goes.
  const wineserver = path.join(path.dirname(wineLoader), 'wineserver');
  if (existsSync(wineserver)) spawnSync(wineserver, ['-k'], { env: { ...process.env, WINEPREFIX: prefix } });
  rmSync(folder, { recursive: true, force: true });
});

test('read_brightness, set_brightness under Wine against the stub, then against the fake interpreter', () => {
  // A fresh prefix's powershell.exe prints nothing and exits 0: not an answer.
  const stub = invoke('read_brightness');
  assert.equal(stub.stdout, `refused "Windows returned an invalid display response."${lineEnd}`);
  assert.equal(stub.status, 1);

  copyFileSync(fakePowerShell, path.join(interpreterFolder(), 'powershell.exe'));
  writeFileSync(path.join(interpreterFolder(), 'scenario.json'), JSON.stringify(scenario));

  const read = invoke('read_brightness');
  assert.equal(read.stdout,
    `ok ${JSON.stringify({
      supported: true,
      value: 70,
      monitorId,
      supportedLevels: [0, 50, 70, 100],
      message: 'One supported internal display detected. Its identity and supported brightness levels were recorded.',
    })}${lineEnd}`);
  assert.equal(read.status, 0);

  const set = invoke('set_brightness', JSON.stringify({ value: 45, monitorId }));
  assert.equal(set.status, 0, set.stdout);
  assert.match(set.stdout, /^ok \{/);
  assert.equal(JSON.parse(set.stdout.slice(3)).actual, 50);
  const written = JSON.parse(readFileSync(path.join(interpreterFolder(), 'scenario.json'), 'utf8'));
  assert.equal(written.displays[0].CurrentBrightness, 50);

  // The fake's own record: the command lines and scripts it received were the program's own
  // (the read runs the query; the set runs the query and the confirmation).
  const events = readFileSync(path.join(interpreterFolder(), 'log.txt'), 'utf8')
    .split('\n').filter(Boolean).map((line) => JSON.parse(line));
  assert.deepEqual(events.filter((entry) => entry.event === 'start').map((entry) => entry.script),
    ['query', 'query', 'confirmation']);
  assert.deepEqual(events.filter((entry) => entry.event === 'badCommandLine' || entry.event === 'unknownScript'), []);
});
