// dravix.mjs: the ES module of the Dravix engine in WebAssembly; its default export is the factory,
// `const dravix = await createDravix()`. It is dravix.js (the classic script, wasm embedded) between
// these lines and the export at the end: under node the classic code asks for require and __dirname,
// which an ES module has not, so they are made here (in a browser they stay undefined).
const dravixUnderNode = typeof process === 'object' && typeof process.versions === 'object' &&
  typeof process.versions.node === 'string';
const require = dravixUnderNode ? (await import('node:module')).createRequire(import.meta.url) : undefined;
const __filename = dravixUnderNode ? (await import('node:url')).fileURLToPath(import.meta.url) : undefined;
const __dirname = dravixUnderNode ? (await import('node:path')).dirname(__filename) : undefined;
