// The dense 2-D flow in the module's JavaScript API: denseFlow(prev, next, columns, lines, options)
// and DenseFlow, on the C++ face's _DenseFlowCore. As in flow_engine.js (which calls
// installDenseFlow once the runtime is up and hands it the checks the two share), every argument is
// checked here and every refusal thrown here, before anything of the flow changes: TypeError for a
// wrong type, RangeError for a value out of range, SingularFitError when the fit is singular, Error
// for what only the engine can refuse.
// The images are planar Float32Arrays of lines x columns, row after row, like FlowEngine.image's.
function installDenseFlow(M, checks, SingularFitError) {
  'use strict';
  const typeName = checks.typeName;
  const checkedSize = checks.checkedSize;
  const checkedFrame = checks.checkedFrame;
  const tables = M['_tables']();
  const defaults = tables.denseDefaults;
  const optionNames = Object.keys(defaults);
  // The engine's messages name the options as the C++ and Python doors do.
  const engineNames = { finestLevel: 'finest_level', patchStride: 'patch_stride', iterations: 'iterations',
    smoothing: 'smoothing' };

  function checkedOptions(options) {
    options = checks.checkedOptionNames(options, 'DenseFlow', optionNames);
    const chosen = {};
    optionNames.forEach(function (key) {
      const value = options[key] === undefined ? defaults[key] : options[key];
      if (typeof value !== 'number') throw new TypeError(key + ' must be a number, got ' + typeName(value));
      if (!Number.isInteger(value)) throw new RangeError(key + ' must be a whole number, got ' + String(value));
      chosen[key] = value;
    });
    // Whole numbers beyond 32 bits are out of every range: the engine is asked with a value out of
    // its range, and the message shows the number given.
    const clamped = optionNames.map(function (key) { return Math.max(-1, Math.min(chosen[key], 65536)); });
    const refusal = M['_denseOptionsRefusal'](clamped[0], clamped[1], clamped[2], clamped[3]);
    if (refusal) {
      let message = refusal;
      optionNames.forEach(function (key) {
        if (message.indexOf(' ' + engineNames[key] + ' ') >= 0) {
          message = message.replace(engineNames[key], key).replace(/not -?\d+$/, 'not ' + String(chosen[key]));
        }
      });
      throw new RangeError(message);
    }
    return chosen;
  }

  function newCore(columns, lines, chosen) {
    const core = new M['_DenseFlowCore'](columns, lines, chosen.finestLevel, chosen.patchStride,
      chosen.iterations, chosen.smoothing);
    if (!core.configured()) {
      const message = core.error();
      core.delete();
      throw new RangeError(message || 'cannot allocate the dense flow of ' + columns + 'x' + lines + ' frames');
    }
    return core;
  }

  function image(core, which) {
    const view = core.imageView(which);
    return view === null ? null : view.slice();
  }

  const cores = new WeakMap();

  class DenseFlow {
    constructor(columns, lines, options) {
      checkedSize(columns, lines);
      const chosen = checkedOptions(options);
      cores.set(this, { core: newCore(columns, lines, chosen), columns: columns, lines: lines, options: chosen });
    }

    get columns() { return state(this).columns; }
    get lines() { return state(this).lines; }
    get finestLevel() { return state(this).options.finestLevel; }
    get patchStride() { return state(this).options.patchStride; }
    get iterations() { return state(this).options.iterations; }
    get smoothing() { return state(this).options.smoothing; }
    // Whether flow() holds a flow: from the second frame pushed on.
    get hasFlow() { return state(this).core.hasFlow(); }

    // The next frame of the sequence (lines x columns bytes); true from the second frame on, when
    // flow() holds the flow from the frame before to this one.
    push(frame) {
      const s = state(this);
      checkedFrame(frame, 'push', s.columns, s.lines);
      s.core.frameBuffer(0).set(frame);
      if (!s.core.push()) throw new Error(s.core.error());
      return s.core.hasFlow();
    }
    // Forgets the sequence: the next frame starts a new one.
    reset() { state(this).core.reset(); }

    // The last flow as {u, v}, new Float32Arrays of lines x columns; null before the first.
    flow() {
      const core = state(this).core;
      return core.hasFlow() ? { u: image(core, 0), v: image(core, 1) } : null;
    }
    // Where the frames determined the last flow: a new Float32Array (0 to 1); null before the first.
    confidence() { return image(state(this).core, 2); }
    // 64-bit FNV-1a of the bytes of 'u', 'v' or 'confidence' (16 hex digits); null before the first flow.
    imageDigest(name) {
      const which = ['u', 'v', 'confidence'].indexOf(name);
      if (typeof name !== 'string') throw new TypeError('an image name is a string, got ' + typeName(name));
      if (which < 0) throw new RangeError("no dense flow image is named '" + name + "'; the images are u, v, confidence");
      const core = state(this).core;
      return core.hasFlow() ? core.imageDigest(which) : null;
    }

    // FlowEngine.fitAffine's [p1, ..., p6] fitted to the last flow, weighted by the confidence and
    // robust to a foreground; SingularFitError when singular, Error before the first flow.
    fitAffine() {
      const core = state(this).core;
      const result = core.fitAffine();
      if (result.pop() !== 1) {
        throw core.hasFlow() ? new SingularFitError(core.error()) : new Error(core.error());
      }
      return result;
    }

    // The pictures as dravix-flow's --flow dense draws them: flowScale(quantile = 0.99), the quantile of
    // the flow's magnitudes (1 without motion or before a flow), and flowColours(maxRadius), the
    // colour-coded flow (the Middlebury wheel; black before the first flow) as RGBA bytes.
    flowScale(quantile) {
      return state(this).core.flowScale(checks.checkedQuantile(quantile));
    }
    flowColours(maxRadius) {
      return new Uint8ClampedArray(state(this).core.flowColours(checks.checkedMaxRadius(maxRadius)));
    }

    // Frees the flow's buffers; every later call throws.
    delete() {
      const s = cores.get(this);
      if (s) {
        s.core.delete();
        cores.delete(this);
      }
    }
  }

  function state(flow) {
    const s = cores.get(flow);
    if (!s) throw new Error('this DenseFlow has been deleted');
    return s;
  }

  // The flow from prev to next (Uint8Arrays of lines x columns bytes) as {u, v, confidence}.
  function denseFlow(prev, next, columns, lines, options) {
    checkedSize(columns, lines);
    [prev, next].forEach(function (frame) {
      if (!(frame instanceof Uint8Array || frame instanceof Uint8ClampedArray)) {
        throw new TypeError('denseFlow takes Uint8Arrays of lines x columns bytes, got ' + typeName(frame));
      }
    });
    if (prev.length !== next.length) {
      throw new RangeError('the frames differ in size: ' + prev.length + ' and ' + next.length + ' bytes');
    }
    checkedFrame(prev, 'denseFlow', columns, lines);
    const core = newCore(columns, lines, checkedOptions(options));
    try {
      core.frameBuffer(0).set(prev);
      core.frameBuffer(1).set(next);
      if (!core.compute()) throw new Error(core.error());
      return { u: image(core, 0), v: image(core, 1), confidence: image(core, 2) };
    } finally {
      core.delete();
    }
  }

  M['DenseFlow'] = DenseFlow;
  M['denseFlow'] = denseFlow;
  M['DENSE_DEFAULTS'] = Object.freeze(Object.assign({}, defaults));
}
