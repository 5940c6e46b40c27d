// The module and the page in headless Chromium, against dftodif: the same
// bytes (DIF, CSV in both encodings), the same --info --json, the same
// messages; then the page itself, from a loopback server and from file://:
// the file input, the preview's cells, the downloads, the ZIP of all, a
// refused file's message, no request to any other origin; and screenshots.
//
//   node web_test.mjs --site DIR --dftodif PATH --examples DIR --work DIR [--screens DIR]
// NODE_PATH names the node_modules folder holding puppeteer-core and fflate.
import { spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import { gunzipSync } from "node:zlib";
import { cases, longTable } from "./fixtures.mjs";

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const require = createRequire(resolve(process.env.NODE_PATH || ".") + "/");
const puppeteer = require("puppeteer-core");
const fflate = require("fflate");
const site = resolve(args.site);
const dftodif = resolve(args.dftodif);
const work = resolve(args.work);
const screens = args.screens ? resolve(args.screens) : join(work, "screens");
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
mkdirSync(screens, { recursive: true });

export const kChromiumArgs = [
  "--no-sandbox",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-gpu",
  "--disable-quic",
];

let failures = 0;
async function check(name, step) {
  try {
    await step();
    console.log(`ok - ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`not ok - ${name}\n  ${String(error.stack || error).split("\n").join("\n  ")}`);
  }
}

// ---- what dftodif does with each file ----

// Workbooks carry a time: the same one for both routes.
const kWorkbookTime = 315532800;
function runCli(argv, cwd, { fileTime = false } = {}) {
  const env = { ...process.env, SOURCE_DATE_EPOCH: String(kWorkbookTime) };
  if (fileTime) delete env.SOURCE_DATE_EPOCH; // the data file's own time
  const run = spawnSync(dftodif, argv, { cwd, env, encoding: "buffer", maxBuffer: 1 << 30 });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString("utf8") };
}

// The message after "dftodif: PATH: ".
function cliMessage(stderr, path) {
  const prefix = `dftodif: ${path}: `;
  const line = stderr.split("\n").find((l) => l.startsWith(prefix));
  return line === undefined ? undefined : line.slice(prefix.length);
}

const kConversions = [
  { key: "dif", format: "dif", flags: [] },
  { key: "csv", format: "csv", flags: ["--csv"] },
  { key: "csv437", format: "csv", flags: ["--csv", "--encoding", "cp437"], encoding: "cp437" },
  { key: "xlsx", format: "xlsx", flags: ["--xlsx"], workbook: true },
];

// The sheets and cells Gnumeric reads from a workbook: its sheet names and
// every cell with its row, column, value type and text.
function gnumericCells(bytes, label) {
  const folder = join(work, "gnumeric");
  mkdirSync(folder, { recursive: true });
  const xlsx = join(folder, `${label}.xlsx`);
  const out = join(folder, `${label}.gnumeric`);
  writeFileSync(xlsx, bytes);
  const run = spawnSync("ssconvert", ["-T", "Gnumeric_XmlIO:sax", xlsx, out], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  let xml = readFileSync(out);
  if (xml[0] === 0x1f && xml[1] === 0x8b) xml = gunzipSync(xml);
  const text = xml.toString("utf8");
  const sheets = [...text.matchAll(/<gnm:SheetName[^>]*>([^<]*)<\/gnm:SheetName>/g)].map((m) => m[1]);
  const cells = [...text.matchAll(/<gnm:Cell [^>]*?(?:\/>|>[^<]*<\/gnm:Cell>)/g)].map((m) => m[0]);
  return { sheets, cells };
}

// The parts of a ZIP archive, uncompressed.
const unzipped = (bytes) => fflate.unzipSync(new Uint8Array(bytes));

function expected(index, name, bytes) {
  const folder = join(work, "cases", String(index));
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, bytes);
  const result = { name, path, outputs: {} };
  for (const c of kConversions) {
    const out = join(folder, c.key);
    mkdirSync(out);
    const run = runCli(["-q", ...c.flags, "-o", out, path]);
    const written = readdirSync(out);
    result.outputs[c.key] =
      run.status === 0
        ? { ok: true, name: written[0], bytes: readFileSync(join(out, written[0])) }
        : { ok: false, status: run.status, message: cliMessage(run.stderr, path), written };
  }
  const info = runCli(["--info", "--json", name], folder);
  result.info = JSON.parse(info.stdout.toString("utf8"));
  return result;
}

// ---- the browser ----

const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args: kChromiumArgs });

// A loopback server of the site folder, on a free port it names.
const server = spawn("/usr/bin/python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site], {
  stdio: ["ignore", "pipe", "ignore"],
});
const port = await new Promise((resolve, reject) => {
  let said = "";
  server.stdout.on("data", (chunk) => {
    said += chunk;
    const found = /port (\d+)/.exec(said);
    if (found) resolve(Number(found[1]));
  });
  server.on("exit", () => reject(new Error(`the test server stopped: ${said}`)));
});
server.stdout.resume();
const origin = `http://127.0.0.1:${port}`;

// A page of the site with every request it makes recorded.
async function openPage(url, { width = 1280, height = 800 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  page.requests = [];
  page.problems = [];
  page.on("request", (request) => page.requests.push(request.url()));
  page.on("pageerror", (error) => page.problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") page.problems.push(message.text());
  });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => globalThis.vaqdf !== undefined);
  await page.evaluate(async () => {
    await globalThis.vaqdf.ready;
  });
  return page;
}

const b64 = (bytes) => Buffer.from(bytes).toString("base64");

// convert / readMetadata in the page: { ok, bytes (base64), outputName } or
// { ok: false, message, number }.
async function inPage(page, op, name, bytes, ...rest) {
  return page.evaluate(
    async (op, name, data, rest) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      try {
        const result = await globalThis.vaqdf[op](bytes, name, ...rest);
        if (op !== "convert") return { ok: true, result };
        let text = "";
        for (let i = 0; i < result.bytes.length; i += 0x8000) {
          text += String.fromCharCode(...result.bytes.subarray(i, i + 0x8000));
        }
        return { ok: true, bytes: btoa(text), outputName: result.outputName };
      } catch (error) {
        return { ok: false, message: error.message, number: error.number, info: error.info, isError: error instanceof Error };
      }
    },
    op,
    name,
    b64(bytes),
    rest,
  );
}

const modulePage = await openPage(origin + "/index.html");
const table = cases(resolve(args.examples));
for (const [index, [name, bytes]] of table.entries()) {
  const cli = expected(index, name, bytes);
  for (const c of kConversions) {
    await check(`convert ${JSON.stringify(name)} to ${c.key} as dftodif does`, async () => {
      const got = await inPage(modulePage, "convert", name, bytes, c.format, { encoding: c.encoding });
      const want = cli.outputs[c.key];
      if (want.ok) {
        assert.equal(got.ok, true, got.message);
        assert.equal(got.outputName, want.name);
        const bytes = Buffer.from(got.bytes, "base64");
        if (c.workbook) {
          // Compressed by another deflate: the same parts, and the same cells read back.
          const mine = unzipped(bytes);
          const theirs = unzipped(want.bytes);
          assert.deepEqual(Object.keys(mine), Object.keys(theirs));
          for (const part of Object.keys(theirs)) {
            assert.ok(Buffer.from(mine[part]).equals(Buffer.from(theirs[part])), `part ${part} differs`);
          }
          assert.deepEqual(gnumericCells(bytes, `module-${index}`), gnumericCells(want.bytes, `cli-${index}`));
        } else {
          assert.ok(bytes.equals(want.bytes), "the bytes differ from dftodif's");
        }
      } else {
        assert.equal(got.ok, false, "dftodif refused the file, the module did not");
        assert.equal(got.isError, true);
        assert.ok(want.message, `dftodif printed no message for it (status ${want.status})`);
        assert.equal(got.message, want.message);
        assert.deepEqual(want.written, []);
      }
    });
  }
  await check(`readMetadata ${JSON.stringify(name)} is --info --json`, async () => {
    const got = await inPage(modulePage, "readMetadata", name, bytes);
    if (cli.info.error === undefined) {
      assert.equal(got.ok, true, got.message);
      assert.equal(JSON.stringify(got.result), JSON.stringify(cli.info));
    } else {
      assert.equal(got.ok, false);
      assert.equal(got.message, cli.info.error);
      if (cli.info.problems !== undefined) assert.equal(JSON.stringify(got.info), JSON.stringify(cli.info));
    }
  });
}

await check("convert tells the rows written, and a workbook's sheets", async () => {
  const [, long] = table.find(([name]) => name === "LONG.DF");
  const got = await modulePage.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const dif = await globalThis.vaqdf.convert(bytes, "LONG.DF", "dif");
    const xlsx = await globalThis.vaqdf.convert(bytes, "LONG.DF", "xlsx", { output: "blob" });
    return [dif.rows, "sheets" in dif, xlsx.rows, xlsx.sheets, xlsx.blob instanceof Blob, "bytes" in xlsx];
  }, b64(long));
  assert.deepEqual(got, [700, false, 700, 1, true, false]);
});

