// The optics library: the two-dimensional transform and the eye point-spread model.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadLab, newLabContext, opticsText } from './lab-helpers/load-lab.js';
import { straightFft2 } from './lab-helpers/straight-fft.js';
import { directDft, maxAbsDifference, randomGrid, wrapped } from './lab-helpers/grids.js';

const { Optics } = loadLab();

const FFT_MESSAGE = 'FFT arrays must be n × n, with power-of-two n from 2 to 2048.';

describe('fft2', () => {
  test('matches the direct sum on small grids, both directions', () => {
    for (const n of [2, 4, 8, 16]) {
      for (const inverse of [false, true]) {
        const re = randomGrid(n * n, 11 * n + 1);
        const im = randomGrid(n * n, 13 * n + 2);
        const expected = directDft(re, im, n, inverse);
        Optics.fft2(re, im, n, inverse);
        assert.ok(maxAbsDifference(re, expected.re) < 1e-10, `re, n=${n}, inverse=${inverse}`);
        assert.ok(maxAbsDifference(im, expected.im) < 1e-10, `im, n=${n}, inverse=${inverse}`);
      }
    }
  });

  test('a 4 × 4 forward then inverse restores the input', () => {
    const re = randomGrid(16, 5);
    const im = randomGrid(16, 6);
    const copyRe = re.slice();
    const copyIm = im.slice();
    Optics.fft2(re, im, 4, false);
    Optics.fft2(re, im, 4, true);
    assert.ok(maxAbsDifference(re, copyRe) < 1e-10);
    assert.ok(maxAbsDifference(im, copyIm) < 1e-10);
  });

  test('gives bit for bit the result of the plain row-then-column algorithm', () => {
    for (const n of [2, 4, 8, 32, 64, 128, 256, 512, 1024]) {
      for (const inverse of [false, true]) {
        const re = randomGrid(n * n, n + 3);
        const im = randomGrid(n * n, n + 4);
        // Zero rows and a zero column exercise the signs of zero as well.
        re.fill(0, 0, n);
        im.fill(0, 0, n);
        for (let y = 0; y < n; y++) re[y * n + n - 1] = 0;
        const reference = { re: re.slice(), im: im.slice() };
        straightFft2(reference.re, reference.im, n, inverse);
        Optics.fft2(re, im, n, inverse);
        for (let i = 0; i < n * n; i++) {
          if (!Object.is(re[i], reference.re[i]) || !Object.is(im[i], reference.im[i])) {
            assert.fail(`n=${n} inverse=${inverse}: element ${i} differs`);
          }
        }
      }
    }
  });

  test('forward then inverse restores a real grid within 2e-12', () => {
    for (const n of [2, 8, 32, 128, 256]) {
      const original = randomGrid(n * n, 97 + n, 0, 1);
      const re = original.slice();
      const im = new Float64Array(n * n);
      Optics.fft2(re, im, n, false);
      Optics.fft2(re, im, n, true);
      assert.ok(maxAbsDifference(re, original) < 2e-12, `re, n=${n}`);
      assert.ok(maxAbsDifference(im, new Float64Array(n * n)) < 2e-12, `im, n=${n}`);
    }
  });

  test('transforms in place and returns the two arrays it was given', () => {
    const re = randomGrid(64, 1);
    const im = randomGrid(64, 2);
    const result = Optics.fft2(re, im, 8, 0);
    assert.equal(result.re, re);
    assert.equal(result.im, im);
  });

  test('any true-like value selects the inverse', () => {
    for (const inverse of [1, 'yes', {}]) {
      const re = randomGrid(16, 3);
      const im = randomGrid(16, 4);
      const expected = { re: re.slice(), im: im.slice() };
      straightFft2(expected.re, expected.im, 4, true);
      Optics.fft2(re, im, 4, inverse);
      assert.deepEqual(Array.from(re), Array.from(expected.re));
    }
  });

  test('a grid summing to 1 has exactly 1 at the zero frequency', () => {
    const re = new Float64Array(64).fill(1 / 64);
    const im = new Float64Array(64);
    Optics.fft2(re, im, 8, false);
    assert.equal(re[0], 1);
    assert.equal(im[0], 0);
  });

  test('accepts the largest side, 2048', () => {
    const n = Optics.MAX_FFT;
    assert.equal(n, 2048);
    const re = new Float64Array(n * n);
    const im = new Float64Array(n * n);
    re[0] = 1;
    Optics.fft2(re, im, n, false);
    assert.equal(re[n * n - 1], 1);
    assert.equal(re[12345], 1);
  });

  const refusals = [
    ['side 1', 1, 1, 1],
    ['side 3 with 9 elements', 3, 9, 9],
    ['side 4096', 4096, 16, 16],
    ['side 0', 0, 0, 0],
    ['negative side', -4, 16, 16],
    ['fractional side', 2.5, 6, 6],
    ['side as a string', '4', 16, 16],
    ['side NaN', NaN, 16, 16],
    ['side 6, not a power of two', 6, 36, 36],
    ['re one short', 4, 15, 16],
    ['im one long', 4, 16, 17],
    ['both too long', 2, 16, 16],
    ['re missing', 4, null, 16],
    ['im missing', 4, 16, undefined],
  ];
  for (const [label, n, reLength, imLength] of refusals) {
    test(`refuses ${label} with INVALID_FFT and touches nothing`, () => {
      const re = reLength == null ? reLength : randomGrid(reLength, 7);
      const im = imLength == null ? imLength : randomGrid(imLength, 8);
      const before = [re && re.slice(), im && im.slice()];
      assert.throws(() => Optics.fft2(re, im, n, false), (error) => {
        assert.equal(error.code, 'INVALID_FFT');
        assert.equal(error.message, FFT_MESSAGE);
        assert.equal('diagnostics' in error, false);
        return true;
      });
      if (re) assert.deepEqual(re, before[0]);
      if (im) assert.deepEqual(im, before[1]);
    });
  }

  test('builds its tables once per side: no trigonometry and no allocation in later transforms', () => {
    const counts = { trig: 0, arrays: 0 };
    const { context, run } = newLabContext({ counts });
    run(`
      const realMath = Math;
      const counting = Object.create(realMath);
      counting.cos = (x) => { counts.trig++; return realMath.cos(x); };
      counting.sin = (x) => { counts.trig++; return realMath.sin(x); };
      globalThis.Math = counting;
      for (const name of ['Float64Array', 'Uint32Array', 'Float32Array', 'Int32Array', 'Uint8Array', 'Array', 'Map']) {
        globalThis[name] = new Proxy(globalThis[name], {
          construct(target, args) { counts.arrays++; return Reflect.construct(target, args); },
          apply(target, self, args) { counts.arrays++; return Reflect.apply(target, self, args); },
        });
      }
    `);
    run(opticsText, 'optics.js');
    const fft2 = context.Optics.fft2;
    for (const n of [8, 256]) {
      const re = randomGrid(n * n, 1);
      const im = randomGrid(n * n, 2);
      fft2(re, im, n, false);
      assert.ok(counts.trig > 0, 'the first transform of a side builds its tables');
      counts.trig = 0;
      counts.arrays = 0;
      fft2(re, im, n, true);
      fft2(re, im, n, false);
      assert.equal(counts.trig, 0, `trigonometry during a planned transform, n=${n}`);
      assert.equal(counts.arrays, 0, `allocation during a planned transform, n=${n}`);
    }
  });
});

