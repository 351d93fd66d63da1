// The JavaScript dense flow under node: DenseFlow's and denseFlow's u, v and confidence equal to the
// native DenseFlow's on the same frames (dravix_native_dense_digests, bit for bit), with the affine
// fit, and every refusal with its error type and message, leaving the flow as it was.
//
//   node js_dense_flow_test.mjs build/wasm/web/dravix.mjs NATIVE_BUILD/wasm/dravix_native_dense_digests
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, finish, fnv1a, textureAt } from './js_testing.mjs';

const [modulePath, nativeProgram] = process.argv.slice(2);
if (!existsSync(nativeProgram || '')) {
  console.error(`the native dense digest program ${nativeProgram} does not exist: build the native preset first`);
  process.exit(1);
}
const createDravix = (await import(pathToFileURL(modulePath).href)).default;
const dravix = await createDravix();
const work = mkdtempSync(join(tmpdir(), 'dravix-js-dense-'));

// A textured picture turned by `angle` radians a frame about its centre and shifted by (dx, dy), so
// that the flow varies over the frame and the affine fit has something to find.
function movingFrames(columns, lines, count, dx, dy, angle) {
  const frames = [];
  for (let f = 0; f < count; ++f) {
    const frame = new Uint8Array(columns * lines);
    const c = Math.cos(-angle * f);
    const s = Math.sin(-angle * f);
    for (let y = 0; y < lines; ++y) {
      for (let x = 0; x < columns; ++x) {
        const px = x - columns / 2 - dx * f;
        const py = y - lines / 2 - dy * f;
        const u = c * px - s * py;
        const v = s * px + c * py;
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
  const text = execFileSync(nativeProgram, [columns, lines, options.finestLevel, options.patchStride,
    options.iterations, options.smoothing, file].map(String), { encoding: 'utf8' });
  return text.trim().split('\n').map((line) => JSON.parse(line));
}

// Sizes (odd ones, and one no multiple of 8), motions and options other than the defaults.
const cases = [
  { columns: 64, lines: 48, dx: 1.5, dy: -0.5, angle: 0.01, options: {} },
  { columns: 37, lines: 23, dx: 0.7, dy: 1.1, angle: 0, options: { finestLevel: 0, patchStride: 3 } },
  { columns: 80, lines: 60, dx: -2.25, dy: 0.5, angle: 0.02,
    options: { finestLevel: 2, patchStride: 8, iterations: 3, smoothing: 0 } },
  { columns: 48, lines: 40, dx: 0, dy: 0, angle: 0, options: { smoothing: 16, iterations: 64 } },
];

for (const c of cases) {
  const options = Object.assign({}, dravix.DENSE_DEFAULTS, c.options);
  check(`same as native: ${c.columns}x${c.lines} ${JSON.stringify(options)}`, () => {
    const frames = movingFrames(c.columns, c.lines, 4, c.dx, c.dy, c.angle);
    const expected = nativeLines(c.columns, c.lines, options, frames);
    assert.equal(expected.length, frames.length - 1);
    const flow = new dravix.DenseFlow(c.columns, c.lines, c.options);
    try {
      assert.equal(flow.flow(), null);
      assert.equal(flow.confidence(), null);
      assert.equal(flow.imageDigest('u'), null);
      assert.equal(flow.flowScale(), 1);
      assert.ok(flow.flowColours(1).every((value, i) => value === (i % 4 === 3 ? 255 : 0)), 'black before a flow');
      frames.forEach((frame, index) => {
        assert.equal(flow.push(frame), index > 0);
        assert.equal(flow.hasFlow, index > 0);
        if (index === 0) return;
        const want = expected[index - 1];
        assert.equal(want.index, index);
        const { u, v } = flow.flow();
        const confidence = flow.confidence();
        for (const [name, image] of [['u', u], ['v', v], ['confidence', confidence]]) {
          assert.ok(image instanceof Float32Array, `${name} is a Float32Array`);
          assert.equal(image.length, c.columns * c.lines);
          assert.equal(fnv1a(image), want[name], `frame ${index}: ${name}`);
          assert.equal(flow.imageDigest(name), want[name], `frame ${index}: digest of ${name}`);
        }
        if (want.affine === null) {
          assert.throws(() => flow.fitAffine(), (e) => e instanceof dravix.SingularFitError);
        } else {
          assert.deepEqual(flow.fitAffine(), want.affine, `frame ${index}: the affine fit`);
        }
        const scale = flow.flowScale();
        assert.equal(scale, want.flow_scale, `frame ${index}: the flow's scale`);
        const rgba = flow.flowColours(scale);
        assert.ok(rgba instanceof Uint8ClampedArray && rgba.length === 4 * c.columns * c.lines);
        assert.ok(rgba.every((value, i) => i % 4 !== 3 || value === 255), 'opaque');
        assert.equal(fnv1a(rgba.filter((_, i) => i % 4 !== 3)), want.flow_colours, `frame ${index}: the colour-coded flow`);
        // The one-pair function gives the same flow as the sequence's push.
        const pair = dravix.denseFlow(frames[index - 1], frame, c.columns, c.lines, c.options);
        assert.deepEqual(Object.keys(pair), ['u', 'v', 'confidence']);
        assert.deepEqual([fnv1a(pair.u), fnv1a(pair.v), fnv1a(pair.confidence)], [want.u, want.v, want.confidence],
          `frame ${index}: denseFlow`);
      });
    } finally {
      flow.delete();
    }
  });
}

check('the options read back, the defaults are the engine\'s, reset starts a new sequence', () => {
  assert.deepEqual(dravix.DENSE_DEFAULTS, { finestLevel: 1, patchStride: 4, iterations: 12, smoothing: 8 });
  const flow = new dravix.DenseFlow(16, 12, { finestLevel: 0, iterations: 5 });
  assert.deepEqual([flow.columns, flow.lines, flow.finestLevel, flow.patchStride, flow.iterations, flow.smoothing],
    [16, 12, 0, 4, 5, 8]);
  const [a, b] = movingFrames(16, 12, 2, 1, 0, 0);
  flow.push(a);
  assert.equal(flow.push(b), true);
  flow.reset();
  assert.equal(flow.hasFlow, false);
  assert.equal(flow.flow(), null);
  assert.equal(flow.push(a), false);
  assert.throws(() => flow.fitAffine(), (e) => e.constructor === Error && e.message.length > 0);
  flow.delete();
});

check('a flat picture\'s fit throws SingularFitError with the engine\'s message', () => {
  const flow = new dravix.DenseFlow(32, 32);
  const flat = new Uint8Array(32 * 32).fill(90);
  flow.push(flat);
  flow.push(flat);
  assert.throws(() => flow.fitAffine(), (e) => e instanceof dravix.SingularFitError && e instanceof Error &&
    e.name === 'SingularFitError' && e.message.startsWith('dense flow: '));
  flow.delete();
});

// Each refusal of the constructor and of denseFlow: what is called, the error's type, part of its message.
const Dense = dravix.DenseFlow;
const f64 = new Uint8Array(64);
const refusalCases = [
  ['columns not a number', () => new Dense('8', 8), TypeError, 'columns must be a number, got string'],
  ['lines missing', () => new Dense(8), TypeError, 'lines must be a number, got undefined'],
  ['columns 0 (an empty frame)', () => new Dense(0, 8), RangeError, 'columns must be a positive whole number of pixels, got 0'],
  ['columns fractional', () => new Dense(8.5, 8), RangeError, 'got 8.5'],
  ['too many pixels', () => new Dense(16384, 16385), RangeError, 'larger than the engine takes'],
  ['options not an object', () => new Dense(8, 8, 3), TypeError, 'DenseFlow options must be an object, got number'],
  ['unknown option', () => new Dense(8, 8, { finest_level: 0 }), TypeError, "unknown DenseFlow option 'finest_level'; the options are finestLevel, patchStride, iterations, smoothing"],
  ['option a string', () => new Dense(8, 8, { iterations: '3' }), TypeError, 'iterations must be a number, got string'],
  ['option fractional', () => new Dense(8, 8, { patchStride: 2.5 }), RangeError, 'patchStride must be a whole number, got 2.5'],
  ['option NaN', () => new Dense(8, 8, { smoothing: NaN }), RangeError, 'smoothing must be a whole number, got NaN'],
  ['finestLevel 9', () => new Dense(8, 8, { finestLevel: 9 }), RangeError, 'dense flow: finestLevel must lie in 0..8, not 9'],
  ['patchStride 0', () => new Dense(8, 8, { patchStride: 0 }), RangeError, 'patchStride must lie in 1..8, not 0'],
  ['iterations 65', () => new Dense(8, 8, { iterations: 65 }), RangeError, 'iterations must lie in 1..64, not 65'],
  ['smoothing -1', () => new Dense(8, 8, { smoothing: -1 }), RangeError, 'smoothing must lie in 0..16, not -1'],
  ['smoothing beyond 32 bits', () => new Dense(8, 8, { smoothing: 2 ** 40 }), RangeError, 'smoothing must lie in 0..16, not 1099511627776'],
  ['iterations far below', () => new Dense(8, 8, { iterations: -1e20 }), RangeError, 'iterations must lie in 1..64, not -100000000000000000000'],
  ['denseFlow: frames that differ in size', () => dravix.denseFlow(f64, new Uint8Array(63), 8, 8), RangeError, 'the frames differ in size: 64 and 63 bytes'],
  ['denseFlow: a frame of the wrong length', () => dravix.denseFlow(f64, f64, 8, 7), RangeError, 'a 8x7 frame has 56 bytes, got 64'],
  ['denseFlow: an Array', () => dravix.denseFlow(Array.from(f64), f64, 8, 8), TypeError, 'denseFlow takes Uint8Arrays of lines x columns bytes, got Array'],
  ['denseFlow: a Float32Array', () => dravix.denseFlow(f64, new Float32Array(64), 8, 8), TypeError, 'got Float32Array'],
  ['denseFlow: empty frames', () => dravix.denseFlow(new Uint8Array(0), new Uint8Array(0), 0, 0), RangeError, 'columns must be a positive whole number of pixels, got 0'],
  ['denseFlow: bad options', () => dravix.denseFlow(f64, f64, 8, 8, { iterations: 0 }), RangeError, 'iterations must lie in 1..64, not 0'],
  ['denseFlow: lines missing', () => dravix.denseFlow(f64, f64, 8), TypeError, 'lines must be a number, got undefined'],
];
for (const [name, call, type, text] of refusalCases) {
  check(`refused: ${name}`, () => {
    assert.throws(call, (e) => e instanceof type && e.message.includes(text), `${type.name} with "${text}"`);
  });
}

check('refused frames and names change nothing', () => {
  const flow = new Dense(32, 24);
  const [first, second] = movingFrames(32, 24, 2, 1, 0, 0);
  flow.push(first);
  flow.push(second);
  const before = ['u', 'v', 'confidence'].map((n) => flow.imageDigest(n));
  const fit = flow.fitAffine();
  const calls = [
    [() => flow.push(Array.from(first)), TypeError, 'push takes a Uint8Array of lines x columns bytes, got Array'],
    [() => flow.push(new Int8Array(768)), TypeError, 'got Int8Array'],
    [() => flow.push(new Uint8Array(767)), RangeError, 'a 32x24 frame has 768 bytes, got 767'],
    [() => flow.push(new Uint8Array(0)), RangeError, 'a 32x24 frame has 768 bytes, got 0'],
    [() => flow.push(), TypeError, 'got undefined'],
    [() => flow.imageDigest('w'), RangeError, "no dense flow image is named 'w'; the images are u, v, confidence"],
    [() => flow.imageDigest(0), TypeError, 'an image name is a string'],
    [() => flow.flowScale(1.5), RangeError, 'the quantile must lie in (0, 1], got 1.5'],
    [() => flow.flowColours(0), RangeError, 'the maximum radius must be a positive finite number, got 0'],
    [() => flow.flowColours(Infinity), RangeError, 'positive finite'],
  ];
  for (const [call, type, text] of calls) {
    assert.throws(call, (e) => e instanceof type && e.message.includes(text), text);
  }
  assert.deepEqual(['u', 'v', 'confidence'].map((n) => flow.imageDigest(n)), before);
  assert.deepEqual(flow.fitAffine(), fit);
  // The sequence goes on from `second`: the next flow is from it.
  assert.equal(flow.push(first), true);
  assert.equal(flow.imageDigest('u'), fnv1a(dravix.denseFlow(second, first, 32, 24).u));
  flow.delete();
  flow.delete(); // twice is harmless
  assert.throws(() => flow.push(first), /this DenseFlow has been deleted/);
  assert.throws(() => flow.flow(), /this DenseFlow has been deleted/);
  assert.throws(() => flow.columns, /this DenseFlow has been deleted/);
});

finish(work);
