// The solver library: forward model, bounded inverse, comparison images, metrics and the
// seeded generator.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadLab, newLabContext, opticsText, solverText } from './lab-helpers/load-lab.js';
import { straightFft2 } from './lab-helpers/straight-fft.js';
import * as reference from './lab-helpers/reference-model.js';
import { maxAbsDifference, randomGrid } from './lab-helpers/grids.js';

const { Optics, LmpSolver: S } = loadLab();

const SETTINGS = 'Invalid optimizer settings';
const TARGET = 'Invalid fixed target';
const KERNEL = 'Kernel exceeds image grid';

function expectMessage(run, message) {
  assert.throws(run, (error) => {
    assert.equal(error.message, message);
    assert.equal('code' in error, false);
    assert.equal('diagnostics' in error, false);
    return true;
  });
}

const delta8 = () => { const k = new Float64Array(64); k[0] = 1; return k; };
const threeTap8 = () => { const k = new Float64Array(64); k[0] = 0.5; k[1] = 0.3; k[7] = 0.2; return k; };
const operatorOf = (kernel, k, n) => S.makeOperator({ kernel, size: k }, n);
// Side n's operator of an asymmetric kernel (so the operator is complex), at most 8 wide.
const smallSideOperator = (n) => {
  const k = Math.min(n, 8);
  const kernel = k === 8 ? threeTap8() : Float64Array.from({ length: k * k }, (_, i) => (i === 0 ? 0.6 : i === 1 ? 0.4 : 0));
  return operatorOf(kernel, k, n);
};
const conjugated = (H) => ({ re: H.re, im: H.im.map((v) => -v) });

const LAB_EYES = [
  { distanceCm: 60, pupilMm: 4, mmPerPixel: 0.26455, accommodation: 0, sphere: -2, cylinder: -0.5, axis: 90 },
  { distanceCm: 60, pupilMm: 4, mmPerPixel: 0.26455, accommodation: 0, sphere: -1.75, cylinder: -0.25, axis: 80 },
];
let labOperators;
const labHs = () => (labOperators ??= LAB_EYES.map((eye) => S.makeOperator(Optics.buildPSF(eye, 128), 256)));

// The lab's line-pair sample: ten ink bars (level 108) on the background (level 237).
function gratingTarget() {
  const image = new Float64Array(256 * 256).fill(S.srgbToLinear(237 / 255));
  const ink = S.srgbToLinear(108 / 255);
  for (let x0 = 88; x0 < 168; x0 += 8) {
    for (let y = 88; y < 168; y++) for (let x = x0; x < x0 + 4; x++) image[y * 256 + x] = ink;
  }
  return image;
}

describe('loading', () => {
  test('runs as a page script: two globals, the solver on top of the optics', () => {
    const { context, run } = newLabContext();
    run(opticsText);
    run(solverText);
    assert.equal(typeof context.Optics.buildPSF, 'function');
    assert.deepEqual(Object.keys(context.LmpSolver), [
      'spectrum', 'spatial', 'clamp', 'embedKernel', 'makeOperator', 'forward', 'mse', 'objective', 'solve',
      'sharpen', 'srgbToLinear', 'linearToSrgb', 'quantizeDisplay', 'evaluate', 'seeded',
    ]);
    assert.deepEqual(Object.keys(context.Optics), ['fft2', 'MAX_FFT', 'buildPSF', 'WAVELENGTH_M']);
  });

  test('runs in a worker built from the two texts and a dispatch routine', () => {
    const replies = [];
    const { context, run } = newLabContext({ replies });
    run('globalThis.self = globalThis; globalThis.postMessage = (message) => replies.push(message);');
    const dispatch = `
      self.onmessage = (event) => {
        const psf = Optics.buildPSF(event.data.eye, 32);
        const H = LmpSolver.makeOperator(psf, 64);
        postMessage({ id: event.data.id, ok: true, value: LmpSolver.forward(new Float64Array(64 * 64).fill(0.5), H, 64) });
      };`;
    run(`${opticsText}\n${solverText}\n${dispatch}`, 'worker.js');
    context.onmessage({ data: { id: 1, eye: LAB_EYES[0] } });
    assert.equal(replies.length, 1);
    assert.ok(maxAbsDifference(replies[0].value, new Float64Array(64 * 64).fill(0.5)) < 1e-12);
  });

  test('under CommonJS it exports itself and finds the optics library beside it', () => {
    const opticsModule = { exports: {} };
    const { context, run } = newLabContext({ module: opticsModule });
    run(opticsText);
    assert.equal(opticsModule.exports, context.Optics);

    const requested = [];
    const solverModule = { exports: {} };
    const fresh = newLabContext({
      module: solverModule,
      require: (path) => { requested.push(path); return opticsModule.exports; },
    });
    fresh.run(solverText);
    assert.deepEqual(requested, ['./optics.js']);
    assert.equal(typeof solverModule.exports.solve, 'function');
    assert.equal(solverModule.exports, fresh.context.LmpSolver);
  });

  test('is built on the Optics object in place when it loads, and needs one', () => {
    let transforms = 0;
    const handed = { fft2: (...args) => { transforms++; return Optics.fft2(...args); } };
    const { context, run } = newLabContext({ Optics: handed });
    run(solverText);
    context.LmpSolver.spectrum(new Float64Array(16), 4);
    assert.equal(transforms, 1);

    const bare = newLabContext();
    assert.throws(() => bare.run(solverText), /optics library must be loaded/);
  });
});