// ---------------------------------------------------------------------------------------------

const DIAGNOSTIC_FIELDS = [
  'model', 'wavelengthNm', 'residualAxisD', 'residualPerpendicularD', 'accommodationD',
  'geometricRadiusPx', 'kernelSize', 'pixelPitchMm', 'assumptions',
  'pupilGridExtentMm', 'internalFFTSize', 'angularSampleRadians', 'angularOutputPixelRadians',
  'angularSamplePixelRatio', 'requiredFFTSize',
  'pupilSamplesAcrossDiameter', 'maximumPhaseStepRadians', 'computedFieldPixels', 'pupilSamples',
  'croppedEnergyFraction', 'computationalEdgeEnergyFraction', 'supportGuardEnergyFraction',
  'energyNormalization', 'warnings',
  'kernelSum', 'peak',
];
const fieldsUpTo = (count) => DIAGNOSTIC_FIELDS.slice(0, count);

const ASSUMPTIONS = [
  'Fixed distance and pupil',
  'Explicit fixed accommodation',
  'Corneal-equivalent Rx; vertex distance ignored',
  'One 550 nm wavelength for every color channel',
  'No higher-order aberrations or neural/binocular perception model',
];
const CROPPED_WARNING = 'More than 0.1% of sampled PSF energy is outside the output kernel.';
const POWER_WARNING = 'Large residual refractive power: the simplified eye and ignored spectacle vertex distance can materially affect predictions.';

