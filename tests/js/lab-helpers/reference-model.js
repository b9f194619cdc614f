// The forward model, objective, solver and evaluation computed the plain way, one transform
// per copy-and-transform, for comparison with the solver library's faster paths.
import { straightFft2 } from './straight-fft.js';

export function spectrum(a, n) {
  const re = Float64Array.from(a);
  const im = new Float64Array(n * n);
  return straightFft2(re, im, n, false);
}

export function spatial(re, im, n) {
  return straightFft2(Float64Array.from(re), Float64Array.from(im), n, true).re;
}

export function forward(image, H, n, conjugate = false) {
  const X = spectrum(image, n);
  const sign = conjugate ? -1 : 1;
  for (let i = 0; i < n * n; i++) {
    const hr = H.re[i];
    const hi = sign * H.im[i];
    const xr = X.re[i];
    const xi = X.im[i];
    X.re[i] = xr * hr - xi * hi;
    X.im[i] = xr * hi + xi * hr;
  }
  return spatial(X.re, X.im, n);
}

export function mse(a, b, n, margin = 0) {
  let sum = 0;
  for (let y = margin; y < n - margin; y++) {
    for (let x = margin; x < n - margin; x++) sum += (a[y * n + x] - b[y * n + x]) ** 2;
  }
  return sum / (n - 2 * margin) ** 2;
}

export function objective(x, t, Hs, n, beta) {
  let sum = 0;
  for (const H of Hs) sum += mse(forward(x, H, n), t, n);
  return 0.5 * (sum / Hs.length + beta * mse(x, t, n));
}

export function solve(target, Hs, n, beta, iterations) {
  const E = Hs.length;
  const T = spectrum(target, n);
  const A = new Float64Array(n * n);
  const Bre = new Float64Array(n * n);
  const Bim = new Float64Array(n * n);
  for (let i = 0; i < n * n; i++) {
    let power = 0;
    let cr = 0;
    let ci = 0;
    for (const H of Hs) {
      power += H.re[i] ** 2 + H.im[i] ** 2;
      cr += H.re[i];
      ci -= H.im[i];
    }
    A[i] = power / E + beta;
    cr = cr / E + beta;
    ci /= E;
    Bre[i] = cr * T.re[i] - ci * T.im[i];
    Bim[i] = cr * T.im[i] + ci * T.re[i];
  }
  const x = Float64Array.from(target);
  const step = 0.99 / (1 + beta);
  const history = [objective(x, target, Hs, n, beta)];
  let clipped = 0;
  for (let j = 0; j < iterations; j++) {
    const X = spectrum(x, n);
    for (let i = 0; i < n * n; i++) {
      X.re[i] = A[i] * X.re[i] - Bre[i];
      X.im[i] = A[i] * X.im[i] - Bim[i];
    }
    const g = spatial(X.re, X.im, n);
    clipped = 0;
    for (let i = 0; i < n * n; i++) {
      const v = x[i] - step * g[i];
      if (v < 0 || v > 1) clipped++;
      x[i] = Math.max(0, Math.min(1, v));
    }
    if (j % 10 === 9 || j === iterations - 1) history.push(objective(x, target, Hs, n, beta));
  }
  return { image: x, history, clipped };
}

export function evaluate(images, target, Hs, n) {
  const record = {};
  for (const [name, image] of Object.entries(images)) {
    record[name] = Hs.map((H) => {
      const p = forward(image, H, n);
      return { fullMSE: mse(p, target, n), centralMSE: mse(p, target, n, Math.floor(n / 4)) };
    });
  }
  return record;
}