await check("convert reports its progress in records read", async () => {
  const bytes = longTable(250000);
  const got = await modulePage.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const calls = [];
    const result = await globalThis.vaqdf.convert(bytes, "HUGE.DF", "csv", { onProgress: (p) => calls.push(p) });
    return { calls, size: result.bytes.length };
  }, b64(bytes));
  const records = Math.ceil(bytes.length / 64);
  assert.ok(got.calls.length >= 3, JSON.stringify(got.calls));
  for (let i = 0; i < got.calls.length; ++i) {
    assert.equal(got.calls[i].total, records);
    assert.ok(got.calls[i].done <= records && (i === 0 || got.calls[i].done > got.calls[i - 1].done));
  }
});

await check("error numbers come with the messages of numbered errors", async () => {
  const [, first0] = table.find(([name]) => name === "FIRST0.DF");
  const got = await inPage(modulePage, "convert", "FIRST0.DF", first0, "dif");
  assert.equal(got.ok, false);
  assert.equal(got.number, 63);
  assert.equal(got.message, "cannot translate the data file: Bad record number (error 63)");
  const refused = await inPage(modulePage, "convert", "NOTDF.DF", new Uint8Array(10), "dif");
  assert.equal(refused.number, undefined);
});

await check("readTable gives typed cells, by offset and limit", async () => {
  const [, mixed] = table.find(([name]) => name === "LONG.DF");
  const got = await inPage(modulePage, "readTable", "LONG.DF", mixed, { offset: 690, limit: 20 });
  assert.equal(got.ok, true, got.message);
  const t = got.result;
  assert.equal(t.rows, 700);
  assert.equal(t.offset, 690);
  assert.equal(t.data.length, 10);
  assert.deepEqual(t.roles, ["input", "input", "marker", "output", "marker", "output"]);
  assert.deepEqual(t.layered, [false, true, false, false, false, true]);
  assert.deepEqual(t.headings[0].map((c) => c.text.trim()), ["INPUT", "INPUT", "", "OUTPUT", "", "OUTPUT"]);
  assert.deepEqual(t.headings[1].map((c) => c.kind), Array(6).fill("heading"));
  const row = t.data[0]; // row 690: [1, 690], [1, 2], [3, ...], [1, 6]
  assert.deepEqual(row[0], { kind: "number", text: " 690", value: 690 });
  assert.deepEqual(row[1], { kind: "layer", text: "WET SOIL", value: 2 });
  assert.deepEqual([row[2].kind, row[2].text, row[3].kind, row[3].text], ["marker", "* => ", "standin", "*******"]);
  const past = await inPage(modulePage, "readTable", "LONG.DF", mixed, { offset: 5000, limit: 5 });
  assert.deepEqual(past.result.data, []);
});

