// Loads the lab's two libraries and its application script the way the page does (plain
// scripts in one fresh global context) and offers the reference case of the QA files: the
// synthetic demo on the line-pair sample, which needs no font and so is the same on every
// machine.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const SOURCES = path.join(__dirname, '..', 'src');
const N = 256;

function loadLab() {
  const context = vm.createContext({});
  for (const name of ['optics.js', 'solver.js', 'app.js']) {
    const file = path.join(SOURCES, name);
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
  const { Optics, LmpSolver, LumenpageLabCalculation } = context;
  return { Optics, LmpSolver, calculation: LumenpageLabCalculation(Optics, LmpSolver) };
}

// The synthetic demo exactly as the page reads it from its defaults.
function demoConfig() {
  const shared = { distanceCm: 60, pupilMm: 4, mmPerPixel: 0.26455, accommodation: 0 };
  return {
    eyes: 'both',
    eyesConfig: [
      Object.assign({}, shared, { sphere: -2, cylinder: -0.5, axis: 90 }),
      Object.assign({}, shared, { sphere: -1.75, cylinder: -0.25, axis: 80 }),
    ],
    beta: 0.02,
    iterations: 40,
    calibrated: false,
    devicePixelRatio: 1,
    softwareVersion: '0.1.0',
    sample: 'grating',
  };
}

// The page's line-pair sample: ten bars of level 108 on level 237, decoded to linear light.
function gratingSample(LmpSolver, enlarged) {
  const period = enlarged ? 12 : 8;
  const side = enlarged ? 120 : 80;
  const background = LmpSolver.srgbToLinear(237 / 255);
  const ink = LmpSolver.srgbToLinear(108 / 255);
  const image = new Float64Array(N * N).fill(background);
  const top = 128 - side / 2;
  for (let x0 = 128 - side / 2; x0 < 128 + side / 2; x0 += period) {
    for (let y = top; y < top + side; y++) {
      for (let x = x0; x < x0 + period / 2; x++) image[y * N + x] = ink;
    }
  }
  return image;
}

function referenceBuild() {
  const lab = loadLab();
  const config = demoConfig();
  const result = lab.calculation.build(config, gratingSample(lab.LmpSolver, false), gratingSample(lab.LmpSolver, true));
  return { lab, config, result };
}

// The numbers the QA file keeps: everything the export would hold, plus the shares that the
// page shows but never exports. Images are summarised by their light sums, not stored.
function referenceNumbers(config, result) {
  const sum = (image) => image.reduce((total, value) => total + value, 0);
  const pick = (d) => ({
    residualAxisD: d.residualAxisD,
    residualPerpendicularD: d.residualPerpendicularD,
    geometricRadiusPx: d.geometricRadiusPx,
    internalFFTSize: d.internalFFTSize,
    croppedEnergyFraction: d.croppedEnergyFraction,
    computationalEdgeEnergyFraction: d.computationalEdgeEnergyFraction,
    supportGuardEnergyFraction: d.supportGuardEnergyFraction,
    kernelSum: d.kernelSum,
    peak: d.peak,
    warnings: d.warnings,
  });
  return {
    description: 'Reference numbers of the lab model: the synthetic demo on the line-pair sample. Produced by research/tests/make-reference.js; checked by research/tests/check-reference.js.',
    config,
    metrics: result.metrics,
    heldoutMetrics: result.heldout.metrics || null,
    heldoutError: result.heldout.error || null,
    solver: result.solver,
    objectiveHistory: result.history,
    nearNullFractions: result.nearNullFractions,
    sharpenClipped: result.sharpenClipped,
    psfDiagnostics: result.psfDiagnostics.map(pick),
    heldoutPsfDiagnostics: (result.heldout.diagnostics || []).map(pick),
    imageLightSums: Object.fromEntries(Object.entries(result.images).map(([name, image]) => [name, sum(image)])),
  };
}

module.exports = { N, loadLab, demoConfig, gratingSample, referenceBuild, referenceNumbers };