const BASE_EYE = { sphere: -2, cylinder: 0, axis: 0, pupilMm: 4, distanceCm: 50, mmPerPixel: 0.25, accommodation: 0 };
const LAB_LEFT_EYE = { sphere: -2, cylinder: -0.5, axis: 90, pupilMm: 4, distanceCm: 60, mmPerPixel: 0.26455, accommodation: 0 };

// Point-spread functions take a moment each; equal requests share one result.
const psfCache = new Map();
function psf(changes = {}, n = 64) {
  const config = { ...BASE_EYE, ...changes };
  const key = JSON.stringify([config, n]);
  if (!psfCache.has(key)) psfCache.set(key, Optics.buildPSF(config, n));
  return psfCache.get(key);
}

function transpose(kernel, n) {
  const out = new Float64Array(n * n);
  for (let y = 0; y < n; y++) for (let x = 0; x < n; x++) out[x * n + y] = kernel[y * n + x];
  return out;
}

function expectFailure(run, code, message, diagnosticFields) {
  let caught;
  try {
    run();
  } catch (error) {
    caught = error;
  }
  assert.ok(caught, `expected ${code}`);
  assert.equal(caught.code, code);
  assert.equal(caught.message, message);
  if (diagnosticFields === null) {
    assert.equal('diagnostics' in caught, false);
  } else {
    assert.deepEqual(Object.keys(caught.diagnostics), diagnosticFields);
  }
  return caught;
}

