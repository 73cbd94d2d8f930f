// The device path page: hands the box to the converter (convert.js, in a worker, over
// devpath.wasm) and shows what comes back: how the box was read, the other form, a
// picture of the nodes, the node table, and any error marked where it lies.
//
// A classic script, not a module script: Chromium refuses to load module scripts into
// a page opened from file://, and the page must work from there too. Everything stays
// inside this function, so the script adds no global names.
(function () {
  "use strict";

  // Remarks on nodes, by the library's PathNodeRemark numbers (devpath/path.h),
  // in the words of `devpath text --nodes`. A node too short for its kind, or with a
  // string that does not end within it, is malformed, as are the nodes that stop the walk.
  function remarkOf(node) {
    switch (node.remark) {
      case 0: return { text: "", malformed: false };
      case 1: return { text: "end of the path", malformed: false };
      case 2: return { text: "generic form: no formatter for its subtype", malformed: false };
      case 3: return { text: "generic form: no formatter for its type", malformed: false };
      case 4: return { text: "generic form: shorter than its " + node.layoutLength + "-byte layout", malformed: true };
      case 5: return { text: "generic form: a string not ended within its Length", malformed: true };
      case 6: return { text: "generic form: its formatter shows it so", malformed: false };
      case 7: return { text: "malformed: fewer than 4 bytes left for the node header", malformed: true };
      case 8: return { text: "malformed: Length below the 4-byte header", malformed: true };
      case 9: return { text: "malformed: Length runs past the end of the bytes", malformed: true };
      default: return { text: "remark " + node.remark, malformed: true };
    }
  }

  // The library's names and layouts of the node kinds, from the converter when it starts
  // (convert.js, nodeKinds): kinds by type * 256 + subtype, family names by type.
  let NodeKinds = { kinds: {}, families: [] };

  // The most the box takes, as `devpath` takes at most 4 MiB of text.
  const MaximumInputCharacters = 4 << 20;
  // The longest box a link carries; a longer one leaves the address without an input.
  const MaximumHashCharacters = 8000;
  // The output shows this many characters at most (Copy copies all of it), the picture
  // this many nodes, the table this many rows.
  const MaximumOutputShown = 20000;
  const MaximumBoxes = 200;
  const MaximumBoxBytes = 32;
  // An error in text that is being typed shows after this pause, so half-typed input
  // does not flash an error at every keystroke.
  const ErrorPauseMs = 700;
  // A real boot entry's path, in the box until the reader replaces it: a SATA disk's EFI
  // system partition and the removable-media boot loader on it.
  const ExampleInput =
    "02010C00D041030A0000000001010600021F03120A000000FFFF000004012A0001000000000800000000000000" +
    "001000000000004E1F5C9B6D0B4A4C9E0A2F1D3C4B5A690202040430005C004500460049005C0042004F004F00" +
    "54005C0042004F004F0054005800360034002E0045004600490000007FFF0400";

  const $ = (id) => document.getElementById(id);
  const Page = {
    input: $("input"), exampleNote: $("example-note"), mode: $("mode"), modeNote: $("mode-note"),
    modeNoteText: $("mode-note-text"), modeReset: $("mode-reset"), displayOnly: $("display-only"),
    shortcuts: $("shortcuts"), clear: $("clear"), summary: $("summary"), linkNote: $("link-note"),
    error: $("error"), errorText: $("error-text"), errorWhere: $("error-where"), errorContext: $("error-context"),
    outputTitle: $("output-title"), outputForms: $("output-forms"), output: $("output"), outputMore: $("output-more"),
    copy: $("copy"), copied: $("copied"), picture: $("picture"), pictureFields: $("picture-fields"), nodes: document.querySelector("#nodes tbody"),
    copyTable: $("copy-table"), tableCopied: $("table-copied"), status: $("status"),
  };

  // ---- The converter in its worker.

  function decodeBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index);
    return bytes;
  }

  function loadClassicScript(source) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = source;
      script.onload = resolve;
      script.onerror = () => reject(new Error("could not load " + source));
      document.head.appendChild(script);
    });
  }

  // From file:// the module comes from devpath-wasm.js (a script may load there, a
  // fetch may not); over HTTP it is fetched as devpath.wasm.
  async function moduleBytes() {
    if (location.protocol === "file:") {
      await loadClassicScript("devpath-wasm.js");
      return decodeBase64(globalThis.DevicePathModuleBase64).buffer;
    }
    const response = await fetch("devpath.wasm");
    if (!response.ok) throw new Error("devpath.wasm: HTTP " + response.status);
    return response.arrayBuffer();
  }

  // The worker runs convert.js's function from its source text, which starts from a
  // file:// page as well as over HTTP.
  async function startWorker(bytes) {
    const source = "(" + globalThis.DevicePathConverter.toString() + ")(self);";
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
    await new Promise((resolve, reject) => {
      worker.onmessage = (event) => {
        if (event.data.type === "ready") resolve();
        else reject(new Error(event.data.message || "the worker did not start"));
      };
      worker.onerror = (event) => reject(new Error(event.message || "the worker did not start"));
      worker.postMessage({ type: "module", bytes }, [bytes]);
    });
    return worker;
  }

  // The same converter on the page itself, for the first answers while the worker
  // starts: a small box converts in a millisecond, and the first result need not wait
  // for a thread. Answers come back at once, inside postMessage.
  async function startLocalConverter(bytes) {
    const scope = { postMessage: (answer) => scope.answer(answer) };
    scope.answer = () => {};
    globalThis.DevicePathConverter(scope);
    await new Promise((resolve, reject) => {
      scope.answer = (answer) => {
        if (answer.type !== "ready") return reject(new Error(answer.message));
        NodeKinds = { kinds: answer.kinds, families: answer.families };
        resolve();
      };
      scope.onmessage({ data: { type: "module", bytes } });
    });
    scope.answer = (answer) => onFirstAnswer({ data: answer });
    return { postMessage: (message) => scope.onmessage({ data: message }) };
  }

  // The longest box the page converts itself while the worker starts; a longer one
  // waits for the worker.
  const MaximumLocalCharacters = 65536;

  // One conversion at a time; while it runs, only the newest request waits, and only
  // the answer to the newest request is shown. The worker converts once it is ready.
  let worker = null;
  let local = null;
  let workerFailure = null;
  let latest = null;
  let running = false;
  let waiting = null;

  function requestConversion(reason) {
    latest = {
      type: "convert", id: (latest ? latest.id : 0) + 1, input: Page.input.value, mode: Page.mode.value,
      displayOnly: Page.displayOnly.checked, shortcuts: Page.shortcuts.checked, reason,
    };
    document.documentElement.dataset.requested = String(latest.id);
    if (running) {
      waiting = latest;
      return;
    }
    send(latest);
  }

  function send(request) {
    const { reason, ...message } = request;
    if (worker === null && message.input.length > MaximumLocalCharacters) {
      if (workerFailure === null) {
        waiting = request;
        return;
      }
      onAnswer({ data: { type: "result", id: message.id, failure: workerFailure, nodes: [] } });
      return;
    }
    running = true;
    (worker !== null ? worker : local).postMessage(message);
  }

  function onAnswer(event) {
    running = false;
    if (waiting !== null) {
      const next = waiting;
      waiting = null;
      send(next);
    }
    if (event.data.id !== latest.id) return;
    document.documentElement.dataset.answered = String(event.data.id);
    show(event.data, latest);
  }

  // The number of the request whose answer the page shows in full (data-requested is
  // the newest request, data-answered the newest answer received), for whoever waits for
  // them (the page's test does).
  function markShown(id) {
    document.documentElement.dataset.shown = String(id);
  }

  // ---- Showing results. User text goes in through textContent only, never as HTML.

  let errorTimer = 0;

  function hideError() {
    clearTimeout(errorTimer);
    Page.error.hidden = true;
    Page.errorText.textContent = "";
    Page.errorWhere.textContent = "";
    Page.errorContext.replaceChildren();
  }

  // The error, where it lies (counted from 1, as an editor counts) and the input around
  // it with the place marked; a mark at the end of the box shows as a blank.
  function showError(message, input, position) {
    Page.error.hidden = false;
    Page.errorText.textContent = message;
    Page.errorContext.replaceChildren();
    if (input === null || position < 0 || position > input.length) {
      Page.errorWhere.textContent = "";
      return;
    }
    const lineStart = input.lastIndexOf("\n", position - 1) + 1;
    const line = input.slice(0, lineStart).split("\n").length;
    Page.errorWhere.textContent = "at character " + (position + 1) +
      (input.includes("\n") ? ", line " + line + ", column " + (position - lineStart + 1) : "");
    const from = Math.max(lineStart, position - 30);
    let to = input.indexOf("\n", position);
    if (to < 0 || to > position + 30) to = Math.min(input.length, position + 30);
    const mark = document.createElement("mark");
    mark.textContent = position < input.length && input[position] !== "\n" ? input[position] : " ";
    const after = position < input.length && input[position] !== "\n" ? position + 1 : position;
    Page.errorContext.append((from > 0 ? "…" : "") + input.slice(from, position), mark,
      input.slice(after, to) + (to < input.length ? "…" : ""));
  }

  // Puts the text into the element with a line-break opportunity after each "/" and
  // ",", so a long path wraps between its parts rather than inside a number.
  function setBreakableText(element, text) {
    const parts = document.createDocumentFragment();
    let start = 0;
    for (let index = 0; index < text.length; index++) {
      if ((text[index] === "/" || text[index] === ",") && index + 1 < text.length) {
        parts.append(text.slice(start, index + 1), document.createElement("wbr"));
        start = index + 1;
      }
    }
    parts.append(text.slice(start));
    element.replaceChildren(parts);
  }

  // 1234567 -> "1,234,567" (without Intl, whose first use costs the first result
  // several milliseconds).
  function grouped(value) {
    return String(value).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  }

  function hex2(value) {
    return (value < 16 ? "0" : "") + value.toString(16).toUpperCase();
  }

  function offsetText(offset) {
    return "0x" + offset.toString(16).toUpperCase() + " (" + offset + ")";
  }

  function familyOf(node) {
    return NodeKinds.families[node.type] || "unknown";
  }

  function kindOf(node) {
    return node.remark === 7 ? undefined : NodeKinds.kinds[256 * node.type + node.subType];
  }

  // "messaging / SATA": the family, then the kind's name, as `devpath text --nodes`
  // names them; "messaging / subtype 0x63" for a subtype no kind has.
  function nodeName(node) {
    if (node.remark === 7) return "no header";
    const kind = kindOf(node);
    return familyOf(node) + " / " + (kind ? kind.name : "subtype 0x" + hex2(node.subType));
  }

  function familyClass(node) {
    return node.remark === 7 || remarkOf(node).malformed ? "family-bad" : "family-" + familyOf(node).toLowerCase();
  }

  // The node's bytes in the groups of its kind's layout: the header, then each field as
  // far as the node's Length (and the input) reaches, then any bytes its layout does not
  // name. [{name, from, to}], offsets from the node's first byte.
  function fieldGroups(node) {
    const available = node.bytes.length / 2 + node.moreBytes;
    if (node.remark === 7) return [{ name: "the last bytes, too few for a header", from: 0, to: available }];
    const end = Math.min(Math.max(node.length, 4), available);
    const groups = [{ name: "header: type, subtype, Length", from: 0, to: Math.min(4, end) }];
    const kind = kindOf(node);
    let at = 4;
    for (const field of kind ? kind.fields : []) {
      if (field.offset >= end) break;
      const fieldEnd = field.width === 0 ? end : field.offset + field.width;
      const to = Math.min(end, fieldEnd);
      groups.push({ name: field.name + (to < fieldEnd ? " (cut short)" : ""), from: field.offset, to });
      at = to;
    }
    if (at < end) groups.push({ name: kind ? "bytes beyond its layout" : "data", from: at, to: end });
    return groups;
  }

  function spacedBytes(hex, from, to) {
    const pieces = [];
    for (let index = from; index < to && 2 * index < hex.length; index++) pieces.push(hex.substr(2 * index, 2));
    return pieces.join(" ");
  }

  // The box's bytes, a span a group (its name in the span's title), the first
  // MaximumBoxBytes of them.
  function boxBytes(node) {
    const bytes = document.createElement("span");
    bytes.className = "box-bytes";
    for (const [index, group] of fieldGroups(node).entries()) {
      if (group.from >= MaximumBoxBytes) break;
      const span = document.createElement("span");
      span.className = index === 0 ? "header-bytes" : "field-bytes";
      span.title = group.name;
      span.textContent = spacedBytes(node.bytes, group.from, Math.min(group.to, MaximumBoxBytes));
      bytes.append(index === 0 ? "" : " ", span);
    }
    const hidden = node.bytes.length / 2 + node.moreBytes - Math.min(node.bytes.length / 2, MaximumBoxBytes);
    if (hidden > 0) bytes.append(" … " + hidden + " more");
    return bytes;
  }

  // The fields of the node the reader points at or moves to, named, under the picture.
  function showFields(index) {
    const node = index === null ? undefined : shownNodes[index];
    if (node === undefined) {
      const hint = document.createElement("span");
      hint.className = "field-name";
      hint.textContent = shownNodes.length === 0 ? "" : "Point at a box or a row, or tap a box, to name its fields here.";
      Page.pictureFields.replaceChildren(hint);
      return;
    }
    const line = document.createDocumentFragment();
    const title = document.createElement("strong");
    title.textContent = nodeName(node) + " at " + offsetText(node.offset) + ":";
    line.append(title);
    for (const group of fieldGroups(node)) {
      const name = document.createElement("span");
      name.className = "field-name";
      name.textContent = group.name;
      const bytes = document.createElement("code");
      const shown = Math.min(group.to, node.bytes.length / 2);
      bytes.textContent = spacedBytes(node.bytes, group.from, shown) + (shown < group.to ? " …" : "");
      const item = document.createElement("span");
      item.className = "field";
      item.append(name, " ", bytes);
      line.append(" ", item);
    }
    Page.pictureFields.replaceChildren(line);
  }

  // The nodes the picture shows, for showFields.
  let shownNodes = [];

  function showPicture(nodes, count) {
    shownNodes = nodes.slice(0, MaximumBoxes);
    showFields(null);
    const boxes = document.createDocumentFragment();
    nodes.slice(0, MaximumBoxes).forEach((node, index) => {
      const box = document.createElement("div");
      box.className = "node-box " + familyClass(node);
      box.dataset.node = String(index);
      box.tabIndex = 0;
      const title = document.createElement("span");
      title.className = "box-name";
      title.textContent = nodeName(node);
      const where = document.createElement("span");
      where.className = "box-offset";
      where.textContent = offsetText(node.offset);
      const bytes = boxBytes(node);
      // A screen reader hears the fields as the box takes the focus.
      box.setAttribute("aria-label", nodeName(node) + " at " + offsetText(node.offset) + ", " +
        (node.remark === 7 ? "no header" : node.length + " bytes") + "; " +
        fieldGroups(node).map((group) => group.name + " " + spacedBytes(node.bytes, group.from, group.to)).join(", "));
      box.append(title, where, bytes);
      boxes.appendChild(box);
    });
    if (count > MaximumBoxes) {
      const more = document.createElement("span");
      more.className = "more";
      more.textContent = "and " + (count - MaximumBoxes) + " more nodes";
      boxes.appendChild(more);
    }
    Page.picture.replaceChildren(boxes);
  }

  // The columns of the node table, as its head names them.
  const TableHeadings = ["Offset", "Node", "Length", "Bytes", "Text"];

  // The table shows this many nodes at most; a longer path says how many it leaves out.
  const MaximumTableRows = 2000;

  // Rows go in a slice at a time, each slice in a task of its own, so a long table never
  // holds the page; done() runs once the last slice is in. A new table stops the old one.
  const RowsPerSlice = 250;
  let tableTimer = 0;

  function showNodes(nodes, count, done) {
    clearTimeout(tableTimer);
    const shown = nodes.slice(0, MaximumTableRows);
    Page.nodes.replaceChildren();
    Page.copyTable.disabled = nodes.length === 0;
    const addSlice = (start) => {
      const rows = document.createDocumentFragment();
      for (let index = start; index < Math.min(shown.length, start + RowsPerSlice); index++) {
        rows.appendChild(nodeRow(shown[index], index));
      }
      if (start + RowsPerSlice < shown.length) {
        Page.nodes.appendChild(rows);
        tableTimer = setTimeout(() => addSlice(start + RowsPerSlice), 0);
        return;
      }
      if (count > MaximumTableRows) {
        const row = document.createElement("tr");
        const cell = document.createElement("td");
        cell.colSpan = 5;
        cell.className = "remark";
        cell.textContent = "and " + (count - MaximumTableRows) + " more nodes, not shown";
        row.appendChild(cell);
        rows.appendChild(row);
      }
      Page.nodes.appendChild(rows);
      if (done) done();
    };
    addSlice(0);
  }

  function nodeRow(node, index) {
    const remark = remarkOf(node);
    const row = document.createElement("tr");
    row.dataset.node = String(index);
    row.tabIndex = 0;
    if (remark.malformed) row.className = "malformed";
    const headerShown = node.remark !== 7;
    const name = document.createElement("td");
    name.append(nodeName(node));
    if (headerShown) {
      const numbers = document.createElement("span");
      numbers.className = "type-numbers";
      numbers.textContent = "0x" + hex2(node.type) + "/0x" + hex2(node.subType);
      name.append(" ", numbers);
    }
    const cells = [offsetText(node.offset), name, headerShown ? String(node.length) : "–",
      node.bytes.match(/../g)?.join(" ") + (node.moreBytes > 0 ? " … " + node.moreBytes + " more" : "")];
    for (const value of cells) {
      const cell = value instanceof Node ? value : document.createElement("td");
      if (!(value instanceof Node)) cell.textContent = value;
      row.appendChild(cell);
    }
    row.cells[3].className = "raw-bytes";
    const textCell = document.createElement("td");
    textCell.className = "node-text";
    row.appendChild(textCell);
    // On a narrow screen each row is a card, and each cell shows its heading.
    for (let index = 0; index < TableHeadings.length; index++) row.cells[index].dataset.label = TableHeadings[index];
    const text = document.createElement("code");
    setBreakableText(text, node.text);
    textCell.appendChild(text);
    if (remark.text !== "") {
      const line = document.createElement("span");
      line.className = "remark";
      line.textContent = remark.text;
      textCell.appendChild(line);
    }
    for (const note of node.notes || []) {
      const line = document.createElement("span");
      line.className = "remark note";
      line.textContent = note;
      textCell.appendChild(line);
    }
    return row;
  }

  // Hover or focus on a box or a row marks both, and the box's bytes, and names the
  // node's fields under the picture.
  function link(index) {
    for (const element of document.querySelectorAll(".linked")) element.classList.remove("linked");
    showFields(index);
    if (index === null) return;
    for (const element of document.querySelectorAll("[data-node=\"" + index + "\"]")) element.classList.add("linked");
  }

  function linkedIndex(event) {
    const element = event.target.closest ? event.target.closest("[data-node]") : null;
    return element ? element.dataset.node : null;
  }

  // ---- The output and its forms.

  let outputBytes = null;
  let outputText = "";

  function bytesAs(form, bytes) {
    const hex = [];
    for (const byte of bytes) hex.push(hex2(byte));
    if (form === "spaced") return hex.join(" ");
    if (form === "c") {
      // As xxd -i writes it, so the array pastes into C and back into this page.
      const lines = [];
      for (let start = 0; start < bytes.length; start += 12) {
        lines.push("  " + hex.slice(start, start + 12).map((pair) => "0x" + pair.toLowerCase()).join(", "));
      }
      return "unsigned char path[] = {\n" + lines.join(",\n") + "\n};\nunsigned int path_len = " + bytes.length + ";";
    }
    if (form === "xxd") {
      // xxd's own layout, which xxd -r turns back into the bytes.
      const lines = [];
      for (let start = 0; start < bytes.length; start += 16) {
        const row = hex.slice(start, start + 16).map((pair) => pair.toLowerCase());
        const groups = [];
        for (let index = 0; index < row.length; index += 2) groups.push(row[index] + (row[index + 1] || ""));
        let ascii = "";
        for (const byte of bytes.subarray(start, start + 16)) ascii += byte >= 0x20 && byte < 0x7F ? String.fromCharCode(byte) : ".";
        lines.push(start.toString(16).padStart(8, "0") + ": " + groups.join(" ").padEnd(39, " ") + "  " + ascii);
      }
      return lines.join("\n");
    }
    return hex.join("");
  }

  function selectedForm() {
    return document.querySelector("input[name=output-form]:checked").value;
  }

  function showOutput(title, text, bytes) {
    Page.outputTitle.textContent = title;
    outputBytes = bytes;
    Page.outputForms.hidden = bytes === null;
    outputText = bytes !== null ? bytesAs(selectedForm(), bytes) : text;
    const shown = outputText.length > MaximumOutputShown ? outputText.slice(0, MaximumOutputShown) : outputText;
    if (outputText.length > 100000) Page.output.textContent = shown;
    else setBreakableText(Page.output, shown);
    Page.outputMore.hidden = shown.length === outputText.length;
    Page.outputMore.textContent = "The first " + grouped(MaximumOutputShown) + " of " +
      grouped(outputText.length) + " characters are shown; Copy copies all of them.";
    Page.copy.disabled = outputText === "";
  }

  // ---- One answer on screen.

  function readingSentence(reading, direction, count) {
    if (direction === "bytes") {
      const form = reading.form === "hexadecimal bytes" ? "" : reading.form + ", ";
      return count === undefined ? "read as " + reading.form :
        "read as " + form + count + (count === 1 ? " byte" : " bytes");
    }
    let sentence = reading.bootEntry !== undefined ? "read as the path of boot entry " + reading.bootEntry :
      "read as device path text";
    if (reading.fileNodes) sentence += "; File(…) read as a file-path node";
    if (reading.filePath) sentence = "read as a file path: with no node name in it, the whole text is one file-path node";
    return sentence;
  }

  function show(answer, request) {
    if (answer.failure !== undefined) {
      Page.status.textContent = "The converter failed: " + answer.failure;
      Page.status.className = "status failed";
      return;
    }
    Page.status.textContent = "";
    Page.status.className = "status";
    const input = request.input;
    if (answer.empty) {
      hideError();
      Page.summary.textContent = "";
      showOutput("Result", "", null);
      showPicture([], 0);
      showNodes([], 0, () => markShown(answer.id));
      return;
    }
    const count = answer.reading.count;
    let summary = readingSentence(answer.reading, answer.direction, count);
    if (answer.nodeCount !== undefined && !answer.parsedBeforeError) summary += " · " + answer.nodeCount + (answer.nodeCount === 1 ? " node" : " nodes");
    if (answer.parsedBeforeError) {
      summary += " · " + (answer.nodeCount === 0 ? "no node" : answer.nodeCount === 1 ? "1 node" : answer.nodeCount + " nodes") +
        " read before the error";
    }
    // The library's read-back notes: node texts the parser read leniently.
    const notes = answer.notes ? answer.notes.length : 0;
    if (notes > 0) {
      summary += " · " + notes + (notes === 1 ? " node text does" : " node texts do") +
        " not read back as written (see the notes in the table)";
    }
    if (request.mode !== "auto") summary += " (the mode is set to " + request.mode + ")";
    if (answer.error === undefined) {
      hideError();
      Page.summary.textContent = summary;
      if (answer.direction === "bytes") showOutput("Text", answer.text, null);
      else showOutput("Bytes", "", answer.bytes);
      showPicture(answer.nodes, answer.nodeCount);
      showNodes(answer.nodes, answer.nodeCount, () => markShown(answer.id));
      return;
    }
    const display = () => {
      Page.summary.textContent = summary;
      showOutput(answer.direction === "bytes" ? "Text" : "Bytes", "", null);
      showPicture(answer.nodes, answer.nodeCount || answer.nodes.length);
      showError(answer.error, input, answer.position);
      showNodes(answer.nodes, answer.nodeCount || answer.nodes.length, () => markShown(answer.id));
    };
    clearTimeout(errorTimer);
    // While the reader types, the last result stays until the pause.
    if (request.reason === "typing") errorTimer = setTimeout(display, ErrorPauseMs);
    else display();
  }

  // ---- The address: the box and the switches after "#", so a path can be shared as a
  // link: #in=...&display-only=1&shortcuts=1&mode=text.

  let modeFromLink = false;

  function readAddress() {
    const fields = new URLSearchParams(location.hash.slice(1));
    Page.input.value = fields.has("in") ? fields.get("in") : ExampleInput;
    Page.displayOnly.checked = fields.get("display-only") === "1";
    Page.shortcuts.checked = fields.get("shortcuts") === "1";
    const mode = fields.get("mode");
    Page.mode.value = ["hex", "text"].includes(mode) ? mode : "auto";
    modeFromLink = Page.mode.value !== "auto";
    showModeNote();
    showExampleNote();
  }

  function showModeNote() {
    Page.modeNote.hidden = !modeFromLink;
    Page.modeNoteText.textContent = modeFromLink ? "The link sets “" + Page.mode.value + "”." : "";
  }

  function showExampleNote() {
    Page.exampleNote.hidden = Page.input.value !== ExampleInput;
  }

  // Written a moment after the last change: browsers throttle address changes made on
  // every keystroke.
  let addressTimer = 0;
  function writeAddressSoon() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(writeAddress, 300);
  }

  function writeAddress() {
    clearTimeout(addressTimer);
    const value = Page.input.value;
    const bare = location.pathname + location.search;
    if (value.length > MaximumHashCharacters) {
      history.replaceState(null, "", bare);
      Page.linkNote.hidden = false;
      Page.linkNote.textContent = "This input is too long to share as a link (" + grouped(value.length) +
        " characters; a link holds " + grouped(MaximumHashCharacters) + "), so the address holds none.";
      return;
    }
    Page.linkNote.hidden = true;
    const fields = new URLSearchParams();
    fields.set("in", value);
    if (Page.displayOnly.checked) fields.set("display-only", "1");
    if (Page.shortcuts.checked) fields.set("shortcuts", "1");
    if (Page.mode.value !== "auto") fields.set("mode", Page.mode.value);
    history.replaceState(null, "", value === ExampleInput && fields.size === 1 ? bare : "#" + fields.toString());
  }

  // ---- Copying.

  async function copyText(text, said, element) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (failure) {
      // Without clipboard access, select the text so the reader can copy it by hand.
      const range = document.createRange();
      range.selectNodeContents(element);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      said.textContent = "selected: press Ctrl+C to copy";
      return;
    }
    said.textContent = "copied";
    setTimeout(() => { said.textContent = ""; }, 1500);
  }

  function tableText() {
    const lines = [TableHeadings.join("\t")];
    for (const row of Page.nodes.rows) {
      if (row.cells.length < 5) continue;
      const text = row.cells[4].querySelector("code").textContent;
      const notes = [...row.cells[4].querySelectorAll(".remark")].map((note) => note.textContent);
      lines.push([row.cells[0].textContent, row.cells[1].textContent, row.cells[2].textContent,
        row.cells[3].textContent, [text, ...notes].join(" — ")].join("\t"));
    }
    return lines.join("\n");
  }

  // ---- Wiring.

  let firstResultShown = false;

  function onFirstAnswer(event) {
    onAnswer(event);
    if (!firstResultShown) {
      firstResultShown = true;
      // Milliseconds from the start of navigation to the first shown result.
      document.documentElement.dataset.firstResultMs = performance.now().toFixed(1);
      document.documentElement.dataset.ready = "1";
    }
  }

  async function start() {
    readAddress();
    let bytes;
    try {
      if (typeof globalThis.DevicePathConverter !== "function") throw new Error("convert.js did not load");
      bytes = await moduleBytes();
      local = await startLocalConverter(bytes.slice(0));
    } catch (failure) {
      Page.status.textContent = "The converter could not be loaded: " + failure.message +
        (typeof WebAssembly === "undefined" ? "" : " (it needs a browser with 64-bit WebAssembly memory)");
      Page.status.className = "status failed";
      document.documentElement.dataset.ready = "failed";
      return;
    }
    Page.status.textContent = "";

    Page.input.addEventListener("input", (event) => {
      showExampleNote();
      const typing = event.inputType !== undefined && /^(insertText|deleteContent|insertLineBreak)/.test(event.inputType);
      if (Page.input.value.length > MaximumInputCharacters) {
        hideError();
        showError("the input is longer than " + MaximumInputCharacters + " characters", null, -1);
        return;
      }
      requestConversion(typing ? "typing" : "paste");
      writeAddressSoon();
    });
    // The example is selected when the box takes the focus, so a paste replaces it.
    let selectOnMouseUp = false;
    Page.input.addEventListener("focus", () => {
      if (Page.input.value !== ExampleInput) return;
      Page.input.select();
      selectOnMouseUp = true;
    });
    Page.input.addEventListener("mouseup", (event) => {
      if (!selectOnMouseUp) return;
      selectOnMouseUp = false;
      event.preventDefault();
      Page.input.select();
    });
    Page.mode.addEventListener("change", () => {
      modeFromLink = false;
      showModeNote();
      requestConversion("control");
      writeAddress();
    });
    Page.modeReset.addEventListener("click", () => {
      Page.mode.value = "auto";
      modeFromLink = false;
      showModeNote();
      requestConversion("control");
      writeAddress();
      Page.mode.focus();
    });
    for (const control of [Page.displayOnly, Page.shortcuts]) {
      control.addEventListener("change", () => { requestConversion("control"); writeAddress(); });
    }
    Page.clear.addEventListener("click", () => {
      Page.input.value = "";
      showExampleNote();
      requestConversion("control");
      writeAddress();
      Page.input.focus();
    });
    for (const radio of document.querySelectorAll("input[name=output-form]")) {
      radio.addEventListener("change", () => { if (outputBytes !== null) showOutput(Page.outputTitle.textContent, "", outputBytes); });
    }
    Page.copy.addEventListener("click", () => copyText(outputText, Page.copied, Page.output));
    Page.copyTable.addEventListener("click", () => copyText(tableText(), Page.tableCopied, Page.nodes));
    for (const area of [Page.picture, Page.nodes]) {
      area.addEventListener("mouseover", (event) => link(linkedIndex(event)));
      area.addEventListener("mouseleave", () => link(null));
      area.addEventListener("focusin", (event) => link(linkedIndex(event)));
      area.addEventListener("focusout", () => link(null));
    }
    window.addEventListener("hashchange", () => {
      readAddress();
      requestConversion("link");
    });
    requestConversion("link");
    // The worker starts after the first answer is on screen.
    startWorker(bytes).then((started) => {
      started.onmessage = onFirstAnswer;
      started.onerror = (event) => {
        Page.status.textContent = "The converter stopped: " + (event.message || "an error in its worker");
        Page.status.className = "status failed";
      };
      worker = started;
      document.documentElement.dataset.worker = "ready";
      if (!running && waiting !== null) {
        const next = waiting;
        waiting = null;
        send(next);
      }
    }, (failure) => {
      // Small boxes still convert on the page; a larger one is refused with the reason.
      workerFailure = "the converter's worker could not start (" + failure.message + "), so a box over " +
        MaximumLocalCharacters + " characters cannot be converted";
      Page.status.textContent = "The " + workerFailure + ".";
      Page.status.className = "status failed";
      if (waiting !== null) {
        const next = waiting;
        waiting = null;
        send(next);
      }
    });
  }

  start();
})();
