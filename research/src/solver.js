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

  // Working grids. solve, forward and evaluate need up to seven n × n grids (and four of a
  // quarter of the size) that never leave the call. Each call takes its own from `takeGrids`,
  // passes them explicitly to the steps that use them, and hands them back when it ends, so no
  // two computations ever share a grid, whatever the order of the calls.
  //
  // A fresh typed array pays a page fault for every 4 KiB page on first touch, which on the
  // lab's VM made allocating a grid cost as much as transforming it, so grids handed back are
  // kept idle and lent to the next call that asks for that length. They hold the previous
  // call's values: every step writes a grid in full before reading it. Idle grids are kept
  // for the three lengths used last.
  const idleGrids = new Map();
  const IDLE_LENGTHS = 3;

  function takeGrids(length, count) {
    const idle = idleGrids.get(length) || [];
    const grids = [];
    while (grids.length < count) grids.push(idle.length > 0 ? idle.pop() : new Float64Array(length));
    return grids;
  }

  function returnGrids(grids) {
    for (const grid of grids) {
      const length = grid.length;
      const idle = idleGrids.get(length) || [];
      idleGrids.delete(length);
      idleGrids.set(length, idle);
      idle.push(grid);
    }
    while (idleGrids.size > IDLE_LENGTHS) idleGrids.delete(idleGrids.keys().next().value);
  }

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
  // Transforms of real images inside the solver
  // ---------------------------------------------------------------------------------------

  // The solver's own transforms of real images take a quarter-size route. The image is split
  // into its four interleaved sub-images x_pq[a][b] = x[2a + p][2b + q]; the two pairs
  // (x00, x01) and (x10, x11) are each packed as real and imaginary parts of one (n/2)-side
  // grid, so two transforms of a quarter of the size replace the full one, and a single
  // radix-2 × 2 step puts the spectra together. The values agree with the full transform to
  // rounding (the tests hold them within 1e-12 of it); `spectrum`, `spatial` and the
  // operators keep the plain transform.

  // W^k = exp(−2πi·k/n) for k = 0 … n − 1, one table per side, built once.
  const realTables = new Map();

  function realTable(n) {
    let table = realTables.get(n);
    if (table === undefined) {
      const wRe = new Float64Array(n);
      const wIm = new Float64Array(n);
      for (let k = 0; k < n; k++) {
        wRe[k] = Math.cos((2 * Math.PI * k) / n);
        wIm[k] = -Math.sin((2 * Math.PI * k) / n);
      }
      table = { wRe, wIm };
      realTables.set(n, table);
    }
    return table;
  }

  // Grids below side 4 would need a side-1 transform; they take the plain route.
  function quarterRoute(n) {
    return n >= 4;
  }

  // The spectrum of the real image `x` into (outRe, outIm). `x` may be outRe itself: it is
  // read completely before anything is written. z holds four (n/2)² working grids.
  function realForward(x, outRe, outIm, n, z) {
    const M = n >> 1;
    const [z1r, z1i, z2r, z2i] = z;
    splitQuarters(x, z1r, z1i, z2r, z2i, n, M);
    quartersToSpectrum(outRe, outIm, n, z);
  }

  // The spectrum of the image whose sub-images are packed in z, as splitQuarters packs them.
  function quartersToSpectrum(outRe, outIm, n, z) {
    const M = n >> 1;
    const [z1r, z1i, z2r, z2i] = z;
    fft2(z1r, z1i, M, false);
    fft2(z2r, z2i, M, false);
    const { wRe, wIm } = realTable(n);
    for (let v = 0; v < M; v++) {
      combineRow(outRe, outIm, z1r, z1i, z2r, z2i, wRe, wIm, n, M, v);
    }
  }

  function splitQuarters(x, z1r, z1i, z2r, z2i, n, M) {
    for (let a = 0; a < M; a++) {
      const even = 2 * a * n;
      const odd = even + n;
      const row = a * M;
      for (let b = 0; b < M; b++) {
        z1r[row + b] = x[even + 2 * b];
        z1i[row + b] = x[even + 2 * b + 1];
        z2r[row + b] = x[odd + 2 * b];
        z2i[row + b] = x[odd + 2 * b + 1];
      }
    }
  }

  // Row v of the quarter spectra gives rows v and v + M of the full one. A packed spectrum Z
  // of (p + i·q) holds P[k] = (Z[k] + conj Z[−k])/2 and Q[k] = (Z[k] − conj Z[−k])/(2i).
  function combineRow(outRe, outIm, z1r, z1i, z2r, z2i, wRe, wIm, n, M, v) {
    const row = v * M;
    const mirrorRow = ((M - v) % M) * M;
    const top = v * n;
    const bottom = (v + M) * n;
    const cvr = wRe[v];
    const cvi = wIm[v];
    for (let u = 0; u < M; u++) {
      const k = row + u;
      const km = mirrorRow + ((M - u) % M);
      // x00 and x01 from the first packed grid, x10 and x11 from the second.
      let zr = z1r[k], zi = z1i[k], mr = z1r[km], mi = z1i[km];
      const aRe = (zr + mr) / 2, aIm = (zi - mi) / 2;
      let pRe = (zi + mi) / 2, pIm = (mr - zr) / 2;
      zr = z2r[k]; zi = z2i[k]; mr = z2r[km]; mi = z2i[km];
      let qRe = (zr + mr) / 2, qIm = (zi - mi) / 2;
      let sRe = (zi + mi) / 2, sIm = (mr - zr) / 2;
      // b = W^u·X01, c = W^v·X10, d = W^(u+v)·X11.
      const cur = wRe[u], cui = wIm[u];
      const bRe = cur * pRe - cui * pIm, bIm = cur * pIm + cui * pRe;
      const cRe = cvr * qRe - cvi * qIm, cIm = cvr * qIm + cvi * qRe;
      const uv = u + v;
      const cwr = wRe[uv], cwi = wIm[uv];
      const dRe = cwr * sRe - cwi * sIm, dIm = cwr * sIm + cwi * sRe;
      const sumRe = aRe + cRe, sumIm = aIm + cIm;
      const difRe = aRe - cRe, difIm = aIm - cIm;
      const bdRe = bRe + dRe, bdIm = bIm + dIm;
      const bmRe = bRe - dRe, bmIm = bIm - dIm;
      outRe[top + u] = sumRe + bdRe; outIm[top + u] = sumIm + bdIm;
      outRe[top + u + M] = sumRe - bdRe; outIm[top + u + M] = sumIm - bdIm;
      outRe[bottom + u] = difRe + bmRe; outIm[bottom + u] = difIm + bmIm;
      outRe[bottom + u + M] = difRe - bmRe; outIm[bottom + u + M] = difIm - bmIm;
    }
  }

  // The real part of the inverse transform of (re, im) into `out`, which may be re itself.
  // The spectrum is split back into the four sub-spectra, scaled by 1/4, and each pair is
  // packed as P + i·Q, whose inverse has p as its real and q as its imaginary part.
  function realInverse(re, im, out, n, z) {
    const M = n >> 1;
    const [z1r, z1i, z2r, z2i] = z;
    const { wRe, wIm } = realTable(n);
    for (let v = 0; v < M; v++) splitRow(re, im, z1r, z1i, z2r, z2i, wRe, wIm, n, M, v);
    fft2(z1r, z1i, M, true);
    fft2(z2r, z2i, M, true);
    for (let a = 0; a < M; a++) {
      const even = 2 * a * n;
      const odd = even + n;
      const row = a * M;
      for (let b = 0; b < M; b++) {
        out[even + 2 * b] = z1r[row + b];
        out[even + 2 * b + 1] = z1i[row + b];
        out[odd + 2 * b] = z2r[row + b];
        out[odd + 2 * b + 1] = z2i[row + b];
      }
    }
  }

  // The solver's step on the quarter route. The gradient G = A·X − B is formed as the
  // spectrum X is read, split into sub-spectra and transformed back; each pixel's step and
  // projection is then taken as it leaves its sub-image, and the new x goes straight back
  // into the packed grids for the forward transform. The same operations as gradientSpectrum,
  // realInverse, projectedStep and realForward one after another, in fewer passes, and
  // (Xre, Xim) keep X until the new spectrum replaces it.
  function quarterStep(x, Xre, Xim, A, Bre, Bim, step, counts, n, z) {
    const M = n >> 1;
    const [z1r, z1i, z2r, z2i] = z;
    const { wRe, wIm } = realTable(n);
    for (let v = 0; v < M; v++) splitGradientRow(Xre, Xim, A, Bre, Bim, z1r, z1i, z2r, z2i, wRe, wIm, n, M, v);
    fft2(z1r, z1i, M, true);
    fft2(z2r, z2i, M, true);
    projectQuarters(x, z1r, z1i, z2r, z2i, n, M, step, counts);
    quartersToSpectrum(Xre, Xim, n, z);
  }

  // Row pair v, v + M of the gradient G = A·X − B, formed in place over the spectrum X (which
  // the step replaces anyway), then split into sub-spectra as for any spectrum.
  function splitGradientRow(re, im, A, Bre, Bim, z1r, z1i, z2r, z2i, wRe, wIm, n, M, v) {
    gradientRange(re, im, A, Bre, Bim, v * n, v * n + n);
    gradientRange(re, im, A, Bre, Bim, (v + M) * n, (v + M) * n + n);
    splitRow(re, im, z1r, z1i, z2r, z2i, wRe, wIm, n, M, v);
  }

  // With the gradient g in the packed grids: x = clamp(x − step·g) for every pixel, written
  // to x and back over g. `counts` as in projectedStep.
  function projectQuarters(x, z1r, z1i, z2r, z2i, n, M, step, counts) {
    counts[0] = 0;
    counts[1] = 0;
    counts[2] = 0;
    for (let a = 0; a < M; a++) {
      const row = a * M;
      const even = 2 * a * n;
      const odd = even + n;
      projectLine(x, z1r, row, even, M, step, counts);
      projectLine(x, z1i, row, even + 1, M, step, counts);
      projectLine(x, z2r, row, odd, M, step, counts);
      projectLine(x, z2i, row, odd + 1, M, step, counts);
    }
  }

  // One row of one sub-image: packed values row … row + M − 1, pixels base, base + 2, ….
  function projectLine(x, grid, row, base, M, step, counts) {
    let clipped = 0;
    let low = 0;
    let high = 0;
    for (let b = 0; b < M; b++) {
      const p = base + 2 * b;
      const value = x[p] - step * grid[row + b];
      // Counted by adding 0 or 1 rather than by branches that early steps may never take:
      // the engine then compiles this loop once instead of again when a first pixel clips.
      clipped += value < 0 || value > 1 ? 1 : 0;
      const projected = clamp(value);
      low += projected <= 1e-8 ? 1 : 0;
      high += projected >= 1 - 1e-8 ? 1 : 0;
      x[p] = projected;
      grid[row + b] = projected;
    }
    counts[0] += clipped;
    counts[1] += low;
    counts[2] += high;
  }

  function splitRow(re, im, z1r, z1i, z2r, z2i, wRe, wIm, n, M, v) {
    const top = v * n;
    const bottom = (v + M) * n;
    const row = v * M;
    // Multiplying by conj(W^k) undoes the twiddle W^k.
    const cvr = wRe[v];
    const cvi = -wIm[v];
    for (let u = 0; u < M; u++) {
      const s0r = re[top + u], s0i = im[top + u];
      const s1r = re[top + u + M], s1i = im[top + u + M];
      const s2r = re[bottom + u], s2i = im[bottom + u];
      const s3r = re[bottom + u + M], s3i = im[bottom + u + M];
      const aRe = (s0r + s1r + s2r + s3r) / 4, aIm = (s0i + s1i + s2i + s3i) / 4;
      const bRe = (s0r - s1r + s2r - s3r) / 4, bIm = (s0i - s1i + s2i - s3i) / 4;
      const cRe = (s0r + s1r - s2r - s3r) / 4, cIm = (s0i + s1i - s2i - s3i) / 4;
      const dRe = (s0r - s1r - s2r + s3r) / 4, dIm = (s0i - s1i - s2i + s3i) / 4;
      const cur = wRe[u], cui = -wIm[u];
      const pRe = cur * bRe - cui * bIm, pIm = cur * bIm + cui * bRe;
      const qRe = cvr * cRe - cvi * cIm, qIm = cvr * cIm + cvi * cRe;
      const uv = u + v;
      const cwr = wRe[uv], cwi = -wIm[uv];
      const sRe = cwr * dRe - cwi * dIm, sIm = cwr * dIm + cwi * dRe;
      // Z1 = X00 + i·X01 and Z2 = X10 + i·X11.
      z1r[row + u] = aRe - pIm; z1i[row + u] = aIm + pRe;
      z2r[row + u] = qRe - sIm; z2i[row + u] = qIm + sRe;
    }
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
    // The embedded grid is this call's own, so it becomes the real part of the spectrum
    // directly instead of being copied first; the values are those of `spectrum`.
    const re = embedKernel(psf.kernel, psf.size, n);
    const im = new Float64Array(re.length);
    fft2(re, im, n, false);
    return { re, im };
  }

  // Multiplies the spectrum held in (re, im) by H, element by element, in place.
  function applyOperator(re, im, H) {
    const Hre = H.re;
    const Him = H.im;
    for (let i = 0, count = re.length; i < count; i++) {
      const xr = re[i];
      const xi = im[i];
      re[i] = xr * Hre[i] - xi * Him[i];
      im[i] = xr * Him[i] + xi * Hre[i];
    }
  }

  function forward(image, H, n) {
    // The result's grid starts as the image and is returned; the imaginary part is scratch.
    // The product is transformed back where it lies instead of being copied first, which
    // gives the same values as `spatial`.
    const re = new Float64Array(image == null ? 0 : image);
    const scratch = takeGrids(re.length, 1);
    const im = scratch[0];
    try {
      // Anything the transform would refuse takes the plain route, to be refused there.
      if (Number.isInteger(n) && quarterRoute(n) && n <= Optics.MAX_FFT && (n & (n - 1)) === 0 && re.length === n * n) {
        const z = takeGrids((n >> 1) * (n >> 1), 4);
        try {
          realForward(re, re, im, n, z);
          applyOperator(re, im, H);
          realInverse(re, im, re, n, z);
        } finally {
          returnGrids(z);
        }
        return re;
      }
      im.fill(0);
      fft2(re, im, n, false);
      applyOperator(re, im, H);
      fft2(re, im, n, true);
      return re;
    } finally {
      returnGrids(scratch);
    }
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

  // F(x) from the spectrum X of x: by Parseval's theorem the blurred errors are sums over
  // frequencies, Σ|H·X − T|²/N², so recording the history costs no transforms. This holds
  // for operators of real kernels, whose blurred images are real.
  function objectiveFromSpectrum(x, target, Xre, Xim, T, Hs, n, beta) {
    const N = Xre.length;
    let blurred = 0;
    for (const H of Hs) blurred += spectralError(Xre, Xim, H.re, H.im, T.re, T.im) / N / N;
    return 0.5 * (blurred / Hs.length + beta * mse(x, target, n));
  }

  // Σ|H·X − T|² over all frequencies. A loop of its own over plain arrays: it runs a few
  // times per solve, and as a separate function it is compiled once for all of them.
  function spectralError(Xre, Xim, Hre, Him, Tre, Tim) {
    let sum = 0;
    for (let i = 0, N = Xre.length; i < N; i++) {
      const xr = Xre[i];
      const xi = Xim[i];
      const dr = xr * Hre[i] - xi * Him[i] - Tre[i];
      const di = xr * Him[i] + xi * Hre[i] - Tim[i];
      sum += dr * dr + di * di;
    }
    return sum;
  }

  // Everything of the gradient that does not depend on x, prepared once: the real curvature
  // A = mean |H|² + beta and B = (mean conj(H) + beta)·T.
  // A and B are gathered one operator at a time, each operator's terms added in turn to
  // running sums held in A, Bre and Bim (the sum of |H|², of Re H and of −Im H), in the same
  // order as per frequency over the operators; a last pass turns the sums into the means.
  function gradientConstants(Hs, T, beta, A, Bre, Bim) {
    const E = Hs.length;
    A.fill(0);
    Bre.fill(0);
    Bim.fill(0);
    for (let e = 0; e < E; e++) addOperatorTerms(A, Bre, Bim, Hs[e].re, Hs[e].im);
    finishGradientConstants(A, Bre, Bim, T.re, T.im, E, beta);
  }

  function addOperatorTerms(power, sumRe, sumIm, Hre, Him) {
    for (let i = 0, N = power.length; i < N; i++) {
      const hr = Hre[i];
      const hi = Him[i];
      power[i] += hr * hr + hi * hi;
      sumRe[i] += hr;
      sumIm[i] -= hi;
    }
  }

  function finishGradientConstants(A, Bre, Bim, Tre, Tim, E, beta) {
    for (let i = 0, N = A.length; i < N; i++) {
      A[i] = A[i] / E + beta;
      const cRe = Bre[i] / E + beta;
      const cIm = Bim[i] / E;
      const tr = Tre[i];
      const ti = Tim[i];
      Bre[i] = cRe * tr - cIm * ti;
      Bim[i] = cRe * ti + cIm * tr;
    }
  }

  // G = A·X − B in place; A is real and scales both parts of X.
  function gradientSpectrum(Xre, Xim, A, Bre, Bim) {
    gradientRange(Xre, Xim, A, Bre, Bim, 0, Xre.length);
  }

  function gradientRange(Xre, Xim, A, Bre, Bim, from, to) {
    for (let i = from; i < to; i++) {
      const a = A[i];
      Xre[i] = a * Xre[i] - Bre[i];
      Xim[i] = a * Xim[i] - Bim[i];
    }
  }

  // With the gradient g in Xre: x = clamp(x − step·g) for every pixel, all of g having been
  // computed first. The new x is written straight back as the real input of the next
  // forward transform. Leaves in `counts` the number of pixels that had to be clipped and
  // of those now at (or within 1e-8 of) the lower and the upper bound: counted here, the
  // last step's counts are the solution's without another pass over it.
  function projectedStep(x, Xre, Xim, step, counts) {
    let clipped = 0;
    let low = 0;
    let high = 0;
    for (let i = 0, N = x.length; i < N; i++) {
      const v = x[i] - step * Xre[i];
      if (v < 0 || v > 1) clipped++;
      const projected = clamp(v);
      if (projected <= 1e-8) low++;
      if (projected >= 1 - 1e-8) high++;
      x[i] = projected;
      Xre[i] = projected;
      Xim[i] = 0;
    }
    counts[0] = clipped;
    counts[1] = low;
    counts[2] = high;
  }

  function solve(target, Hs, n, options) {
    const { beta, iterations } = readSettings(options);
    checkTarget(target, Hs, n);

    const grids = takeGrids(target.length, 7);
    // The transforms below accept n before any step runs, so only the smallest side needs the
    // plain route.
    const z = quarterRoute(n) && target.length === n * n ? takeGrids((n >> 1) * (n >> 1), 4) : null;
    try {
      return solveWith(target, Hs, n, beta, iterations, grids, z);
    } finally {
      returnGrids(grids);
      if (z !== null) returnGrids(z);
    }
  }

  // The solve loop on the call's own working grids: seven n × n grids and, for the quarter
  // route, four of a quarter of the size.
  function solveWith(target, Hs, n, beta, iterations, grids, z) {
    const [Tre, Tim, A, Bre, Bim, Xre, Xim] = grids;
    Tre.set(target);
    Tim.fill(0);
    fft2(Tre, Tim, n, false);
    const T = { re: Tre, im: Tim };
    gradientConstants(Hs, T, beta, A, Bre, Bim);

    const x = new Float64Array(target);
    const step = 0.99 / (1 + beta);
    // (Xre, Xim) always holds the spectrum of the current x; x starts as the target, whose
    // spectrum is T. Each step forms the gradient from it, transforms that back to a real
    // image, steps and projects x, and transforms x forward again: two transforms of real
    // images, no allocation.
    Xre.set(Tre);
    Xim.set(Tim);
    const history = [objectiveFromSpectrum(x, target, Xre, Xim, T, Hs, n, beta)];
    const counts = new Float64Array(3);
    for (let j = 0; j < iterations; j++) {
      if (z === null) {
        gradientSpectrum(Xre, Xim, A, Bre, Bim);
        fft2(Xre, Xim, n, true);
        projectedStep(x, Xre, Xim, step, counts);
        fft2(Xre, Xim, n, false);
      } else {
        quarterStep(x, Xre, Xim, A, Bre, Bim, step, counts, n, z);
      }
      if (j % 10 === 9 || j === iterations - 1) {
        history.push(objectiveFromSpectrum(x, target, Xre, Xim, T, Hs, n, beta));
      }
    }

    // At least one step always runs, so the counts are those of the returned image.
    const N = x.length;
    const diagnostics = {
      iterations,
      beta,
      step,
      boundLowFraction: counts[1] / N,
      boundHighFraction: counts[2] / N,
      lastProjectionFraction: counts[0] / N,
    };
    return { image: x, history, diagnostics };
  }

  // ---------------------------------------------------------------------------------------
  // Comparison candidates, display transfer and metrics
  // ---------------------------------------------------------------------------------------

  // Weights of the 1-2-1 by 1-2-1 binomial blur, row by row from the top left.
  const BLUR_WEIGHTS = [1, 2, 1, 2, 4, 2, 1, 2, 1];

  function sharpen(t, n, amount) {
    if (amount === undefined) amount = 1.2;
    const image = new Float64Array(n * n);
    const w = BLUR_WEIGHTS;
    let clipped = 0;
    for (let y = 0; y < n; y++) {
      // The neighbourhood wraps around the edges, as the forward model does.
      const up = ((y + n - 1) % n) * n;
      const mid = y * n;
      const down = ((y + 1) % n) * n;
      for (let x = 0; x < n; x++) {
        const left = (x + n - 1) % n;
        const right = (x + 1) % n;
        let b = 0;
        b += w[0] * t[up + left] / 16;
        b += w[1] * t[up + x] / 16;
        b += w[2] * t[up + right] / 16;
        b += w[3] * t[mid + left] / 16;
        b += w[4] * t[mid + x] / 16;
        b += w[5] * t[mid + right] / 16;
        b += w[6] * t[down + left] / 16;
        b += w[7] * t[down + x] / 16;
        b += w[8] * t[down + right] / 16;
        const centre = t[mid + x];
        const v = centre + amount * (centre - b);
        if (v < 0 || v > 1) clipped++;
        image[mid + x] = clamp(v);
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

  // The linear light of each 8-bit level: a constant of the transfer function, decoded once
  // when the library loads rather than twice for every pixel.
  const LEVEL_LIGHT = Float64Array.from({ length: 256 }, (_, level) => srgbToLinear(level / 255));

  function quantizeDisplay(a) {
    const out = new Float64Array(a.length);
    for (let i = 0; i < a.length; i++) {
      const level = Math.floor(255 * linearToSrgb(a[i]) + 0.5);
      // A value that is not a number has no level; it stays what the formula makes of it.
      out[i] = level >= 0 && level <= 255 ? LEVEL_LIGHT[level] : srgbToLinear(level / 255);
    }
    return out;
  }

  const EMPTY = new Float64Array(0);

  function allFinite(image) {
    for (let i = 0; i < image.length; i++) if (!Number.isFinite(image[i])) return false;
    return true;
  }

  // Two candidates share one transform: with c1 in the real part and c2 in the imaginary
  // part, blurring by a real kernel leaves K·c1 in the real part and K·c2 in the imaginary
  // part. A candidate with values that are not finite, or of another size, is transformed
  // alone, so that it cannot spoil a neighbour's errors.
  function evaluate(images, target, Hs, n) {
    const names = Object.keys(images);
    const margin = Math.floor(n / 4);
    const record = {};
    for (const name of names) record[name] = [];
    // A missing image is an empty one, which the transform refuses like any wrong size.
    const imageOf = (name) => (images[name] == null ? EMPTY : images[name]);
    const score = (name, p) => record[name].push({ fullMSE: mse(p, target, n), centralMSE: mse(p, target, n, margin) });

    // Four working grids serve every candidate of a length: the pair's spectrum and its
    // blurred copy. They are this call's own and go back when it ends.
    const taken = [];
    let Zre = null;
    let Zim = null;
    let Pre = null;
    let Pim = null;
    try {
      const queue = names.slice();
      while (queue.length > 0) {
        const first = queue.shift();
        const length = imageOf(first).length;
        let second = null;
        if (queue.length > 0 && imageOf(queue[0]).length === length &&
            allFinite(imageOf(first)) && allFinite(imageOf(queue[0]))) {
          second = queue.shift();
        }
        if (Zre === null || Zre.length !== length) {
          [Zre, Zim, Pre, Pim] = takeGrids(length, 4);
          taken.push(Zre, Zim, Pre, Pim);
        }
        Zre.set(imageOf(first));
        if (second === null) Zim.fill(0);
        else Zim.set(imageOf(second));
        fft2(Zre, Zim, n, false);
        for (const H of Hs) {
          Pre.set(Zre);
          Pim.set(Zim);
          applyOperator(Pre, Pim, H);
          fft2(Pre, Pim, n, true);
          score(first, Pre);
          if (second !== null) score(second, Pim);
        }
      }
    } finally {
      returnGrids(taken);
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