describe('buildPSF: published values', () => {
  test('the focused eye keeps 0.90373148 of its light in the centre pixel at n = 128, without warnings', () => {
    const result = psf({}, 128);
    assert.ok(Math.abs(result.kernel[0] - 0.90373148) < 5e-9, String(result.kernel[0]));
    assert.deepEqual(Array.from(result.diagnostics.warnings), []);
    assert.equal(result.size, 128);
    assert.equal(result.kernel.length, 128 * 128);
  });

  test('at n = 64 the same eye loses 0.148% of its energy and says so', () => {
    const { diagnostics } = psf({}, 64);
    assert.ok(Math.abs(diagnostics.croppedEnergyFraction - 0.00148) < 0.000005, String(diagnostics.croppedEnergyFraction));
    assert.deepEqual(Array.from(diagnostics.warnings), [CROPPED_WARNING]);
  });

  test('sphere 0 at 50 cm: radius exactly 8 pixels and sampling within its limits', () => {
    const { diagnostics } = psf({ sphere: 0 }, 128);
    assert.equal(diagnostics.residualAxisD, 2);
    assert.equal(diagnostics.geometricRadiusPx, 8);
    assert.equal(diagnostics.angularOutputPixelRadians, 0.25 / 500);
    assert.ok(diagnostics.angularSamplePixelRatio <= 0.25);
    assert.ok(diagnostics.maximumPhaseStepRadians <= Math.PI / 2);
    assert.ok(diagnostics.pupilSamplesAcrossDiameter >= 128);
  });

  test("the lab's default left eye", () => {
    const { kernel, diagnostics: d } = psf(LAB_LEFT_EYE, 128);
    assert.deepEqual(Object.keys(d), DIAGNOSTIC_FIELDS);
    const near = (value, expected, tolerance) =>
      assert.ok(Math.abs(value - expected) <= tolerance, `${value} is not ${expected}`);
    assert.equal(d.model, 'monochromatic-paraxial-circular-pupil');
    assert.equal(d.wavelengthNm, 550);
    near(d.residualAxisD, -1 / 3, 1e-12);
    near(d.residualPerpendicularD, -5 / 6, 1e-12);
    assert.equal(d.accommodationD, 0);
    near(d.geometricRadiusPx, 3.78, 0.005);
    assert.equal(d.kernelSize, 128);
    assert.equal(d.pixelPitchMm, 0.26455);
    assert.deepEqual(Array.from(d.assumptions), ASSUMPTIONS);
    near(d.pupilGridExtentMm, 8, 1e-12);
    assert.equal(d.internalFFTSize, 1024);
    assert.equal(d.requiredFFTSize, 1024);
    near(d.angularSampleRadians, 550e-9 / 0.008, 1e-18);
    near(d.angularOutputPixelRadians, 0.00026455 / 0.6, 1e-18);
    near(136 / d.angularSamplePixelRatio, 872.2, 0.05);
    near(d.pupilSamplesAcrossDiameter, 512, 1e-9);
    assert.equal(d.pupilSamples, 205861);
    near(d.maximumPhaseStepRadians, 0.14874, 0.00001);
    near(d.computedFieldPixels, 159.67, 0.005);
    near(d.croppedEnergyFraction, 4.877e-4, 0.0005e-4);
    near(d.computationalEdgeEnergyFraction, 2.446e-4, 0.0005e-4);
    near(d.supportGuardEnergyFraction, 1.479e-4, 0.0005e-4);
    near(d.peak, 0.07328, 0.00001);
    assert.deepEqual(Array.from(d.warnings), []);
    near(d.kernelSum, 1, 1e-12);
    // Every pupil sample has unit magnitude, so the transform's energy is m² per sample.
    near(d.energyNormalization / (1024 * 1024 * 205861 * (1 - d.croppedEnergyFraction)), 1, 1e-9);
    assert.equal(Math.max(...kernel), d.peak);
  });
});

