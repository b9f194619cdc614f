/*
 * Lumenpage solver library: the forward blur model, the bounded optical-inverse solver, the
 * comparison candidates and metrics, and the seeded generator of the recognition trials.
 *
 * A plain script with no imports. It is created on top of the `Optics` object that is in
 * place when it loads: the global one in the page and in the worker (whose text puts the
 * optics library first), or the optics library beside it under CommonJS. It publishes the
 * global `LmpSolver` and, where a CommonJS `module` exists, also exports it.
 */
(function (root, Optics) {
  'use strict';

  if (!Optics || typeof Optics.fft2 !== 'function') {
    throw new Error('The optics library must be loaded before the solver library.');
  }
  const fft2 = Optics.fft2;

  function solverFailure(message) {
    return new Error(message);
  }

  const SETTINGS_MESSAGE = 'Invalid optimizer settings';
  const TARGET_MESSAGE = 'Invalid fixed target';
  const KERNEL_MESSAGE = 'Kernel exceeds image grid';

  // ---------------------------------------------------------------------------------------
  // Copying forms of the transform for real images
  // ---------------------------------------------------------------------------------------

  // Lengths come from the arguments, not from n, so that a bad side reaches the transform's
  // own refusal instead of failing in an allocation.
  function spectrum(a, n) {
    const re = new Float64Array(a == null ? 0 : a);
    const im = new Float64Array(re.length);
    fft2(re, im, n, false);
    return { re, im };
  }

  function spatial(re, im, n) {
    const outRe = new Float64Array(re == null ? 0 : re);
    const outIm = new Float64Array(im == null ? 0 : im);
    fft2(outRe, outIm, n, true);
    return outRe;
  }

  // ---------------------------------------------------------------------------------------
  // Forward model, error measure and solver
  // ---------------------------------------------------------------------------------------

  function clamp(x) {
    return Math.max(0, Math.min(1, x));
  }

  function embedKernel(kernel, k, n) {
    if (k > n) throw solverFailure(KERNEL_MESSAGE);
    const grid = new Float64Array(n * n);
    const halfK = k / 2;
    for (let y = 0; y < k; y++) {
      const dy = y < halfK ? y : y - k;
      const row = ((dy + n) % n) * n;
      for (let x = 0; x < k; x++) {
        const dx = x < halfK ? x : x - k;
        grid[row + ((dx + n) % n)] += kernel[y * k + x];
      }
    }
    return grid;
  }

  function makeOperator(psf, n) {
    return spectrum(embedKernel(psf.kernel, psf.size, n), n);
  }

  function forward(image, H, n) {
    const X = spectrum(image, n);
    const Hre = H.re;
    const Him = H.im;
    const count = X.re.length;
    for (let i = 0; i < count; i++) {
      const xr = X.re[i];
      const xi = X.im[i];
      X.re[i] = xr * Hre[i] - xi * Him[i];
      X.im[i] = xr * Him[i] + xi * Hre[i];
    }
    return spatial(X.re, X.im, n);
  }

  function mse(a, b, n, margin) {
    if (margin === undefined) margin = 0;
    const end = n - margin;
    let sum = 0;
    for (let y = margin; y < end; y++) {
      const row = y * n;
      for (let x = margin; x < end; x++) {
        const diff = a[row + x] - b[row + x];
        sum += diff * diff;
      }
    }
    const side = n - 2 * margin;
    return sum / (side * side);
  }

  function objective(x, t, Hs, n, beta) {
    let blurred = 0;
    for (const H of Hs) blurred += mse(forward(x, H, n), t, n);
    return 0.5 * (blurred / Hs.length + beta * mse(x, t, n));
  }

  function readSettings(options) {
    if (options == null) options = {};
    const beta = options.beta !== undefined ? options.beta : 0.02;
    let iterations = options.iterations;
    if (iterations === undefined || iterations === 0 || Number.isNaN(iterations)) iterations = 40;
    // NOTE: a fractional step count has no meaning for a loop that runs whole steps, so it is
    // refused with the other unusable settings rather than silently rounded.
    if (typeof beta !== 'number' || !(beta >= 0 && beta <= 1) ||
        typeof iterations !== 'number' || !Number.isInteger(iterations) ||
        iterations < 1 || iterations > 160) {
      throw solverFailure(SETTINGS_MESSAGE);
    }
    return { beta, iterations };
  }

  function checkTarget(target, Hs, n) {
    if (target == null || typeof target.length !== 'number' || target.length !== n * n) {
      throw solverFailure(TARGET_MESSAGE);
    }
    if (!Array.isArray(Hs) || Hs.length < 1) throw solverFailure(TARGET_MESSAGE);
    for (let i = 0; i < target.length; i++) {
      const value = target[i];
      if (typeof value !== 'number' || !(value >= 0 && value <= 1)) throw solverFailure(TARGET_MESSAGE);
    }
  }

  function solve(target, Hs, n, options) {
    const { beta, iterations } = readSettings(options);
    checkTarget(target, Hs, n);

    const E = Hs.length;
    const T = spectrum(target, n);
    const N = T.re.length;

    // Everything that does not depend on x is prepared once: the real curvature A and the
    // complex constant B of the gradient in the frequency domain.
    const A = new Float64Array(N);
    const Bre = new Float64Array(N);
    const Bim = new Float64Array(N);
    for (let i = 0; i < N; i++) {
      let power = 0;
      let cRe = 0;
      let cIm = 0;
      for (let e = 0; e < E; e++) {
        const hr = Hs[e].re[i];
        const hi = Hs[e].im[i];
        power += hr * hr + hi * hi;
        cRe += hr;
        cIm -= hi;
      }
      A[i] = power / E + beta;
      cRe = cRe / E + beta;
      cIm = cIm / E;
      const tr = T.re[i];
      const ti = T.im[i];
      Bre[i] = cRe * tr - cIm * ti;
      Bim[i] = cRe * ti + cIm * tr;
    }

    const x = new Float64Array(target);
    const step = 0.99 / (1 + beta);
    const history = [objective(x, target, Hs, n, beta)];
    let clipped = 0;
    for (let j = 0; j < iterations; j++) {
      const X = spectrum(x, n);
      for (let i = 0; i < N; i++) {
        const a = A[i];
        X.re[i] = a * X.re[i] - Bre[i];
        X.im[i] = a * X.im[i] - Bim[i];
      }
      const g = spatial(X.re, X.im, n);
      clipped = 0;
      for (let i = 0; i < N; i++) {
        const v = x[i] - step * g[i];
        if (v < 0 || v > 1) clipped++;
        x[i] = clamp(v);
      }
      if (j % 10 === 9 || j === iterations - 1) history.push(objective(x, target, Hs, n, beta));
    }

    let low = 0;
    let high = 0;
    for (let i = 0; i < N; i++) {
      if (x[i] <= 1e-8) low++;
      if (x[i] >= 1 - 1e-8) high++;
    }
    const diagnostics = {
      iterations,
      beta,
      step,
      boundLowFraction: low / N,
      boundHighFraction: high / N,
      lastProjectionFraction: clipped / N,
    };
    return { image: x, history, diagnostics };
  }

  // ---------------------------------------------------------------------------------------
  // Comparison candidates, display transfer and metrics
  // ---------------------------------------------------------------------------------------

  function sharpen(t, n, amount) {
    if (amount === undefined) amount = 1.2;
    const image = new Float64Array(n * n);
    const w = [1, 2, 1];
    let clipped = 0;
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) {
        let b = 0;
        for (let dy = -1; dy <= 1; dy++) {
          const row = ((y + dy + n) % n) * n;
          for (let dx = -1; dx <= 1; dx++) {
            b += w[dy + 1] * w[dx + 1] * t[row + ((x + dx + n) % n)] / 16;
          }
        }
        const centre = t[y * n + x];
        const v = centre + amount * (centre - b);
        if (v < 0 || v > 1) clipped++;
        image[y * n + x] = clamp(v);
      }
    }
    return { image, clippedFraction: clipped / (n * n) };
  }

  function srgbToLinear(x) {
    return x <= 0.04045 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4);
  }

  function linearToSrgb(x) {
    x = clamp(x);
    return x <= 0.0031308 ? 12.92 * x : 1.055 * Math.pow(x, 1 / 2.4) - 0.055;
  }

  function quantizeDisplay(a) {
    const out = new Float64Array(a.length);
    for (let i = 0; i < a.length; i++) {
      const level = Math.floor(255 * linearToSrgb(a[i]) + 0.5);
      out[i] = srgbToLinear(level / 255);
    }
    return out;
  }

  function evaluate(images, target, Hs, n) {
    const record = {};
    const margin = Math.floor(n / 4);
    for (const name of Object.keys(images)) {
      record[name] = Hs.map((H) => {
        const p = forward(images[name], H, n);
        return { fullMSE: mse(p, target, n), centralMSE: mse(p, target, n, margin) };
      });
    }
    return record;
  }

  // Mulberry32: small, fast and the same on every engine, so a seed replays a session exactly.
  function seeded(seed) {
    let a = seed >>> 0;
    return function next() {
      a = (a + 0x6D2B79F5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  const LmpSolver = Object.freeze({
    spectrum, spatial,
    clamp, embedKernel, makeOperator, forward, mse, objective, solve,
    sharpen, srgbToLinear, linearToSrgb, quantizeDisplay, evaluate, seeded,
  });
  root.LmpSolver = LmpSolver;
  if (typeof module === 'object' && module !== null && typeof module.exports === 'object') {
    module.exports = LmpSolver;
  }
})(
  typeof globalThis !== 'undefined' ? globalThis : typeof self !== 'undefined' ? self : this,
  (function findOptics(root) {
    if (root.Optics) return root.Optics;
    if (typeof module === 'object' && module !== null && typeof require === 'function') {
      return require('./optics.js');
    }
    return undefined;
  })(typeof globalThis !== 'undefined' ? globalThis : typeof self !== 'undefined' ? self : this)
);