describe('spectrum and spatial', () => {
  test('spectrum is the forward transform of a copy, bit for bit', () => {
    const a = randomGrid(64 * 64, 3, 0, 1);
    const before = a.slice();
    const X = S.spectrum(a, 64);
    const expected = straightFft2(a.slice(), new Float64Array(64 * 64), 64, false);
    assert.deepEqual(Array.from(X.re), Array.from(expected.re));
    assert.deepEqual(Array.from(X.im), Array.from(expected.im));
    assert.deepEqual(a, before);
  });

  test('spatial of spectrum gives the image back and leaves its arguments alone', () => {
    const a = randomGrid(32 * 32, 4, 0, 1);
    const X = S.spectrum(a, 32);
    const re = X.re.slice();
    const im = X.im.slice();
    const back = S.spatial(X.re, X.im, 32);
    assert.ok(maxAbsDifference(back, a) < 1e-14);
    assert.deepEqual(X.re, re);
    assert.deepEqual(X.im, im);
    assert.equal(back.length, 32 * 32);
    assert.notEqual(back, X.re);
  });

  test('an image summing to 1 has 1 at the zero frequency', () => {
    const X = S.spectrum(new Float64Array(16 * 16).fill(1 / 256), 16);
    assert.equal(X.re[0], 1);
    assert.equal(X.im[0], 0);
  });

});

describe('the transform\'s refusal reaches the caller unchanged, whatever the route', () => {
  const FFT = 'FFT arrays must be n × n, with power-of-two n from 2 to 2048.';
  const H16 = () => operatorOf(delta8(), 8, 16);
  const cases = [
    ...[[new Float64Array(9), 3], [new Float64Array(16), 8], [new Float64Array(6), 2.5], [undefined, 4]].flatMap(([a, n]) => [
      [`spectrum at side ${n}`, () => S.spectrum(a, n)],
      [`spatial at side ${n}`, () => S.spatial(a, a, n)],
    ]),
    ...['16', 16.5, 12].map((n) => [`forward at side ${JSON.stringify(n)}`, () => S.forward(new Float64Array(256), H16(), n)]),
    ['forward of 255 values at side 16', () => S.forward(new Float64Array(255), H16(), 16)],
    ['solve at side 3', () => S.solve(new Float64Array(9).fill(0.5), [{ re: new Float64Array(9), im: new Float64Array(9) }], 3, {})],
    ['evaluate with a missing candidate', () => S.evaluate({ normal: gratingTarget(), gone: undefined }, gratingTarget(), labHs(), 256)],
    ['evaluate with a misshapen candidate', () => S.evaluate({ small: new Float64Array(100), normal: gratingTarget() }, gratingTarget(), labHs(), 256)],
  ];
  for (const [label, run] of cases) {
    test(label, () => {
      assert.throws(run, (error) => error.code === 'INVALID_FFT' && error.message === FFT);
    });
  }
});

