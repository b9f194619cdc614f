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
    // The bit-reversal permutation as its list of swaps (i, rev[i]) with rev[i] > i, so that
    // a line is permuted without a data-dependent branch per element.
    let swapCount = 0;
    for (let i = 0; i < n; i++) if (rev[i] > i) swapCount++;
    const swaps = new Uint32Array(2 * swapCount);
    for (let i = 0, e = 0; i < n; i++) {
      if (rev[i] > i) {
        swaps[e++] = i;
        swaps[e++] = rev[i];
      }
    }
    // Stages are run in pairs; an odd count leaves one stage of length 2 to run alone.
    const oddStages = (Math.log2(n) & 1) === 1;
    plan = { n, rev, cs, sn, swaps, oddStages };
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

  // The line transform is radix-2 decimation in time without scaling. Its stages are run
  // two at a time over groups of four elements held in locals, which halves the passes over
  // memory; each butterfly is still computed with exactly the operations of its own stage
  // (b becomes a − t, then a becomes a + t), so the result is bit for bit that of one stage
  // at a time. Each pass is a function of its own: the engines then compile every loop with
  // the feedback of a complete first run.

  // Rows: the line of n elements starting at base, stride 1.

  function permuteRow(re, im, base, swaps) {
    for (let e = 0, end = swaps.length; e < end; e += 2) {
      const p = base + swaps[e];
      const q = base + swaps[e + 1];
      let tmp = re[p]; re[p] = re[q]; re[q] = tmp;
      tmp = im[p]; im[p] = im[q]; im[q] = tmp;
    }
  }

  // A lone first stage (odd stage counts): its only twiddle is cs[0], sn[0].
  function rowFirstStage(re, im, base, n, c, s) {
    for (let a = base, end = base + n; a < end; a += 2) {
      const b = a + 1;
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

  // The stages of lengths `length` and 2·length together.
  function rowStagePair(re, im, base, plan, sign, length) {
    const n = plan.n;
    const cs = plan.cs;
    const sn = plan.sn;
    const half = length >> 1;
    const step1 = n / length;
    const step2 = step1 >> 1;
    for (let k = 0; k < half; k++) {
      const c1 = cs[k * step1];
      const s1 = sign * sn[k * step1];
      const c2 = cs[k * step2];
      const s2 = sign * sn[k * step2];
      const c3 = cs[(k + half) * step2];
      const s3 = sign * sn[(k + half) * step2];
      for (let i0 = base + k, end = base + n; i0 < end; i0 += 2 * length) {
        const i1 = i0 + half;
        const i2 = i0 + length;
        const i3 = i2 + half;
        let x0r = re[i0], x0i = im[i0];
        let x1r = re[i1], x1i = im[i1];
        let x2r = re[i2], x2i = im[i2];
        let x3r = re[i3], x3i = im[i3];
        let tr = c1 * x1r - s1 * x1i;
        let ti = s1 * x1r + c1 * x1i;
        x1r = x0r - tr; x1i = x0i - ti;
        x0r = x0r + tr; x0i = x0i + ti;
        tr = c1 * x3r - s1 * x3i;
        ti = s1 * x3r + c1 * x3i;
        x3r = x2r - tr; x3i = x2i - ti;
        x2r = x2r + tr; x2i = x2i + ti;
        tr = c2 * x2r - s2 * x2i;
        ti = s2 * x2r + c2 * x2i;
        re[i2] = x0r - tr; im[i2] = x0i - ti;
        re[i0] = x0r + tr; im[i0] = x0i + ti;
        tr = c3 * x3r - s3 * x3i;
        ti = s3 * x3r + c3 * x3i;
        re[i3] = x1r - tr; im[i3] = x1i - ti;
        re[i1] = x1r + tr; im[i1] = x1i + ti;
      }
    }
  }

  function transformRow(re, im, base, plan, sign) {
    permuteRow(re, im, base, plan.swaps);
    rowStages(re, im, base, plan, sign);
  }

  // The stages of a row whose elements already stand in bit-reversed order.
  function rowStages(re, im, base, plan, sign) {
    let length = 2;
    if (plan.oddStages) {
      rowFirstStage(re, im, base, plan.n, plan.cs[0], sign * plan.sn[0]);
      length = 4;
    }
    for (; length < plan.n; length *= 4) rowStagePair(re, im, base, plan, sign, length);
  }

  // Columns are transformed where they lie, a tile of neighbouring columns at a time: every
  // butterfly is applied across the tile's width, so each row segment fetched into the cache
  // serves the whole tile instead of one column. Per column the operations are unchanged.
  // Element i of column x0 + t lies at i·rowStride + x0 + t. The values leaving the last
  // stage are multiplied by `lastScale` (1, or the inverse's exact 1/n²).

  function permuteColumns(re, im, x0, width, rowStride, swaps) {
    for (let e = 0, end = swaps.length; e < end; e += 2) {
      const p = swaps[e] * rowStride + x0;
      const q = swaps[e + 1] * rowStride + x0;
      for (let t = 0; t < width; t++) {
        let tmp = re[p + t]; re[p + t] = re[q + t]; re[q + t] = tmp;
        tmp = im[p + t]; im[p + t] = im[q + t]; im[q + t] = tmp;
      }
    }
  }

  function columnFirstStage(re, im, x0, width, rowStride, n, c, s, lastScale) {
    for (let row = 0; row < n; row += 2) {
      const a0 = row * rowStride + x0;
      const b0 = a0 + rowStride;
      for (let t = 0; t < width; t++) {
        const a = a0 + t;
        const b = b0 + t;
        const bRe = re[b];
        const bIm = im[b];
        const tRe = c * bRe - s * bIm;
        const tIm = s * bRe + c * bIm;
        const aRe = re[a];
        const aIm = im[a];
        re[b] = (aRe - tRe) * lastScale;
        im[b] = (aIm - tIm) * lastScale;
        re[a] = (aRe + tRe) * lastScale;
        im[a] = (aIm + tIm) * lastScale;
      }
    }
  }

  function columnStagePair(re, im, x0, width, rowStride, plan, sign, length, lastScale) {
    const n = plan.n;
    const cs = plan.cs;
    const sn = plan.sn;
    const half = length >> 1;
    const step1 = n / length;
    const step2 = step1 >> 1;
    const offHalf = half * rowStride;
    const offLength = length * rowStride;
    for (let start = 0; start < n; start += 2 * length) {
      for (let k = 0; k < half; k++) {
        const c1 = cs[k * step1];
        const s1 = sign * sn[k * step1];
        const c2 = cs[k * step2];
        const s2 = sign * sn[k * step2];
        const c3 = cs[(k + half) * step2];
        const s3 = sign * sn[(k + half) * step2];
        const p0 = (start + k) * rowStride + x0;
        const p1 = p0 + offHalf;
        const p2 = p0 + offLength;
        const p3 = p2 + offHalf;
        for (let t = 0; t < width; t++) {
          let x0r = re[p0 + t], x0i = im[p0 + t];
          let x1r = re[p1 + t], x1i = im[p1 + t];
          let x2r = re[p2 + t], x2i = im[p2 + t];
          let x3r = re[p3 + t], x3i = im[p3 + t];
          let tr = c1 * x1r - s1 * x1i;
          let ti = s1 * x1r + c1 * x1i;
          x1r = x0r - tr; x1i = x0i - ti;
          x0r = x0r + tr; x0i = x0i + ti;
          tr = c1 * x3r - s1 * x3i;
          ti = s1 * x3r + c1 * x3i;
          x3r = x2r - tr; x3i = x2i - ti;
          x2r = x2r + tr; x2i = x2i + ti;
          tr = c2 * x2r - s2 * x2i;
          ti = s2 * x2r + c2 * x2i;
          re[p2 + t] = (x0r - tr) * lastScale; im[p2 + t] = (x0i - ti) * lastScale;
          re[p0 + t] = (x0r + tr) * lastScale; im[p0 + t] = (x0i + ti) * lastScale;
          tr = c3 * x3r - s3 * x3i;
          ti = s3 * x3r + c3 * x3i;
          re[p3 + t] = (x1r - tr) * lastScale; im[p3 + t] = (x1i - ti) * lastScale;
          re[p1 + t] = (x1r + tr) * lastScale; im[p1 + t] = (x1i + ti) * lastScale;
        }
      }
    }
  }

  function transformColumnTile(re, im, x0, width, rowStride, plan, sign, outScale) {
    permuteColumns(re, im, x0, width, rowStride, plan.swaps);
    columnStages(re, im, x0, width, rowStride, plan, sign, outScale);
  }

  // The stages of a tile whose rows already stand in bit-reversed order.
  function columnStages(re, im, x0, width, rowStride, plan, sign, outScale) {
    const n = plan.n;
    let length = 2;
    if (plan.oddStages) {
      columnFirstStage(re, im, x0, width, rowStride, n, plan.cs[0], sign * plan.sn[0], n === 2 ? outScale : 1);
      length = 4;
    }
    for (; length < n; length *= 4) {
      columnStagePair(re, im, x0, width, rowStride, plan, sign, length, 4 * length > n ? outScale : 1);
    }
  }

  // 64 columns of 8 bytes make each row segment of a tile 512 bytes: wide enough to use the
  // cache lines it fetches, narrow enough that a 1024-row tile of both parts stays in cache.
  const COLUMN_TILE = 64;

  function fft2(re, im, n, inverse) {
    if (!validFftArguments(re, im, n)) throw opticsFailure('INVALID_FFT', FFT_MESSAGE);
    const plan = planFor(n);
    const sign = inverse ? 1 : -1;
    for (let y = 0; y < n; y++) transformRow(re, im, y * n, plan, sign);
    // The inverse's division by n² is applied as each value leaves the last column stage.
    // n² is a power of two, so multiplying by its exact reciprocal rounds exactly as the
    // division does, and no extra pass over the grid is needed.
    const outScale = inverse ? 1 / (n * n) : 1;
    const width = Math.min(COLUMN_TILE, n);
    for (let x0 = 0; x0 < n; x0 += width) transformColumnTile(re, im, x0, width, n, plan, sign, outScale);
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

  // The first grid row that meets the pupil disc: its centre sample (u = 0) lies inside
  // exactly when v² ≤ r², with v computed as the pupil field computes it. The centre row
  // (v = 0) always does.
  function firstPupilRow(m, du, r) {
    const centre = m / 2;
    for (let y = 1; y < centre; y++) {
      const v = (centre - y) * du;
      if (v * v <= r * r) return y;
    }
    return centre;
  }

  // The pupil field over the band of rows firstRow to m − firstRow that meets the disc (the
  // disc is centred, so the band is symmetric): unit-amplitude samples carrying the
  // wavefront's phase inside the disc, zero outside. Returns the number of samples inside.
  // Each sample is written at the bit-reversed position of its column, where the row
  // transform's permutation would move it: the rows are then transformed without one.
  function fillPupilBand(bandRe, bandIm, m, firstRow, du, r, axisDegrees, residualAxis, residualPerpendicular) {
    const rev = planFor(m).rev;
    const lambda = WAVELENGTH_M;
    const a = axisDegrees * Math.PI / 180;
    const cosA = Math.cos(a);
    const sinA = Math.sin(a);
    const rr = r * r;
    const centre = m / 2;
    let samples = 0;
    // The wavefront is even: the points (x, y) and (m − x, m − y) have coordinates of exactly
    // opposite sign and so bit-identical phases. The upper half and the centre row are
    // evaluated, each point written twice, halving the trigonometry.
    for (let y = firstRow; y <= centre; y++) {
      // Screen-up is positive, rows run downward. Written as (centre − y)·du: equal to
      // −(y − centre)·du except that the centre row gets +0 instead of −0, which no sum,
      // square or product below can tell apart, and the engines keep this integer.
      const v = (centre - y) * du;
      const vv = v * v;
      if (vv > rr) continue;
      const row = (y - firstRow) * m;
      const mirrorRow = (m - y - firstRow) * m;
      const lastX = y === centre ? centre : m - 1;
      for (let x = 1; x <= lastX; x++) {
        const u = (x - centre) * du;
        if (u * u + vv > rr) continue;
        const qa = u * cosA + v * sinA;
        const qp = -u * sinA + v * cosA;
        const W = (residualAxis * qa * qa + residualPerpendicular * qp * qp) / 2;
        const phi = 2 * Math.PI * W / lambda;
        const c = Math.cos(phi);
        const sn = Math.sin(phi);
        const at = row + rev[x];
        const mirrorAt = mirrorRow + rev[m - x];
        bandRe[at] = c;
        bandIm[at] = sn;
        bandRe[mirrorAt] = c;
        bandIm[mirrorAt] = sn;
        samples += row + x === mirrorRow + m - x ? 1 : 2;
      }
    }
    return samples;
  }

  // NOTE: the pupil grid's rows outside the band are all zero, so they are never stored.
  // The pupil's forward transform is computed with exactly the operations of `fft2`: the
  // band's rows are transformed in place (a zero row transforms to zero), then each tile of
  // columns is copied, zero-extended, into the workspace's small tile grid, transformed there,
  // and leaves only its intensities re² + im². Those are written over the band's columns that
  // the tile has just consumed, so the band's memory becomes the m × m intensity grid and
  // the whole computation needs about half of two m × m arrays.
  function pupilIntensity(workspace, m, firstRow, bandRows) {
    const plan = planFor(m);
    const field = workspace.field;
    const bandRe = field.subarray(0, bandRows * m);
    const bandIm = field.subarray(bandRows * m, 2 * bandRows * m);
    // The band was filled in bit-reversed column order (see fillPupilBand).
    for (let y = 0; y < bandRows; y++) rowStages(bandRe, bandIm, y * m, plan, -1);
    const width = Math.min(COLUMN_TILE, m);
    const tileRe = workspace.tile.subarray(0, m * width);
    const tileIm = workspace.tile.subarray(m * width, 2 * m * width);
    const intensity = field.subarray(0, m * m);
    for (let x0 = 0; x0 < m; x0 += width) {
      loadBandTile(tileRe, tileIm, bandRe, bandIm, m, x0, width, firstRow, bandRows, plan.rev);
      columnStages(tileRe, tileIm, 0, width, width, plan, -1, 1);
      storeTileIntensity(intensity, tileRe, tileIm, m, x0, width);
    }
    return intensity;
  }

  // The pupil workspace of one PSF: the field (the band's two parts, later the m × m
  // intensities) and the column tile. It belongs to that one buildPSF call, which passes it to
  // each step explicitly, and is handed back when the call ends.
  //
  // The grids are the library's largest memory by far (8 MiB at m = 1024), and a freshly
  // allocated array pays a page fault on the first touch of every 4 KiB page, which on a
  // virtual machine cost more than the pupil's transform itself. So a workspace that a
  // finished call handed back is lent to the next call of the same side instead of being
  // dropped. Only idle workspaces are kept, and only of the last side used, so a rare large
  // pupil does not pin its memory once the side changes. A lent field holds the previous
  // call's values; its band is cleared before use (a new array is already zero).
  let idlePupilWorkspace = null;

  function takePupilWorkspace(m, bandRows) {
    let workspace = idlePupilWorkspace;
    idlePupilWorkspace = null;
    if (workspace === null || workspace.m !== m) {
      // The disc is at most half the grid wide, so its band of rows holds at most m/2 + 1
      // rows of two parts, which fits in m² + 2m values.
      return {
        m,
        field: new Float64Array(m * m + 2 * m),
        tile: new Float64Array(2 * m * Math.min(COLUMN_TILE, m)),
      };
    }
    workspace.field.fill(0, 0, 2 * bandRows * m);
    return workspace;
  }

  function returnPupilWorkspace(workspace) {
    idlePupilWorkspace = workspace;
  }

  // The tile's columns of the full pupil grid, the band's values with zero above and below,
  // each grid row y placed at tile row rev[y] as the column permutation would place it.
  function loadBandTile(tileRe, tileIm, bandRe, bandIm, m, x0, width, firstRow, bandRows, rev) {
    const bandEnd = firstRow + bandRows;
    for (let y = 0; y < m; y++) {
      const to = rev[y] * width;
      if (y < firstRow || y >= bandEnd) {
        tileRe.fill(0, to, to + width);
        tileIm.fill(0, to, to + width);
        continue;
      }
      const from = (y - firstRow) * m + x0;
      for (let t = 0; t < width; t++) {
        tileRe[to + t] = bandRe[from + t];
        tileIm[to + t] = bandIm[from + t];
      }
    }
  }

  function storeTileIntensity(intensity, tileRe, tileIm, m, x0, width) {
    for (let y = 0; y < m; y++) {
      const from = y * width;
      const to = y * m + x0;
      for (let t = 0; t < width; t++) {
        const fr = tileRe[from + t];
        const fi = tileIm[from + t];
        intensity[to + t] = fr * fr + fi * fi;
      }
    }
  }

  // Every fine sample's intensity is added to the total, to the border band when it lies
  // there, and by the bin table's exact overlaps to the kernel cells. The additions run row
  // by row, then column, then row entry, then column entry; the running sums travel through
  // `sums` (total, edge, kept) from one row to the next.
  function accumulateIntensity(intensity, m, n, bins, kernel) {
    const inEdgeBand = new Uint8Array(m);
    const edgeBand = 0.45 * m;
    for (let j = 0; j < m; j++) inEdgeBand[j] = Math.abs(j < m / 2 ? j : j - m) >= edgeBand ? 1 : 0;
    const sums = new Float64Array(3);
    for (let y = 0; y < m; y++) {
      if (bins.count[y] === 0) sumRow(intensity, y * m, m, inEdgeBand[y] === 1, inEdgeBand, sums);
      else depositRow(intensity, y, m, n, inEdgeBand, bins, kernel, sums);
    }
    return { total: sums[0], edge: sums[1], kept: sums[2] };
  }

  // A row that reaches no kernel cell counts only towards the total and the border band.
  function sumRow(intensity, row, m, rowInBand, inEdgeBand, sums) {
    let total = sums[0];
    let edge = sums[1];
    for (let x = 0; x < m; x++) {
      const I = intensity[row + x];
      total += I;
      if (rowInBand || inEdgeBand[x] === 1) edge += I;
    }
    sums[0] = total;
    sums[1] = edge;
  }

  function depositRow(intensity, y, m, n, inEdgeBand, bins, kernel, sums) {
    const binCount = bins.count;
    const binIndex = bins.index;
    const binWeight = bins.weight;
    const rowInBand = inEdgeBand[y] === 1;
    const yCount = binCount[y];
    const ky0 = binIndex[2 * y] * n;
    const wy0 = binWeight[2 * y];
    const ky1 = binIndex[2 * y + 1] * n;
    const wy1 = binWeight[2 * y + 1];
    const row = y * m;
    let total = sums[0];
    let edge = sums[1];
    let kept = sums[2];
    for (let x = 0; x < m; x++) {
      const I = intensity[row + x];
      total += I;
      if (rowInBand || inEdgeBand[x] === 1) edge += I;
      const xCount = binCount[x];
      if (xCount === 0) continue;
      const kx0 = binIndex[2 * x];
      const wx0 = binWeight[2 * x];
      let share = I * wy0 * wx0;
      kernel[ky0 + kx0] += share;
      kept += share;
      if (xCount === 2) {
        const kx1 = binIndex[2 * x + 1];
        const wx1 = binWeight[2 * x + 1];
        share = I * wy0 * wx1;
        kernel[ky0 + kx1] += share;
        kept += share;
        if (yCount === 2) {
          share = I * wy1 * wx0;
          kernel[ky1 + kx0] += share;
          kept += share;
          share = I * wy1 * wx1;
          kernel[ky1 + kx1] += share;
          kept += share;
        }
      } else if (yCount === 2) {
        share = I * wy1 * wx0;
        kernel[ky1 + kx0] += share;
        kept += share;
      }
    }
    sums[0] = total;
    sums[1] = edge;
    sums[2] = kept;
  }

  // Kept energy in the kernel's outer five-pixel band, before normalisation.
  function guardEnergy(kernel, n) {
    const guardFrom = n / 2 - 5;
    let guard = 0;
    for (let y = 0; y < n; y++) {
      const ys = y < n / 2 ? y : y - n;
      for (let x = 0; x < n; x++) {
        const xs = x < n / 2 ? x : x - n;
        if (Math.abs(xs) >= guardFrom || Math.abs(ys) >= guardFrom) guard += kernel[y * n + x];
      }
    }
    return guard;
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

    // Only now, with both size checks passed, is the large grid taken: the band of the pupil
    // field that meets the disc, which later holds the m × m intensities.
    const firstRow = firstPupilRow(m, du, r);
    const bandRows = m - 2 * firstRow + 1;
    const workspace = takePupilWorkspace(m, bandRows);
    const kernel = new Float64Array(n * n);
    let sums;
    try {
      const field = workspace.field;
      diagnostics.pupilSamples = fillPupilBand(field.subarray(0, bandRows * m), field.subarray(bandRows * m, 2 * bandRows * m),
        m, firstRow, du, r, eye.axis, residualAxis, residualPerpendicular);
      const intensity = pupilIntensity(workspace, m, firstRow, bandRows);
      sums = accumulateIntensity(intensity, m, n, buildBinTable(m, n, s), kernel);
    } finally {
      returnPupilWorkspace(workspace);
    }
    const { total, edge, kept } = sums;
    if (!(Number.isFinite(total) && total > 0 && Number.isFinite(kept) && kept > 0)) {
      throw opticsFailure('NUMERICAL_FAILURE', MESSAGES.numerical, diagnostics);
    }
    const guard = guardEnergy(kernel, n);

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

    // A unit-energy kernel: its gain at zero frequency is 1. This is the physics of the model
    // and has nothing to do with image contrast.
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
