// The identity resources of the built Windows programs, read back with wrestool (icoutils):
// the version resource, the manifest and the icon group, against config/identity.json and
// icons/icon.ico. LUMENPAGE_WINDOWS_PROGRAMS lists the programs, separated by ":".
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const identity = JSON.parse(readFileSync(path.join(repoDir, 'config', 'identity.json'), 'utf8'));
const programs = (process.env.LUMENPAGE_WINDOWS_PROGRAMS ?? '').split(':').filter(Boolean);

function wrestool(...args) {
  return execFileSync('wrestool', args, { maxBuffer: 64 * 1024 * 1024 });
}

// The resource types a program holds, with how many of each.
function resourceTypes(program) {
  const counts = new Map();
  for (const line of wrestool('-l', program).toString().split('\n')) {
    const type = /--type=(\d+)/.exec(line)?.[1];
    if (type) counts.set(Number(type), (counts.get(Number(type)) ?? 0) + 1);
  }
  return counts;
}

// One node of a VS_VERSIONINFO tree: length, value length, type (1 text, 0 binary), key, value,
// children, each part aligned to four bytes.
function readVersionNode(bytes, offset) {
  const align = (at) => (at + 3) & ~3;
  const length = bytes.readUInt16LE(offset);
  const valueLength = bytes.readUInt16LE(offset + 2);
  const type = bytes.readUInt16LE(offset + 4);
  let at = offset + 6;
  let keyEnd = at;
  while (bytes.readUInt16LE(keyEnd) !== 0) keyEnd += 2;
  const key = bytes.toString('utf16le', at, keyEnd);
  at = align(keyEnd + 2);
  const valueBytes = type === 1 ? valueLength * 2 : valueLength;
  const raw = bytes.subarray(at, at + valueBytes);
  const value = type === 1 ? raw.toString('utf16le').replace(/\0+$/, '') : raw;
  at = align(at + valueBytes);
  const children = [];
  while (at < offset + length) {
    const child = readVersionNode(bytes, at);
    children.push(child);
    at = align(at + child.length);
  }
  return { length, key, value, children };
}

// The images of an icon file: size, colour depth and the image bytes, in order.
function iconImages(bytes) {
  assert.equal(bytes.readUInt16LE(2), 1, 'an icon file');
  const images = [];
  for (let i = 0; i < bytes.readUInt16LE(4); i += 1) {
    const entry = 6 + 16 * i;
    const size = bytes.readUInt32LE(entry + 8);
    const offset = bytes.readUInt32LE(entry + 12);
    images.push({
      width: bytes[entry] || 256,
      height: bytes[entry + 1] || 256,
      bitCount: bytes.readUInt16LE(entry + 6),
      data: bytes.subarray(offset, offset + size).toString('base64'),
    });
  }
  return images;
}

test('the Windows programs to check are named', () => {
  assert.ok(programs.length > 0, 'LUMENPAGE_WINDOWS_PROGRAMS is empty');
});

for (const program of programs) {
  const name = path.basename(program);

  test(`${name} carries one icon group, one version resource and one manifest`, () => {
    const types = resourceTypes(program);
    assert.equal(types.get(14), 1, 'icon groups');
    assert.equal(types.get(16), 1, 'version resources');
    assert.equal(types.get(24), 1, 'manifests');
  });

  test(`${name}: the version resource names the product, its maker and its version`, () => {
    const root = readVersionNode(wrestool('-x', '--raw', '-t', '16', program), 0);
    assert.equal(root.key, 'VS_VERSION_INFO');
    const fixed = root.value;
    assert.equal(fixed.readUInt32LE(0), 0xfeef04bd, 'VS_FIXEDFILEINFO signature');
    const [major, minor, patch] = identity.version.split('.').map(Number);
    const versionParts = (ms, ls) => [fixed.readUInt32LE(ms) >>> 16, fixed.readUInt32LE(ms) & 0xffff,
      fixed.readUInt32LE(ls) >>> 16, fixed.readUInt32LE(ls) & 0xffff];
    assert.deepEqual(versionParts(8, 12), [major, minor, patch, 0], 'file version');
    assert.deepEqual(versionParts(16, 20), [major, minor, patch, 0], 'product version');

    const stringInfo = root.children.find((child) => child.key === 'StringFileInfo');
    assert.equal(stringInfo.children.length, 1);
    const table = stringInfo.children[0];
    assert.equal(table.key.toUpperCase(), '040904B0', 'U.S. English, Unicode');
    assert.deepEqual(Object.fromEntries(table.children.map((entry) => [entry.key, entry.value])), {
      CompanyName: identity.companyName,
      FileDescription: identity.productName,
      FileVersion: identity.version,
      ProductName: identity.productName,
      ProductVersion: identity.version,
    });
    const translation = root.children.find((child) => child.key === 'VarFileInfo').children[0];
    assert.equal(translation.key, 'Translation');
    assert.deepEqual([translation.value.readUInt16LE(0), translation.value.readUInt16LE(2)], [0x0409, 1200]);
  });

  test(`${name}: the manifest asks for common controls 6.0.0.0`, () => {
    const manifest = wrestool('-x', '--raw', '-t', '24', program).toString('utf8');
    const identities = [...manifest.matchAll(/<assemblyIdentity\b([^>]*)\/>/g)].map(([, attributes]) =>
      Object.fromEntries([...attributes.matchAll(/(\w+)="([^"]*)"/g)].map(([, key, value]) => [key, value])));
    assert.deepEqual(identities, [{
      type: 'win32',
      name: 'Microsoft.Windows.Common-Controls',
      version: '6.0.0.0',
      processorArchitecture: '*',
      publicKeyToken: '6595b64144ccf1df',
      language: '*',
    }]);
    assert.match(manifest, /<dependency>\s*<dependentAssembly>\s*<assemblyIdentity/);
  });

  test(`${name}: the icon group holds every image of icons/icon.ico`, () => {
    // wrestool writes a group icon back out as an icon file.
    const carried = iconImages(wrestool('-x', '-t', '14', program));
    const source = iconImages(readFileSync(path.join(repoDir, 'icons', 'icon.ico')));
    assert.deepEqual(carried, source);
  });
}
