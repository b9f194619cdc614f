// Loads the lab's optical libraries the way the lab page does: their plain text run as
// classic scripts in a fresh global context of their own.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const source = (name) => fileURLToPath(new URL(`../../../research/src/${name}.js`, import.meta.url));

export const opticsText = readFileSync(source('optics'), 'utf8');
export const solverText = readFileSync(source('solver'), 'utf8');

// `globals` are placed in the context before any script runs, as a page's own globals are.
export function newLabContext(globals = {}) {
  const context = vm.createContext({ ...globals });
  return {
    context,
    run(text, filename = 'inline-script.js') {
      return vm.runInContext(text, context, { filename });
    },
  };
}

export function loadLab(globals) {
  const lab = newLabContext(globals);
  lab.run(opticsText, 'optics.js');
  lab.run(solverText, 'solver.js');
  return { Optics: lab.context.Optics, LmpSolver: lab.context.LmpSolver, lab };
}