describe('buildPSF: the model', () => {
  test('residual powers: the far point, accommodation and cylinder', () => {
    const cases = [
      [{}, 0, 0],
      [{ sphere: 0, accommodation: 2 }, 0, 0],
      [{ sphere: 0 }, 2, 2],
      [{ sphere: -1.5, cylinder: 1 }, 0.5, 1.5],
      [{ sphere: -1.5, cylinder: -1 }, 0.5, -0.5],
    ];
    for (const [changes, axisPower, perpendicularPower] of cases) {
      const { diagnostics } = psf(changes, 32);
      assert.ok(Math.abs(diagnostics.residualAxisD - axisPower) < 1e-12, JSON.stringify(changes));
      assert.ok(Math.abs(diagnostics.residualPerpendicularD - perpendicularPower) < 1e-12, JSON.stringify(changes));
    }
  });

  test('an eye focused by its own power equals one focused by accommodation', () => {
    assert.ok(maxAbsDifference(psf({}).kernel, psf({ sphere: 0, accommodation: 2 }).kernel) < 1e-13);
  });

  test('the two notations of one prescription give one kernel', () => {
    const minus = psf({ sphere: -1, cylinder: -1.25, axis: 23 });
    const plus = psf({ sphere: -2.25, cylinder: 1.25, axis: 113 });
    assert.ok(maxAbsDifference(minus.kernel, plus.kernel) < 2e-13);
  });

  test('axis 180 is axis 0, and a spherical eye ignores the axis', () => {
    assert.ok(maxAbsDifference(psf({ sphere: -1, cylinder: -1, axis: 0 }).kernel,
      psf({ sphere: -1, cylinder: -1, axis: 180 }).kernel) === 0);
    assert.ok(maxAbsDifference(psf({ sphere: -1, axis: 0 }).kernel, psf({ sphere: -1, axis: 37 }).kernel) < 2e-13);
  });

  test('reversing the sign of both residual powers leaves the kernel unchanged', () => {
    assert.ok(maxAbsDifference(psf({ sphere: -1 }).kernel, psf({ sphere: -3 }).kernel) < 2e-13);
  });

  test('turning the axis by 90° transposes the kernel', () => {
    const at0 = psf({ sphere: -2, cylinder: -1, axis: 0 });
    const at90 = psf({ sphere: -2, cylinder: -1, axis: 90 });
    assert.ok(maxAbsDifference(at90.kernel, transpose(at0.kernel, 64)) < 2e-13);
    // The cylinder does blur it: the kernel is not its own transpose.
    assert.ok(maxAbsDifference(at0.kernel, transpose(at0.kernel, 64)) > 1e-3);
  });

  test('the blur of a cylinder lies along its meridian, counter-clockwise with screen-up positive', () => {
    // Only the 45° meridian is out of focus: light spreads toward screen up-right and down-left.
    const { kernel } = psf({ sphere: 0, cylinder: -2, axis: 45 });
    for (const k of [2, 4, 6]) {
      assert.ok(kernel[wrapped(k, -k, 64)] > 10 * kernel[wrapped(k, k, 64)], `displacement ${k}`);
      assert.ok(kernel[wrapped(-k, k, 64)] > 10 * kernel[wrapped(-k, -k, 64)], `displacement ${-k}`);
    }
  });

  test('kernels are centrosymmetric, unit-sum and zero on the Nyquist row and column', () => {
    for (const result of [psf({ sphere: -1, cylinder: -1.25, axis: 23 }), psf(LAB_LEFT_EYE, 128)]) {
      const n = result.size;
      const { kernel } = result;
      let sum = 0;
      for (let y = 0; y < n; y++) {
        for (let x = 0; x < n; x++) {
          const value = kernel[y * n + x];
          sum += value;
          assert.ok(Number.isFinite(value) && value >= 0);
          assert.ok(Math.abs(value - kernel[((n - y) % n) * n + ((n - x) % n)]) < 2e-13);
          if (x === n / 2 || y === n / 2) assert.equal(value, 0);
        }
      }
      assert.ok(Math.abs(sum - 1) < 1e-12);
      assert.ok(Math.abs(result.diagnostics.kernelSum - sum) < 1e-12);
    }
  });

  test('the transfer function is exactly 1 at zero frequency and at most 1 elsewhere', () => {
    const { kernel } = psf({ sphere: -1, cylinder: -1.25, axis: 23 });
    const re = Float64Array.from(kernel);
    const im = new Float64Array(re.length);
    Optics.fft2(re, im, 64, false);
    assert.ok(Math.abs(re[0] - 1) < 1e-12 && Math.abs(im[0]) < 1e-15);
    for (let i = 0; i < re.length; i++) assert.ok(Math.hypot(re[i], im[i]) <= 1 + 1e-12);
  });

  test('a finer kernel agrees with a coarser one over the displacements both keep', () => {
    const eye = { sphere: -1, distanceCm: 60, mmPerPixel: 0.264 };
    const fine = psf(eye, 128);
    const coarse = psf(eye, 64);
    assert.ok(fine.diagnostics.internalFFTSize > coarse.diagnostics.internalFFTSize);
    let difference = 0;
    for (let dy = -24; dy <= 24; dy++) {
      for (let dx = -24; dx <= 24; dx++) {
        difference += Math.abs(fine.kernel[wrapped(dx, dy, 128)] - coarse.kernel[wrapped(dx, dy, 64)]);
      }
    }
    assert.ok(difference < 0.006, String(difference));
  });

  test('the same arguments give bit-identical results, and the arguments are left alone', () => {
    const config = { ...BASE_EYE, sphere: -1.25, cylinder: 0.5, axis: 30, note: 'ignored' };
    const frozen = JSON.stringify(config);
    const first = Optics.buildPSF(config, 32);
    const second = Optics.buildPSF(config, 32);
    assert.deepEqual(first.kernel, second.kernel);
    assert.deepEqual(JSON.stringify(first.diagnostics), JSON.stringify(second.diagnostics));
    assert.equal(JSON.stringify(config), frozen);
  });

  test('a PSF does not depend on the PSFs built before it', () => {
    // The pupil grids are reused between builds of the same side; a wider pupil leaves a
    // wider band of rows behind, which must not leak into a narrower one.
    const narrow = { ...BASE_EYE, sphere: -0.75, cylinder: 0.25, axis: 30, pupilMm: 2, distanceCm: 120, mmPerPixel: 0.4 };
    const wide = { ...narrow, pupilMm: 3 };
    const first = Optics.buildPSF(narrow, 64);
    const between = Optics.buildPSF(wide, 64);
    assert.equal(between.diagnostics.internalFFTSize, first.diagnostics.internalFFTSize);
    assert.ok(between.diagnostics.pupilSamplesAcrossDiameter > first.diagnostics.pupilSamplesAcrossDiameter + 50);
    const again = Optics.buildPSF(narrow, 64);
    assert.deepEqual(again.kernel, first.kernel);
    assert.deepEqual(JSON.stringify(again.diagnostics), JSON.stringify(first.diagnostics));
    assert.notEqual(again.kernel, first.kernel);
  });

  test('the kernel size defaults to 128', () => {
    assert.equal(Optics.buildPSF({ ...BASE_EYE, sphere: -1 }).size, 128);
    assert.equal(Optics.WAVELENGTH_M, 550e-9);
  });

  test('warnings, in order: cropped energy, then a residual power above 4 D', () => {
    // At 50 cm sphere +2 leaves exactly 4 D, sphere +2.25 leaves 4.25 D.
    assert.deepEqual(Array.from(psf({ sphere: 2 }).diagnostics.warnings), [CROPPED_WARNING]);
    assert.deepEqual(Array.from(psf({ sphere: 2.25 }).diagnostics.warnings), [CROPPED_WARNING, POWER_WARNING]);
    const { diagnostics } = Optics.buildPSF({ ...BASE_EYE, sphere: 2, pupilMm: 2, mmPerPixel: 0.6, distanceCm: 30 }, 32);
    assert.ok(diagnostics.residualAxisD > 5 && diagnostics.croppedEnergyFraction > 0.001);
    assert.deepEqual(Array.from(diagnostics.warnings), [CROPPED_WARNING, POWER_WARNING]);
  });
});