await check("readTable of a file damaged after its header gives the rows before and the message", async () => {
  const [, noEnd] = table.find(([name]) => name === "NOEND.DF");
  const got = await inPage(modulePage, "readTable", "NOEND.DF", noEnd, { offset: 0, limit: 100 });
  assert.equal(got.ok, true, got.message);
  assert.equal(got.result.data.length, 7); // the zeros that fill the last record make a row
  assert.equal(got.result.error, "File NOEND is not a valid data file (no end marker after record 11; --salvage writes the 6 complete rows)");
});

await check("wrong arguments are told apart from refused files", async () => {
  const got = await modulePage.evaluate(async () => {
    try {
      await globalThis.vaqdf.convert(new Uint8Array(4), "A.DF", "pdf");
    } catch (error) {
      return [error instanceof TypeError, error.message];
    }
  });
  assert.deepEqual(got, [true, 'format must be "dif", "csv" or "xlsx", not "pdf"']);
});

await check("the ES module is importable and works the same", async () => {
  const got = await modulePage.evaluate(async () => {
    const module = await import("./vaqdf.mjs");
    await module.ready;
    const r = await module.default.convert(new Uint8Array(3), "X.DF", "csv").catch((e) => e.message);
    return [typeof module.convert, typeof module.readTable, r];
  });
  assert.deepEqual(got, ["function", "function", "File X is not a valid data file"]);
});

