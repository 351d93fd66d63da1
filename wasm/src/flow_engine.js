// The module's public JavaScript API, built on the C++ face of bindings.cpp once the runtime is up:
// FlowEngine, IMAGES, COMPUTATION_MODES, TEMPORAL_FILTERS, STATISTICS, WRITTEN_IMAGES, DEFAULTS,
// ModeError, SingularFitError, colourWheel and version (and, from dense_flow.js, DenseFlow, denseFlow
// and DENSE_DEFAULTS). Every argument is checked here, and every refusal is a JavaScript error
// thrown here (TypeError for a wrong type, RangeError for a value out of range, ModeError and
// SingularFitError, both Errors, for the statistics), before anything of the engine changes.
(function (Module) {
  'use strict';
  const chainedInit = Module['onRuntimeInitialized'];
  Module['onRuntimeInitialized'] = function () {
    install(Module);
    if (chainedInit) chainedInit();
  };

  function install(M) {
    const tables = M['_tables']();
    const arrayTypes = { u8: Uint8Array, s16: Int16Array, f32: Float32Array };
    const imageRows = {};
    const IMAGES = {};
    tables.images.forEach(function (row, index) {
      if (row.served) {
        imageRows[row.name] = index;
        IMAGES[row.name] = arrayTypes[row.element];
      }
    });
    const statistics = {};
    const STATISTICS = {};
    tables.statistics.forEach(function (row) {
      statistics[row.name] = row;
      STATISTICS[row.name] = Object.freeze(row.modes.slice());
    });
    const defaults = tables.defaults;
    // The tuning values are the engine's settings table's, in its order (the order the C++ face takes).
    const settingNames = tables.settings.slice();
    const optionNames = ['mode', 'temporal'].concat(settingNames);

    class ModeError extends Error {
      constructor(message) { super(message); this.name = 'ModeError'; }
    }
    class SingularFitError extends Error {
      constructor(message) { super(message); this.name = 'SingularFitError'; }
    }

    function typeName(value) {
      if (value === null) return 'null';
      if (typeof value === 'object') return value.constructor ? value.constructor.name : 'object';
      return typeof value;
    }

    // The checks FlowEngine and DenseFlow share (dense_flow.js is handed them): each throws the
    // refusal, before anything changes.
    function checkedSize(columns, lines) {
      if (typeof columns !== 'number') throw new TypeError('columns must be a number, got ' + typeName(columns));
      if (typeof lines !== 'number') throw new TypeError('lines must be a number, got ' + typeName(lines));
      const refusal = M['_sizeRefusal'](columns, lines);
      if (refusal) throw new RangeError(refusal);
    }
    function checkedFrame(frame, what, columns, lines) {
      if (!(frame instanceof Uint8Array || frame instanceof Uint8ClampedArray)) {
        throw new TypeError(what + ' takes a Uint8Array of lines x columns bytes, got ' + typeName(frame));
      }
      const bytes = columns * lines;
      if (frame.length !== bytes) {
        throw new RangeError('a ' + columns + 'x' + lines + ' frame has ' + bytes + ' bytes, got ' + frame.length);
      }
    }
    // An options argument of `owner`'s (absent, or an object whose keys are all among `names`), as an
    // object.
    function checkedOptionNames(options, owner, names) {
      if (options === undefined) return {};
      if (options === null || typeof options !== 'object') {
        throw new TypeError(owner + ' options must be an object, got ' + typeName(options));
      }
      Object.keys(options).forEach(function (key) {
        if (names.indexOf(key) < 0) {
          throw new TypeError('unknown ' + owner + " option '" + key + "'; the options are " + names.join(', '));
        }
      });
      return options;
    }
    // flowScale's quantile (default 0.99) and flowColours' maximum radius.
    function checkedQuantile(quantile) {
      const q = quantile === undefined ? 0.99 : quantile;
      if (typeof q !== 'number' || !(q > 0 && q <= 1)) {
        throw new RangeError('the quantile must lie in (0, 1], got ' + String(quantile));
      }
      return q;
    }
    function checkedMaxRadius(maxRadius) {
      if (typeof maxRadius !== 'number' || !(maxRadius > 0) || !isFinite(Math.fround(maxRadius))) {
        throw new RangeError('the maximum radius must be a positive finite number, got ' + String(maxRadius));
      }
      return maxRadius;
    }

    // A stored 32-bit setting as the shortest decimal that reads back as the same float: 0.1, not
    // 0.10000000149011612.
    function shownFloat(value) {
      for (let digits = 1; digits < 10; ++digits) {
        const shown = Number(value.toPrecision(digits));
        if (Math.fround(shown) === value) return shown;
      }
      return value;
    }

    function checkedOptions(options) {
      options = checkedOptionNames(options, 'FlowEngine', optionNames);
      const chosen = {};
      optionNames.forEach(function (key) {
        const value = options[key] === undefined ? defaults[key] : options[key];
        const wanted = key === 'mode' || key === 'temporal' ? 'string' : 'number';
        if (typeof value !== wanted) {
          throw new TypeError(key + ' must be a ' + wanted + ', got ' + typeName(value));
        }
        chosen[key] = value;
      });
      const refusal = M['_optionsRefusal'](chosen.mode, chosen.temporal, settingValues(chosen));
      if (refusal) throw new RangeError(refusal);
      return chosen;
    }

    function settingValues(chosen) {
      return settingNames.map(function (name) { return chosen[name]; });
    }

    const cores = new WeakMap();

    class FlowEngine {
      constructor(columns, lines, options) {
        checkedSize(columns, lines);
        const chosen = checkedOptions(options);
        const core = new M['_FlowEngineCore'](columns, lines, chosen.mode, chosen.temporal, settingValues(chosen));
        if (!core.configured()) {
          core.delete();
          throw new RangeError('cannot allocate the images of a ' + columns + 'x' + lines + ' engine');
        }
        cores.set(this, { core: core, columns: columns, lines: lines, mode: chosen.mode, temporal: chosen.temporal });
      }

      get columns() { return state(this).columns; }
      get lines() { return state(this).lines; }
      get mode() { return state(this).mode; }
      get temporal() { return state(this).temporal; }
      // The number of frames processed since the engine was made.
      get framecount() { return state(this).core.framecount(); }
      // The valid pixels counted by the last flowMean().
      get validPixelCount() { return state(this).core.validPixelCount(); }

      // One frame: a Uint8Array (or Uint8ClampedArray) of lines x columns bytes, row after row.
      process(frame) {
        const s = state(this);
        checkedFrame(frame, 'process', s.columns, s.lines);
        s.core.frameBuffer().set(frame);
        if (!s.core.process()) throw new Error('the engine refused a frame of its own size');
      }

      // A new typed array holding a served image, lines x columns elements (IMAGES gives its type).
      image(name) {
        return state(this).core.imageView(imageRow(name)).slice();
      }
      // The image's 64-bit FNV-1a digest (16 hex digits), as the native tests compute it.
      imageDigest(name) {
        return state(this).core.imageDigest(imageRow(name));
      }

      flowMean() { return served(this, 'flow_mean').flowMean(); }
      flowVariance() { return served(this, 'flow_variance').flowVariance(); }
      spatialMean() { return served(this, 'spatial_mean').spatialMean(); }
      spatialVariance() { return served(this, 'spatial_variance').spatialVariance(); }
      energyStatistics() { return served(this, 'energy_statistics').energyStatistics(); }
      // [p1, ..., p6] of u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6; SingularFitError when the
      // normal equations are singular.
      fitAffine() {
        const result = served(this, 'affine_model').fitAffine();
        if (result.pop() !== 1) throw new SingularFitError(tables.singular);
        return result;
      }

      // The flow's scale as dravix-flow's pictures take it: the `quantile` (default 0.99) of the valid
      // flow's magnitudes; 1 when nothing is valid.
      flowScale(quantile) {
        return state(this).core.flowScale(checkedQuantile(quantile));
      }
      // The colour-coded flow at maxRadius (dravix-flow's pictures: the Middlebury wheel, invalid
      // pixels black) as a new Uint8ClampedArray of RGBA bytes, for an ImageData.
      flowColours(maxRadius) {
        return new Uint8ClampedArray(state(this).core.flowColours(checkedMaxRadius(maxRadius)));
      }

      // Frees the engine's images; every later call throws.
      delete() {
        const s = cores.get(this);
        if (s) {
          s.core.delete();
          cores.delete(this);
        }
      }
    }

    // One read-only property per setting (minvalidtimederiv, ...): the value the engine stores.
    settingNames.forEach(function (name, index) {
      Object.defineProperty(FlowEngine.prototype, name, {
        get: function () { return shownFloat(state(this).core.setting(index)); },
        configurable: true,
      });
    });

    function state(engine) {
      const s = cores.get(engine);
      if (!s) throw new Error('this FlowEngine has been deleted');
      return s;
    }
    function imageRow(name) {
      if (typeof name !== 'string') throw new TypeError('an image name is a string, got ' + typeName(name));
      if (!Object.prototype.hasOwnProperty.call(imageRows, name)) {
        throw new RangeError("no image is named '" + name + "'; the images are " + Object.keys(IMAGES).join(', '));
      }
      return imageRows[name];
    }
    function served(engine, statistic) {
      const s = state(engine);
      if (STATISTICS[statistic].indexOf(s.mode) < 0) throw new ModeError(statistics[statistic].refusal);
      return s.core;
    }

    // The colour wheel legend of dravix-flow's pictures, size x size (32 to 4096), as RGBA bytes.
    function colourWheel(size) {
      if (typeof size !== 'number' || !(size >= 32 && size <= 4096) || size !== Math.floor(size)) {
        throw new RangeError('the legend size must be a whole number from 32 to 4096, got ' + String(size));
      }
      return new Uint8ClampedArray(M['_colourWheel'](size));
    }

    M['FlowEngine'] = FlowEngine;
    M['ModeError'] = ModeError;
    M['SingularFitError'] = SingularFitError;
    M['IMAGES'] = Object.freeze(IMAGES);
    M['COMPUTATION_MODES'] = Object.freeze(tables.modes.slice());
    M['TEMPORAL_FILTERS'] = Object.freeze(tables.filters.slice());
    M['STATISTICS'] = Object.freeze(STATISTICS);
    const written = {};
    tables.modes.forEach(function (mode) { written[mode] = Object.freeze(tables.written[mode].slice()); });
    M['WRITTEN_IMAGES'] = Object.freeze(written);
    const shownDefaults = {};
    optionNames.forEach(function (key) {
      shownDefaults[key] = typeof defaults[key] === 'number' ? shownFloat(defaults[key]) : defaults[key];
    });
    M['DEFAULTS'] = Object.freeze(shownDefaults);
    M['colourWheel'] = colourWheel;
    M['version'] = tables.version;
    installDenseFlow(M, { typeName: typeName, checkedSize: checkedSize, checkedFrame: checkedFrame,
      checkedOptionNames: checkedOptionNames, checkedQuantile: checkedQuantile, checkedMaxRadius: checkedMaxRadius },
    SingularFitError);
  }
})(Module);