describe('operators and the forward model', () => {
  test('clamp', () => {
    for (const [x, expected] of [[-0.5, 0], [0, 0], [0.25, 0.25], [1, 1], [7, 1], [-Infinity, 0], [Infinity, 1]]) {
      assert.equal(S.clamp(x), expected);
    }
  });

  test('a three-tap kernel keeps its displacements on a larger grid', () => {
    const grid = S.embedKernel(threeTap8(), 8, 32);
    const expected = new Float64Array(32 * 32);
    expected[0] = 0.5;
    expected[1] = 0.3;
    expected[31] = 0.2;
    assert.deepEqual(Array.from(grid), Array.from(expected));
  });

  test('the middle row and column of an even kernel are displacement −k/2', () => {
    const kernel = new Float64Array(64);
    kernel[4] = 0.25; // (dx, dy) = (−4, 0)
    kernel[4 * 8 + 1] = 0.75; // (1, −4)
    const grid = S.embedKernel(kernel, 8, 32);
    assert.equal(grid[28], 0.25);
    assert.equal(grid[28 * 32 + 1], 0.75);
  });

  test('a 128-kernel displacement of −3 lands at index 253 of a 256-grid, on both axes', () => {
    const kernel = new Float64Array(128 * 128);
    kernel[125] = 0.25; // (dx, dy) = (−3, 0)
    kernel[125 * 128] = 0.75; // (0, −3)
    kernel[125 * 128 + 2] = 0.5; // (2, −3)
    const grid = S.embedKernel(kernel, 128, 256);
    assert.equal(grid[253], 0.25);
    assert.equal(grid[253 * 256], 0.75);
    assert.equal(grid[253 * 256 + 2], 0.5);
    assert.equal(grid.reduce((sum, v) => sum + v, 0), 1.5);
  });

  test('with k = n the grid is the kernel, as a new array', () => {
    const kernel = randomGrid(16 * 16, 9, 0, 1);
    const grid = S.embedKernel(kernel, 16, 16);
    assert.deepEqual(Array.from(grid), Array.from(kernel));
    assert.notEqual(grid, kernel);
  });

  test('a kernel larger than the grid is refused', () => {
    expectMessage(() => S.embedKernel(new Float64Array(64 * 64), 64, 32), KERNEL);
    expectMessage(() => S.makeOperator({ kernel: new Float64Array(64 * 64), size: 64 }, 32), KERNEL);
  });

  test('the delta operator changes nothing; a unit-sum kernel keeps a constant', () => {
    const delta = operatorOf(delta8(), 8, 32);
    assert.ok(delta.re.every((v) => v === 1) && delta.im.every((v) => v === 0));
    const image = randomGrid(32 * 32, 10, 0, 1);
    assert.ok(maxAbsDifference(S.forward(image, delta, 32), image) < 1e-15);
    const seen = S.forward(new Float64Array(32 * 32).fill(0.37), operatorOf(threeTap8(), 8, 32), 32);
    assert.ok(maxAbsDifference(seen, new Float64Array(32 * 32).fill(0.37)) < 1e-15);
  });

  test('an impulse comes back as the embedded kernel, moved the right way', () => {
    const impulse = new Float64Array(32 * 32);
    impulse[0] = 1;
    const H = operatorOf(threeTap8(), 8, 32);
    assert.ok(maxAbsDifference(S.forward(impulse, H, 32), S.embedKernel(threeTap8(), 8, 32)) < 1e-15);
    // A bright pixel at column 5 spreads to column 6 (displacement +1) and 4 (−1).
    const pixel = new Float64Array(32 * 32);
    pixel[3 * 32 + 5] = 1;
    const seen = S.forward(pixel, H, 32);
    assert.ok(Math.abs(seen[3 * 32 + 6] - 0.3) < 1e-15 && Math.abs(seen[3 * 32 + 4] - 0.2) < 1e-15);
  });

  test("an eye's kernel keeps a constant image and turns an impulse into itself", () => {
    const psf = Optics.buildPSF(LAB_EYES[1], 128);
    const H = S.makeOperator(psf, 256);
    const constant = new Float64Array(256 * 256).fill(0.37);
    assert.ok(maxAbsDifference(S.forward(constant, H, 256), constant) < 1e-12);
    const impulse = new Float64Array(256 * 256);
    impulse[0] = 1;
    assert.ok(maxAbsDifference(S.forward(impulse, H, 256), S.embedKernel(psf.kernel, 128, 256)) < 1e-15);
  });

  // Sides from the smallest up, with a complex operator, and the lab's own grid and eyes.
  const forwardCases = () => [
    ...[2, 4, 8, 16, 64, 128].map((n) => {
      const H = smallSideOperator(n);
      return [`side ${n}`, n, H, [randomGrid(n * n, 50 + n, -3, 5), randomGrid(n * n, 60 + n, 0, 1)]];
    }),
    ...labHs().map((H, eye) => [`lab grid, eye ${eye}`, 256, H, [gratingTarget()]]),
  ];
  test('matches the plain computation within 1e-12, and its adjoint too, leaving its arguments alone', () => {
    for (const [label, n, H, images] of forwardCases()) {
      const operator = [H.re.slice(), H.im.slice()];
      for (const image of images) {
        const copy = image.slice();
        assert.ok(maxAbsDifference(S.forward(image, H, n), reference.forward(image, H, n)) < 1e-12, label);
        assert.ok(maxAbsDifference(S.forward(image, conjugated(H), n), reference.forward(image, H, n, true)) < 1e-12, label);
        assert.deepEqual(image, copy, label);
      }
      assert.deepEqual([H.re, H.im], operator, label);
    }
  });

  test('the conjugated operator is the exact adjoint', () => {
    for (const H of [operatorOf(threeTap8(), 8, 32), labHs()[0]]) {
      const n = Math.sqrt(H.re.length);
      const a = randomGrid(n * n, 12, 0, 1);
      const b = randomGrid(n * n, 13, 0, 1);
      const left = S.forward(a, H, n).reduce((sum, v, i) => sum + v * b[i], 0);
      const adjoint = S.forward(b, conjugated(H), n);
      const right = a.reduce((sum, v, i) => sum + v * adjoint[i], 0);
      assert.ok(Math.abs(left - right) < 1e-8, `${left} vs ${right}`);
    }
  });

  test('mse over the whole grid and inside a margin', () => {
    const n = 8;
    const a = new Float64Array(n * n);
    const b = new Float64Array(n * n);
    a[0] = 0.5; // outside any margin
    a[3 * n + 4] = 0.25; // inside a margin of 2
    assert.equal(S.mse(a, b, n), (0.25 + 0.0625) / 64);
    assert.equal(S.mse(a, b, n, 0), S.mse(a, b, n));
    assert.equal(S.mse(a, b, n, 2), 0.0625 / 16);
    assert.equal(S.mse(a, b, n, 3), 0.0625 / 4);
    a[3 * n + 4] = 0;
    assert.equal(S.mse(a, b, n, 3), 0);
  });

  test('objective matches the plain computation within 1e-12', () => {
    const target = gratingTarget();
    const x = randomGrid(256 * 256, 14, 0, 1);
    for (const Hs of [labHs(), [labHs()[1]]]) {
      for (const beta of [0, 0.02, 1]) {
        const value = S.objective(x, target, Hs, 256, beta);
        assert.ok(Math.abs(value - reference.objective(x, target, Hs, 256, beta)) < 1e-12);
      }
    }
  });
});