// ---- the page ----

function otherOrigins(page, allowed) {
  return page.requests.filter((url) => !url.startsWith("blob:") && !url.startsWith("data:") && !url.startsWith(allowed));
}

async function downloadsTo(page, folder) {
  mkdirSync(folder, { recursive: true });
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
}

async function waitForFile(path) {
  for (let i = 0; i < 200; ++i) {
    if (existsSync(path) && !existsSync(path + ".crdownload")) {
      await new Promise((r) => setTimeout(r, 100));
      return readFileSync(path);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no download ${path}`);
}

function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        cell += '"';
        ++i;
      } else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") {
      row.push(cell);
      cell = "";
    } else if (c === "\r" && text[i + 1] === "\n") {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
      ++i;
    } else cell += c;
  }
  return rows;
}

const examples = resolve(args.examples);
const exampleFiles = readdirSync(examples).filter((n) => /\.df$/i.test(n)).sort();
const refusedPath = join(work, "cases", "page", "BROKEN.DF");
mkdirSync(join(work, "cases", "page"), { recursive: true });
writeFileSync(refusedPath, Buffer.from("not a data file at all"));

// The cells of the preview as shown: [heading rows..., data rows...] of texts.
async function previewCells(page, name) {
  return page.evaluate((name) => {
    const card = [...document.querySelectorAll("article.card")].find((c) => c.getAttribute("aria-label") === name);
    return [...card.querySelectorAll(".preview tr")].map((tr) =>
      [...tr.children].slice(1).map((cell) => [cell.className, cell.textContent]),
    );
  }, name);
}

async function choose(page, paths) {
  const input = await page.$("#file-input");
  await input.uploadFile(...paths);
  await page.waitForFunction(
    (count) => document.querySelectorAll("article.card").length >= count && !document.querySelector("article.card .reading") && !document.querySelector(".preview td.loading"),
    {},
    paths.length,
  );
}

async function pageChecks(label, url, allowedPrefix) {
  const page = await openPage(url);
  const downloads = join(work, "downloads", label);
  await downloadsTo(page, downloads);
  await check(`${label}: files chosen through the file input get cards, a refused one its message`, async () => {
    await choose(page, [...exampleFiles.map((n) => join(examples, n)), refusedPath]);
    const cards = await page.$$eval("article.card", (cards) =>
      cards.map((c) => [c.getAttribute("aria-label"), c.querySelector(".error:not([hidden])")?.textContent ?? null]),
    );
    assert.deepEqual(cards, [...exampleFiles.map((n) => [n, null]), ["BROKEN.DF", "File BROKEN is not a valid data file"]]);
    const status = await page.$eval("#status", (s) => s.textContent);
    assert.match(status, /refused/);
  });
  await check(`${label}: the preview shows the cells of dftodif's table, kinds apart`, async () => {
    for (const name of exampleFiles) {
      const csv = parseCsv(runCli(["-q", "--csv", "-o", "-", join(examples, name)]).stdout.toString("utf8"));
      const shown = await previewCells(page, name);
      assert.ok(shown.length >= Math.min(csv.length, 8), `${name}: only ${shown.length} rows shown`);
      for (let r = 0; r < shown.length; ++r) {
        const texts = shown[r].map(([kind, text]) => (kind === "number" ? text.trim() : text));
        assert.deepEqual(texts, csv[r], `${name} row ${r}`);
      }
      const kinds = new Set(shown.flat().map(([kind]) => kind));
      assert.ok(kinds.has("heading") && kinds.has("number"), `${name}: ${[...kinds]}`);
    }
    const layers = await previewCells(page, "LAYERS.DF");
    assert.ok(layers.flat().some(([kind]) => kind === "layer"), "layer names are shown as such");
  });
  await check(`${label}: downloads are dftodif's bytes`, async () => {
    for (const [format, flags, encoding] of [
      ["dif", [], "utf-8"],
      ["csv", ["--csv"], "utf-8"],
      ["csv", ["--csv", "--encoding", "cp437"], "cp437"],
    ]) {
      await page.select("#csv-encoding", encoding);
      for (const name of exampleFiles) {
        const want = runCli(["-q", ...flags, "-o", "-", join(examples, name)]).stdout;
        const outputName = name.replace(/\..*$/, "") + (format === "dif" ? ".DIF" : ".csv");
        rmSync(join(downloads, outputName), { force: true });
        await page.click(`article.card[aria-label="${name}"] button[data-format="${format}"]`);
        const got = await waitForFile(join(downloads, outputName));
        assert.ok(got.equals(want), `${name} ${format} ${encoding}`);
      }
    }
    await page.select("#csv-encoding", "utf-8");
  });
  await check(`${label}: the workbook downloaded holds dftodif's parts, with the data file's time`, async () => {
    for (const name of exampleFiles) {
      const want = runCli(["-q", "--xlsx", "-o", "-", join(examples, name)], undefined, { fileTime: true }).stdout;
      const outputName = name.replace(/\..*$/, "") + ".xlsx";
      rmSync(join(downloads, outputName), { force: true });
      await page.click(`article.card[aria-label="${name}"] button[data-format="xlsx"]`);
      const got = unzipped(await waitForFile(join(downloads, outputName)));
      const theirs = unzipped(want);
      assert.deepEqual(Object.keys(got), Object.keys(theirs), name);
      for (const part of Object.keys(theirs)) assert.ok(Buffer.from(got[part]).equals(Buffer.from(theirs[part])), `${name}: ${part}`);
    }
  });
  await check(`${label}: the ZIP of all files holds every output`, async () => {
    await page.select("#zip-format", "dif");
    await page.click("#zip-all");
    const archive = fflate.unzipSync(new Uint8Array(await waitForFile(join(downloads, "data-files-dif.zip"))));
    const names = Object.keys(archive).sort();
    assert.deepEqual(names, exampleFiles.map((n) => n.replace(/\..*$/, ".DIF")).sort());
    for (const name of exampleFiles) {
      const want = runCli(["-q", "-o", "-", join(examples, name)]).stdout;
      assert.ok(Buffer.from(archive[name.replace(/\..*$/, ".DIF")]).equals(want), name);
    }
  });
  await check(`${label}: the ZIP of all workbooks holds them whole`, async () => {
    await page.select("#zip-format", "xlsx");
    await page.click("#zip-all");
    const archive = unzipped(await waitForFile(join(downloads, "data-files-xlsx.zip")));
    assert.deepEqual(Object.keys(archive).sort(), exampleFiles.map((n) => n.replace(/\..*$/, ".xlsx")).sort());
    for (const name of exampleFiles) {
      const want = unzipped(runCli(["-q", "--xlsx", "-o", "-", join(examples, name)], undefined, { fileTime: true }).stdout);
      const got = unzipped(archive[name.replace(/\..*$/, ".xlsx")]);
      assert.deepEqual(Object.keys(got), Object.keys(want));
      for (const part of Object.keys(want)) assert.ok(Buffer.from(got[part]).equals(Buffer.from(want[part])), `${name}: ${part}`);
    }
  });
  await check(`${label}: no request to any other origin, no error in the console`, async () => {
    assert.deepEqual(otherOrigins(page, allowedPrefix), []);
    assert.deepEqual(page.problems, []);
  });
  return page;
}

