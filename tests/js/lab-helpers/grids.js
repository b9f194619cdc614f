// Small deterministic inputs for the optical model's tests.

// Park–Miller style sequence in [0, 1): reproducible without the library under test.
export function randomSequence(seed) {
  let state = seed % 2147483647;
  if (state <= 0) state += 2147483646;
  return () => {
    state = (state * 16807) % 2147483647;
    return (state - 1) / 2147483646;
  };
}

export function randomGrid(count, seed, lo = -0.5, hi = 0.5) {
  const next = randomSequence(seed);
  const grid = new Float64Array(count);
  for (let i = 0; i < count; i++) grid[i] = lo + (hi - lo) * next();
  return grid;
}

export function maxAbsDifference(a, b) {
  if (a.length !== b.length) throw new Error(`lengths differ: ${a.length} and ${b.length}`);
  let worst = 0;
  for (let i = 0; i < a.length; i++) worst = Math.max(worst, Math.abs(a[i] - b[i]));
  return worst;
}

// Index of the kernel sample displaced by (dx, dy) in wrapped order.
export function wrapped(dx, dy, n) {
  return (((dy % n) + n) % n) * n + (((dx % n) + n) % n);
}

// The direct sum of the transform's definition, for small sides.
export function directDft(re, im, n, inverse) {
  const sign = inverse ? 1 : -1;
  const outRe = new Float64Array(n * n);
  const outIm = new Float64Array(n * n);
  for (let v = 0; v < n; v++) {
    for (let u = 0; u < n; u++) {
      let sr = 0;
      let si = 0;
      for (let y = 0; y < n; y++) {
        for (let x = 0; x < n; x++) {
          const angle = (sign * 2 * Math.PI * (u * x + v * y)) / n;
          const c = Math.cos(angle);
          const s = Math.sin(angle);
          sr += re[y * n + x] * c - im[y * n + x] * s;
          si += re[y * n + x] * s + im[y * n + x] * c;
        }
      }
      const scale = inverse ? n * n : 1;
      outRe[v * n + u] = sr / scale;
      outIm[v * n + u] = si / scale;
    }
  }
  return { re: outRe, im: outIm };
}