describe('solve', () => {
  test('under the delta operator the target is already optimal', () => {
    const target = randomGrid(32 * 32, 15, 0, 1);
    const result = S.solve(target, [operatorOf(delta8(), 8, 32)], 32, { iterations: 20 });
    assert.ok(maxAbsDifference(result.image, target) < 1e-15);
    assert.ok(result.history.every((v) => Math.abs(v) < 1e-30));
    assert.notEqual(result.image, target);
  });

  test('stays within bounds and never raises its objective', () => {
    const target = randomGrid(32 * 32, 16, 0.1, 0.9);
    const threeTap = operatorOf(threeTap8(), 8, 32);
    const delta = operatorOf(delta8(), 8, 32);
    const single = S.solve(target, [threeTap], 32, { beta: 0.02, iterations: 80 });
    assert.ok(single.image.every((v) => v >= 0 && v <= 1));
    assert.equal(single.history.length, 9);
    for (let i = 1; i < single.history.length; i++) {
      assert.ok(single.history[i] <= single.history[i - 1] + 1e-12, `history rose at ${i}`);
    }
    assert.ok(single.history.at(-1) < single.history[0]);
    const both = S.solve(target, [threeTap, delta], 32, { iterations: 40 });
    assert.ok(both.history.at(-1) <= both.history[0]);
  });

  // The solver transforms real images by a quarter-size route from side 4 up; side 2 takes the
  // plain one. An asymmetric kernel makes the operators complex.
  const solveCases = () => [
    ...[2, 4, 8, 16, 32].map((n) => [`side ${n}`, n, randomGrid(n * n, 40 + n, 0, 1),
      [smallSideOperator(n), operatorOf(delta8().subarray(0, Math.min(n, 8) ** 2), Math.min(n, 8), n)], 0.05, 25]),
    ['lab grid, both eyes', 256, gratingTarget(), labHs(), 0.02, 40],
    ['lab grid, one eye', 256, gratingTarget(), [labHs()[0]], 0.3, 13],
  ];
  test('matches the plain computation within 1e-12: image, history and clipped share', () => {
    for (const [label, n, target, Hs, beta, iterations] of solveCases()) {
      const result = S.solve(target, Hs, n, { beta, iterations });
      const expected = reference.solve(target, Hs, n, beta, iterations);
      assert.ok(maxAbsDifference(result.image, expected.image) < 1e-12, label);
      assert.equal(result.history.length, expected.history.length, label);
      for (let i = 0; i < expected.history.length; i++) {
        assert.ok(Math.abs(result.history[i] - expected.history[i]) < 1e-12, `${label}, entry ${i}`);
      }
      assert.equal(result.diagnostics.lastProjectionFraction, expected.clipped / (n * n), label);
    }
  });

  test('the lab defaults: step 0.9705882352941176 and a falling five-entry history', () => {
    const target = gratingTarget();
    const { history, diagnostics, image } = S.solve(target, labHs(), 256, { beta: 0.02, iterations: 40 });
    assert.equal(diagnostics.step, 0.9705882352941176);
    assert.equal(history.length, 5);
    assert.ok(history.at(-1) < history[0]);
    const low = image.filter((v) => v <= 1e-8).length / image.length;
    const high = image.filter((v) => v >= 1 - 1e-8).length / image.length;
    assert.deepEqual(Object.keys(diagnostics),
      ['iterations', 'beta', 'step', 'boundLowFraction', 'boundHighFraction', 'lastProjectionFraction']);
    assert.equal(diagnostics.iterations, 40);
    assert.equal(diagnostics.beta, 0.02);
    assert.equal(diagnostics.boundLowFraction, low);
    assert.equal(diagnostics.boundHighFraction, high);
    assert.ok(low > 0 && high > 0, 'the bounded inverse reaches both bounds');
  });

  test('history length follows the number of steps', () => {
    const target = randomGrid(16 * 16, 17, 0.2, 0.8);
    const H = operatorOf(threeTap8(), 8, 16);
    for (const [iterations, length] of [[1, 2], [7, 2], [10, 2], [11, 3], [20, 3], [40, 5], [80, 9], [160, 17]]) {
      const result = S.solve(target, [H], 16, { iterations });
      assert.equal(result.history.length, length, `iterations ${iterations}`);
      assert.equal(result.diagnostics.iterations, iterations);
    }
  });

  test('settings: defaults, zero and NaN steps, and beta 0', () => {
    const target = randomGrid(16 * 16, 18, 0.2, 0.8);
    const Hs = [operatorOf(threeTap8(), 8, 16)];
    for (const options of [undefined, {}, { iterations: 0 }, { iterations: NaN }]) {
      const { diagnostics } = S.solve(target, Hs, 16, options);
      assert.equal(diagnostics.iterations, 40);
      assert.equal(diagnostics.beta, 0.02);
      assert.equal(diagnostics.step, 0.99 / 1.02);
    }
    const unpenalised = S.solve(target, Hs, 16, { beta: 0, iterations: 5 });
    assert.equal(unpenalised.diagnostics.beta, 0);
    assert.equal(unpenalised.diagnostics.step, 0.99);
    const expected = reference.solve(target, Hs, 16, 0, 5);
    assert.ok(maxAbsDifference(unpenalised.image, expected.image) < 1e-12);
  });

  test('refuses unusable settings before looking at the target', () => {
    const target = new Float64Array(16 * 16).fill(0.5);
    const Hs = [operatorOf(threeTap8(), 8, 16)];
    const settings = [
      { beta: 1.5 }, { beta: -0.01 }, { beta: NaN }, { beta: '0.5' }, { beta: null },
      { iterations: 200 }, { iterations: 161 }, { iterations: -1 }, { iterations: 2.5 }, { iterations: '40' },
      { iterations: Infinity },
    ];
    for (const options of settings) {
      expectMessage(() => S.solve(target, Hs, 16, options), SETTINGS);
      expectMessage(() => S.solve([2], [], 16, options), SETTINGS);
    }
    for (const options of [{ beta: 0 }, { beta: 1 }, { iterations: 1 }, { iterations: 160 }]) {
      assert.doesNotThrow(() => S.solve(target, Hs, 16, options));
    }
  });

  test('refuses a target it cannot honour', () => {
    const Hs = [operatorOf(threeTap8(), 8, 16)];
    const good = () => new Float64Array(16 * 16).fill(0.5);
    const withValue = (value) => { const t = good(); t[37] = value; return t; };
    const cases = [
      [withValue(1.2), Hs], [withValue(-0.001), Hs], [withValue(NaN), Hs], [withValue(Infinity), Hs],
      [new Float64Array(16 * 16 - 1), Hs], [new Float64Array(16 * 16 + 1), Hs], [undefined, Hs],
      [Array.from(good(), (v, i) => (i === 3 ? '0.5' : v)), Hs],
      [good(), []], [good(), undefined],
    ];
    for (const [target, list] of cases) expectMessage(() => S.solve(target, list, 16, {}), TARGET);
    assert.doesNotThrow(() => S.solve(withValue(1), Hs, 16, { iterations: 1 }));
    assert.doesNotThrow(() => S.solve(Array.from(withValue(0)), Hs, 16, { iterations: 1 }));
  });

  test('changes none of its arguments', () => {
    const target = randomGrid(16 * 16, 19, 0, 1);
    const H = operatorOf(threeTap8(), 8, 16);
    const snapshot = [target.slice(), H.re.slice(), H.im.slice()];
    const options = { beta: 0.1, iterations: 3 };
    S.solve(target, [H], 16, options);
    assert.deepEqual([target, H.re, H.im], snapshot);
    assert.deepEqual(options, { beta: 0.1, iterations: 3 });
  });
});

