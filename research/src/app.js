/*
 * Lumenpage research lab: the page's behaviour (model inputs, calculation worker, comparison
 * run, calibration, recognition session, local export) and the worker's dispatch routine.
 *
 * A plain script that runs inline after the optics and solver libraries. The worker's
 * computation is the function `labCalculation`; the worker is assembled from the page's own
 * library texts and that function's text, so page and worker run the very same code. Loaded
 * where there is no document (Node, the jsc shell: the benchmark and the developer scripts),
 * the script only publishes that function as `LumenpageLabCalculation`.
 */
(function (root) {
  'use strict';

  // ---------------------------------------------------------------------------------------
  // The worker's computation. This function is turned into text for the worker, so it must
  // not refer to anything outside itself except its two arguments.
  // ---------------------------------------------------------------------------------------

  function labCalculation(Optics, LmpSolver) {
    const N = 256;
    const KERNEL = 128;
    const METHODS = ['normal', 'enlarged', 'sharpened', 'inverse'];

    // Kept from one request to the next: trials use the model of the last build.
    const kept = { config: null, psfs: null, allHs: null, Hs: null };

    function chooseOperators(eyes, allHs) {
      if (eyes === 'left') return [allHs[0]];
      if (eyes === 'right') return [allHs[1]];
      return allHs;
    }

    function mismatchedEye(eye) {
      return Object.assign({}, eye, {
        distanceCm: eye.distanceCm * 1.10,
        pupilMm: eye.pupilMm + 0.5,
        accommodation: eye.accommodation + 0.25,
      });
    }

    function nearNullFraction(H) {
      let count = 0;
      for (let i = 0; i < H.re.length; i++) {
        if (Math.sqrt(H.re[i] * H.re[i] + H.im[i] * H.im[i]) < 0.01) count++;
      }
      return count / H.re.length;
    }

    function mismatchCheck(config, scored, target) {
      try {
        const psfs = config.eyesConfig.map((eye) => Optics.buildPSF(mismatchedEye(eye), KERNEL));
        const Hs = psfs.map((psf) => LmpSolver.makeOperator(psf, N));
        return {
          metrics: LmpSolver.evaluate(scored, target, Hs, N),
          diagnostics: psfs.map((psf) => psf.diagnostics),
        };
      } catch (error) {
        return { error: messageOf(error) };
      }
    }

    function build(config, target, enlarged) {
      kept.config = config;
      kept.psfs = config.eyesConfig.map((eye) => Optics.buildPSF(eye, KERNEL));
      kept.allHs = kept.psfs.map((psf) => LmpSolver.makeOperator(psf, N));
      kept.Hs = chooseOperators(config.eyes, kept.allHs);
      const allHs = kept.allHs;

      const solved = LmpSolver.solve(target, kept.Hs, N, { beta: config.beta, iterations: config.iterations });
      const sharpened = LmpSolver.sharpen(target, N);
      const images = {
        normal: target,
        enlarged: enlarged,
        sharpened: LmpSolver.quantizeDisplay(sharpened.image),
        inverse: LmpSolver.quantizeDisplay(solved.image),
      };
      const predictions = allHs.map((H) => {
        const seen = {};
        for (const method of METHODS) seen[method] = LmpSolver.forward(images[method], H, N);
        return seen;
      });
      // The enlarged image has another geometry than the target and is never scored.
      const scored = { normal: images.normal, sharpened: images.sharpened, inverse: images.inverse };
      const metrics = LmpSolver.evaluate(scored, target, allHs, N);
      return {
        images,
        predictions,
        metrics,
        heldout: mismatchCheck(config, scored, target),
        psfDiagnostics: kept.psfs.map((psf) => psf.diagnostics),
        solver: solved.diagnostics,
        history: solved.history,
        nearNullFractions: allHs.map(nearNullFraction),
        sharpenClipped: sharpened.clippedFraction,
      };
    }

    function trial(method, target, enlarged) {
      if (method === 'enlarged') return enlarged;
      if (method === 'sharpened') return LmpSolver.sharpen(target, N).image;
      if (method === 'inverse') {
        return LmpSolver.solve(target, kept.Hs, N, { beta: kept.config.beta, iterations: kept.config.iterations }).image;
      }
      return target;
    }

    function messageOf(error) {
      return error && typeof error.message === 'string' ? error.message : String(error);
    }

    // Every distinct image buffer of a reply, handed over instead of copied: the worker keeps
    // none of them, and a build's reply is a dozen grids of half a megabyte each.
    function buffersOf(value) {
      const found = new Set();
      const visit = (item) => {
        if (item instanceof Float64Array) found.add(item.buffer);
        else if (Array.isArray(item)) item.forEach(visit);
        else if (item !== null && typeof item === 'object') Object.keys(item).forEach((key) => visit(item[key]));
      };
      visit(value);
      return Array.from(found);
    }

    // One request at a time, in order of arrival; a failing computation answers with its
    // message and leaves the worker serving the next request.
    function dispatch(scope, request) {
      let value;
      try {
        if (request.command === 'build') value = build(request.config, request.target, request.enlarged);
        else if (request.command === 'trial') value = trial(request.method, request.target, request.enlarged);
        else return;
      } catch (error) {
        scope.postMessage({ id: request.id, ok: false, error: messageOf(error) });
        return;
      }
      scope.postMessage({ id: request.id, ok: true, value }, buffersOf(value));
    }

    function serve(scope) {
      scope.onmessage = (event) => dispatch(scope, event.data);
    }

    return { build, trial, serve, kept };
  }

  if (typeof document === 'undefined' || document.getElementById('appSource') === null) {
    root.LumenpageLabCalculation = labCalculation;
    return;
  }

  // ---------------------------------------------------------------------------------------
  // The page
  // ---------------------------------------------------------------------------------------

  const Optics = root.Optics;
  const LmpSolver = root.LmpSolver;
  const N = 256;
  const VERSION = '0.1.0';
  const METHODS = ['normal', 'enlarged', 'sharpened', 'inverse'];
  const METHOD_LABELS = { normal: 'Normal', enlarged: 'Enlarged 1.5×', sharpened: 'Sharpened', inverse: 'Optical inverse' };
  const DEFAULT_TEXT = 'LUME';
  const BACKGROUND_LEVEL = 237;
  const INK_LEVEL = 108;
  const TRIAL_COUNT = 12;
  const ALPHABET = 'CDHKNORSVZ';
  const MAX_SEED = 4294967295;

  const TEXT = {
    ready: 'Ready · synthetic, uncalibrated example',
    noWorker: 'This browser cannot start the offline calculation worker. Try current Microsoft Edge or Chrome.',
    workerStopped: 'Local calculation worker stopped. Reload the app or reopen the HTML to restart.',
    workerUnavailable: 'Calculation worker unavailable. Reload the app or reopen the HTML to restart.',
    computing: 'Computing pupil optics, bounded inverse and mismatch predictions locally…',
    runAgain: 'Run again to use the current inputs',
    scaleChanged: 'Display scale changed. Recalibrate the ruler before interpreting predictions.',
    scaleChangedDuringRun: 'Display scale changed during calculation. Recalibrate the ruler and run again.',
    calculating: 'Calculating current inputs…',
    noPrediction: 'No prediction for these inputs',
    notCompleted: 'The model did not complete. No current numerical result is available.',
    noMismatch: 'No current mismatch prediction.',
    runAgainMetric: 'Run again for current inputs',
    cleared: 'Previous model results cleared because an input changed.',
    freshMismatch: 'Run the comparison for a fresh mismatch check.',
    enlargedReport: 'Different geometry. Judge by recognition, not error against smaller text.',
    mismatchIntro: 'Unchanged screen images; synthetic distance +10%, pupil +0.5 mm, accommodation +0.25 D. This is a mismatch stress test, not independent human validation.',
    seedRefused: 'Use a whole-number seed from 1 to 4294967295',
    exportNote: 'Local research data; not clinical evidence. Values use fixed linear-light scale. Personal optical inputs excluded unless explicitly selected.',
    resultsNote: 'Small, informal comparison. Different letters, practice, fatigue and expectation affect results. No clinical acuity, diagnosis or statistically established benefit. Repeating the same seed reproduces order and letters.',
  };

  const $ = (id) => document.getElementById(id);

  const state = {
    result: null,
    currentConfig: null,
    busy: false,
    trial: null,
    trials: [],
    session: null,
    requestId: 0,
    pending: new Map(),
    dpr: root.devicePixelRatio,
    calibrationRevision: 0,
    // Not part of `busy`: a display-scale change invalidates at once unless a run is under way.
    running: false,
    worker: null,
  };

  // The model panel's controls (the rules for locking and invalidating mean exactly these),
  // and the numbers in the order they are read.
  const MODEL_CONTROLS = ['sL', 'cL', 'aL', 'sR', 'cR', 'aR', 'eyes', 'distance', 'pupil', 'accommodation',
    'rulerWidth', 'pitch', 'calibrated', 'iterations', 'beta', 'run', 'reset'];
  const READING_ORDER = ['distance', 'pupil', 'pitch', 'accommodation', 'sL', 'cL', 'aL', 'sR', 'cR', 'aR', 'beta', 'iterations'];

  // ----- Number formats -----

  // Scientific notation, three mantissa decimals; toExponential already takes exact halves
  // away from zero and writes the exponent's sign.
  function formatF(value) {
    return Number(value).toExponential(3);
  }

  function fixed(value, decimals) {
    return Number(value).toFixed(decimals);
  }

  function formatP(share) {
    return fixed(share * 100, 1) + '%';
  }

  function wholeMs(ms) {
    return Math.floor(ms + 0.5);
  }

  // ----- Status line, state tag, metric boxes -----

  function setStatus(text, style) {
    const status = $('status');
    status.textContent = text;
    if (style === 'error') status.classList.add('error');
    else if (style === 'normal') status.classList.remove('error');
  }

  function setTag(text) {
    $('stateTag').textContent = text;
  }

  function setMetricBoxes(text) {
    for (const method of METHODS) $('metric-' + method).textContent = text;
  }

  function setBox(id, text) {
    $(id).textContent = text;
  }

  // ----- Reading the model configuration -----

  function refusal(id) {
    return new Error('Check ' + id + '; use a finite value within its displayed range.');
  }

  function readNumber(id) {
    const control = $(id);
    const text = control.value;
    if (text.trim() === '') throw refusal(id);
    const value = Number(text);
    if (!Number.isFinite(value)) throw refusal(id);
    if (control.tagName === 'INPUT' && !withinConstraints(control, text)) throw refusal(id);
    return value;
  }

  // The field's own constraints: minimum, maximum and the step grid from the minimum,
  // compared in decimal so that 0.26455 is on a 0.00001 grid and 0.264551 is not.
  function withinConstraints(control, text) {
    const value = decimal(text);
    const min = decimal(control.min);
    const max = decimal(control.max);
    const step = decimal(control.step);
    if (value === null || min === null || max === null || step === null) return false;
    const scale = Math.max(value.scale, min.scale, max.scale, step.scale);
    const v = widen(value, scale);
    const lo = widen(min, scale);
    const hi = widen(max, scale);
    const s = widen(step, scale);
    if (v < lo || v > hi) return false;
    return s === 0n || (v - lo) % s === 0n;
  }

  // A decimal text as an integer and a count of decimals; exponents are written out first.
  function decimal(text) {
    const value = Number(text);
    if (typeof text !== 'string' || text.trim() === '' || !Number.isFinite(value)) return null;
    let plain = String(text).trim();
    if (/e/i.test(plain)) plain = value.toFixed(20).replace(/0+$/, '');
    const match = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(plain);
    if (match === null) return null;
    const fraction = match[3] || '';
    const digits = (match[2] || '0') + fraction;
    const magnitude = BigInt(digits === '' ? '0' : digits);
    return { units: match[1] === '-' ? -magnitude : magnitude, scale: fraction.length };
  }

  function widen(number, scale) {
    return number.units * 10n ** BigInt(scale - number.scale);
  }

  function config() {
    const values = {};
    for (const id of READING_ORDER) values[id] = readNumber(id);
    const shared = (eye) => ({
      distanceCm: values.distance,
      pupilMm: values.pupil,
      mmPerPixel: values.pitch,
      accommodation: values.accommodation,
      sphere: values['s' + eye],
      cylinder: values['c' + eye],
      axis: values['a' + eye],
    });
    return {
      eyes: $('eyes').value,
      eyesConfig: [shared('L'), shared('R')],
      beta: values.beta,
      iterations: values.iterations,
      calibrated: $('calibrated').checked,
      devicePixelRatio: root.devicePixelRatio,
      softwareVersion: VERSION,
      sample: $('sample').value,
    };
  }

  // ----- Locks, invalidation, reset -----

  function locked(on) {
    state.busy = on;
    for (const id of MODEL_CONTROLS) $(id).disabled = on;
    $('sample').disabled = on;
    $('startTrial').disabled = on || state.result === null;
  }

  function setExportEnabled(enabled) {
    $('export').disabled = !enabled;
  }

  function invalidate() {
    if (state.trial !== null) return;
    state.result = null;
    state.currentConfig = null;
    setTag('INPUTS CHANGED');
    setStatus(TEXT.runAgain);
    setExportEnabled(state.trials.length > 0);
    $('startTrial').disabled = true;
    setMetricBoxes(TEXT.runAgainMetric);
    setBox('diagnostics', TEXT.cleared);
    setBox('heldout', TEXT.freshMismatch);
    preview();
  }

  const DEMO = {
    sL: '-2', cL: '-0.5', aL: '90', sR: '-1.75', cR: '-0.25', aR: '80', distance: '60', pupil: '4',
    accommodation: '0', pitch: '0.26455', rulerWidth: '189', beta: '0.02', iterations: '40', eyes: 'both', sample: 'text',
  };

  function reset() {
    if (state.busy) return;
    for (const [id, value] of Object.entries(DEMO)) $(id).value = value;
    $('calibrated').checked = false;
    setRulerWidth(189);
    invalidate();
    setTag('SYNTHETIC DEMO');
  }

  // ----- Calculation worker -----

  function workerSource() {
    return $('opticsSource').textContent + '\n' + $('solverSource').textContent + '\n' +
      '(' + labCalculation.toString() + ')(self.Optics, self.LmpSolver).serve(self);\n';
  }

  function startWorker() {
    try {
      const blob = new Blob([workerSource()], { type: 'text/javascript' });
      const address = URL.createObjectURL(blob);
      try {
        state.worker = new Worker(address);
      } finally {
        URL.revokeObjectURL(address);
      }
      state.worker.addEventListener('message', (event) => receive(event.data));
      state.worker.addEventListener('error', () => failWorker());
    } catch (error) {
      state.worker = null;
      setStatus(TEXT.noWorker);
    }
  }

  function call(command, fields) {
    if (state.worker === null) return Promise.reject(new Error(TEXT.workerUnavailable));
    state.requestId += 1;
    const id = state.requestId;
    return new Promise((resolve, reject) => {
      state.pending.set(id, { resolve, reject });
      try {
        state.worker.postMessage(Object.assign({ id, command }, fields));
      } catch (error) {
        failWorker();
      }
    });
  }

  function receive(reply) {
    if (reply === null || typeof reply !== 'object') return;
    const waiting = state.pending.get(reply.id);
    if (waiting === undefined) return;
    state.pending.delete(reply.id);
    if (reply.ok === true) waiting.resolve(reply.value);
    else waiting.reject(new Error(String(reply.error)));
  }

  function failWorker() {
    const worker = state.worker;
    state.worker = null;
    if (worker !== null) worker.terminate();
    const waiting = Array.from(state.pending.values());
    state.pending.clear();
    for (const caller of waiting) caller.reject(new Error(TEXT.workerStopped));
    setStatus(TEXT.workerStopped);
  }

  // ----- Samples, drawing, previews -----

  function sample(text, enlarged, kind) {
    if (text === undefined) text = DEFAULT_TEXT;
    if (kind === undefined) kind = $('sample').value;
    const surface = document.createElement('canvas');
    surface.width = N;
    surface.height = N;
    const context = surface.getContext('2d', { willReadFrequently: true });
    context.fillStyle = 'rgb(' + BACKGROUND_LEVEL + ',' + BACKGROUND_LEVEL + ',' + BACKGROUND_LEVEL + ')';
    context.fillRect(0, 0, N, N);
    context.fillStyle = 'rgb(' + INK_LEVEL + ',' + INK_LEVEL + ',' + INK_LEVEL + ')';
    if (kind === 'grating') {
      const period = enlarged ? 12 : 8;
      const side = enlarged ? 120 : 80;
      const top = 128 - side / 2;
      for (let x = 128 - side / 2; x < 128 + side / 2; x += period) context.fillRect(x, top, period / 2, side);
    } else {
      context.font = '600 ' + (enlarged ? 33 : 22) + 'px Arial';
      context.textAlign = 'center';
      context.textBaseline = 'middle';
      context.fillText(text, 128, 128);
    }
    const pixels = context.getImageData(0, 0, N, N).data;
    const image = new Float64Array(N * N);
    for (let i = 0; i < N * N; i++) image[i] = LmpSolver.srgbToLinear(pixels[4 * i] / 255);
    return image;
  }

  function draw(canvas, image) {
    const context = canvas.getContext('2d');
    const data = context.createImageData(N, N);
    const pixels = data.data;
    for (let i = 0; i < N * N; i++) {
      const level = Math.floor(255 * LmpSolver.linearToSrgb(image[i]) + 0.5);
      pixels[4 * i] = level;
      pixels[4 * i + 1] = level;
      pixels[4 * i + 2] = level;
      pixels[4 * i + 3] = 255;
    }
    context.putImageData(data, 0, 0);
  }

  function preview() {
    const select = $('preview');
    if (state.result === null) {
      select.disabled = true;
      select.value = 'screen';
      const normal = sample(DEFAULT_TEXT, false);
      draw($('normal'), normal);
      draw($('enlarged'), sample(DEFAULT_TEXT, true));
      draw($('sharpened'), LmpSolver.sharpen(normal, N).image);
      draw($('inverse'), normal);
      return;
    }
    select.disabled = false;
    const view = select.value;
    const images = view === 'left' ? state.result.predictions[0]
      : view === 'right' ? state.result.predictions[1] : state.result.images;
    for (const method of METHODS) draw($(method), images[method]);
  }

  // ----- The comparison run and its report -----

  function metricLine(letter, metrics, eye) {
    const b = metrics.normal[eye].centralMSE;
    const v = metrics.inverse[eye].centralMSE;
    let line = letter + ': ' + formatF(b) + ' → ' + formatF(v) + ' MSE; ';
    if (b > 1e-12) line += fixed((1 - v / b) * 100, 1) + '% change (positive = lower error)';
    else line += 'zero-error baseline; ratio undefined';
    return line;
  }

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className !== undefined) node.className = className;
    return node;
  }

  function report() {
    const result = state.result;
    const metrics = result.metrics;
    for (const method of ['normal', 'sharpened', 'inverse']) {
      $('metric-' + method).textContent = ['L', 'R'].map((letter, eye) =>
        letter + ' central MSE ' + formatF(metrics[method][eye].centralMSE)).join(' · ');
    }
    $('metric-enlarged').textContent = TEXT.enlargedReport;

    const diagnostics = $('diagnostics');
    diagnostics.replaceChildren(element('strong', 'Calculated, not clinically validated'));
    const list = element('ul');
    const lines = element('li');
    lines.append(metricLine('L', metrics, 0), element('br'), metricLine('R', metrics, 1));
    const solver = result.solver;
    const history = result.history;
    list.append(
      lines,
      element('li', 'Screen at black bound: ' + formatP(solver.boundLowFraction) + '; white bound: ' +
        formatP(solver.boundHighFraction) + '. Final gradient projection: ' + formatP(solver.lastProjectionFraction)),
      element('li', 'Regularized objective before display quantization: ' + formatF(history[0]) + ' → ' +
        formatF(history[history.length - 1]) + ' (' + solver.iterations + ' iterations)'),
      element('li', 'Both-eye scores are shown even if only one eye was optimized. Improvement for one eye may worsen the other.'),
      element('li', 'PSF ' + ['L', 'R'].map((letter, eye) => {
        const d = result.psfDiagnostics[eye];
        return letter + ' energy ' + fixed(d.kernelSum, 8) + ', crop loss ' + formatP(d.croppedEnergyFraction || 0);
      }).join('; ')));
    diagnostics.append(list);
    const warnings = [];
    ['L', 'R'].forEach((letter, eye) => {
      for (const warning of result.psfDiagnostics[eye].warnings || []) warnings.push(letter + ': ' + warning);
    });
    if (warnings.length > 0) diagnostics.append(element('p', warnings.join(' '), 'warning'));

    const heldout = $('heldout');
    heldout.replaceChildren(element('p', TEXT.mismatchIntro));
    if (result.heldout.error !== undefined) {
      heldout.append(element('p', 'Unsupported mismatch configuration: ' + result.heldout.error));
    } else {
      const paragraph = element('p');
      paragraph.append(metricLine('L', result.heldout.metrics, 0), element('br'), metricLine('R', result.heldout.metrics, 1));
      heldout.append(paragraph);
    }
    setExportEnabled(true);
  }

  async function run() {
    if (state.busy || state.trial !== null) return;
    let configuration;
    try {
      configuration = config();
    } catch (error) {
      setStatus(error.message, 'error');
      return;
    }
    locked(true);
    state.running = true;
    state.result = null;
    state.currentConfig = null;
    const revision = state.calibrationRevision;
    preview();
    setMetricBoxes(TEXT.calculating);
    setBox('diagnostics', TEXT.calculating);
    setBox('heldout', TEXT.calculating);
    setExportEnabled(false);
    setStatus(TEXT.computing, 'normal');
    const started = performance.now();
    try {
      const target = sample(DEFAULT_TEXT, false, configuration.sample);
      const enlarged = sample(DEFAULT_TEXT, true, configuration.sample);
      const value = await call('build', { config: configuration, target, enlarged });
      if (revision !== state.calibrationRevision) throw new Error(TEXT.scaleChangedDuringRun);
      state.result = value;
      state.currentConfig = configuration;
      setTag(configuration.calibrated ? 'USER-CALIBRATED MODEL' : 'UNCALIBRATED DEMO');
      setStatus('Completed locally in ' + fixed((performance.now() - started) / 1000, 1) + ' s · human benefit unverified');
      preview();
      report();
    } catch (error) {
      state.result = null;
      state.currentConfig = null;
      preview();
      setExportEnabled(state.trials.length > 0);
      setMetricBoxes(TEXT.noPrediction);
      setBox('diagnostics', TEXT.notCompleted);
      setBox('heldout', TEXT.noMismatch);
      setStatus(error && error.message ? error.message : String(error), 'error');
      setTag('MODEL NOT RUN');
    } finally {
      state.running = false;
      locked(false);
    }
  }

  // ----- Calibration -----

  function setRulerWidth(width) {
    $('ruler').style.width = width + 'px';
  }

  function onSliderInput() {
    const width = Number($('rulerWidth').value);
    setRulerWidth(width);
    $('pitch').value = (50 / width).toFixed(5);
    $('calibrated').checked = false;
  }

  function onPitchInput() {
    const width = 50 / Number($('pitch').value);
    if ($('pitch').value.trim() !== '' && Number.isFinite(width) && width > 0) setRulerWidth(width);
    $('calibrated').checked = false;
  }

  function watchPixelRatio() {
    const ratio = root.devicePixelRatio;
    if (ratio === state.dpr) return;
    state.dpr = ratio;
    state.calibrationRevision += 1;
    $('calibrated').checked = false;
    if (state.trial !== null) finishTrial(true);
    if (!state.running) invalidate();
    setStatus(TEXT.scaleChanged);
  }

  // A zoom changes the ratio; the resize event reports it. NOTE: a media query on the current
  // ratio also runs the same check, for a change that comes without a resize (a window moved
  // to another monitor); the check itself ignores an unchanged ratio, so nothing runs twice.
  function watchResolution() {
    const query = root.matchMedia('(resolution: ' + root.devicePixelRatio + 'dppx)');
    const changed = () => {
      query.removeEventListener('change', changed);
      watchPixelRatio();
      watchResolution();
    };
    query.addEventListener('change', changed);
  }

  // ----- Recognition session -----

  function blankTrialCanvas() {
    draw($('trialCanvas'), new Float64Array(N * N).fill(0.85));
  }

  function trialControls(active) {
    locked(active);
    $('startTrial').disabled = active || state.result === null;
    $('cancelTrial').disabled = !active;
    $('seed').disabled = active;
    $('exposure').disabled = active;
    setExportEnabled(!active && (state.result !== null || state.trials.length > 0));
  }

  function isoNow() {
    return new Date().toISOString();
  }

  function startTrial() {
    if (state.result === null || state.busy || state.trial !== null) return;
    const seed = Number($('seed').value);
    if (!Number.isInteger(seed) || seed < 1 || seed > MAX_SEED) {
      $('trialStatus').textContent = TEXT.seedRefused;
      return;
    }
    const random = LmpSolver.seeded(seed);
    const order = [];
    for (const method of METHODS) order.push(method, method, method);
    for (let i = TRIAL_COUNT - 1; i >= 1; i--) {
      const j = Math.floor(random() * (i + 1));
      const swap = order[i];
      order[i] = order[j];
      order[j] = swap;
    }
    const exposure = Number($('exposure').value);
    state.trials = [];
    state.session = {
      seed,
      startedAt: isoNow(),
      config: JSON.parse(JSON.stringify(state.currentConfig)),
      complete: false,
      exposureRequestedMs: exposure,
    };
    state.trial = {
      seed, random, order, index: 0, alphabet: ALPHABET, exposure,
      current: null, onset: 0, timer: null, exposureActualMs: 0,
    };
    trialControls(true);
    $('trialResults').hidden = true;
    nextTrial();
  }

  function nextTrial() {
    const live = state.trial;
    if (live === null) return;
    if (live.index >= TRIAL_COUNT) {
      finishTrial(false);
      return;
    }
    const answer = $('answer');
    answer.value = '';
    answer.disabled = true;
    $('submitAnswer').disabled = true;
    $('trialStatus').textContent = 'Preparing trial ' + (live.index + 1) + ' / 12…';
    blankTrialCanvas();
    const method = live.order[live.index];
    let letters = '';
    for (let k = 0; k < 4; k++) letters += live.alphabet[Math.floor(live.random() * live.alphabet.length)];
    const target = sample(letters, false, 'text');
    const enlarged = sample(letters, true, 'text');
    call('trial', { method, target, enlarged }).then((image) => {
      if (state.trial !== live) return;
      live.current = { method, expected: letters };
      draw($('trialCanvas'), image);
      live.onset = performance.now();
      $('trialStatus').textContent = 'Trial ' + (live.index + 1) + ' / 12 · look at the letters';
      live.timer = setTimeout(() => endExposure(live), live.exposure);
    }, (error) => {
      if (state.trial !== live) return;
      finishTrial(true);
      $('trialStatus').textContent = error && error.message ? error.message : String(error);
    });
  }

  function endExposure(live) {
    if (state.trial !== live) return;
    live.timer = null;
    live.exposureActualMs = performance.now() - live.onset;
    blankTrialCanvas();
    $('trialStatus').textContent = 'Enter what you saw, or leave blank to skip';
    $('answer').disabled = false;
    $('submitAnswer').disabled = false;
    $('answer').focus();
  }

  function normaliseAnswer(text) {
    return text.toUpperCase().replace(/[^A-Z]/g, '').slice(0, 4);
  }

  function recordAnswer() {
    const live = state.trial;
    if (live === null || $('answer').disabled || live.current === null) return;
    const answer = normaliseAnswer($('answer').value);
    const expected = live.current.expected;
    let matches = 0;
    for (let k = 0; k < expected.length; k++) if (k < answer.length && answer[k] === expected[k]) matches++;
    state.trials.push({
      method: live.current.method,
      expected,
      answer,
      matches,
      totalLetters: 4,
      trial: live.index + 1,
      elapsedToSubmissionMs: wholeMs(performance.now() - live.onset),
      exposureActualMs: wholeMs(live.exposureActualMs),
    });
    live.current = null;
    live.index += 1;
    nextTrial();
  }

  function finishTrial(cancelled) {
    const live = state.trial;
    if (live === null) return;
    if (live.timer !== null) clearTimeout(live.timer);
    state.trial = null;
    state.session.complete = !cancelled;
    state.session.finishedAt = isoNow();
    blankTrialCanvas();
    $('answer').disabled = true;
    $('submitAnswer').disabled = true;
    trialControls(false);
    $('trialStatus').textContent = cancelled
      ? 'Session canceled · ' + state.trials.length + ' completed trials retained locally'
      : 'Session complete · method labels revealed below';
    showTrialResults(cancelled);
  }

  function showTrialResults(cancelled) {
    const section = $('trialResults');
    const list = element('ul');
    for (const method of METHODS) {
      const records = state.trials.filter((record) => record.method === method);
      const matched = records.reduce((sum, record) => sum + record.matches, 0);
      const letters = 4 * records.length;
      const item = element('li');
      let text = ': ' + matched + ' / ' + letters + ' letters';
      if (letters !== 0) text += ' (' + Math.floor((matched / letters) * 100 + 0.5) + '%)';
      text += ' · ' + records.length + ' trials';
      item.append(element('strong', METHOD_LABELS[method]), text);
      list.append(item);
    }
    section.replaceChildren(element('h2', cancelled ? 'Partial session' : 'Recognition results'), list, element('p', TEXT.resultsNote));
    section.hidden = false;
  }

  // ----- Local export -----

  function copyOf(value) {
    return value === null || value === undefined ? null : JSON.parse(JSON.stringify(value));
  }

  function exportDocument() {
    const include = $('includeSettings').checked;
    const result = state.result;
    const session = state.session;
    const record = {
      product: 'LUMENPAGE Research Prototype',
      version: VERSION,
      exportedAt: isoNow(),
      note: TEXT.exportNote,
      opticalInputsIncluded: include,
      technical: result === null ? null : {
        metrics: copyOf(result.metrics),
        heldoutMetrics: result.heldout.error === undefined ? copyOf(result.heldout.metrics) : null,
        heldoutError: result.heldout.error === undefined ? null : result.heldout.error,
        solver: {
          iterations: result.solver.iterations,
          beta: result.solver.beta,
          step: result.solver.step,
          boundLowFraction: result.solver.boundLowFraction,
          boundHighFraction: result.solver.boundHighFraction,
          lastProjectionFraction: result.solver.lastProjectionFraction,
        },
        objectiveHistory: result.history.slice(),
      },
      session: session === null ? null : {
        seed: session.seed,
        startedAt: session.startedAt,
        finishedAt: session.finishedAt === undefined ? null : session.finishedAt,
        complete: session.complete,
        exposureRequestedMs: session.exposureRequestedMs,
      },
      trials: copyOf(state.trials),
    };
    if (include) {
      record.currentConfiguration = copyOf(state.currentConfig);
      record.sessionConfiguration = session === null ? null : copyOf(session.config);
      record.psfDiagnostics = result === null ? null : copyOf(result.psfDiagnostics);
    }
    return record;
  }

  function exportResults() {
    const text = JSON.stringify(exportDocument(), null, 2);
    const name = 'LUMENPAGE-local-results-' + isoNow().slice(0, 10) + '.json';
    const address = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    const link = document.createElement('a');
    link.href = address;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(address), 1000);
  }

  // ----- Start -----

  function attachHandlers() {
    for (const id of MODEL_CONTROLS.concat(['sample'])) {
      if (id === 'run' || id === 'reset') continue;
      $(id).addEventListener('change', invalidate);
    }
    $('run').addEventListener('click', () => { run(); });
    $('reset').addEventListener('click', reset);
    $('preview').addEventListener('change', preview);
    $('rulerWidth').addEventListener('input', onSliderInput);
    $('pitch').addEventListener('input', onPitchInput);
    root.addEventListener('resize', watchPixelRatio);
    if (typeof root.matchMedia === 'function') watchResolution();
    $('startTrial').addEventListener('click', startTrial);
    $('cancelTrial').addEventListener('click', () => finishTrial(true));
    $('submitAnswer').addEventListener('click', recordAnswer);
    $('answer').addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        recordAnswer();
      }
    });
    $('export').addEventListener('click', exportResults);
  }

  startWorker();
  attachHandlers();
  $('startTrial').disabled = true;
  preview();
  blankTrialCanvas();

  // The automation hook: drives the lab from outside the page (tests, measurements).
  root.LumenpageTest = Object.freeze({
    sample: (text, enlarged, kind) => sample(text, enlarged, kind),
    getResult: () => state.result,
    getConfig: () => state.currentConfig,
    getTrials: () => state.trials,
    run: () => run(),
  });
})(typeof globalThis !== 'undefined' ? globalThis : this);
