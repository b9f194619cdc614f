// The transform exactly as its algorithm reads: every row, then every column in place by
// striding, one radix-2 stage at a time. The library's transform must match it bit for bit.

const plans = new Map();

function planFor(n) {
  let plan = plans.get(n);
  if (!plan) {
    const rev = new Uint32Array(n);
    for (let i = 1; i < n; i++) rev[i] = (rev[i >> 1] >> 1) | (i & 1 ? n / 2 : 0);
    const cs = new Float64Array(n / 2);
    const sn = new Float64Array(n / 2);
    for (let i = 0; i < n / 2; i++) {
      cs[i] = Math.cos((2 * Math.PI * i) / n);
      sn[i] = Math.sin((2 * Math.PI * i) / n);
    }
    plan = { rev, cs, sn };
    plans.set(n, plan);
  }
  return plan;
}

function line(re, im, base, stride, n, plan, sign) {
  for (let i = 0; i < n; i++) {
    const j = plan.rev[i];
    if (j > i) {
      const p = base + i * stride;
      const q = base + j * stride;
      [re[p], re[q]] = [re[q], re[p]];
      [im[p], im[q]] = [im[q], im[p]];
    }
  }
  for (let length = 2; length <= n; length *= 2) {
    const half = length / 2;
    const step = n / length;
    for (let start = 0; start < n; start += length) {
      for (let k = 0; k < half; k++) {
        const a = base + (start + k) * stride;
        const b = base + (start + k + half) * stride;
        const c = plan.cs[k * step];
        const s = sign * plan.sn[k * step];
        const tRe = c * re[b] - s * im[b];
        const tIm = s * re[b] + c * im[b];
        re[b] = re[a] - tRe;
        im[b] = im[a] - tIm;
        re[a] = re[a] + tRe;
        im[a] = im[a] + tIm;
      }
    }
  }
}

export function straightFft2(re, im, n, inverse) {
  const plan = planFor(n);
  const sign = inverse ? 1 : -1;
  for (let y = 0; y < n; y++) line(re, im, y * n, 1, n, plan, sign);
  for (let x = 0; x < n; x++) line(re, im, x, n, n, plan, sign);
  if (inverse) {
    for (let i = 0; i < n * n; i++) {
      re[i] /= n * n;
      im[i] /= n * n;
    }
  }
  return { re, im };
}