describe('sharpening', () => {
  test('a constant image is unchanged and nothing is clipped', () => {
    for (const value of [0, 0.4, 1]) {
      const { image, clippedFraction } = S.sharpen(new Float64Array(16 * 16).fill(value), 16);
      assert.ok(maxAbsDifference(image, new Float64Array(16 * 16).fill(value)) < 1e-15);
      assert.equal(clippedFraction, 0);
    }
  });

  test('alternating black and white columns overshoot everywhere and come back unchanged', () => {
    const t = new Float64Array(32 * 32).map((_, i) => (i % 2 ? 1 : 0));
    const { image, clippedFraction } = S.sharpen(t, 32);
    assert.deepEqual(Array.from(image), Array.from(t));
    assert.equal(clippedFraction, 1);
  });

  test('one grey pixel: the 1-2-1 blur, the default amount and wrapping at the corner', () => {
    const t = new Float64Array(8 * 8);
    t[0] = 0.5;
    const { image, clippedFraction } = S.sharpen(t, 8);
    // Blur at the pixel 4/16 of it: 0.5 + 1.2 × (0.5 − 0.125).
    assert.ok(Math.abs(image[0] - 0.95) < 1e-15);
    // Its eight neighbours, across both wrapped edges, undershoot and are clipped to 0.
    assert.equal(clippedFraction, 8 / 64);
    for (const index of [1, 7, 8, 56, 9, 15, 57, 63]) assert.equal(image[index], 0);
    const gentle = S.sharpen(t, 8, 0.5);
    assert.ok(Math.abs(gentle.image[0] - (0.5 + 0.5 * 0.375)) < 1e-15);
    assert.deepEqual(Array.from(S.sharpen(t, 8, 0).image), Array.from(t));
  });
});

