/*
 * Times the lab's default comparison build with the lab's own worker code: the
 * `LumenpageLabCalculation` that research/src/app.js publishes where there is no page, which
 * is the very function the page turns into its worker. A plain script: it runs under Node
 * (through a script context) and under the `jsc` shell, and publishes `LabWorkload` for the two
 * drivers.
 */
(function (root) {
  'use strict';

  const N = 256;

  // The synthetic demo's two eyes with the shared viewing values, left first.
  const DEFAULT_CONFIG = {
    eyes: 'both',
    eyesConfig: [
      { distanceCm: 60, pupilMm: 4, mmPerPixel: 0.26455, accommodation: 0, sphere: -2, cylinder: -0.5, axis: 90 },
      { distanceCm: 60, pupilMm: 4, mmPerPixel: 0.26455, accommodation: 0, sphere: -1.75, cylinder: -0.25, axis: 80 },
    ],
    beta: 0.02,
    iterations: 40,
  };

  // The line-pair sample needs no font, so both engines get the very same target: ten bars
  // of ink level 108 on background level 237, at normal or enlarged size.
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

  // The two-dimensional transforms that the build needs when every operation is computed as
  // written, one transform per `spectrum`, `spatial` and pupil: the list that the FFTW
  // program times. The pupil sides come from the PSF diagnostics of the build.
  function transformList(config, result) {
    const E = config.eyes === 'both' ? 2 : 1;
    const it = config.iterations;
    const historyEntries = 1 + Math.floor(it / 10) + (it % 10 === 0 ? 0 : 1);
    const solveTransforms = 1 + historyEntries * 2 * E + 2 * it;
    const operators = 2 + 2;
    const predictions = 2 * 4 * 2;
    const evaluations = 2 * (3 * 2 * 2);
    const pupils = result.psfDiagnostics.concat(result.heldout.diagnostics || [])
      .map((d) => d.internalFFTSize);
    const list = {};
    for (const m of pupils) list[m] = (list[m] || 0) + 1;
    list[N] = (list[N] || 0) + operators + solveTransforms + predictions + evaluations;
    return list;
  }

  function randomGrid(count, seed) {
    let state = seed >>> 0;
    const values = new Float64Array(count);
    for (let i = 0; i < count; i++) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      values[i] = state / 4294967296 - 0.5;
    }
    return values;
  }

  function median(values) {
    const sorted = values.slice().sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  }

  // One process: a cold build (as the worker's first request meets it), a warm build, and
  // the median of single 1024 transforms once their plan and code are warm.
  function measure(Optics, LmpSolver, LumenpageLabCalculation, now) {
    const config = DEFAULT_CONFIG;
    const target = gratingSample(LmpSolver, false);
    const enlarged = gratingSample(LmpSolver, true);
    const calculation = LumenpageLabCalculation(Optics, LmpSolver);
    let t0 = now();
    const result = calculation.build(config, target, enlarged);
    const coldMs = now() - t0;
    t0 = now();
    calculation.build(config, target, enlarged);
    const warmMs = now() - t0;

    const side = 1024;
    const re0 = randomGrid(side * side, 1);
    const im0 = randomGrid(side * side, 2);
    const re = new Float64Array(side * side);
    const im = new Float64Array(side * side);
    const singles = [];
    for (let run = 0; run < 9; run++) {
      re.set(re0);
      im.set(im0);
      t0 = now();
      Optics.fft2(re, im, side, run % 2 === 1);
      const ms = now() - t0;
      if (run >= 2) singles.push(ms);
    }
    return {
      coldMs,
      warmMs,
      single1024Ms: median(singles),
      history: result.history,
      transforms: transformList(config, result),
    };
  }

  root.LabWorkload = { DEFAULT_CONFIG, gratingSample, transformList, measure };
})(typeof globalThis !== 'undefined' ? globalThis : this);
