// The module in headless Chromium against dftodif on a generated 64 MiB data
// file: DIF (goal: at most 3 x dftodif -j 1), XLSX (goal: no slower than
// dftodif --xlsx), the first preview rows after choosing the file (goal:
// 0.5 s), and the longest main-thread task while the page converts (goal:
// none over 100 ms). Prints the figures; not a test.
//
//   node bench_web.mjs --site DIR --native BUILD [--mebibytes 64] [--work DIR]
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const args = { mebibytes: "64", work: "/tmp/vaqdf-web-bench" };
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const require = createRequire(resolve(process.env.NODE_PATH || ".") + "/");
const puppeteer = require("puppeteer-core");
const native = resolve(args.native);
const dftodif = join(native, "translator/batch/dftodif");
const work = resolve(args.work);
mkdirSync(join(work, "out"), { recursive: true });
const data = join(work, "LARGE.DF");
spawnSync(join(native, "bench/engine/make_large_df"), [data, args.mebibytes], { stdio: "inherit" });

const best = (runs, step) => {
  let least = Infinity;
  for (let i = 0; i < runs; ++i) least = Math.min(least, step());
  return least;
};
const timeCli = (flags) =>
  best(3, () => {
    const start = process.hrtime.bigint();
    const run = spawnSync(dftodif, ["-q", ...flags, "-o", join(work, "out"), data]);
    if (run.status !== 0) throw new Error(run.stderr.toString());
    return Number(process.hrtime.bigint() - start) / 1e6;
  });

const browser = await puppeteer.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-first-run", "--disable-gpu", "--disable-quic"],
});
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 800 });
await page.goto(pathToFileURL(join(resolve(args.site), "index.html")).href);
await page.waitForFunction(() => globalThis.vaqdf !== undefined);
// The main thread's longest task, seen as the longest gap between the beats
// of a 10 ms timer (headless Chromium reports no "longtask" entries).
await page.evaluate(async () => {
  await vaqdf.ready;
  globalThis.heartbeat = { last: performance.now(), longest: 0 };
  setInterval(() => {
    const now = performance.now();
    heartbeat.longest = Math.max(heartbeat.longest, now - heartbeat.last);
    heartbeat.last = now;
  }, 10);
});

// The first preview rows: from the file input's change to the first row of
// numbers in the card.
await page.evaluate(() => {
  document.getElementById("file-input").addEventListener("change", () => (globalThis.chosenAt = performance.now()), { capture: true });
});
const input = await page.$("#file-input");
await input.uploadFile(data);
await page.waitForFunction(() => document.querySelector(".preview tbody td.number") !== null, { timeout: 60000 });
const preview = await page.evaluate(() => performance.now() - globalThis.chosenAt);

// Conversions through the module, of the file as a page holds it (a File):
// the page empties its own input after reading, so a second input holds it.
await page.evaluate(() => {
  const extra = document.createElement("input");
  extra.type = "file";
  extra.id = "bench-input";
  document.body.append(extra);
});
await (await page.$("#bench-input")).uploadFile(data);
await page.evaluate(() => (globalThis.chosenFile = document.getElementById("bench-input").files[0]));
const difMs = await page.evaluate(async () => {
  const file = globalThis.chosenFile;
  let least = Infinity;
  for (let i = 0; i < 3; ++i) {
    const start = performance.now();
    await vaqdf.convert(file, file.name, "dif", { output: "blob" });
    least = Math.min(least, performance.now() - start);
  }
  return least;
});
const xlsxMs = await page.evaluate(async () => {
  const file = globalThis.chosenFile;
  const start = performance.now();
  try {
    await vaqdf.convert(file, file.name, "xlsx", { output: "blob" });
  } catch (error) {
    return `refused: ${error.message}`;
  }
  return performance.now() - start;
});
// The page's own download button, watched for long tasks.
await page.evaluate(() => Object.assign(heartbeat, { last: performance.now(), longest: 0 }));
await page.click('article.card button[data-format="dif"]');
await page.waitForFunction(() => /is ready/.test(document.getElementById("status").textContent), { timeout: 120000 });
const longest = await page.evaluate(() => heartbeat.longest);
// A task of 150 ms made on purpose shows as such (else the figure above means nothing).
const seen = await page.evaluate(async () => {
  Object.assign(heartbeat, { last: performance.now(), longest: 0 });
  const until = performance.now() + 150;
  while (performance.now() < until);
  await new Promise((r) => setTimeout(r, 100));
  return heartbeat.longest;
});

const cliDif = timeCli([]);
const cliXlsx = timeCli(["--xlsx"]);
const cliXlsx1 = timeCli(["--xlsx", "-j", "1"]);
const size = readFileSync(data).length;
console.log(`data file: ${(size / 1048576).toFixed(1)} MiB`);
const cliDif1 = timeCli(["-j", "1"]);
console.log(`DIF:  module ${difMs.toFixed(0)} ms, dftodif -j 1 ${cliDif1.toFixed(0)} ms: ${(difMs / cliDif1).toFixed(2)} x (goal <= 3); dftodif (all threads) ${cliDif.toFixed(0)} ms`);
console.log(typeof xlsxMs === "number"
  ? `XLSX: module ${xlsxMs.toFixed(0)} ms, dftodif --xlsx ${cliXlsx.toFixed(0)} ms: ${(xlsxMs / cliXlsx).toFixed(2)} x (goal <= 1); dftodif --xlsx -j 1 ${cliXlsx1.toFixed(0)} ms: ${(xlsxMs / cliXlsx1).toFixed(2)} x`
  : `XLSX: module ${xlsxMs}; dftodif --xlsx ${cliXlsx.toFixed(0)} ms`);
console.log(`first preview rows: ${preview.toFixed(0)} ms after choosing the file (goal <= 500)`);
console.log(`longest main-thread task while the page converted to DIF: ${longest.toFixed(0)} ms (goal <= 100; the timer beats every 10 ms; a 150 ms task made on purpose read ${seen.toFixed(0)} ms)`);
await browser.close();