describe('display transfer and quantisation', () => {
  test('encoding then decoding returns the linear value', () => {
    for (const v of [0, 0.003, 0.05, 0.2, 0.5, 0.9, 1]) {
      assert.ok(Math.abs(S.srgbToLinear(S.linearToSrgb(v)) - v) < 1e-9, String(v));
    }
  });

  test('known values of both transfer functions, and clipping only when encoding', () => {
    // [encoded, linear]: the ends, the two branches meeting at 0.04045 ↔ 0.0031308, mid grey.
    const known = [[0, 0], [0.04045, 0.0031308], [0.5, 0.214041], [1, 1], [0.02, 0.0015480], [0.8, 0.603827]];
    for (const [encoded, linear] of known) {
      assert.ok(Math.abs(S.srgbToLinear(encoded) - linear) < 1e-6, `decode ${encoded}`);
      assert.ok(Math.abs(S.linearToSrgb(linear) - encoded) < 1e-5, `encode ${linear}`);
    }
    assert.ok(Math.abs(S.srgbToLinear(-0.1) - -0.0077399) < 1e-6, 'decoding keeps a value below 0');
    assert.ok(S.srgbToLinear(1.1) > 1, 'decoding keeps a value above 1');
    assert.equal(S.linearToSrgb(-3), 0);
    assert.equal(S.linearToSrgb(3), S.linearToSrgb(1));
  });

  test('quantisation to the 8-bit levels a display emits', () => {
    const level = (L) => S.srgbToLinear(L / 255);
    const cases = [[0, 0], [1, 1], [0.5, level(188)], [0.85, level(237)], [0.15, level(108)], [1.3, 1], [-0.2, 0]];
    const input = Float64Array.from(cases.map(([v]) => v));
    const before = input.slice();
    const out = S.quantizeDisplay(input);
    cases.forEach(([, expected], i) => assert.equal(out[i], expected, `value ${cases[i][0]}`));
    assert.ok(out[2] > 0.5);
    assert.equal(out[1], 1);
    assert.deepEqual(input, before);
    // Each value goes to the nearest level: just below a midpoint down, just above it up.
    for (let level = 0; level < 255; level += 17) {
      const below = S.quantizeDisplay([S.srgbToLinear((level + 0.5 - 1e-6) / 255)])[0];
      const above = S.quantizeDisplay([S.srgbToLinear((level + 0.5 + 1e-6) / 255)])[0];
      assert.equal(below, S.srgbToLinear(level / 255), `below ${level}.5`);
      assert.equal(above, S.srgbToLinear((level + 1) / 255), `above ${level}.5`);
    }
    // Every output is a level already: quantising again changes nothing.
    const many = randomGrid(4096, 20, -0.1, 1.1);
    const once = S.quantizeDisplay(many);
    assert.deepEqual(S.quantizeDisplay(once), once);
    assert.equal(new Set(once).size <= 256, true);
  });
});

