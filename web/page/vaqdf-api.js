// vaqdf: data files converted in the browser by the engine of dftodif, with
// its bytes, names and messages. Nothing leaves the page.
//
//   await vaqdf.ready;
//   const { bytes, outputName } = await vaqdf.convert(bytes, "SAMPLE.DF", "dif");
//   const info = await vaqdf.readMetadata(bytes, "SAMPLE.DF");      // --info --json
//   const table = await vaqdf.readTable(bytes, "SAMPLE.DF", { offset: 0, limit: 100 });
//
// bytes: a Uint8Array, or a Blob/File (read in the worker; a Blob given again
// is not read again). A refused data file rejects with an Error whose message
// is dftodif's message after the file name and whose number is the error
// number where there is one. The work runs in Web Workers: one for
// conversions, one for metadata and table rows, so previews stay quick
// while a large file converts.

const kWorkerNames = ["conversions", "previews"];
let workers = null;
let nextId = 1;
const pending = new Map(); // id -> { resolve, reject, onProgress }
const blobKeys = new WeakMap();
let nextKey = 1;

function startWorker() {
  const url = URL.createObjectURL(new Blob([kWorkerSource], { type: "text/javascript" }));
  const worker = new Worker(url, { name: "vaqdf" });
  URL.revokeObjectURL(url);
  worker.onmessage = (event) => {
    const reply = event.data;
    const waiting = pending.get(reply.id);
    if (waiting === undefined) return;
    if (reply.progress !== undefined) {
      if (waiting.onProgress) waiting.onProgress(reply.progress);
      return;
    }
    pending.delete(reply.id);
    if (reply.ok) {
      waiting.resolve(reply.result);
    } else {
      const error = reply.type === "TypeError" ? new TypeError(reply.message) : new Error(reply.message);
      if (reply.number !== undefined) error.number = reply.number;
      if (reply.info !== undefined) error.info = reply.info;
      waiting.reject(error);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const [id, waiting] of pending) {
      if (waiting.worker === worker) {
        pending.delete(id);
        waiting.reject(new Error(event.message || "the converter stopped"));
      }
    }
  };
  return worker;
}

function ask(which, request, onProgress) {
  if (workers === null) workers = kWorkerNames.map(startWorker);
  const worker = workers[kWorkerNames.indexOf(which)];
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onProgress, worker });
    worker.postMessage({ id, ...request });
  });
}

function sourceOf(bytes) {
  if (typeof Blob !== "undefined" && bytes instanceof Blob) {
    let key = blobKeys.get(bytes);
    if (key === undefined) {
      key = nextKey++;
      blobKeys.set(bytes, key);
    }
    return { blob: bytes, key };
  }
  if (bytes instanceof Uint8Array) return { bytes };
  if (bytes instanceof ArrayBuffer) return { bytes: new Uint8Array(bytes) };
  throw new TypeError("bytes must be a Uint8Array, an ArrayBuffer or a Blob");
}

function nameOf(fileName) {
  if (typeof fileName !== "string") throw new TypeError("fileName must be a string");
  return fileName;
}

const vaqdf = {
  // Resolves when both workers have started the engine.
  ready: null,

  // Resolves to { bytes, outputName, rows } (with options.output "blob":
  // blob instead of bytes; for "xlsx" also sheets, the sheets the table
  // takes: more than one past 1048576 rows). format: "dif", "csv" or "xlsx"; options.encoding "utf-8"
  // (default) or "cp437" for CSV; options.time the workbook's time in
  // seconds since 1970 (default 1980-01-01); options.onProgress({ done, total }) is
  // called now and then with records read and records in the file.
  async convert(bytes, fileName, format, options = {}) {
    const request = {
      op: "convert",
      source: sourceOf(bytes),
      fileName: nameOf(fileName),
      format,
      options: { encoding: options.encoding, output: options.output, time: options.time },
    };
    return ask("conversions", request, options.onProgress);
  },

  // The object of dftodif --info --json for this one file, its problems
  // included. A file the diagnosis finds fatal rejects with the message
  // dftodif prints, and the error's info holds the object dftodif writes for
  // it ({ file, error, problems }).
  async readMetadata(bytes, fileName) {
    return ask("previews", { op: "readMetadata", source: sourceOf(bytes), fileName: nameOf(fileName) });
  },

  // Rows of typed cells: { rows, columns, roles (per column: "input",
  // "marker" or "output"), layered (per column: layer names), headings: [3 rows],
  // offset, data: [rows] }, each cell { kind, text, value? } with kind
  // "heading", "number", "layer", "marker", "standin" or "empty". A file
  // damaged after its header gives the rows before the damage and "error".
  async readTable(bytes, fileName, { offset = 0, limit = 100 } = {}) {
    return ask("previews", {
      op: "readTable",
      source: sourceOf(bytes),
      fileName: nameOf(fileName),
      options: { offset, limit },
    });
  },

  // One ZIP archive (a Blob) of entries [{ name, blob }].
  async zip(entries, options = {}) {
    const list = entries.map(({ name, blob }) => ({ name: String(name), blob }));
    const result = await ask("conversions", { op: "zip", entries: list }, options.onProgress);
    return result.blob;
  },
};

vaqdf.ready = Promise.all(kWorkerNames.map((which) => ask(which, { op: "ready" }))).then(() => true);