const served = await pageChecks("static server", origin + "/index.html", origin + "/");
await served.close();
const local = await pageChecks("file://", pathToFileURL(join(site, "index.html")).href, pathToFileURL(site).href + "/");
await local.close();

await check("keyboard: the pickers, the preview and the buttons are reached with Tab", async () => {
  const page = await openPage(origin + "/index.html");
  await choose(page, [join(examples, "SAMPLE.DF")]);
  const reached = [];
  for (let i = 0; i < 14; ++i) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => {
      const e = document.activeElement;
      return e.id || e.getAttribute("aria-label") || e.textContent.trim().slice(0, 30);
    }));
  }
  for (const wanted of ["file-input", "folder-input", "csv-encoding", "zip-format", "zip-all", "Download SAMPLE.DF as DIF"]) {
    assert.ok(reached.includes(wanted), `${wanted} not reached: ${reached.join(" | ")}`);
  }
  assert.ok(reached.some((r) => r.startsWith("Table of SAMPLE.DF")), reached.join(" | "));
  const live = await page.$eval("#status", (s) => [s.getAttribute("role"), s.getAttribute("aria-live")]);
  assert.deepEqual(live, ["status", "polite"]);
  await page.close();
});

await check("a table of 250000 rows scrolls to its last row by keyboard, cells as dftodif's", async () => {
  const path = join(work, "cases", "page", "HUGE.DF");
  writeFileSync(path, longTable(250000));
  const csv = parseCsv(runCli(["-q", "--csv", "-o", "-", path]).stdout.toString("utf8"));
  const page = await openPage(origin + "/index.html");
  await choose(page, [path]);
  await page.focus("article.card .preview");
  await page.keyboard.press("End");
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll(".preview tbody tr")];
    return rows.length > 0 && rows.at(-1).querySelector("td.row").textContent === "250000" && !document.querySelector(".preview td.loading");
  });
  const shown = await previewCells(page, "HUGE.DF");
  const last = shown.at(-1).map(([kind, text]) => (kind === "number" ? text.trim() : text));
  assert.deepEqual(last, csv.at(-1));
  const middle = await page.evaluate(() => {
    const scroller = document.querySelector(".preview");
    scroller.scrollTop = scroller.scrollHeight / 2;
  });
  void middle;
  await page.waitForFunction(() => {
    const first = document.querySelector(".preview tbody tr td.row");
    return first && Math.abs(Number(first.textContent) - 125000) < 1000 && !document.querySelector(".preview td.loading");
  });
  const mid = await previewCells(page, "HUGE.DF");
  const number = await page.$eval(".preview tbody tr td.row", (td) => Number(td.textContent));
  assert.deepEqual(mid[3].map(([kind, text]) => (kind === "number" ? text.trim() : text)), csv[number + 2]);
  await page.close();
});

