// Runs one measurement under Node and prints it as one JSON line.
import { readFileSync } from 'node:fs';
import { runInThisContext } from 'node:vm';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
for (const file of ['../../research/src/optics.js', '../../research/src/solver.js', '../../research/src/app.js', './workload.js']) {
  runInThisContext(readFileSync(here(file), 'utf8'), { filename: here(file) });
}
const { Optics, LmpSolver, LumenpageLabCalculation, LabWorkload } = globalThis;
console.log(JSON.stringify(LabWorkload.measure(Optics, LmpSolver, LumenpageLabCalculation, () => performance.now())));
