// Builds the static folder of the page: the module as a classic script
// (vaqdf.js, which sets globalThis.vaqdf: pages opened from file:// cannot
// load ES modules) and as an ES module (vaqdf.mjs), each carrying its
// worker's source (fflate, the engine core with its WebAssembly inside, the
// worker's own code) as a string, so no file is ever fetched.
//
//   node bundle.mjs --core vaqdf-core.js --fflate fflate/umd/index.js --page page/ --out site/
import { mkdirSync, readFileSync, writeFileSync, copyFileSync } from "node:fs";
import { join } from "node:path";

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const name of ["core", "fflate", "page", "out"]) {
  if (!args[name]) {
    console.error(`bundle.mjs: --${name} is missing`);
    process.exit(2);
  }
}

const read = (path) => readFileSync(path, "utf8");
const workerSource = [
  "// fflate (MIT): https://github.com/101arrowz/fflate",
  read(args.fflate),
  read(args.core),
  read(join(args.page, "vaqdf-worker.js")),
].join("\n");
const api = read(join(args.page, "vaqdf-api.js"));
const constant = `const kWorkerSource = ${JSON.stringify(workerSource)};\n`;

mkdirSync(args.out, { recursive: true });
writeFileSync(
  join(args.out, "vaqdf.js"),
  `// vaqdf for classic scripts: sets globalThis.vaqdf.\n(function () {\n"use strict";\n${constant}${api}\nglobalThis.vaqdf = vaqdf;\n})();\n`,
);
writeFileSync(
  join(args.out, "vaqdf.mjs"),
  `// vaqdf as an ES module: import vaqdf from "./vaqdf.mjs".\n${constant}${api}\n` +
    "export default vaqdf;\nexport const { ready, convert, readMetadata, readTable, zip } = vaqdf;\n",
);
for (const file of ["index.html", "page.js", "page.css"]) copyFileSync(join(args.page, file), join(args.out, file));