await check("a folder chosen gets a card for each data file in it", async () => {
  const folder = join(work, "cases", "folder");
  mkdirSync(join(folder, "inner"), { recursive: true });
  writeFileSync(join(folder, "A.DF"), readFileSync(join(examples, "SAMPLE.DF")));
  writeFileSync(join(folder, "inner", "b.df"), readFileSync(join(examples, "LAYERS.DF")));
  writeFileSync(join(folder, "notes.txt"), "not a data file");
  const page = await openPage(origin + "/index.html");
  await (await page.$("#folder-input")).uploadFile(folder);
  await page.waitForFunction(() => document.querySelectorAll("article.card").length === 2 && !document.querySelector("article.card .reading"));
  const names = await page.$$eval("article.card", (cards) => cards.map((c) => c.getAttribute("aria-label")).sort());
  assert.deepEqual(names, ["A.DF", "b.df"]);
  await page.close();
});

await check("a file with problems shows them, and the message that refuses it", async () => {
  const [, missing] = table.find(([name]) => name === "MISSING.DF");
  const path = join(work, "cases", "page", "MISSING.DF");
  writeFileSync(path, missing);
  const want = runCli(["-q", "-o", "-", path]).stderr.split(": ").slice(2).join(": ").trim();
  const page = await openPage(origin + "/index.html");
  await choose(page, [path]);
  const problems = await page.$$eval("article.card .problems li", (items) => items.map((li) => li.textContent));
  assert.deepEqual(problems, [
    "the header counts 5 variables, the variable records describe 4: read as 4, whose rows end at the end marker (record 1; suspect)",
  ]);
  assert.equal(await page.$eval("article.card .error", (p) => p.textContent), want);
  assert.equal(await page.$eval("#status", (s) => s.textContent), "1 file read, 1 refused.");
  assert.equal(await page.$("article.card button"), null);
  await page.close();
});

