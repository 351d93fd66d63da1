// What the JavaScript API's node tests share: named checks that count their failures (a failure is
// reported and the next check runs), the end of a run, the texture their frames move, and the 64-bit
// FNV-1a digest the native digest programs print.
import { rmSync } from 'node:fs';

let failures = 0;

export function check(name, body) {
  try {
    body();
    console.log(`ok ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`FAILED ${name}\n${error.stack}`);
  }
}

// Removes the run's scratch folder, says how the checks went and exits with 1 if any failed.
export function finish(work) {
  rmSync(work, { recursive: true, force: true });
  console.log(failures === 0 ? 'all passed' : `${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

// The tests' texture at (u, v), summed sinusoids with fine detail, as a gray byte: smooth enough to
// sample between pixels, so that frames can move it by fractions of a pixel.
export function textureAt(u, v) {
  const value = 128 + 60 * Math.sin(u * 0.31 + v * 0.17) + 40 * Math.cos(u * 0.07 - v * 0.23) +
    20 * Math.sin(u * v * 0.003);
  return Math.max(0, Math.min(255, Math.round(value)));
}

// The digest of a typed array's bytes, as 16 hex digits.
export function fnv1a(array) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of new Uint8Array(array.buffer, array.byteOffset, array.byteLength)) {
    hash = BigInt.asUintN(64, (hash ^ BigInt(byte)) * 0x100000001b3n);
  }
  return hash.toString(16).padStart(16, '0');
}
