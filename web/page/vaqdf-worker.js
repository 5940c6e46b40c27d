// The module's worker: the engine core (WebAssembly) and fflate, answering
// the requests of vaqdf-api.js one at a time. A data file given as a Blob
// is read into the engine's memory once and kept for the next requests
// about it (the previews of a scrolling table).
"use strict";

const kKeptSources = 2;
let core = null;
const kept = new Map(); // key -> { pointer, size }
let output = null; // chunks of the output being written
let progressOf = null; // the request whose progress is reported

// The deflaters of the workbook writer (js_deflater.cpp): one fflate
// Deflate stream per ZIP entry, its output waiting until the engine takes it.
const deflaters = new Map(); // handle -> { stream, waiting: [chunks], size }
let nextDeflater = 1;
const kDeflateLevel = 1; // fflate's fastest: deflate is most of a workbook's time here

function deflaterStream(state) {
  if (state.stream === null) {
    state.stream = new fflate.Deflate({ level: kDeflateLevel }, (chunk) => {
      state.waiting.push(chunk);
      state.size += chunk.length;
    });
  }
  return state.stream;
}

const started = createVaqdfCore({
  vaqOutput(chunk) {
    output.push(chunk);
  },
  vaqDeflaterOpen() {
    const handle = nextDeflater++;
    deflaters.set(handle, { stream: null, waiting: [], size: 0 });
    return handle;
  },
  vaqDeflaterClose(handle) {
    deflaters.delete(handle);
  },
  vaqDeflate(handle, input, finish) {
    const state = deflaters.get(handle);
    // fflate copies the input into its own window before it returns, and
    // the engine takes the output before its memory can move: a view will do.
    deflaterStream(state).push(input, finish);
    if (finish) state.stream = null; // the next call begins the next entry
    return state.size;
  },
  vaqDeflateTake(handle, heap, at) {
    const state = deflaters.get(handle);
    for (const chunk of state.waiting) {
      heap.set(chunk, at);
      at += chunk.length;
    }
    state.waiting = [];
    state.size = 0;
  },
  vaqProgress(read, total) {
    if (progressOf !== null) postMessage({ id: progressOf, progress: { done: read, total } });
  },
}).then((module) => {
  core = module;
});

class EngineFailure extends Error {
  constructor(message, number, info) {
    super(message);
    this.number = number;
    this.info = info;
  }
}

function withText(text, step) {
  const size = core.lengthBytesUTF8(text) + 1;
  const pointer = core._vaq_alloc(size);
  if (pointer === 0) throw new EngineFailure("Unrecognizable error #7", 7);
  try {
    core.stringToUTF8(text, pointer, size);
    return step(pointer);
  } finally {
    core._vaq_free(pointer);
  }
}

function resultText() {
  return core.UTF8ToString(core._vaq_result_text());
}

function check(status) {
  if (status !== 0) {
    const number = core._vaq_result_number();
    throw new EngineFailure(resultText(), number === 0 ? undefined : number);
  }
}

function copyIn(bytes) {
  const pointer = core._vaq_alloc(Math.max(bytes.length, 1));
  if (pointer === 0) throw new EngineFailure("Unrecognizable error #7", 7);
  core.HEAPU8.set(bytes, pointer);
  return { pointer, size: bytes.length };
}

// The data file in the engine's memory: { pointer, size, release() }.
function load(source) {
  if (source.key !== undefined && kept.has(source.key)) {
    const entry = kept.get(source.key);
    kept.delete(source.key); // most recently used last
    kept.set(source.key, entry);
    return { ...entry, release() {} };
  }
  const bytes =
    source.bytes !== undefined
      ? source.bytes
      : new Uint8Array(new FileReaderSync().readAsArrayBuffer(source.blob));
  const entry = copyIn(bytes);
  if (source.key === undefined) return { ...entry, release: () => core._vaq_free(entry.pointer) };
  while (kept.size >= kKeptSources) {
    const [oldest, old] = kept.entries().next().value;
    core._vaq_free(old.pointer);
    kept.delete(oldest);
  }
  kept.set(source.key, entry);
  return { ...entry, release() {} };
}