describe('evaluate', () => {
  test('the target under an impulse operator has no error', () => {
    const target = gratingTarget();
    const delta = S.makeOperator({ kernel: delta8(), size: 8 }, 256);
    const record = S.evaluate({ normal: target }, target, [delta, delta], 256);
    assert.equal(record.normal.length, 2);
    for (const entry of record.normal) {
      assert.deepEqual(Object.keys(entry), ['fullMSE', 'centralMSE']);
      assert.ok(entry.fullMSE < 1e-30 && entry.centralMSE < 1e-30);
    }
  });

  test('the central error averages the 128 × 128 middle, the full error all 65536 pixels', () => {
    const target = gratingTarget();
    const delta = S.makeOperator({ kernel: delta8(), size: 8 }, 256);
    const outside = target.slice();
    outside[63 * 256 + 100] += 0.1; // row 63 lies outside the middle
    const inside = target.slice();
    inside[64 * 256 + 191] += 0.1; // row 64, column 191 lie inside it
    const record = S.evaluate({ outside, inside }, target, [delta], 256);
    assert.deepEqual(Object.keys(record), ['outside', 'inside']);
    assert.ok(Math.abs(record.outside[0].fullMSE - 0.01 / 65536) < 1e-15);
    assert.ok(record.outside[0].centralMSE < 1e-25);
    assert.ok(Math.abs(record.inside[0].centralMSE - 0.01 / 16384) < 1e-15);
  });

  test('matches the plain computation within 1e-12, candidates in their order, operators in theirs', () => {
    const target = gratingTarget();
    const images = {
      normal: target,
      sharpened: S.quantizeDisplay(S.sharpen(target, 256).image),
      inverse: randomGrid(256 * 256, 21, 0, 1),
    };
    const record = S.evaluate(images, target, labHs(), 256);
    const expected = reference.evaluate(images, target, labHs(), 256);
    assert.deepEqual(Object.keys(record), ['normal', 'sharpened', 'inverse']);
    for (const name of Object.keys(expected)) {
      assert.equal(record[name].length, 2);
      record[name].forEach((entry, eye) => {
        assert.ok(Math.abs(entry.fullMSE - expected[name][eye].fullMSE) < 1e-12);
        assert.ok(Math.abs(entry.centralMSE - expected[name][eye].centralMSE) < 1e-12);
      });
    }
    // The two eyes differ, so each entry belongs to its own operator.
    assert.notEqual(record.normal[0].centralMSE, record.normal[1].centralMSE);
  });

  test("a candidate that is not finite spoils only its own errors", () => {
    const target = gratingTarget();
    const broken = target.slice();
    broken[5] = NaN;
    const sharpened = S.sharpen(target, 256).image;
    const record = S.evaluate({ broken, sharpened, normal: target }, target, labHs(), 256);
    const alone = S.evaluate({ sharpened, normal: target }, target, labHs(), 256);
    assert.ok(record.broken.every((entry) => Number.isNaN(entry.fullMSE)));
    for (const name of ['sharpened', 'normal']) {
      for (let eye = 0; eye < 2; eye++) {
        assert.ok(Math.abs(record[name][eye].fullMSE - alone[name][eye].fullMSE) < 1e-12);
        assert.ok(Math.abs(record[name][eye].centralMSE - alone[name][eye].centralMSE) < 1e-12);
      }
    }
  });
});

describe('working grids', () => {
  test('results do not depend on the calls made before them', () => {
    // The library keeps its working grids between calls; a fresh instance has none.
    const { LmpSolver: fresh } = loadLab();
    const n = 32;
    const target = randomGrid(n * n, 31, 0.1, 0.9);
    const image = randomGrid(n * n, 32, 0, 1);
    const Hs = [operatorOf(threeTap8(), 8, n), operatorOf(delta8(), 8, n)];
    const run = (L) => ({
      solved: L.solve(target, Hs, n, { beta: 0.05, iterations: 12 }),
      seen: L.forward(image, Hs[0], n),
      record: L.evaluate({ a: image, b: target, c: image.map((v) => 1 - v) }, target, Hs, n),
    });
    const expected = run(fresh);
    // Leave other values, and grids of another length, behind in the shared instance.
    const other = randomGrid(16 * 16, 33, 0, 1);
    S.solve(other, [operatorOf(threeTap8(), 8, 16)], 16, { iterations: 3 });
    S.solve(image, Hs, n, { iterations: 5 });
    S.evaluate({ x: target, y: image, z: target }, image, Hs, n);
    S.forward(other, operatorOf(delta8(), 8, 16), 16);
    const first = run(S);
    const second = run(S);
    // The fresh instance lives in a context of its own, so values are compared as plain ones.
    const plain = (v) => Array.from(v);
    const text = (v) => JSON.stringify(v);
    for (const got of [first, second]) {
      assert.deepEqual(plain(got.solved.image), plain(expected.solved.image));
      assert.deepEqual(plain(got.solved.history), plain(expected.solved.history));
      assert.equal(text(got.solved.diagnostics), text(expected.solved.diagnostics));
      assert.deepEqual(plain(got.seen), plain(expected.seen));
      assert.equal(text(got.record), text(expected.record));
    }
    // A candidate that is not a number fills the working grids with NaN on its way through.
    const spoiled = image.slice();
    spoiled[5] = NaN;
    S.evaluate({ spoiled }, target, Hs, n);
    assert.deepEqual(plain(S.forward(image, Hs[0], n)), plain(expected.seen));
    S.evaluate({ spoiled }, target, Hs, n);
    assert.deepEqual(plain(S.solve(target, Hs, n, { beta: 0.05, iterations: 12 }).image), plain(expected.solved.image));
    // Returned images are the caller's own, never a working grid.
    assert.notEqual(first.solved.image, second.solved.image);
    assert.notEqual(first.seen, second.seen);
    const seenBefore = first.seen.slice();
    S.forward(target, Hs[0], n);
    S.solve(target, Hs, n, { iterations: 2 });
    assert.deepEqual(first.seen, seenBefore);
  });
});

