// Runs one measurement under the jsc shell and prints it as one JSON line.
// Usage: jsc jsc-measure.js -- <repository root>
(function () {
  const rootDir = arguments.length ? arguments[0] : '.';
  load(rootDir + '/research/src/optics.js');
  load(rootDir + '/research/src/solver.js');
  load(rootDir + '/research/src/app.js');
  load(rootDir + '/bench/lab/workload.js');
  const result = LabWorkload.measure(Optics, LmpSolver, LumenpageLabCalculation, () => preciseTime() * 1000);
  print(JSON.stringify(result));
})(...arguments);
