#!/usr/bin/env node
// Builds the reader's script and style sheet under DIR/assets/ with the names the reader's
// document refers to:
//   node reader/build.mjs --outdir DIR
// The link settings come from config/links.json, the file the native link check is built
// from as well, and the identity shown in the header and footer from config/identity.json, the
// file the native build reads too; both are placed into the bundle as compile-time constants.
import { build } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const readerDir = path.dirname(fileURLToPath(import.meta.url));
const repoDir = path.dirname(readerDir);

export const SCRIPT_NAME = 'index-BcheUbEo.js';
export const STYLE_NAME = 'index-CmxJIJBV.css';

function parseArguments(argv) {
  const options = {
    outdir: null,
    config: path.join(repoDir, 'config', 'links.json'),
    identityConfig: path.join(repoDir, 'config', 'identity.json'),
  };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === '--outdir' && i + 1 < argv.length) options.outdir = argv[++i];
    else if (arg.startsWith('--outdir=')) options.outdir = arg.slice('--outdir='.length);
    else if (arg === '--config' && i + 1 < argv.length) options.config = argv[++i];
    else if (arg === '--identity' && i + 1 < argv.length) options.identityConfig = argv[++i];
    else throw new Error(`unknown argument: ${arg}`);
  }
  if (!options.outdir) throw new Error('usage: node reader/build.mjs --outdir DIR [--config links.json] [--identity identity.json]');
  return options;
}

/** Only the two values the page uses, checked so that a broken configuration fails the build. */
export async function readLinkSettings(configPath) {
  const config = JSON.parse(await readFile(configPath, 'utf8'));
  const { productUrl, approvedHosts } = config;
  if (typeof productUrl !== 'string' || productUrl === '') throw new Error(`${configPath}: productUrl must be a text`);
  if (!Array.isArray(approvedHosts) || approvedHosts.length === 0
      || !approvedHosts.every((host) => typeof host === 'string' && host !== '' && host === host.toLowerCase())) {
    throw new Error(`${configPath}: approvedHosts must be a list of lower-case host names`);
  }
  return { productUrl, approvedHosts };
}

export function linkDefines(links) {
  return { __LUMENPAGE_LINKS__: JSON.stringify(links) };
}

/** The identity the page shows, checked so that a broken configuration fails the build. */
export async function readIdentity(configPath) {
  const { productName, version, buildNumber, authors } = JSON.parse(await readFile(configPath, 'utf8'));
  for (const [key, value] of Object.entries({ productName, version, authors })) {
    if (typeof value !== 'string' || value === '') throw new Error(`${configPath}: ${key} must be a text`);
  }
  if (!Number.isInteger(buildNumber) || buildNumber < 0) throw new Error(`${configPath}: buildNumber must be a whole number`);
  return { productName, version, buildNumber, authors };
}

export function identityDefines(identity) {
  return { __LUMENPAGE_IDENTITY__: JSON.stringify(identity) };
}

/** Every compile-time constant of the reader, for the page build and for tests alike. */
export async function readerDefines({ config, identityConfig }) {
  return { ...linkDefines(await readLinkSettings(config)), ...identityDefines(await readIdentity(identityConfig)) };
}

export async function buildReader({ outdir, config, identityConfig }) {
  const result = await build({
    absWorkingDir: repoDir,
    entryPoints: [path.join(readerDir, 'src', 'main.tsx')],
    bundle: true,
    format: 'esm',
    target: 'es2020',
    platform: 'browser',
    minify: true,
    jsx: 'automatic',
    jsxImportSource: 'preact',
    define: await readerDefines({ config, identityConfig }),
    legalComments: 'eof',
    charset: 'utf8',
    outfile: path.join(outdir, 'assets', SCRIPT_NAME),
    write: false,
    logLevel: 'warning',
  });
  const [script] = result.outputFiles;
  if (result.outputFiles.length !== 1) throw new Error('expected exactly one script from the bundler');
  const style = await readFile(path.join(readerDir, 'styles.css'));

  const assets = path.join(outdir, 'assets');
  await mkdir(assets, { recursive: true });
  await writeFile(path.join(assets, SCRIPT_NAME), script.contents);
  await writeFile(path.join(assets, STYLE_NAME), style);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    await buildReader(parseArguments(process.argv.slice(2)));
  } catch (error) {
    console.error(`reader build failed: ${error.message}`);
    process.exit(1);
  }
}
