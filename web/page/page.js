// The page: data files chosen or dropped, a card for each with its
// metadata and a scrolling preview of its table, and the downloads. All the
// work is done by vaqdf (vaqdf.js) in its workers; nothing leaves the page.
"use strict";

(() => {
  const kRowHeight = 24; // px, as in page.css
  const kBlockRows = 128; // rows fetched at a time for the preview
  const kKeptBlocks = 64;
  const kMaxSpacer = 4000000; // px: browsers cap element heights; longer tables scroll scaled
  const kFormatNames = { dif: "DIF", csv: "CSV", xlsx: "XLSX" };

  const status = document.getElementById("status");
  const list = document.getElementById("files-list");
  const fileInput = document.getElementById("file-input");
  const folderInput = document.getElementById("folder-input");
  const drop = document.getElementById("drop");
  const zipButton = document.getElementById("zip-all");
  const zipFormat = document.getElementById("zip-format");
  const csvEncoding = document.getElementById("csv-encoding");
  const entries = []; // { file, name, metadata, refusal }

  const say = (text) => {
    status.textContent = text;
  };

  const element = (tag, attributes = {}, ...children) => {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
      if (key === "class") node.className = value;
      else if (key === "text") node.textContent = value;
      else node.setAttribute(key, value);
    }
    node.append(...children);
    return node;
  };

  const saveBlob = (blob, name) => {
    const url = URL.createObjectURL(blob);
    const link = element("a", { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  };

  // Progress for the live region: at most every tenth.
  const progressReporter = (what) => {
    let shown = -1;
    return ({ done, total }) => {
      const tenth = total > 0 ? Math.floor((10 * done) / total) : 0;
      if (tenth !== shown && tenth < 10) {
        shown = tenth;
        say(`${what}: ${tenth * 10}%`);
      }
    };
  };

  // A workbook carries the data file's time, as dftodif gives it.
  const convertOptions = (format, what, file) => ({
    output: "blob",
    time: Math.floor(file.lastModified / 1000),
    encoding: format === "csv" ? csvEncoding.value : undefined,
    onProgress: progressReporter(what),
  });

  // ---- the preview: a table that renders only the rows in view ----

  const cellNode = (tag, cell) => {
    const node = document.createElement(tag);
    node.className = cell.kind;
    if (cell.kind === "layer") node.append(element("span", { text: cell.text }));
    else if (cell.kind === "empty") node.setAttribute("aria-label", "empty");
    else node.textContent = cell.text;
    return node;
  };

  const columnWidth = (role, layer) => (role === "marker" ? 7 : layer ? 19 : 15);

  function makePreview(entry, table) {
    const { file, name } = entry;
    const rows = table.rows;
    const scroller = element("div", {
      class: "preview",
      tabindex: "0",
      role: "region",
      "aria-label": `Table of ${name}: ${rows} data rows; use the arrow keys to scroll`,
    });
    const spacer = element("div", { class: "spacer" });
    const grid = element("table", { "aria-rowcount": String(rows + 3) });
    // Widths through the style object: the policy allows no style attributes.
    const column = (width) => {
      const node = element("col");
      node.style.width = `${width}ch`;
      return node;
    };
    const columns = element("colgroup", {}, column(9));
    const layerColumns = table.layered;
    table.roles.forEach((role, i) => {
      columns.append(column(columnWidth(role, layerColumns[i])));
    });
    const head = element("thead");
    table.headings.forEach((cells, r) => {
      const row = element("tr", { "aria-rowindex": String(r + 1) });
      row.append(element("th", { class: "row", scope: "col", text: r === 0 ? "row" : "" }));
      for (const cell of cells) row.append(cellNode("th", cell));
      head.append(row);
    });
    const body = element("tbody");
    grid.append(columns, head, body);
    spacer.append(grid);
    scroller.append(spacer);

    const headHeight = 3 * kRowHeight;
    const fullHeight = headHeight + rows * kRowHeight;
    spacer.style.height = `${Math.min(fullHeight, kMaxSpacer)}px`;

    const blocks = new Map(); // block -> rows, or a promise while fetched
    let failure = table.error || null;
    blocks.set(0, table.data);

    const fetchBlock = (block) => {
      if (blocks.has(block)) return;
      const promise = vaqdf
        .readTable(file, name, { offset: block * kBlockRows, limit: kBlockRows })
        .then((result) => {
          blocks.set(block, result.data);
          if (result.error) failure = result.error;
          if (blocks.size > kKeptBlocks) blocks.delete(blocks.keys().next().value);
          schedule();
        })
        .catch((error) => {
          blocks.set(block, []);
          failure = error.message;
          schedule();
        });
      blocks.set(block, promise);
    };

    const firstRowInView = () => {
      const room = scroller.clientHeight - headHeight;
      const visible = Math.max(1, Math.floor(room / kRowHeight));
      if (fullHeight <= kMaxSpacer) return Math.floor(scroller.scrollTop / kRowHeight);
      const range = Math.max(1, spacer.offsetHeight - scroller.clientHeight);
      return Math.round((scroller.scrollTop / range) * Math.max(0, rows - visible));
    };

    let frame = 0;
    const render = () => {
      frame = 0;
      const visible = Math.ceil(scroller.clientHeight / kRowHeight) + 1;
      const first = Math.max(0, Math.min(firstRowInView(), Math.max(0, rows - 1)));
      const last = Math.min(rows, first + visible);
      body.replaceChildren();
      for (let r = first; r < last; ++r) {
        const block = Math.floor(r / kBlockRows);
        const got = blocks.get(block);
        const row = element("tr", { "aria-rowindex": String(r + 4) });
        row.append(element("td", { class: "row", text: String(r + 1) }));
        if (Array.isArray(got) && got[r - block * kBlockRows] !== undefined) {
          for (const cell of got[r - block * kBlockRows]) row.append(cellNode("td", cell));
        } else if (got === undefined || !Array.isArray(got)) {
          fetchBlock(block);
          row.append(element("td", { colspan: String(table.columns), class: "loading", text: "…" }));
        } else {
          row.append(element("td", { colspan: String(table.columns), class: "loading", text: "" }));
        }
        body.append(row);
      }
      grid.style.transform = `translateY(${scroller.scrollTop}px)`;
      if (failure !== null) errorLine.textContent = `The rows end early: ${failure}`;
      errorLine.hidden = failure === null;
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(render);
    };
    scroller.addEventListener("scroll", schedule, { passive: true });
    new ResizeObserver(schedule).observe(scroller);
    const errorLine = element("p", { class: "error", hidden: "" });
    schedule();
    return [scroller, errorLine];
  }

  // ---- the cards ----

  const facts = (pairs) =>
    element(
      "dl",
      { class: "facts" },
      ...pairs.map(([term, value]) => element("div", {}, element("dt", { text: term }), element("dd", { text: String(value) }))),
    );

  function variablesTable(metadata) {
    const head = element(
      "tr",
      {},
      ...["Number", "Role", "Name", "Subheading", "Layer coding"].map((text) => element("th", { scope: "col", text })),
    );
    const rows = metadata.variables.map((v) =>
      element(
        "tr",
        {},
        element("td", { text: String(v.number) }),
        element("td", { text: v.role }),
        element("td", { class: "text", text: v.name }),
        element("td", { class: "text", text: v.subheading }),
        element("td", { text: v.layer_coded ? "layer names" : "—" }),
      ),
    );
    return element(
      "details",
      {},
      element("summary", { text: `Variables (${metadata.variables.length})` }),
      element("div", { class: "scroll-x" }, element("table", { class: "variables" }, element("thead", {}, head), element("tbody", {}, ...rows))),
    );
  }

  // What the diagnosis found wrong in a file that can still be read.
  function problemsList(metadata) {
    const problems = (metadata.problems ?? []).filter((p) => p.severity !== "info");
    if (problems.length === 0) return [];
    return [
      element(
        "div",
        { class: "problems" },
        element("p", { text: "Problems found in this file:" }),
        element("ul", {}, ...problems.map((p) => element("li", { text: `${p.message} (record ${p.record}; ${p.severity.replace("_", " ")})` }))),
      ),
    ];
  }

  function downloadButtons(entry) {
    const actions = element("div", { class: "actions", role: "group", "aria-label": `Downloads of ${entry.name}` });
    for (const format of ["dif", "csv", "xlsx"]) {
      const button = element("button", {
        type: "button",
        class: "secondary",
        "data-format": format,
        "aria-label": `Download ${entry.name} as ${kFormatNames[format]}`,
        text: `Download ${kFormatNames[format]}`,
      });
      button.addEventListener("click", async () => {
        button.disabled = true;
        const what = `${entry.name} to ${kFormatNames[format]}`;
        say(`Converting ${what}…`);
        try {
          const { blob, outputName, rows, sheets } = await vaqdf.convert(entry.file, entry.name, format, convertOptions(format, `Converting ${what}`, entry.file));
          saveBlob(blob, outputName);
          // As dftodif tells of a table longer than a sheet.
          const more = sheets > 1 ? ` ${rows} data rows: the table goes on in ${sheets} sheets of at most 1048576 rows.` : "";
          say(`${outputName} is ready (${blob.size.toLocaleString("en")} bytes).${more}`);
        } catch (error) {
          say(`${entry.name}: ${error.message}`);
        } finally {
          button.disabled = false;
        }
      });
      actions.append(button);
    }
    return actions;
  }

  async function addFile(file) {
    const name = file.name;
    const entry = { file, name, metadata: null, refusal: null };
    entries.push(entry);
    const heading = element("h3", { text: name });
    const card = element("article", { class: "card", "aria-label": name }, heading, element("p", { class: "reading", text: "Reading…" }));
    list.append(card);
    // Both requests go to the worker at once; the first rows come first and
    // are shown while the metadata (with the file's diagnosis) is read.
    const tableRead = vaqdf.readTable(file, name, { offset: 0, limit: kBlockRows });
    const metadataRead = vaqdf.readMetadata(file, name);
    metadataRead.catch(() => {});
    const refuse = (message, ...shown) => {
      entry.refusal = message;
      card.classList.add("refused");
      card.replaceChildren(heading, ...shown, element("p", { class: "error", text: message }));
      say(`${name}: ${message}`);
    };
    const about = (m) => [
      facts([
        ["Format version", m.format_version],
        ["Rows", m.rows.toLocaleString("en")],
        ["Columns", m.columns],
        ["Variables", m.variables.length],
      ]),
      variablesTable(m),
      ...problemsList(m),
    ];
    let table = null;
    let tableFailure = null;
    try {
      table = await tableRead;
    } catch (error) {
      tableFailure = error.message;
    }
    if (table !== null) {
      const legend = element(
        "p",
        { class: "legend" },
        element("span", { text: "Cells:" }),
        element("span", { text: "numbers" }),
        element("span", { class: "layer", text: "layer names" }),
        element("span", { class: "marker", text: "* => markers" }),
        element("span", { class: "standin", text: "******* stand-ins" }),
      );
      const waiting = element("p", { class: "reading", text: "Reading the metadata…" });
      card.replaceChildren(heading, waiting, ...makePreview(entry, table), legend, downloadButtons(entry));
      try {
        entry.metadata = await metadataRead;
        waiting.replaceWith(...about(entry.metadata));
      } catch (error) {
        refuse(error.message);
      }
    } else {
      try {
        entry.metadata = await metadataRead;
        // Read as far as its diagnosis goes, but not convertible as it is.
        refuse(tableFailure, ...about(entry.metadata));
      } catch (error) {
        refuse(error.message);
      }
    }
    zipButton.disabled = !entries.some((e) => e.metadata !== null && e.refusal === null);
  }

  async function addFiles(files) {
    const chosen = [...files];
    if (chosen.length === 0) return;
    say(`Reading ${chosen.length} file${chosen.length === 1 ? "" : "s"}…`);
    await vaqdf.ready;
    await Promise.all(chosen.map(addFile));
    const refused = entries.filter((e) => chosen.includes(e.file) && e.refusal !== null).length;
    say(`${chosen.length} file${chosen.length === 1 ? "" : "s"} read${refused > 0 ? `, ${refused} refused` : ""}.`);
  }

  zipButton.addEventListener("click", async () => {
    const format = zipFormat.value;
    zipButton.disabled = true;
    const parts = [];
    const taken = new Map(); // output name in capitals -> the file that has it
    const skipped = [];
    try {
      for (const entry of entries) {
        if (entry.refusal !== null) continue;
        say(`Converting ${entry.name} to ${kFormatNames[format]}…`);
        try {
          const { blob, outputName } = await vaqdf.convert(entry.file, entry.name, format, convertOptions(format, `Converting ${entry.name}`, entry.file));
          const key = outputName.toUpperCase();
          if (taken.has(key)) {
            skipped.push(`${entry.name}: its output ${outputName} is also the output of ${taken.get(key)}: not written`);
            continue;
          }
          taken.set(key, entry.name);
          parts.push({ name: outputName, blob });
        } catch (error) {
          skipped.push(`${entry.name}: ${error.message}`);
        }
      }
      say("Making the ZIP archive…");
      const archive = await vaqdf.zip(parts);
      saveBlob(archive, `data-files-${format}.zip`);
      say(`data-files-${format}.zip is ready: ${parts.length} file${parts.length === 1 ? "" : "s"}.${skipped.length ? " Left out: " + skipped.join("; ") : ""}`);
    } catch (error) {
      say(`The ZIP archive could not be made: ${error.message}`);
    } finally {
      zipButton.disabled = false;
    }
  });

  // ---- choosing and dropping ----

  const isDataFile = (name) => /\.df$/i.test(name);

  fileInput.addEventListener("change", () => {
    addFiles(fileInput.files);
    fileInput.value = "";
  });
  folderInput.addEventListener("change", () => {
    addFiles([...folderInput.files].filter((f) => isDataFile(f.name)));
    folderInput.value = "";
  });

  const readEntries = (reader) => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
  async function filesOfEntry(entry, out) {
    if (entry.isFile) {
      if (isDataFile(entry.name)) out.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
      return;
    }
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
      for (const child of batch) await filesOfEntry(child, out);
    }
  }

  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  document.addEventListener("dragleave", () => drop.classList.remove("over"));
  document.addEventListener("drop", async (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    const items = [...(event.dataTransfer?.items ?? [])];
    const files = [];
    const folders = [];
    for (const item of items) {
      const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) folders.push(entry);
      else if (item.kind === "file") files.push(item.getAsFile());
    }
    for (const folder of folders) await filesOfEntry(folder, files);
    addFiles(files.filter(Boolean));
  });

  vaqdf.ready.catch((error) => say(`The converter could not start: ${error.message}`));
})();
