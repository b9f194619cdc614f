// Loads a reader source module in node: bundles it with esbuild (the reader's own bundler, with
// the same constants the page build injects) into a temporary folder and imports it.
import { build } from 'esbuild';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { readerDefines, readLinkSettings } from '../../../reader/build.mjs';

const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export async function loadReaderModule(relativePath) {
  const outdir = await mkdtemp(path.join(os.tmpdir(), 'lumenpage-reader-test-'));
  try {
    const outfile = path.join(outdir, path.basename(relativePath).replace(/\.tsx?$/, '.mjs'));
    const config = path.join(repoDir, 'config', 'links.json');
    const links = await readLinkSettings(config);
    await build({
      entryPoints: [path.join(repoDir, 'reader', 'src', relativePath)],
      bundle: true,
      format: 'esm',
      platform: 'node',
      define: await readerDefines({ config, identityConfig: path.join(repoDir, 'config', 'identity.json') }),
      outfile,
      logLevel: 'error',
    });
    return { module: await import(pathToFileURL(outfile).href), links };
  } finally {
    // The imported module stays in memory; the files are no longer needed.
    await rm(outdir, { recursive: true, force: true });
  }
}
