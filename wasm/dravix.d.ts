// Type declarations of dravix.mjs (and of dravix.js, which defines createDravix as a global).

export type ComputationMode =
  | 'spacetimederivatives' | 'changedetection' | 'crossproducts' | 'squaredgradient'
  | 'flowvalidation' | 'flowmagnitude' | 'dravix' | 'all';
export type TemporalFilter = 'recursive' | 'batch';

export type ImageName =
  | 'horzflow' | 'vertflow' | 'flowmagnitude' | 'spacesmooth' | 'timesmooth' | 'horzderiv'
  | 'vertderiv' | 'timederiv' | 'squaredtimederiv' | 'squaredhorzderiv' | 'squaredvertderiv'
  | 'horzvertderiv' | 'horztimederiv' | 'verttimederiv' | 'squaredgradient' | 'validdatamask';

/** The element type of each served image, from the engine's image table. */
export interface ImageTypes {
  horzflow: Float32Array; vertflow: Float32Array; flowmagnitude: Float32Array;
  validdatamask: Uint8Array;
  spacesmooth: Int16Array; timesmooth: Int16Array; horzderiv: Int16Array; vertderiv: Int16Array;
  timederiv: Int16Array; squaredtimederiv: Int16Array; squaredhorzderiv: Int16Array;
  squaredvertderiv: Int16Array; horzvertderiv: Int16Array; horztimederiv: Int16Array;
  verttimederiv: Int16Array; squaredgradient: Int16Array;
}

export type StatisticName =
  | 'affine_model' | 'flow_mean' | 'flow_variance' | 'spatial_mean' | 'spatial_variance'
  | 'energy_statistics';

export interface FlowEngineOptions {
  mode?: ComputationMode;          // 'all'
  temporal?: TemporalFilter;       // 'recursive'
  minvalidtimederiv?: number;      // 2, above 0 as a 32-bit float
  minvalidgrad?: number;           // 10, above 0
  minvalidflowmag?: number;        // 0.1, above 0
  timesmoothdecay?: number;        // 0.5, strictly between 0 and 1
}

export declare class FlowEngine {
  /** TypeError for a wrong type or an unknown option, RangeError for a size or value out of range. */
  constructor(columns: number, lines: number, options?: FlowEngineOptions);
  readonly columns: number;
  readonly lines: number;
  readonly mode: ComputationMode;
  readonly temporal: TemporalFilter;
  readonly minvalidtimederiv: number;
  readonly minvalidgrad: number;
  readonly minvalidflowmag: number;
  readonly timesmoothdecay: number;
  readonly framecount: number;
  /** The valid pixels counted by the last flowMean(). */
  readonly validPixelCount: number;
  /** lines x columns bytes, row after row. */
  process(frame: Uint8Array | Uint8ClampedArray): void;
  /** A new array of the image's lines x columns elements. */
  image<N extends ImageName>(name: N): ImageTypes[N];
  /** 64-bit FNV-1a of the image's bytes, 16 hex digits. */
  imageDigest(name: ImageName): string;
  /** The statistics; a mode that does not serve one throws ModeError with the component's message. */
  flowMean(): [number, number];
  flowVariance(): [number, number];
  spatialMean(): [number, number];
  spatialVariance(): [number, number];
  /** energy, centroid column, centroid row, mu20, mu02, mu11 of the squared time derivative. */
  energyStatistics(): [number, number, number, number, number, number];
  /** p1..p6 of u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6; SingularFitError when singular. */
  fitAffine(): [number, number, number, number, number, number];
  /** The quantile (default 0.99) of the valid flow's magnitudes; 1 when nothing is valid. */
  flowScale(quantile?: number): number;
  /** The colour-coded flow (Middlebury wheel, invalid pixels black) as RGBA bytes. */
  flowColours(maxRadius: number): Uint8ClampedArray;
  /** Frees the engine's images; every later call throws. */
  delete(): void;
}

export interface DenseFlowOptions {
  finestLevel?: number;  // 1: half resolution; 0 (full) .. 8
  patchStride?: number;  // 4; 1..8
  iterations?: number;   // 12; 1..64
  smoothing?: number;    // 8; 0..16
}

/** The flow's images: lines x columns floats each, row after row. */
export interface DenseFlowImages {
  u: Float32Array;
  v: Float32Array;
}

export declare class DenseFlow {
  /** TypeError for a wrong type or an unknown option, RangeError for a size or value out of range. */
  constructor(columns: number, lines: number, options?: DenseFlowOptions);
  readonly columns: number;
  readonly lines: number;
  readonly finestLevel: number;
  readonly patchStride: number;
  readonly iterations: number;
  readonly smoothing: number;
  readonly hasFlow: boolean;
  /** The next frame (lines x columns bytes); true from the second on, when flow() holds a flow. */
  push(frame: Uint8Array | Uint8ClampedArray): boolean;
  /** Forgets the sequence. */
  reset(): void;
  /** The last flow from each frame to the next, at the earlier frame's pixels; null before the first. */
  flow(): DenseFlowImages | null;
  /** 0 to 1: where the frames determined the last flow; null before the first. */
  confidence(): Float32Array | null;
  /** 64-bit FNV-1a of the image's bytes, 16 hex digits; null before the first flow. */
  imageDigest(name: 'u' | 'v' | 'confidence'): string | null;
  /** FlowEngine.fitAffine's p1..p6 of the last flow; SingularFitError when singular, Error before a flow. */
  fitAffine(): [number, number, number, number, number, number];
  /** The quantile (default 0.99) of the flow's magnitudes; 1 without motion or before a flow. */
  flowScale(quantile?: number): number;
  /** The colour-coded flow as dravix-flow's --flow dense draws it, RGBA bytes; black before a flow. */
  flowColours(maxRadius: number): Uint8ClampedArray;
  /** Frees the flow's buffers; every later call throws. */
  delete(): void;
}

export declare class ModeError extends Error {}
export declare class SingularFitError extends Error {}

export interface DravixModule {
  FlowEngine: typeof FlowEngine;
  ModeError: typeof ModeError;
  SingularFitError: typeof SingularFitError;
  /** Each served image's typed array constructor. */
  readonly IMAGES: { readonly [N in ImageName]: { new (length: number): ImageTypes[N] } };
  readonly COMPUTATION_MODES: readonly ComputationMode[];
  readonly TEMPORAL_FILTERS: readonly TemporalFilter[];
  /** The modes that serve each statistic. */
  readonly STATISTICS: { readonly [S in StatisticName]: readonly ComputationMode[] };
  /** The served images each mode's steps write. */
  readonly WRITTEN_IMAGES: { readonly [M in ComputationMode]: readonly ImageName[] };
  readonly DEFAULTS: Readonly<Required<FlowEngineOptions>>;
  DenseFlow: typeof DenseFlow;
  /** The flow from prev to next (lines x columns bytes each) with its confidence. */
  denseFlow(prev: Uint8Array | Uint8ClampedArray, next: Uint8Array | Uint8ClampedArray, columns: number,
            lines: number, options?: DenseFlowOptions): DenseFlowImages & { confidence: Float32Array };
  readonly DENSE_DEFAULTS: Readonly<Required<DenseFlowOptions>>;
  /** dravix-flow's colour wheel legend, size x size RGBA (size 32 to 4096). */
  colourWheel(size: number): Uint8ClampedArray;
  readonly version: string;
}

export default function createDravix(moduleOverrides?: object): Promise<DravixModule>;