const kFormats = { dif: 0, csv: 1, xlsx: 2 };
// A workbook's time when none is given: 1980-01-01, as dftodif's without a
// file time.
const kDefaultTime = 315532800;

function outputName(fileName, format) {
  return withText(fileName, (name) => {
    check(core._vaq_output_name(name, kFormats[format]));
    return resultText();
  });
}

function convert(request) {
  const format = request.format;
  if (!(format in kFormats)) {
    throw new TypeError(`format must be "dif", "csv" or "xlsx", not ${JSON.stringify(format)}`);
  }
  const name = outputName(request.fileName, format);
  const file = load(request.source);
  output = [];
  progressOf = request.id;
  try {
    withText(request.fileName, (path) =>
      check(
        core._vaq_convert(
          file.pointer,
          file.size,
          path,
          kFormats[format],
          request.options.encoding === "cp437" ? 1 : 0,
          request.options.time ?? kDefaultTime,
        ),
      ),
    );
    const { rows, sheets } = JSON.parse(resultText());
    const type = { dif: "application/x-dif", csv: "text/csv", xlsx: kXlsxType }[format];
    const result = { outputName: name, rows };
    if (format === "xlsx") result.sheets = sheets;
    if (request.options.output === "blob") result.blob = new Blob(output, { type });
    else result.bytes = joined(output);
    return result;
  } finally {
    output = null;
    progressOf = null;
    file.release();
  }
}

const kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

function joined(chunks) {
  let size = 0;
  for (const chunk of chunks) size += chunk.length;
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

function readMetadata(request) {
  const file = load(request.source);
  try {
    return withText(request.fileName, (path) => {
      const status = core._vaq_metadata(file.pointer, file.size, path);
      const info = core.UTF8ToString(core._vaq_info_json());
      if (status !== 0 && info !== "") throw new EngineFailure(resultText(), undefined, JSON.parse(info));
      check(status);
      return JSON.parse(resultText());
    });
  } finally {
    file.release();
  }
}

function readTable(request) {
  const file = load(request.source);
  const offset = Math.max(0, Math.floor(Number(request.options.offset) || 0));
  const limit = Math.max(0, Math.floor(Number(request.options.limit ?? 100) || 0));
  try {
    return withText(request.fileName, (path) => {
      check(core._vaq_table(file.pointer, file.size, path, offset, limit));
      return JSON.parse(resultText());
    });
  } finally {
    file.release();
  }
}

// One ZIP archive of the entries ({ name, blob }): texts deflated, workbooks
// (already compressed) stored.
function zip(request) {
  const chunks = [];
  let failure = null;
  const archive = new fflate.Zip((error, chunk) => {
    if (error) failure = error;
    else chunks.push(chunk);
  });
  const reader = new FileReaderSync();
  request.entries.forEach((entry, index) => {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(entry.blob));
    const stored = /\.xlsx$/i.test(entry.name);
    const file = stored
      ? new fflate.ZipPassThrough(entry.name)
      : new fflate.ZipDeflate(entry.name, { level: 6 });
    archive.add(file);
    file.push(bytes, true);
    postMessage({ id: request.id, progress: { done: index + 1, total: request.entries.length } });
  });
  archive.end();
  if (failure) throw failure;
  return { blob: new Blob(chunks, { type: "application/zip" }) };
}

const operations = { convert, readMetadata, readTable, zip };

onmessage = async (event) => {
  const request = event.data;
  try {
    await started;
    if (request.op === "ready") {
      postMessage({ id: request.id, ok: true, result: true });
      return;
    }
    const result = operations[request.op](request);
    const transfer = result && result.bytes ? [result.bytes.buffer] : [];
    postMessage({ id: request.id, ok: true, result }, transfer);
  } catch (error) {
    postMessage({
      id: request.id,
      ok: false,
      message: error && error.message !== undefined ? String(error.message) : String(error),
      number: error instanceof EngineFailure ? error.number : undefined,
      info: error instanceof EngineFailure ? error.info : undefined,
      type: error instanceof TypeError ? "TypeError" : "Error",
    });
  }
};