await check("files dropped on the page get cards", async () => {
  const page = await openPage(origin + "/index.html");
  const sample = b64(readFileSync(join(examples, "SAMPLE.DF")));
  await page.evaluate((data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "DROPPED.DF"));
    transfer.items.add(new File([new Uint8Array(5)], "NOPE.DF"));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, sample);
  await page.waitForFunction(() => document.querySelectorAll("article.card").length === 2 && !document.querySelector("article.card .reading"));
  const cards = await page.$$eval("article.card", (cards) =>
    cards.map((c) => [c.getAttribute("aria-label"), c.querySelector(".error:not([hidden])")?.textContent ?? null, c.querySelectorAll(".preview tbody tr").length]),
  );
  assert.deepEqual(cards, [["DROPPED.DF", null, 2], ["NOPE.DF", "File NOPE is not a valid data file", 0]]);
  await page.close();
});

// Screenshots of the page with files in it, for a person to look at.
await check("screenshots at 1280x800 and 390x844, light and dark", async () => {
  for (const [width, height] of [
    [1280, 800],
    [390, 844],
  ]) {
    for (const scheme of ["light", "dark"]) {
      const page = await openPage(origin + "/index.html", { width, height });
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      await choose(page, [join(examples, "LAYERS.DF"), join(examples, "WIDE150.DF"), refusedPath]);
      await page.screenshot({ path: join(screens, `page-${width}x${height}-${scheme}.png`) });
      await page.screenshot({ path: join(screens, `page-${width}x${height}-${scheme}-full.png`), fullPage: true });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the page is ${overflow}px wider than ${width}px`);
      await page.close();
    }
  }
});

await modulePage.close();
await browser.close();
server.kill();
console.log(failures === 0 ? "all passed" : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
