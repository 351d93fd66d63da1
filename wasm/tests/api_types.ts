// The type declarations checked against their use (tsc --strict --noEmit, a test of the wasm preset):
// what the README's example and the page do must type-check, element types included.
import createDravix, { DenseFlow, DravixModule, FlowEngine, ImageName } from './dravix.mjs';

async function use(): Promise<number> {
  const dravix: DravixModule = await createDravix();
  const engine: FlowEngine = new dravix.FlowEngine(640, 480, { mode: 'all', temporal: 'batch', minvalidgrad: 10 });
  engine.process(new Uint8Array(640 * 480));
  const u: Float32Array = engine.image('horzflow');
  const mask: Uint8Array = engine.image('validdatamask');
  const dx: Int16Array = engine.image('horzderiv');
  const names: ImageName[] = Object.keys(dravix.IMAGES) as ImageName[];
  const [meanU, meanV] = engine.flowMean();
  const energy: number = engine.energyStatistics()[0];
  let p3 = 0;
  try {
    p3 = engine.fitAffine()[2];
  } catch (error) {
    if (!(error instanceof dravix.SingularFitError)) throw error;
  }
  const rgba: Uint8ClampedArray = engine.flowColours(engine.flowScale());
  const wheel: Uint8ClampedArray = dravix.colourWheel(128);
  const modes: readonly string[] = dravix.STATISTICS.flow_mean;
  const written: readonly ImageName[] = dravix.WRITTEN_IMAGES.dravix;
  const digest: string = engine.imageDigest('timederiv');
  engine.delete();
  const pair = dravix.denseFlow(new Uint8Array(64), new Uint8Array(64), 8, 8, { finestLevel: 0 });
  const dense: DenseFlow = new dravix.DenseFlow(640, 480, { smoothing: dravix.DENSE_DEFAULTS.smoothing });
  const more: boolean = dense.push(new Uint8ClampedArray(640 * 480));
  const flow = dense.flow();
  const du: number = flow === null ? 0 : flow.u[0] + flow.v[0];
  const confidence: Float32Array | null = dense.confidence();
  let q1 = 0;
  try {
    q1 = dense.fitAffine()[0];
  } catch (error) {
    if (!(error instanceof dravix.SingularFitError)) throw error;
  }
  const colours: Uint8ClampedArray = dense.flowColours(dense.flowScale(0.9));
  dense.delete();
  return colours.length + pair.u.length + pair.confidence.length + (more ? 1 : 0) + du + (confidence?.length ?? 0) + q1 +
    u.length + mask.length + dx.length + names.length + meanU + meanV + energy + p3 + rgba.length +
    wheel.length + modes.length + written.length + digest.length + dravix.DEFAULTS.minvalidgrad;
}
use();
