// The JavaScript API under node: every served image, every statistic and the colour-coded flow equal
// to the native engine's on the same frames (dravix_native_digests, bit for bit), and every refusal
// with its error type and message, leaving the engine as it was.
//
//   node js_api_test.mjs build/wasm/web/dravix.mjs NATIVE_BUILD/wasm/dravix_native_digests
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { check, finish, fnv1a, textureAt } from './js_testing.mjs';

const [modulePath, nativeProgram] = process.argv.slice(2);
if (!existsSync(nativeProgram || '')) {
  console.error(`the native digest program ${nativeProgram} does not exist: build the native preset first`);
  process.exit(1);
}
const createDravix = (await import(pathToFileURL(modulePath).href)).default;
const dravix = await createDravix();
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'dravix-js-api-'));

// The refusals of statistics.h, read from the header itself: statistic name -> message.
const header = readFileSync(join(here, '../../include/dravix/statistics.h'), 'utf8');
const refusals = {};
for (const m of header.matchAll(/\{Statistic::(\w+),\s*"(\w+)",[^"]*"([^"]+)"\}/g)) refusals[m[2]] = m[3];
const singularMessage = /affine_model_undetermined\[\] = "([^"]+)"/.exec(header)[1];
assert.equal(Object.keys(refusals).length, 6, 'six statistics in statistics.h');

// A smooth texture with fine detail, moving by (dx, dy) pixels a frame (fractional steps sample it
// between pixels), as 8-bit frames.
function movingFrames(columns, lines, count, dx, dy) {
  const frames = [];
  for (let f = 0; f < count; ++f) {
    const frame = new Uint8Array(columns * lines);
    for (let y = 0; y < lines; ++y) {
      for (let x = 0; x < columns; ++x) {
        const u = x - dx * f;
        const v = y - dy * f;
        frame[y * columns + x] = textureAt(u, v);
      }
    }
    frames.push(frame);
  }
  return frames;
}

function nativeLines(columns, lines, options, frames) {
  const file = join(work, 'frames.raw');
  writeFileSync(file, Buffer.concat(frames.map((f) => Buffer.from(f))));
  const text = execFileSync(nativeProgram, [columns, lines, options.mode, options.temporal,
    options.minvalidtimederiv, options.minvalidgrad, options.minvalidflowmag, options.timesmoothdecay,
    file].map(String), { encoding: 'utf8' });
  return text.trim().split('\n').map((line) => JSON.parse(line));
}

// The statistics the mode serves under dravix-flow's names, in its order; a statistic it does not
// serve must throw ModeError with the header's message.
function jsRecord(engine) {
  const record = {};
  const put = (names, values) => names.forEach((n, i) => { record[n] = values[i]; });
  const ask = (statistic, names, call) => {
    if (dravix.STATISTICS[statistic].includes(engine.mode)) {
      put(names, call());
      return;
    }
    assert.throws(call, (e) => e instanceof dravix.ModeError && e instanceof Error && e.message === refusals[statistic],
      `${statistic} in mode ${engine.mode}`);
  };
  ask('flow_mean', ['flow_mean_u', 'flow_mean_v'], () => engine.flowMean());
  if ('flow_mean_u' in record) record.valid_pixels = engine.validPixelCount;
  ask('flow_variance', ['flow_variance_u', 'flow_variance_v'], () => engine.flowVariance());
  ask('spatial_mean', ['spatial_mean_x', 'spatial_mean_y'], () => engine.spatialMean());
  ask('spatial_variance', ['spatial_variance_x', 'spatial_variance_y'], () => engine.spatialVariance());
  ask('energy_statistics', ['energy', 'energy_x', 'energy_y', 'energy_mu20', 'energy_mu02', 'energy_mu11'],
    () => engine.energyStatistics());
  const affine = ['affine_p1', 'affine_p2', 'affine_p3', 'affine_p4', 'affine_p5', 'affine_p6'];
  ask('affine_model', affine, () => {
    try {
      const p = engine.fitAffine();
      record.affine_singular = 0;
      return p;
    } catch (e) {
      if (!(e instanceof dravix.SingularFitError)) throw e;
      assert.equal(e.message, singularMessage);
      record.affine_singular = 1;
      return [null, null, null, null, null, null];
    }
  });
  return record;
}

// Columns, lines, motion and options: every mode and both filters, a width that is no multiple of
// 4, thresholds and a decay other than the defaults.
const cases = [];
for (const mode of dravix.COMPUTATION_MODES) {
  for (const temporal of dravix.TEMPORAL_FILTERS) {
    cases.push({ columns: 64, lines: 48, dx: 1.5, dy: -0.5, options: { mode, temporal } });
  }
}
cases.push({ columns: 37, lines: 23, dx: 0.7, dy: 1.1, options: { mode: 'all', temporal: 'batch' } });
cases.push({ columns: 40, lines: 30, dx: 2, dy: 0, options: { mode: 'all', temporal: 'recursive',
  minvalidtimederiv: 0.5, minvalidgrad: 3.25, minvalidflowmag: 0.01, timesmoothdecay: 0.8 } });
cases.push({ columns: 48, lines: 32, dx: 0, dy: 0, options: { mode: 'dravix', temporal: 'recursive' } });

for (const c of cases) {
  const options = Object.assign({}, dravix.DEFAULTS, c.options);
  check(`same as native: ${c.columns}x${c.lines} ${options.mode} ${options.temporal} ` +
        `(${options.minvalidtimederiv}, ${options.minvalidgrad}, ${options.minvalidflowmag}, ${options.timesmoothdecay})`, () => {
    const frames = movingFrames(c.columns, c.lines, 7, c.dx, c.dy);
    const expected = nativeLines(c.columns, c.lines, options, frames);
    const engine = new dravix.FlowEngine(c.columns, c.lines, c.options);
    try {
      frames.forEach((frame, index) => {
        engine.process(frame);
        assert.equal(engine.framecount, index + 1);
        for (const [name, type] of Object.entries(dravix.IMAGES)) {
          const image = engine.image(name);
          assert.ok(image instanceof type, `${name} is a ${type.name}`);
          assert.equal(image.length, c.columns * c.lines);
          assert.equal(fnv1a(new Uint8Array(image.buffer)), expected[index].digests[name], `frame ${index}: ${name}`);
          assert.equal(engine.imageDigest(name), expected[index].digests[name], `frame ${index}: digest of ${name}`);
        }
        assert.deepEqual(jsRecord(engine), expected[index].record, `frame ${index}: the statistics`);
        if (expected[index].flow_colours) {
          const scale = engine.flowScale();
          assert.equal(scale, expected[index].flow_scale, `frame ${index}: the flow's scale`);
          const rgba = engine.flowColours(scale);
          const rgb = rgba.filter((_, i) => i % 4 !== 3);
          assert.ok(rgba.every((v, i) => i % 4 !== 3 || v === 255), 'opaque');
          assert.equal(fnv1a(rgb), expected[index].flow_colours, `frame ${index}: the colour-coded flow`);
        }
      });
    } finally {
      engine.delete();
    }
  });
}

check('the settings read back as given, the tables as the engine has them', () => {
  const engine = new dravix.FlowEngine(8, 4, { minvalidflowmag: 0.1, minvalidgrad: 1e-30, timesmoothdecay: 0.25 });
  assert.equal(engine.minvalidflowmag, 0.1);
  assert.equal(engine.minvalidgrad, 1e-30);
  assert.equal(engine.timesmoothdecay, 0.25);
  assert.equal(engine.minvalidtimederiv, dravix.DEFAULTS.minvalidtimederiv);
  assert.deepEqual([engine.columns, engine.lines, engine.mode, engine.temporal], [8, 4, 'all', 'recursive']);
  engine.delete();
  assert.deepEqual(dravix.DEFAULTS, { mode: 'all', temporal: 'recursive', minvalidtimederiv: 2,
    minvalidgrad: 10, minvalidflowmag: 0.1, timesmoothdecay: 0.5 });
  // The options are the engine's settings table's, in its order; a threshold beyond float's range is
  // stored as infinity (no pixel passes it), as the engine's rule and the Python module take it.
  const big = new dravix.FlowEngine(8, 4, { minvalidgrad: 1e300 });
  assert.equal(big.minvalidgrad, Infinity);
  big.delete();
  assert.deepEqual(Object.keys(dravix.DEFAULTS).slice(2),
    ['minvalidtimederiv', 'minvalidgrad', 'minvalidflowmag', 'timesmoothdecay']);
  assert.equal(Object.keys(dravix.IMAGES).length, 16);
  assert.equal(dravix.IMAGES.validdatamask, Uint8Array);
  assert.equal(dravix.IMAGES.horzderiv, Int16Array);
  const wheel = dravix.colourWheel(64);
  assert.equal(wheel.length, 64 * 64 * 4);
});

check('a singular fit throws SingularFitError, an Error with the engine\'s message', () => {
  const engine = new dravix.FlowEngine(16, 16);
  const flat = new Uint8Array(256).fill(90);
  engine.process(flat);
  engine.process(flat);
  assert.throws(() => engine.fitAffine(), (e) => e instanceof Error && e.name === 'SingularFitError' &&
    e.message === singularMessage);
  engine.delete();
});

// Each refusal: what is called, the error's type and a part of its message.
const Engine = dravix.FlowEngine;
const refusalCases = [
  ['columns not a number', () => new Engine('64', 48), TypeError, 'columns must be a number, got string'],
  ['lines missing', () => new Engine(64), TypeError, 'lines must be a number, got undefined'],
  ['columns 0', () => new Engine(0, 48), RangeError, 'columns must be a positive whole number of pixels, got 0'],
  ['lines negative', () => new Engine(64, -3), RangeError, 'got -3'],
  ['columns fractional', () => new Engine(64.5, 48), RangeError, 'got 64.5'],
  ['columns NaN', () => new Engine(NaN, 48), RangeError, 'got NaN'],
  ['columns infinite', () => new Engine(Infinity, 48), RangeError, 'got inf'],
  ['too many pixels', () => new Engine(16384, 16385), RangeError, 'larger than the engine takes (268435456 pixels)'],
  ['huge columns', () => new Engine(1e300, 1), RangeError, 'larger than the engine takes'],
  ['options not an object', () => new Engine(8, 8, 'all'), TypeError, 'options must be an object, got string'],
  ['unknown option', () => new Engine(8, 8, { minvalidgradient: 3 }), TypeError, "unknown FlowEngine option 'minvalidgradient'"],
  ['unknown mode', () => new Engine(8, 8, { mode: 'All' }), RangeError, "mode must be one of 'spacetimederivatives',"],
  ['mode not a string', () => new Engine(8, 8, { mode: 7 }), TypeError, 'mode must be a string, got number'],
  ['unknown filter', () => new Engine(8, 8, { temporal: 'fir' }), RangeError, "temporal must be 'recursive' or 'batch', got 'fir'"],
  ['threshold 0', () => new Engine(8, 8, { minvalidgrad: 0 }), RangeError, 'minvalidgrad must be a positive number (as a 32-bit float), got 0'],
  ['threshold that rounds to 0', () => new Engine(8, 8, { minvalidflowmag: 1e-50 }), RangeError, 'minvalidflowmag must be a positive number'],
  ['threshold NaN', () => new Engine(8, 8, { minvalidtimederiv: NaN }), RangeError, 'got NaN'],
  ['threshold a string', () => new Engine(8, 8, { minvalidtimederiv: '2' }), TypeError, 'minvalidtimederiv must be a number'],
  ['decay 1', () => new Engine(8, 8, { timesmoothdecay: 1 }), RangeError, 'timesmoothdecay must lie strictly between 0 and 1'],
  ['decay 0', () => new Engine(8, 8, { timesmoothdecay: 0 }), RangeError, 'got 0'],
  ['decay that rounds to 1', () => new Engine(8, 8, { timesmoothdecay: 1 - 1e-9 }), RangeError, 'timesmoothdecay must lie strictly'],
  ['decay beyond float', () => new Engine(8, 8, { timesmoothdecay: 1e300 }), RangeError, 'got 1e+300'],
  ['threshold -infinity', () => new Engine(8, 8, { minvalidflowmag: -Infinity }), RangeError, 'got -inf'],
];
for (const [name, call, type, text] of refusalCases) {
  check(`refused: ${name}`, () => {
    assert.throws(call, (e) => e instanceof type && e.message.includes(text), `${type.name} with "${text}"`);
  });
}

check('refused frames, names and arguments change nothing', () => {
  const engine = new Engine(32, 24);
  const [first, second] = movingFrames(32, 24, 2, 1, 0);
  engine.process(first);
  engine.process(second);
  const before = Object.keys(dravix.IMAGES).map((n) => engine.imageDigest(n));
  const calls = [
    [() => engine.process(Array.from(first)), TypeError, 'process takes a Uint8Array of lines x columns bytes, got Array'],
    [() => engine.process(new Int8Array(768)), TypeError, 'got Int8Array'],
    [() => engine.process(new Uint8Array(767)), RangeError, 'a 32x24 frame has 768 bytes, got 767'],
    [() => engine.process(), TypeError, 'got undefined'],
    [() => engine.image('gray16s'), RangeError, "no image is named 'gray16s'; the images are horzflow, "],
    [() => engine.image(3), TypeError, 'an image name is a string'],
    [() => engine.flowScale(0), RangeError, 'the quantile must lie in (0, 1]'],
    [() => engine.flowColours(-1), RangeError, 'the maximum radius must be a positive finite number'],
    [() => engine.flowColours(1e39), RangeError, 'positive finite'],
    [() => dravix.colourWheel(31), RangeError, 'from 32 to 4096'],
  ];
  for (const [call, type, text] of calls) {
    assert.throws(call, (e) => e instanceof type && e.message.includes(text), text);
  }
  assert.equal(engine.framecount, 2);
  assert.deepEqual(Object.keys(dravix.IMAGES).map((n) => engine.imageDigest(n)), before);
  engine.delete();
  engine.delete(); // twice is harmless
  assert.throws(() => engine.process(first), /this FlowEngine has been deleted/);
  assert.throws(() => engine.image('horzflow'), /this FlowEngine has been deleted/);
  assert.throws(() => engine.columns, /this FlowEngine has been deleted/);
});

check('an engine too large to allocate is refused, and the module goes on', () => {
  assert.throws(() => new Engine(16384, 16384), (e) => e instanceof RangeError &&
    e.message === 'cannot allocate the images of a 16384x16384 engine');
  const engine = new Engine(8, 8);
  engine.process(new Uint8Array(64));
  engine.delete();
});

finish(work);