describe('buildPSF: refusals', () => {
  test('kernel sizes other than 32, 64, 128 and 256', () => {
    for (const n of [16, 100, 512, '128', 128.5, NaN]) {
      expectFailure(() => Optics.buildPSF(BASE_EYE, n), 'INVALID_CONFIGURATION',
        'Kernel size must be 32, 64, 128, or 256.', null);
    }
  });

  const fieldCases = [
    ['sphere', 'sphere must be a finite number from -8 to 8.', [NaN, undefined, '1', 8.25, -8.01, Infinity, null]],
    ['cylinder', 'cylinder must be a finite number from -6 to 6.', [6.5, -7, '0']],
    ['axis', 'axis must be a finite number from 0 to 180.', [181, -1, '90']],
    ['pupilMm', 'pupilMm must be a finite number from 2 to 6.', [1.9, 6.1, undefined]],
    ['distanceCm', 'distanceCm must be a finite number from 30 to 120.', [29, 121, -Infinity]],
    ['mmPerPixel', 'mmPerPixel must be a finite number from 0.1 to 0.6.', [0.09, 0.61, 0]],
    ['accommodation', 'accommodation must be a finite number from 0 to 10.', [undefined, -0.25, 10.25]],
  ];
  for (const [field, message, values] of fieldCases) {
    test(`${field} missing, not numeric, not finite or out of range`, () => {
      for (const value of values) {
        const config = { ...BASE_EYE, [field]: value };
        if (value === undefined) delete config[field];
        expectFailure(() => Optics.buildPSF(config, 64), 'INVALID_CONFIGURATION', message, null);
      }
    });
  }

  test('the bounds themselves are accepted', () => {
    const edges = { sphere: -8, cylinder: 6, axis: 180, pupilMm: 2, distanceCm: 120, mmPerPixel: 0.6, accommodation: 10 };
    // Validation passes for every bound: the refusal, if any, is about the blur, never the field.
    for (const [field, value] of Object.entries(edges)) {
      try {
        Optics.buildPSF({ ...BASE_EYE, [field]: value }, 32);
      } catch (error) {
        assert.notEqual(error.code, 'INVALID_CONFIGURATION', `${field} = ${value}`);
      }
    }
  });

  test('fields are checked in table order, and an absent configuration fails on sphere', () => {
    expectFailure(() => Optics.buildPSF({ ...BASE_EYE, axis: 400, pupilMm: 9, sphere: 'x' }, 64),
      'INVALID_CONFIGURATION', 'sphere must be a finite number from -8 to 8.', null);
    expectFailure(() => Optics.buildPSF({ ...BASE_EYE, accommodation: -1, pupilMm: 9 }, 64),
      'INVALID_CONFIGURATION', 'pupilMm must be a finite number from 2 to 6.', null);
    expectFailure(() => Optics.buildPSF(), 'INVALID_CONFIGURATION', 'sphere must be a finite number from -8 to 8.', null);
    expectFailure(() => Optics.buildPSF(undefined, 64), 'INVALID_CONFIGURATION',
      'sphere must be a finite number from -8 to 8.', null);
    // The kernel size is checked before the fields.
    expectFailure(() => Optics.buildPSF({}, 100), 'INVALID_CONFIGURATION', 'Kernel size must be 32, 64, 128, or 256.', null);
  });

  test('a blur wider than the kernel region: UNSUPPORTED_SUPPORT with the first nine fields', () => {
    const error = expectFailure(
      () => Optics.buildPSF({ ...BASE_EYE, sphere: 8, pupilMm: 6, distanceCm: 120, mmPerPixel: 0.1 }, 128),
      'UNSUPPORTED_SUPPORT',
      'The estimated blur exceeds this prototype’s supported kernel region. This physical configuration cannot be evaluated.',
      fieldsUpTo(9));
    assert.ok(Math.abs(error.diagnostics.geometricRadiusPx - 318) < 0.5);
    assert.deepEqual(Array.from(error.diagnostics.assumptions), ASSUMPTIONS);
  });

  test('the support limit is 9, 25, 40 and 40 pixels for the four sizes', () => {
    const SUPPORT = 'The estimated blur exceeds this prototype’s supported kernel region. This physical configuration cannot be evaluated.';
    // 4 pixels of radius per dioptre of residual with a 4 mm pupil, 6 with a 6 mm one.
    const cases = [
      [32, 9, 4], [64, 25, 4], [128, 40, 6], [256, 40, 6],
    ];
    for (const [n, limit, perDioptre] of cases) {
      const eyeWithRadius = (radius) => ({ ...BASE_EYE, pupilMm: perDioptre, sphere: radius / perDioptre - 2 });
      const refused = expectFailure(() => Optics.buildPSF(eyeWithRadius(limit + 0.25), n), 'UNSUPPORTED_SUPPORT', SUPPORT, fieldsUpTo(9));
      assert.ok(Math.abs(refused.diagnostics.geometricRadiusPx - (limit + 0.25)) < 1e-9);
      // Just inside, the blur passes this check (a 2048 pupil transform is spared at n = 128).
      if (n === 128) continue;
      try {
        Optics.buildPSF(eyeWithRadius(limit - 0.25), n);
      } catch (error) {
        assert.notEqual(error.code, 'UNSUPPORTED_SUPPORT', `n=${n}`);
      }
    }
  });

  test('a pupil transform beyond 2048: UNSUPPORTED_SAMPLING with the first fifteen fields', () => {
    const error = expectFailure(
      () => Optics.buildPSF({ ...BASE_EYE, sphere: -2, pupilMm: 6, distanceCm: 30, mmPerPixel: 0.6 }, 128),
      'UNSUPPORTED_SAMPLING',
      'This physical calibration needs an internal pupil FFT larger than 2048. It is unsupported; parameters are not silently rescaled.',
      fieldsUpTo(15));
    assert.ok(Math.abs(error.diagnostics.pupilGridExtentMm - 12) < 1e-9);
    assert.equal(error.diagnostics.internalFFTSize, 8192);
    assert.equal(error.diagnostics.requiredFFTSize, 8192);
  });

  test('too much energy at the kernel border: UNSUPPORTED_TAIL with fields up to the warnings', () => {
    const error = expectFailure(
      () => Optics.buildPSF({ ...BASE_EYE, pupilMm: 2, mmPerPixel: 0.15 }, 32),
      'UNSUPPORTED_TAIL',
      'Too much PSF energy reaches or exceeds the kernel boundary. A larger kernel is required.',
      fieldsUpTo(24));
    const d = error.diagnostics;
    assert.ok(d.croppedEnergyFraction > 0.005 || d.supportGuardEnergyFraction > 0.01);
    assert.deepEqual(Array.from(d.warnings), []);
  });

  // The remaining two refusals guard against faults that a valid eye does not produce; a
  // tampered `Math` in the library's own context produces them.
  function tamperedOptics(tamper) {
    const { context, run } = newLabContext({ tamper });
    run(opticsText, 'optics.js');
    const { Optics: tampered } = context;
    // Build the 1024 plan with true tables first; only the pupil then sees the fault.
    tampered.fft2(new Float64Array(1024 * 1024), new Float64Array(1024 * 1024), 1024, false);
    run(`
      const realMath = Math;
      const faulty = Object.create(realMath);
      let calls = 0;
      faulty.cos = (x) => tamper(realMath.cos(x), calls++);
      faulty.sin = (x) => tamper(realMath.sin(x), calls - 1);
      globalThis.Math = faulty;
    `);
    return tampered;
  }

  test('a pupil without finite energy: NUMERICAL_FAILURE with the first nineteen fields', () => {
    const tampered = tamperedOptics(() => NaN);
    expectFailure(() => tampered.buildPSF(BASE_EYE, 128), 'NUMERICAL_FAILURE',
      'The optical PSF did not have finite positive energy.', fieldsUpTo(19));
  });

  test('energy at the border of the transform field: UNSUPPORTED_ALIASING with fields up to the warnings', () => {
    // Alternating the sign of a small part of each pupil sample sends 0.3% of the light to the
    // far edge of the computed field, outside the kernel but within the tail limit.
    const tampered = tamperedOptics((value, call) => value * (1 + 0.055 * (call % 2 ? -1 : 1)));
    const error = expectFailure(() => tampered.buildPSF(BASE_EYE, 128), 'UNSUPPORTED_ALIASING',
      'Too much PSF energy reaches the pupil-FFT field boundary; the model is numerically unsupported.',
      fieldsUpTo(24));
    assert.ok(error.diagnostics.computationalEdgeEnergyFraction > 0.002);
    assert.ok(error.diagnostics.croppedEnergyFraction <= 0.005);
  });

  test('refusals before sampling allocate nothing; a success stays within two m × m arrays', () => {
    const sizes = [];
    const { context, run } = newLabContext({ sizes });
    run(`
      const RealFloat64Array = Float64Array;
      globalThis.Float64Array = new Proxy(RealFloat64Array, {
        construct(target, args) { sizes.push(typeof args[0] === 'number' ? args[0] : -1); return Reflect.construct(target, args); },
      });
    `);
    run(opticsText, 'optics.js');
    const { Optics: watched } = context;
    assert.throws(() => watched.buildPSF({ ...BASE_EYE, sphere: -2, pupilMm: 6, distanceCm: 30, mmPerPixel: 0.6 }, 128));
    assert.throws(() => watched.buildPSF({ ...BASE_EYE, sphere: 8 }, 32));
    assert.deepEqual(sizes, []);
    const m = watched.buildPSF(BASE_EYE, 32).diagnostics.internalFFTSize;
    // What a successful call holds at once stays within the budget of two m × m arrays.
    const total = sizes.reduce((sum, size) => sum + size, 0);
    assert.ok(sizes.some((size) => size >= m * m), `allocations: ${sizes}`);
    assert.ok(total <= 2 * m * m, `allocations: ${sizes}`);
  });
});
