/*
 * Lumenpage optics library: the two-dimensional transform shared by every optical
 * computation of the lab, and the eye point-spread model built on it.
 *
 * A plain script with no imports. The same text runs as an inline page script, inside the
 * lab's worker (which is assembled from this very text) and under Node; it publishes the
 * global `Optics` and, where a CommonJS `module` exists, also exports it.
 */
(function (root) {
  'use strict';

  const MAX_FFT = 2048;
  const WAVELENGTH_M = 550e-9;

  const FFT_MESSAGE = 'FFT arrays must be n × n, with power-of-two n from 2 to 2048.';

  function opticsFailure(code, message, diagnostics) {
    const error = new Error(message);
    error.code = code;
    if (diagnostics !== undefined) error.diagnostics = diagnostics;
    return error;
  }

  // ---------------------------------------------------------------------------------------
  // Frequency-domain core
  // ---------------------------------------------------------------------------------------

  // One plan per side, kept for the life of this instance: at most eleven entries.
  const plans = new Map();

  function planFor(n) {
    let plan = plans.get(n);
    if (plan !== undefined) return plan;
    const half = n >> 1;
    const rev = new Uint32Array(n);
    for (let i = 1; i < n; i++) rev[i] = (rev[i >> 1] >> 1) | ((i & 1) ? half : 0);
    const cs = new Float64Array(half);
    const sn = new Float64Array(half);
    for (let i = 0; i < half; i++) {
      cs[i] = Math.cos((2 * Math.PI * i) / n);
      sn[i] = Math.sin((2 * Math.PI * i) / n);
    }
    plan = { n, rev, cs, sn };
    plans.set(n, plan);
    return plan;
  }

  function isPowerOfTwo(n) {
    return (n & (n - 1)) === 0;
  }

  function validFftArguments(re, im, n) {
    if (!Number.isInteger(n) || n < 2 || n > MAX_FFT || !isPowerOfTwo(n)) return false;
    if (re == null || im == null) return false;
    const count = n * n;
    return re.length === count && im.length === count;
  }

  // Radix-2 decimation in time over one line of the grid; no scaling in either direction.
  function transformLine(re, im, base, stride, plan, sign) {
    const { n, rev, cs, sn } = plan;
    for (let i = 0; i < n; i++) {
      const j = rev[i];
      if (j > i) {
        const p = base + i * stride;
        const q = base + j * stride;
        let tmp = re[p]; re[p] = re[q]; re[q] = tmp;
        tmp = im[p]; im[p] = im[q]; im[q] = tmp;
      }
    }
    for (let length = 2; length <= n; length <<= 1) {
      const half = length >> 1;
      const step = n / length;
      for (let start = 0; start < n; start += length) {
        for (let k = 0; k < half; k++) {
          const c = cs[k * step];
          const s = sign * sn[k * step];
          const a = base + (start + k) * stride;
          const b = a + half * stride;
          const bRe = re[b];
          const bIm = im[b];
          const tRe = c * bRe - s * bIm;
          const tIm = s * bRe + c * bIm;
          const aRe = re[a];
          const aIm = im[a];
          re[b] = aRe - tRe;
          im[b] = aIm - tIm;
          re[a] = aRe + tRe;
          im[a] = aIm + tIm;
        }
      }
    }
  }

  function transform2d(re, im, n, inverse, firstRow, endRow) {
    const plan = planFor(n);
    const sign = inverse ? 1 : -1;
    for (let y = firstRow; y < endRow; y++) transformLine(re, im, y * n, 1, plan, sign);
    for (let x = 0; x < n; x++) transformLine(re, im, x, n, plan, sign);
    if (inverse) {
      const scale = n * n;
      for (let i = 0; i < scale; i++) {
        re[i] /= scale;
        im[i] /= scale;
      }
    }
  }

  function fft2(re, im, n, inverse) {
    if (!validFftArguments(re, im, n)) throw opticsFailure('INVALID_FFT', FFT_MESSAGE);
    transform2d(re, im, n, inverse, 0, n);
    return { re, im };
  }

  // ---------------------------------------------------------------------------------------
  // Eye point-spread model
  // ---------------------------------------------------------------------------------------

  const KERNEL_SIZES = [32, 64, 128, 256];

  // Bounds are kept as the texts the refusal message shows, so 0.1 never prints as 0.10.
  const EYE_FIELDS = [
    ['sphere', '-8', '8'],
    ['cylinder', '-6', '6'],
    ['axis', '0', '180'],
    ['pupilMm', '2', '6'],
    ['distanceCm', '30', '120'],
    ['mmPerPixel', '0.1', '0.6'],
    ['accommodation', '0', '10'],
  ];

  const ASSUMPTIONS = Object.freeze([
    'Fixed distance and pupil',
    'Explicit fixed accommodation',
    'Corneal-equivalent Rx; vertex distance ignored',
    'One 550 nm wavelength for every color channel',
    'No higher-order aberrations or neural/binocular perception model',
  ]);

  const MESSAGES = {
    kernelSize: 'Kernel size must be 32, 64, 128, or 256.',
    support: 'The estimated blur exceeds this prototype’s supported kernel region. This physical configuration cannot be evaluated.',
    sampling: 'This physical calibration needs an internal pupil FFT larger than 2048. It is unsupported; parameters are not silently rescaled.',
    numerical: 'The optical PSF did not have finite positive energy.',
    tail: 'Too much PSF energy reaches or exceeds the kernel boundary. A larger kernel is required.',
    aliasing: 'Too much PSF energy reaches the pupil-FFT field boundary; the model is numerically unsupported.',
    croppedWarning: 'More than 0.1% of sampled PSF energy is outside the output kernel.',
    powerWarning: 'Large residual refractive power: the simplified eye and ignored spectacle vertex distance can materially affect predictions.',
  };

  function readEyeConfiguration(config) {
    const eye = {};
    for (const [name, lowText, highText] of EYE_FIELDS) {
      const value = config[name];
      if (typeof value !== 'number' || !Number.isFinite(value) ||
          value < Number(lowText) || value > Number(highText)) {
        throw opticsFailure('INVALID_CONFIGURATION',
          name + ' must be a finite number from ' + lowText + ' to ' + highText + '.');
      }
      eye[name] = value;
    }
    eye.axis %= 180;
    return eye;
  }

  // For every fine transform index, the screen pixels its cell overlaps and the share of the
  // cell that falls in each. Shared by rows and columns; at most two entries per index since
  // a cell is at most a quarter pixel wide.
  function buildBinTable(m, n, s) {
    const count = new Uint8Array(m);
    const index = new Int32Array(2 * m);
    const weight = new Float64Array(2 * m);
    const halfKernel = n / 2;
    for (let j = 0; j < m; j++) {
      const signed = j < m / 2 ? j : j - m;
      const lo = signed * s - s / 2;
      const hi = signed * s + s / 2;
      const first = Math.floor(lo + 0.5);
      const last = Math.floor(hi + 0.5);
      for (let k = first; k <= last; k++) {
        if (k <= -halfKernel || k >= halfKernel) continue;
        const overlap = Math.min(hi, k + 0.5) - Math.max(lo, k - 0.5);
        if (overlap > 0) {
          const e = 2 * j + count[j];
          index[e] = ((k % n) + n) % n;
          weight[e] = overlap / s;
          count[j]++;
        }
      }
    }
    return { count, index, weight };
  }

  function buildPSF(config, n) {
    if (config == null) config = {};
    if (n == null) n = 128;
    if (!KERNEL_SIZES.includes(n)) throw opticsFailure('INVALID_CONFIGURATION', MESSAGES.kernelSize);
    const eye = readEyeConfiguration(config);

    const d = eye.distanceCm / 100;
    const p = eye.mmPerPixel / 1000;
    const D = eye.pupilMm / 1000;
    const r = D / 2;
    const lambda = WAVELENGTH_M;

    const residualAxis = eye.sphere + 1 / d - eye.accommodation;
    const residualPerpendicular = eye.sphere + eye.cylinder + 1 / d - eye.accommodation;
    const maxE = Math.max(Math.abs(residualAxis), Math.abs(residualPerpendicular));

    const geometricRadius = d * r * maxE / p;
    const diagnostics = {
      model: 'monochromatic-paraxial-circular-pupil',
      wavelengthNm: 550,
      residualAxisD: residualAxis,
      residualPerpendicularD: residualPerpendicular,
      accommodationD: eye.accommodation,
      geometricRadiusPx: geometricRadius,
      kernelSize: n,
      pixelPitchMm: eye.mmPerPixel,
      assumptions: ASSUMPTIONS.slice(),
    };
    if (geometricRadius > Math.min(40, n / 2 - 7)) {
      throw opticsFailure('UNSUPPORTED_SUPPORT', MESSAGES.support, diagnostics);
    }

    // The pupil grid is zero-padded to at least twice the pupil and wide enough that one PSF
    // sample is at most a quarter of a screen pixel.
    const L = Math.max(2 * D, 4 * lambda * d / p);
    const s = d * (lambda / L) / p;
    const needed = Math.max(128 * L / D, (n + 8) / s, 2 * maxE * D * L / lambda);
    let m = 2;
    while (m < needed) m *= 2;
    diagnostics.pupilGridExtentMm = L * 1000;
    diagnostics.internalFFTSize = m;
    diagnostics.angularSampleRadians = lambda / L;
    diagnostics.angularOutputPixelRadians = p / d;
    diagnostics.angularSamplePixelRatio = s;
    diagnostics.requiredFFTSize = m;
    if (m > MAX_FFT) throw opticsFailure('UNSUPPORTED_SAMPLING', MESSAGES.sampling, diagnostics);

    const du = L / m;
    diagnostics.pupilSamplesAcrossDiameter = D / du;
    diagnostics.maximumPhaseStepRadians = 2 * Math.PI * maxE * r * du / lambda;
    diagnostics.computedFieldPixels = m * s;

    // Only now, with both size checks passed, is the large pupil grid allocated.
    const re = new Float64Array(m * m);
    const im = new Float64Array(m * m);
    const a = eye.axis * Math.PI / 180;
    const cosA = Math.cos(a);
    const sinA = Math.sin(a);
    const rr = r * r;
    let pupilSamples = 0;
    for (let y = 0; y < m; y++) {
      const v = -(y - m / 2) * du;
      const vv = v * v;
      if (vv > rr) continue;
      const row = y * m;
      for (let x = 0; x < m; x++) {
        const u = (x - m / 2) * du;
        if (u * u + vv > rr) continue;
        const qa = u * cosA + v * sinA;
        const qp = -u * sinA + v * cosA;
        const W = (residualAxis * qa * qa + residualPerpendicular * qp * qp) / 2;
        const phi = 2 * Math.PI * W / lambda;
        re[row + x] = Math.cos(phi);
        im[row + x] = Math.sin(phi);
        pupilSamples++;
      }
    }
    diagnostics.pupilSamples = pupilSamples;

    transform2d(re, im, m, false, 0, m);

    const bins = buildBinTable(m, n, s);
    const kernel = new Float64Array(n * n);
    const edgeBand = 0.45 * m;
    let total = 0;
    let edge = 0;
    let kept = 0;
    for (let y = 0; y < m; y++) {
      const ys = y < m / 2 ? y : y - m;
      const yEdge = Math.abs(ys) >= edgeBand;
      const yCount = bins.count[y];
      const row = y * m;
      for (let x = 0; x < m; x++) {
        const fr = re[row + x];
        const fi = im[row + x];
        const I = fr * fr + fi * fi;
        total += I;
        const xs = x < m / 2 ? x : x - m;
        if (yEdge || Math.abs(xs) >= edgeBand) edge += I;
        const xCount = bins.count[x];
        for (let ey = 0; ey < yCount; ey++) {
          const ky = bins.index[2 * y + ey];
          const wy = bins.weight[2 * y + ey];
          for (let ex = 0; ex < xCount; ex++) {
            const kx = bins.index[2 * x + ex];
            const wx = bins.weight[2 * x + ex];
            const share = I * wy * wx;
            kernel[ky * n + kx] += share;
            kept += share;
          }
        }
      }
    }

    if (!(Number.isFinite(total) && total > 0 && Number.isFinite(kept) && kept > 0)) {
      throw opticsFailure('NUMERICAL_FAILURE', MESSAGES.numerical, diagnostics);
    }

    const guardFrom = n / 2 - 5;
    let guard = 0;
    for (let y = 0; y < n; y++) {
      const ys = y < n / 2 ? y : y - n;
      for (let x = 0; x < n; x++) {
        const xs = x < n / 2 ? x : x - n;
        if (Math.abs(xs) >= guardFrom || Math.abs(ys) >= guardFrom) guard += kernel[y * n + x];
      }
    }

    const cropped = Math.max(0, 1 - kept / total);
    diagnostics.croppedEnergyFraction = cropped;
    diagnostics.computationalEdgeEnergyFraction = edge / total;
    diagnostics.supportGuardEnergyFraction = guard / kept;
    diagnostics.energyNormalization = kept;
    diagnostics.warnings = [];

    if (cropped > 0.005 || guard / kept > 0.01) {
      throw opticsFailure('UNSUPPORTED_TAIL', MESSAGES.tail, diagnostics);
    }
    if (edge / total > 0.002) throw opticsFailure('UNSUPPORTED_ALIASING', MESSAGES.aliasing, diagnostics);

    if (cropped > 0.001) diagnostics.warnings.push(MESSAGES.croppedWarning);
    if (maxE > 4) diagnostics.warnings.push(MESSAGES.powerWarning);

    let kernelSum = 0;
    let peak = 0;
    for (let i = 0; i < n * n; i++) {
      const value = kernel[i] / kept;
      kernel[i] = value;
      kernelSum += value;
      if (value > peak) peak = value;
    }
    diagnostics.kernelSum = kernelSum;
    diagnostics.peak = peak;
    return { kernel, size: n, diagnostics };
  }

  const Optics = Object.freeze({ fft2, MAX_FFT, buildPSF, WAVELENGTH_M });
  root.Optics = Optics;
  if (typeof module === 'object' && module !== null && typeof module.exports === 'object') {
    module.exports = Optics;
  }
})(typeof globalThis !== 'undefined' ? globalThis : typeof self !== 'undefined' ? self : this);
