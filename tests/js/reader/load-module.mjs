// Loads a reader source module in node: bundles it with esbuild (the reader's own bundler, with
// the same link settings the page build injects) into a temporary folder and imports it.
import { build } from 'esbuild';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { linkDefines, readLinkSettings } from '../../../reader/build.mjs';

const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export async function loadReaderModule(relativePath) {
  const outdir = await mkdtemp(path.join(os.tmpdir(), 'lumenpage-reader-test-'));
  try {
    const outfile = path.join(outdir, path.basename(relativePath).replace(/\.tsx?$/, '.mjs'));
    const links = await readLinkSettings(path.join(repoDir, 'config', 'links.json'));
    await build({
      entryPoints: [path.join(repoDir, 'reader', 'src', relativePath)],
      bundle: true,
      format: 'esm',
      platform: 'node',
      define: linkDefines(links),
      outfile,
      logLevel: 'error',
    });
    return { module: await import(pathToFileURL(outfile).href), links };
  } finally {
    // The imported module stays in memory; the files are no longer needed.
    await rm(outdir, { recursive: true, force: true });
  }
}
