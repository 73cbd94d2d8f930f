// The device path page: reads the box as hexadecimal bytes or as path text, converts it
// with devpath.wasm (the library of regulatory.efi compiled to WebAssembly) and shows
// the other form, the nodes one by one, and any error with its position.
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
  const ResultFields = ["Ok", "Text", "TextLength", "Bytes", "BytesLength", "Error", "ErrorLength",
    "ErrorPosition", "Nodes", "NodeCount"];
  const NodeFields = ["Offset", "Type", "SubType", "Length", "Text", "TextLength", "Remark", "LayoutLength"];
  // The most the box takes, as `devpath` takes at most 4 MiB of text.
  const MaximumInputCharacters = 4 << 20;
  // Longer inputs are not copied into the page address.
  const MaximumHashCharacters = 8000;
  // A real boot entry's path, shown until the reader types: a SATA disk's EFI system
  // partition and the removable-media boot loader on it.
  const ExampleInput =
    "02010C00D041030A0000000001010600021F03120A000000FFFF000004012A0001000000000800000000000000" +
    "001000000000004E1F5C9B6D0B4A4C9E0A2F1D3C4B5A690202040430005C004500460049005C0042004F004F00" +
    "54005C0042004F004F0054005800360034002E0045004600490000007FFF0400";

  const Page = {
    input: document.getElementById("input"),
    mode: document.getElementById("mode"),
    displayOnly: document.getElementById("display-only"),
    shortcuts: document.getElementById("shortcuts"),
    reading: document.getElementById("reading"),
    error: document.getElementById("error"),
    errorText: document.getElementById("error-text"),
    errorContext: document.getElementById("error-context"),
    outputTitle: document.getElementById("output-title"),
    output: document.getElementById("output"),
    copy: document.getElementById("copy"),
    copied: document.getElementById("copied"),
    nodes: document.querySelector("#nodes tbody"),
    status: document.getElementById("status"),
  };

  // ---- The module.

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
  async function instantiateModule() {
    if (location.protocol === "file:") {
      await loadClassicScript("devpath-wasm.js");
      return (await WebAssembly.instantiate(decodeBase64(globalThis.DevicePathModuleBase64))).instance;
    }
    const response = await fetch("devpath.wasm");
    if (!response.ok) throw new Error("devpath.wasm: HTTP " + response.status);
    return (await WebAssembly.instantiate(await response.arrayBuffer())).instance;
  }

  // The module's functions with JavaScript values in and out. Addresses are 64-bit
  // (BigInt) in the module and Numbers here.
  function wrapModule(instance) {
    const exports = instance.exports;
    const view = () => new DataView(exports.memory.buffer);

    function readStruct(address, fields) {
      const data = view();
      const record = {};
      fields.forEach((name, index) => { record[name] = Number(data.getBigUint64(address + 8 * index, true)); });
      return record;
    }

    function readWide(address, length) {
      const units = new Uint16Array(exports.memory.buffer, address, length);
      let text = "";
      for (let start = 0; start < length; start += 8192) {
        text += String.fromCharCode.apply(null, units.subarray(start, start + 8192));
      }
      return text;
    }

    function readNarrow(address, length) {
      return String.fromCharCode.apply(null, new Uint8Array(exports.memory.buffer, address, length));
    }

    function reserve(size) {
      const address = Number(exports.ReserveInput(BigInt(size)));
      if (address === 0) {
        const live = Number(exports.PoolLiveBlocks());
        throw new Error(live !== 0
          ? "the module's pool still holds " + live + " blocks of the last conversion"
          : "the module's pool cannot hold " + size + " bytes of input");
      }
      return address;
    }

    function readResult(address) {
      const raw = readStruct(address, ResultFields);
      const result = {
        ok: raw.Ok === 1,
        text: raw.Text !== 0 ? readWide(raw.Text, raw.TextLength) : "",
        bytes: raw.Bytes !== 0 ? new Uint8Array(exports.memory.buffer, raw.Bytes, raw.BytesLength).slice() : new Uint8Array(0),
        error: raw.Ok === 1 ? "" : (raw.Error !== 0 ? readNarrow(raw.Error, raw.ErrorLength) : "the conversion failed"),
        errorPosition: raw.ErrorPosition,
        nodes: [],
      };
      for (let index = 0; index < raw.NodeCount; index++) {
        const node = readStruct(raw.Nodes + 8 * NodeFields.length * index, NodeFields);
        result.nodes.push({
          offset: node.Offset, type: node.Type, subType: node.SubType, length: node.Length,
          text: node.Text !== 0 ? readWide(node.Text, node.TextLength) : "", remark: node.Remark,
          layoutLength: node.LayoutLength,
        });
      }
      return result;
    }

    return {
      pathToText(bytes, displayOnly, shortcuts) {
        const address = reserve(bytes.length);
        new Uint8Array(exports.memory.buffer, address, bytes.length).set(bytes);
        return readResult(Number(exports.PathToText(BigInt(bytes.length), displayOnly ? 1 : 0, shortcuts ? 1 : 0)));
      },
      textToPath(text) {
        const address = reserve(2 * text.length);
        const data = view();
        for (let index = 0; index < text.length; index++) data.setUint16(address + 2 * index, text.charCodeAt(index), true);
        return readResult(Number(exports.TextToPath(BigInt(text.length))));
      },
    };
  }

  // ---- Reading the box.

  // One group of digits between blanks or commas, "0x" allowed in front.
  const HexGroup = /^(?:0[xX])?[0-9A-Fa-f]+$/;

  // Hexadecimal bytes: digits in pairs; blanks, line breaks and commas between them;
  // "0x" before a group, where one digit alone is one byte (0x1 is 01). Returns
  // { bytes } or { error, position }.
  function bytesOfHex(input) {
    const digits = [];
    const positions = [];
    const token = /[^\s,]+/g;
    let match;
    while ((match = token.exec(input)) !== null) {
      let group = match[0];
      let start = match.index;
      if (/^0[xX]/.test(group)) {
        group = group.slice(2);
        start += 2;
        if (group.length === 0) return { error: "\"0x\" without digits", position: match.index };
        if (group.length === 1) {
          digits.push("0");
          positions.push(start);
        }
      }
      for (let index = 0; index < group.length; index++) {
        if (!/[0-9A-Fa-f]/.test(group[index])) {
          return { error: "\"" + group[index] + "\" is not a hexadecimal digit", position: start + index };
        }
        digits.push(group[index]);
        positions.push(start + index);
      }
    }
    if (digits.length % 2 !== 0) {
      return { error: "odd number of hexadecimal digits (" + digits.length + ")", position: positions[positions.length - 1] };
    }
    const bytes = new Uint8Array(digits.length / 2);
    const bytePositions = [];
    for (let index = 0; index < bytes.length; index++) {
      bytes[index] = parseInt(digits[2 * index] + digits[2 * index + 1], 16);
      bytePositions.push(positions[2 * index]);
    }
    return { bytes, bytePositions };
  }

  function readsAsHex(input) {
    if (Page.mode.value === "hex") return true;
    if (Page.mode.value === "text") return false;
    // Group by group, which stays linear however long the box is.
    const groups = input.split(/[\s,]+/).filter((group) => group !== "");
    return groups.length !== 0 && groups.every((group) => HexGroup.test(group));
  }

  function hexOfBytes(bytes) {
    let text = "";
    for (const byte of bytes) text += byte.toString(16).toUpperCase().padStart(2, "0");
    return text;
  }

  function hexByte(value) {
    return "0x" + value.toString(16).toUpperCase().padStart(2, "0");
  }

  // ---- Showing results. User text goes in through textContent only, never as HTML.

  function showError(message, input, position) {
    Page.error.hidden = false;
    Page.errorText.textContent = message;
    Page.errorContext.replaceChildren();
    if (input !== null && position >= 0 && position <= input.length) {
      // The input around the position, with the character there marked.
      const from = Math.max(0, position - 30);
      const to = Math.min(input.length, position + 30);
      const mark = document.createElement("mark");
      mark.textContent = position < input.length ? input[position] : " ";
      Page.errorContext.append((from > 0 ? "…" : "") + input.slice(from, position), mark,
        input.slice(position + 1, to) + (to < input.length ? "…" : ""));
      Page.errorContext.hidden = false;
    } else {
      Page.errorContext.hidden = true;
    }
  }

  function clearError() {
    Page.error.hidden = true;
    Page.errorText.textContent = "";
    Page.errorContext.replaceChildren();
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

  // The table shows this many nodes at most; a longer path says how many it leaves out.
  const MaximumTableRows = 2000;

  function showNodes(nodes) {
    const rows = document.createDocumentFragment();
    for (const node of nodes.slice(0, MaximumTableRows)) rows.appendChild(nodeRow(node));
    if (nodes.length > MaximumTableRows) {
      const row = document.createElement("tr");
      const cell = document.createElement("td");
      cell.colSpan = 5;
      cell.className = "remark";
      cell.textContent = "and " + (nodes.length - MaximumTableRows) + " more nodes, not shown";
      row.appendChild(cell);
      rows.appendChild(row);
    }
    Page.nodes.replaceChildren(rows);
  }

  function nodeRow(node) {
    const remark = remarkOf(node);
    const row = document.createElement("tr");
    if (remark.malformed) row.className = "malformed";
    const headerShown = node.remark !== 7;
    const cells = [String(node.offset), headerShown ? hexByte(node.type) : "–",
      headerShown ? hexByte(node.subType) : "–", headerShown ? String(node.length) : "–"];
    for (const value of cells) {
      const cell = document.createElement("td");
      cell.textContent = value;
      row.appendChild(cell);
    }
    const textCell = document.createElement("td");
    textCell.className = "node-text";
    const text = document.createElement("code");
    setBreakableText(text, node.text);
    textCell.appendChild(text);
    if (remark.text !== "") {
      const note = document.createElement("span");
      note.className = "remark";
      note.textContent = remark.text;
      textCell.appendChild(note);
    }
    row.appendChild(textCell);
    return row;
  }

  function showOutput(title, text) {
    Page.outputTitle.textContent = title;
    setBreakableText(Page.output, text);
    Page.copy.disabled = text === "";
  }

  let module = null;
  let firstResultShown = false;

  function convert() {
    const raw = Page.input.value;
    clearError();
    if (raw.trim() === "") {
      Page.reading.textContent = "";
      showOutput("Result", "");
      showNodes([]);
      return;
    }
    if (raw.length > MaximumInputCharacters) {
      Page.reading.textContent = "";
      showOutput("Result", "");
      showNodes([]);
      showError("the input is longer than " + MaximumInputCharacters + " characters", null, -1);
      return;
    }
    if (readsAsHex(raw)) {
      const hex = bytesOfHex(raw);
      if (hex.error) {
        Page.reading.textContent = "read as hexadecimal bytes";
        showOutput("Text", "");
        showNodes([]);
        showError(hex.error + " at character " + hex.position, raw, hex.position);
        return;
      }
      Page.reading.textContent = "read as " + hex.bytes.length + " bytes";
      const result = module.pathToText(hex.bytes, Page.displayOnly.checked, Page.shortcuts.checked);
      showOutput("Text", result.ok ? result.text : "");
      showNodes(result.nodes);
      if (!result.ok) {
        const at = result.errorPosition < hex.bytePositions.length ? hex.bytePositions[result.errorPosition] : raw.length;
        showError("malformed device path: " + result.error, raw, at);
      }
      return;
    }
    // Line breaks around a pasted text are not part of it. Blanks are: a path text may
    // begin or end with them, as on the command line.
    const text = raw.replace(/^[\r\n]+/, "").replace(/[\r\n]+$/, "");
    const leading = raw.length - raw.replace(/^[\r\n]+/, "").length;
    Page.reading.textContent = "read as device path text";
    const wide = text.search(/[\uD800-\uDFFF]/);
    if (wide >= 0) {
      showOutput("Bytes", "");
      showNodes([]);
      showError("character at " + (leading + wide) + " lies outside what UCS-2 can hold", raw, leading + wide);
      return;
    }
    const result = module.textToPath(text);
    if (!result.ok) {
      showOutput("Bytes", "");
      showNodes([]);
      showError(result.error, raw, leading + result.errorPosition);
      return;
    }
    showOutput("Bytes", hexOfBytes(result.bytes));
    showNodes(module.pathToText(result.bytes, Page.displayOnly.checked, Page.shortcuts.checked).nodes);
  }

  // The box and the two flags live in the address after "#", so a path can be shared
  // as a link: #in=...&display-only=1&shortcuts=1.
  function readAddress() {
    const fields = new URLSearchParams(location.hash.slice(1));
    Page.input.value = fields.has("in") ? fields.get("in") : ExampleInput;
    Page.displayOnly.checked = fields.get("display-only") === "1";
    Page.shortcuts.checked = fields.get("shortcuts") === "1";
    if (["auto", "hex", "text"].includes(fields.get("mode"))) Page.mode.value = fields.get("mode");
  }

  // Written a moment after the last change: browsers throttle address changes made
  // on every keystroke.
  let addressTimer = 0;
  function writeAddressSoon() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(writeAddress, 400);
  }

  function writeAddress() {
    if (Page.input.value.length > MaximumHashCharacters) return;
    const fields = new URLSearchParams();
    fields.set("in", Page.input.value);
    if (Page.displayOnly.checked) fields.set("display-only", "1");
    if (Page.shortcuts.checked) fields.set("shortcuts", "1");
    if (Page.mode.value !== "auto") fields.set("mode", Page.mode.value);
    history.replaceState(null, "", "#" + fields.toString());
  }

  function update() {
    convert();
    if (!firstResultShown) {
      firstResultShown = true;
      // Milliseconds from the start of navigation to the first shown result.
      document.documentElement.dataset.firstResultMs = performance.now().toFixed(1);
    }
  }

  async function copyOutput() {
    const text = Page.output.textContent;
    try {
      await navigator.clipboard.writeText(text);
    } catch (failure) {
      // Without clipboard access, select the text so the reader can copy it by hand.
      const range = document.createRange();
      range.selectNodeContents(Page.output);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      Page.copied.textContent = "selected: press Ctrl+C to copy";
      return;
    }
    Page.copied.textContent = "copied";
    setTimeout(() => { Page.copied.textContent = ""; }, 1500);
  }

  async function start() {
    readAddress();
    try {
      module = wrapModule(await instantiateModule());
    } catch (failure) {
      Page.status.textContent = "The converter could not be loaded: " + failure.message +
        (typeof WebAssembly === "undefined" ? "" : " (it needs a browser with 64-bit WebAssembly memory)");
      Page.status.className = "status error";
      document.documentElement.dataset.ready = "failed";
      return;
    }
    Page.status.textContent = "";
    const onChange = () => { update(); writeAddressSoon(); };
    Page.input.addEventListener("input", onChange);
    for (const control of [Page.mode, Page.displayOnly, Page.shortcuts]) control.addEventListener("change", onChange);
    Page.copy.addEventListener("click", copyOutput);
    update();
    document.documentElement.dataset.ready = "1";
  }

  start();
})();
