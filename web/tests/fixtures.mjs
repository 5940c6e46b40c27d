// Data files for the browser tests: the examples, and files built byte by
// byte (odd format versions, every kind of cell, code page 437 texts, texts
// that CSV must quote) and damaged ones (every refusal and error number).
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const kRecord = 64;
const kEod = [0x45, 0x4f, 0x44, 0x20]; // "EOD "

// The 4-byte old-style binary real of a single.
export function mbf(value) {
  if (value === 0) return [0, 0, 0, 0];
  const view = new DataView(new ArrayBuffer(4));
  view.setFloat32(0, value, true);
  const bits = view.getUint32(0, true);
  const sign = bits >>> 31;
  const exponent = (bits >>> 23) & 0xff;
  const mantissa = bits & 0x7fffff;
  return [mantissa & 0xff, (mantissa >>> 8) & 0xff, (sign << 7) | (mantissa >>> 16), exponent + 2];
}

// 12 bytes: latin text as code page 437 where it is plain ASCII, or bytes.
function text12(text) {
  const bytes = typeof text === "string" ? [...Buffer.from(text, "latin1")] : [...text];
  if (bytes.length > 12) throw new Error(`text longer than 12: ${text}`);
  while (bytes.length < 12) bytes.push(0x20);
  return bytes;
}

function record(bytes) {
  const out = new Uint8Array(kRecord);
  out.set(bytes.slice(0, kRecord));
  return out;
}

// variables: [number, name, subheading, layer flag] in record order; rows:
// one [code, value] slot per variable.
export function buildDf(variables, rows, { formatVersion = 2, endMarker = true, count, firstData } = {}) {
  const first = firstData ?? 2 * variables.length + 2;
  const header = [0x24, 0x44, 0x46, 0, ...mbf(formatVersion), ...mbf(count ?? variables.length), ...mbf(first)];
  const records = [record(header), record([])];
  for (const [number, name, subheading, layer] of variables) {
    records.push(record([0, 0, 0, ...mbf(number), ...text12(name), ...text12(subheading), ...mbf(layer)]), record([]));
  }
  records.length = Math.max(1, Math.min(records.length, first - 1));
  const slots = rows.flat();
  if (endMarker) slots.push(null);
  while (slots.length % 14) slots.push([1, 0]);
  for (let start = 0; start < slots.length; start += 14) {
    const chunk = slots.slice(start, start + 14);
    const codes = chunk.map((s) => (s === null ? 1 : s[0]));
    const a = Number(codes.slice(0, 7).join(""));
    const b = Number(codes.slice(7).join(""));
    const body = chunk.flatMap((s) => (s === null ? kEod : mbf(s[1])));
    records.push(record([...mbf(a), ...mbf(b), ...body]));
  }
  const out = new Uint8Array(records.length * kRecord);
  records.forEach((r, i) => out.set(r, i * kRecord));
  return out;
}

const mixedVariables = [
  [1, "DIST", "FT", 0],
  [2, "LAYER", "KIND", -1],
  [-3, "PRESS", "PSI", 0],
  [-4, "MAT#1", "SOIL", -1],
];
const everyCell = [
  [[1, 0], [1, 0], [1, 100], [1, 2]],
  [[1, -3.5], [1, 7], [2, 1234567], [2, 0]],
  [[1, 0.1], [1, 9], [3, 0], [4, 0]],
  [[5, 0], [1, 1.6], [4, 0], [6, 0]],
  [[1, 1e30], [1, -1], [1, 1e-30], [3, 5]],
  [[1, 65535], [1, 3.4], [1, -0.001], [1, 7]],
];

// A table too long for the browser to give it its full height (the preview
// scrolls it scaled).
export function longTable(rows) {
  const slots = [];
  for (let i = 0; i < rows; ++i) slots.push([[1, i], [1, i % 8], [1 + (i % 4), i / 4], [1, i % 9]]);
  return buildDf(mixedVariables, slots);
}

// [name, bytes]: convert and metadata must agree with dftodif on each.
export function cases(examples) {
  const list = [];
  for (const name of readdirSync(examples).sort()) {
    if (/\.df$/i.test(name)) list.push([name, new Uint8Array(readFileSync(join(examples, name)))]);
  }
  const longRows = [];
  for (let i = 0; i < 700; ++i) longRows.push([[1, i], [1, i % 8], [1 + (i % 4), i / 8], [1, (i * 7) % 9]]);
  const quoted = buildDf(
    [
      [-1, 'SAY "HI"', "A,B", 0],
      [2, Buffer.from([0x80, 0x81, 0xb0, 0xdb, 0xe1, 0x01, 0x00, 0x7f, 0x41, 0x0d, 0x0a, 0x20]), "\u00e9\u00e8X", 0],
    ],
    [[[1, 1], [1, 2]]],
  );
  const partial = buildDf(mixedVariables, everyCell);
  list.push(
    ["MIXED.DF", buildDf(mixedVariables, everyCell)],
    ["LONG.DF", buildDf(mixedVariables, longRows)],
    ["QUOTES.DF", quoted],
    ["FORMAT1.DF", buildDf(mixedVariables, everyCell, { formatVersion: 1 })],
    ["ODD.DF", buildDf(mixedVariables, everyCell, { formatVersion: 1.3 })],
    ["HALF.DF", buildDf(mixedVariables, everyCell, { formatVersion: 1.5 })],
    ["ZERO.DF", buildDf(mixedVariables, everyCell, { formatVersion: 0 })],
    ["NEG.DF", buildDf(mixedVariables, everyCell, { formatVersion: -1e-20 })],
    ["TINY.DF", buildDf(mixedVariables, everyCell, { formatVersion: 1e-38 })],
    ["NOROWS.DF", buildDf(mixedVariables, [])],
    ["data.2024.df", buildDf(mixedVariables, everyCell)],
    ["lower case.df", buildDf(mixedVariables, everyCell)],
    ["caf\u00e9.df", buildDf(mixedVariables, everyCell)],
    ["PARTIAL.DF", partial.slice(0, partial.length - 20)],
    ["TAIL.DF", Uint8Array.from([...partial, ...new Array(20).fill(7)])],
    // Refused and failing files.
    ["EMPTY.DF", new Uint8Array(0)],
    ["SHORT.DF", new Uint8Array([0x24, 0x44, 0x46])],
    ["NOTDF.DF", new Uint8Array(Buffer.from("TABLE\r\n0,1\r\n".repeat(20)))],
    ["NEWER.DF", buildDf(mixedVariables, everyCell, { formatVersion: 3 })],
    ["MANY.DF", buildDf(mixedVariables, everyCell, { count: 151 })],
    ["NOVARS.DF", buildDf(mixedVariables, everyCell, { count: 0 })],
    ["MISSING.DF", buildDf(mixedVariables, everyCell, { count: 5 })],
    ["FIRST0.DF", buildDf(mixedVariables, everyCell, { firstData: 0 })],
    ["FIRSTNEG.DF", buildDf(mixedVariables, everyCell, { firstData: -4 })],
    ["PASTEND.DF", buildDf(mixedVariables, everyCell, { firstData: 400 })],
    ["NOEND.DF", buildDf(mixedVariables, everyCell, { endMarker: false })],
    [" .df", buildDf(mixedVariables, everyCell)],
  );
  return list;
}