describe('working grids of nested computations', () => {
  test('a computation run while another is under way leaves both intact', () => {
    const n = 32;
    const target = randomGrid(n * n, 41, 0.1, 0.9);
    const image = randomGrid(n * n, 42, 0, 1);
    const Hs = [operatorOf(threeTap8(), 8, n), operatorOf(delta8(), 8, n)];
    const options = { beta: 0.05, iterations: 12 };
    const plain = (v) => Array.from(v);
    const expected = {
      solved: plain(S.solve(target, Hs, n, options).image),
      seen: plain(S.forward(image, Hs[1], n)),
      record: JSON.stringify(S.evaluate({ a: image, b: target }, target, Hs, n)),
    };
    // An operator whose parts are read through getters that run other computations: each
    // read happens in the middle of the outer one.
    const nested = [];
    const busy = {
      get re() {
        nested.push(['seen', plain(S.forward(image, Hs[1], n))], ['record', JSON.stringify(S.evaluate({ a: image, b: target }, target, Hs, n))]);
        return Hs[0].re;
      },
      get im() {
        nested.push(['solved', plain(S.solve(target, Hs, n, options).image)]);
        return Hs[0].im;
      },
    };
    assert.deepEqual(plain(S.solve(target, [busy, Hs[1]], n, options).image), expected.solved);
    assert.deepEqual(plain(S.forward(target, busy, n)), plain(S.forward(target, Hs[0], n)));
    assert.ok(nested.length >= 6);
    for (const [kind, value] of nested) assert.deepEqual(value, expected[kind], kind);
  });
});

describe('seeded', () => {
  test('the session seed 20261001 gives the published trial order and letters', () => {
    const random = S.seeded(20261001);
    const order = ['normal', 'enlarged', 'sharpened', 'inverse'].flatMap((method) => [method, method, method]);
    for (let i = 11; i >= 1; i--) {
      const j = Math.floor(random() * (i + 1));
      [order[i], order[j]] = [order[j], order[i]];
    }
    const letters = [];
    for (let trial = 0; trial < 12; trial++) {
      let text = '';
      for (let k = 0; k < 4; k++) text += 'CDHKNORSVZ'[Math.floor(random() * 10)];
      letters.push(text);
    }
    assert.deepEqual(order, ['normal', 'sharpened', 'enlarged', 'sharpened', 'inverse', 'enlarged',
      'inverse', 'inverse', 'sharpened', 'normal', 'normal', 'enlarged']);
    assert.deepEqual(letters, ['KCDO', 'KCCR', 'RSNV', 'SOCV', 'HVVK', 'NCSK', 'CNRR', 'DRNZ', 'OHDH', 'RVVS', 'VKVZ', 'SZZO']);
  });

  test('one sequence per seed modulo 2^32, each generator with its own state, values in [0, 1)', () => {
    const draw = (seed, count = 200) => { const g = S.seeded(seed); return Array.from({ length: count }, () => g()); };
    assert.deepEqual(draw(9), draw(9));
    assert.deepEqual(draw(9), draw(9 + 2 ** 32));
    assert.deepEqual(draw(-1), draw(4294967295));
    assert.notDeepEqual(draw(9), draw(10));
    assert.notDeepEqual(draw(1), draw(4294967295));
    const a = S.seeded(5);
    const b = S.seeded(5);
    const first = a();
    a();
    assert.equal(b(), first);
    for (const v of draw(20261001, 5000)) assert.ok(v >= 0 && v < 1);
  });
});
