// The device path page's converter: reads the box (hexadecimal bytes, a dump with
// offsets, a C array, \x escapes, or path text) and converts it with devpath.wasm, the
// device-path library of regulatory.efi compiled to WebAssembly.
//
// page.js runs this function in a worker, made from its source text, so that a
// conversion of megabytes never blocks the page; a worker made from a file of its own
// would not start from a file:// page. The function therefore uses nothing from
// outside itself. It answers messages of two kinds:
//   {type: "module", bytes}            -> {type: "ready", kinds, families} (see nodeKinds)
//                                         or {type: "failed", message}
//   {type: "convert", id, input, ...}  -> {type: "result", id, ...} (see convert below)
globalThis.DevicePathConverter = function DevicePathConverter(scope) {
  "use strict";

  // The module's records (web/module/exports.cpp, devpath/path.h), 8 bytes a field.
  const ResultFields = ["Ok", "Text", "TextLength", "Bytes", "BytesLength", "Error", "ErrorLength",
    "ErrorPosition", "Nodes", "NodeCount", "Notes", "NoteCount", "ParsedNodes", "ParsedNodeCount"];
  const NodeFields = ["Offset", "Type", "SubType", "Length", "Text", "TextLength", "Remark", "LayoutLength"];
  const NoteFields = ["Node", "Position", "Offset", "Text", "TextLength"];
  // The rows and the bytes handed to the page; the rest is counted, not copied.
  const MaximumNodesShown = 2000;
  const MaximumNodeBytesShown = 64;

  // ---- The module's functions with JavaScript values in and out. Addresses are 64-bit
  // (BigInt) in the module and Numbers here.

  function wrapModule(instance) {
    const exports = instance.exports;
    const view = () => new DataView(exports.memory.buffer);

    function readStruct(data, address, fields) {
      const record = {};
      for (let index = 0; index < fields.length; index++) {
        record[fields[index]] = Number(data.getBigUint64(address + 8 * index, true));
      }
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
      const data = view();
      const raw = readStruct(data, address, ResultFields);
      const result = {
        ok: raw.Ok === 1,
        text: raw.Text !== 0 ? readWide(raw.Text, raw.TextLength) : "",
        bytes: raw.Bytes !== 0 ? new Uint8Array(exports.memory.buffer, raw.Bytes, raw.BytesLength).slice() : new Uint8Array(0),
        error: raw.Ok === 1 ? "" : (raw.Error !== 0 ? readNarrow(raw.Error, raw.ErrorLength) : "the conversion failed"),
        errorPosition: raw.ErrorPosition,
        nodeCount: raw.NodeCount,
        nodes: [],
        notes: [],
      };
      // Read-back notes: a node text that does not read back as written.
      for (let index = 0; index < raw.NoteCount; index++) {
        const note = readStruct(data, raw.Notes + 8 * NoteFields.length * index, NoteFields);
        result.notes.push({ node: note.Node, position: note.Position, offset: note.Offset,
          text: new TextDecoder().decode(new Uint8Array(exports.memory.buffer, note.Text, note.TextLength)) });
      }
      for (let index = 0; index < Math.min(raw.NodeCount, MaximumNodesShown); index++) {
        const node = readStruct(data, raw.Nodes + 8 * NodeFields.length * index, NodeFields);
        result.nodes.push({
          offset: node.Offset, type: node.Type, subType: node.SubType, length: node.Length,
          text: node.Text !== 0 ? readWide(node.Text, node.TextLength) : "", remark: node.Remark,
          layoutLength: node.LayoutLength,
        });
      }
      return result;
    }

    // A NUL-terminated 8-bit text of the module's constants.
    function readTerminated(address) {
      const memory = new Uint8Array(exports.memory.buffer);
      let end = address;
      while (memory[end] !== 0) end++;
      return readNarrow(address, end - address);
    }

    // The library's names and byte layouts of the node kinds (devpath/node_layouts.h),
    // read once: kinds[type * 256 + subtype] = {name, fields: [{offset, width, name}]}
    // (a width of 0 runs to the node's end), and families[type], the family's name.
    // NodeLayout rows are 32 bytes and NodeField rows 16, as exports.cpp pins them.
    function nodeKinds() {
      const data = view();
      const table = Number(exports.NodeLayouts());
      const kinds = {};
      for (let row = 0; row < Number(exports.NodeLayoutRows()); row++) {
        const at = table + 32 * row;
        const fieldsAt = Number(data.getBigUint64(at + 16, true));
        const fields = [];
        for (let index = 0; index < Number(data.getBigUint64(at + 24, true)); index++) {
          const field = fieldsAt + 16 * index;
          fields.push({ offset: data.getUint16(field, true), width: data.getUint16(field + 2, true),
            name: readTerminated(Number(data.getBigUint64(field + 8, true))) });
        }
        kinds[256 * data.getUint8(at) + data.getUint8(at + 1)] =
          { name: readTerminated(Number(data.getBigUint64(at + 8, true))), fields };
      }
      const families = [];
      for (let type = 0; type < 256; type++) families.push(readTerminated(Number(exports.NodeFamily(type))));
      return { kinds, families };
    }

    return {
      nodeKinds,
      pathToText(bytes, displayOnly, shortcuts) {
        const address = reserve(bytes.length);
        new Uint8Array(exports.memory.buffer, address, bytes.length).set(bytes);
        return readResult(Number(exports.PathToText(BigInt(bytes.length), displayOnly ? 1 : 0, shortcuts ? 1 : 0)));
      },
      textToPath(text) {
        const address = reserve(2 * text.length);
        const units = new Uint16Array(exports.memory.buffer, address, text.length);
        for (let index = 0; index < text.length; index++) units[index] = text.charCodeAt(index);
        return readResult(Number(exports.TextToPath(BigInt(text.length))));
      },
    };
  }

  // ---- Reading the box.
  //
  // Each reader returns null when the input is not its form, or {form, bytes, positions}
  // (positions[i]: the character of the box where byte i's digits start), or {form,
  // error, position}. Positions count from 0 here; the page shows them from 1.

  function isHexDigit(code) {
    return (code >= 48 && code <= 57) || (code >= 65 && code <= 70) || (code >= 97 && code <= 102);
  }

  function hexValue(code) {
    return code <= 57 ? code - 48 : (code | 32) - 87;
  }

  function isBlank(code) {
    return code === 32 || code === 9 || code === 10 || code === 13 || code === 12 || code === 11;
  }

  function quoted(character) {
    return "\"" + character + "\"";
  }

  // Hexadecimal bytes: digits in pairs; blanks, line breaks and commas between them;
  // "0x" before a group, where one digit alone is one byte (0x1 is 01).
  function readPlainHex(input, form) {
    const length = input.length;
    const bytes = new Uint8Array(length >> 1);
    const positions = new Int32Array(length >> 1);
    let count = 0;
    let pending = -1;  // the first digit of a byte, waiting for its second
    let pendingAt = 0;
    let index = 0;
    while (index < length) {
      const code = input.charCodeAt(index);
      if (isBlank(code) || code === 44) {
        index++;
        continue;
      }
      // A group: "0x" and one or more digits, or digits alone.
      let start = index;
      if (code === 48 && (input.charCodeAt(index + 1) | 32) === 120) {
        if (pending >= 0) return { form, error: "odd number of hexadecimal digits before \"0x\"", position: index };
        start = index + 2;
        let end = start;
        while (end < length && isHexDigit(input.charCodeAt(end))) end++;
        if (end === start) return { form, error: "\"0x\" without digits", position: index };
        if (end - start === 1) {
          bytes[count] = hexValue(input.charCodeAt(start));
          positions[count++] = start;
          index = end;
          continue;
        }
      }
      for (index = start; index < length; index++) {
        const digit = input.charCodeAt(index);
        if (isBlank(digit) || digit === 44) break;
        if (!isHexDigit(digit)) return { form, error: quoted(input[index]) + " is not a hexadecimal digit", position: index };
        if (pending < 0) {
          pending = hexValue(digit);
          pendingAt = index;
        } else {
          bytes[count] = (pending << 4) | hexValue(digit);
          positions[count++] = pendingAt;
          pending = -1;
        }
      }
    }
    if (pending >= 0) return { form, error: "odd number of hexadecimal digits", position: pendingAt };
    return { form, bytes: bytes.slice(0, count), positions: positions.slice(0, count) };
  }

  // The lines of the input with the character where each starts.
  function linesOf(input) {
    const lines = [];
    let start = 0;
    while (start <= input.length) {
      let end = input.indexOf("\n", start);
      if (end < 0) end = input.length;
      let text = input.slice(start, end);
      if (text.endsWith("\r")) text = text.slice(0, -1);
      lines.push({ text, start });
      start = end + 1;
    }
    return lines.filter((line) => line.text.trim() !== "");
  }

  // Dumps with an offset column: xxd ("00000000: 0201 0c00  ..A."), hexdump -C
  // ("00000000  02 01 0c 00  |..A.|"), od and hexdump ("0000000 000402 000014" in octal
  // words, "0000000 02 01 0c 00" with -t x1, "0000000 0102 000c" in hexadecimal words).
  // The offset column is checked against the bytes before it (in octal, hexadecimal or
  // decimal, whichever fits), the text column is dropped, a "*" line repeats the line
  // before it up to the next offset, and a last line holding only an offset gives the
  // length. Words are in the byte order of the machine that dumped them, taken to be
  // little-endian (x86-64). A dump whose offsets fit no radix is not a dump.
  const XxdLine = /^(\s*)([0-9A-Fa-f]+):(?=\s|$)/;
  const OffsetLine = /^([0-9A-Fa-f]{6,16})(?=\s|$)/;

  function readDump(input) {
    const lines = linesOf(input);
    if (lines.length === 0) return null;
    const xxd = XxdLine.test(lines[0].text);
    if (!xxd) {
      const first = OffsetLine.exec(lines[0].text);
      if (!first) return null;
      // One line alone is a dump only when it starts at offset 0; a plain run of hex
      // digits in groups of eight looks the same otherwise.
      if (!/^0+$/.test(first[1])) return null;
      if (!lines.every((line) => line.text === "*" || OffsetLine.test(line.text))) return null;
    }
    const pipes = !xxd && lines.some((line) => line.text.includes("|"));
    const rows = [];
    for (const line of lines) {
      if (line.text === "*" && !xxd) {
        rows.push({ repeat: true, line });
        continue;
      }
      const head = (xxd ? XxdLine : OffsetLine).exec(line.text);
      if (!head) {
        return { form: xxd ? "xxd output" : "a dump with offsets",
          error: "line " + (lines.indexOf(line) + 1) + " has no offset column", position: line.start };
      }
      const offsetAt = line.start + (xxd ? head[1].length : 0);
      const offsetText = xxd ? head[2] : head[1];
      let dataStart = head[0].length;
      let data = line.text.slice(dataStart);
      // The text column: after two blanks in xxd, after "|" in hexdump -C, after ">"
      // in od -z.
      let end = data.length;
      if (xxd) {
        const twoBlanks = data.slice(1).search(/\s\s/);
        if (twoBlanks >= 0) end = twoBlanks + 1;
      } else if (pipes) {
        const pipe = data.indexOf("|");
        if (pipe >= 0) end = pipe;
      } else {
        const angle = data.indexOf(">");
        if (angle >= 0) end = angle;
      }
      data = data.slice(0, end);
      const groups = [];
      const group = /\S+/g;
      let match;
      while ((match = group.exec(data)) !== null) {
        groups.push({ text: match[0], at: line.start + dataStart + match.index });
      }
      rows.push({ offsetText, offsetAt, groups, line });
    }
    // Every group is as wide as the first one: bytes (2 hexadecimal or 3 octal digits) or
    // little-endian words (4, 8 or 16 hexadecimal digits; 6 or 11 octal digits).
    const firstGroup = rows.find((row) => !row.repeat && row.groups.length !== 0);
    if (!firstGroup) return null;
    const width = firstGroup.groups[0].text.length;
    const octal = !xxd && (width === 3 || width === 6 || width === 11);
    const groupBytes = xxd ? 0 : octal ? { 3: 1, 6: 2, 11: 4 }[width] : { 2: 1, 4: 2, 8: 4, 16: 8 }[width];
    if (!xxd && groupBytes === undefined) return null;
    const bytes = [];
    const positions = [];
    for (const row of rows) {
      if (row.repeat) continue;
      row.first = bytes.length;
      for (const { text, at } of row.groups) {
        if (xxd) {
          // xxd groups hold the bytes in order, two digits each.
          for (let index = 0; index < text.length; index++) {
            if (!isHexDigit(text.charCodeAt(index))) {
              return { form: "xxd output", error: quoted(text[index]) + " is not a hexadecimal digit", position: at + index };
            }
          }
          if (text.length % 2 !== 0) return { form: "xxd output", error: "odd number of hexadecimal digits in a group", position: at };
          for (let index = 0; index < text.length; index += 2) {
            bytes.push(parseInt(text.substr(index, 2), 16));
            positions.push(at + index);
          }
          continue;
        }
        const digits = octal ? /^[0-7]+$/ : /^[0-9A-Fa-f]+$/;
        const dumpForm = pipes ? "hexdump -C output" : "a dump with offsets";
        if (text.length !== width) {
          return { form: dumpForm, error: quoted(text) + " is not " + width + " digits wide as the first group is", position: at };
        }
        const bad = [...text].findIndex((digit) => !digits.test(digit));
        if (bad >= 0) {
          return { form: dumpForm, error: quoted(text[bad]) + " is not " + (octal ? "an octal" : "a hexadecimal") + " digit", position: at + bad };
        }
        if (octal) {
          let value = parseInt(text, 8);
          if (value >= 2 ** (8 * groupBytes)) return { form: dumpForm, error: quoted(text) + " is more than " + groupBytes + " bytes hold", position: at };
          for (let index = 0; index < groupBytes; index++) {
            bytes.push(value & 0xFF);
            positions.push(at);
            value = Math.floor(value / 256);
          }
        } else {
          // Word digits are most significant first; byte 0 is the last pair.
          for (let index = groupBytes - 1; index >= 0; index--) {
            bytes.push(parseInt(text.substr(2 * index, 2), 16));
            positions.push(at + 2 * index);
          }
        }
      }
      row.count = bytes.length - row.first;
    }
    // The radix of the offsets: the first in which every offset follows the bytes before it.
    const form = xxd ? "xxd output" : pipes ? "hexdump -C output" : null;
    const radices = xxd || pipes ? [16] : [8, 16, 10];
    let chosen = null;
    for (const radix of radices) {
      const plan = offsetsFit(rows, radix, bytes.length, groupBytes || 1);
      if (plan !== null) {
        chosen = { radix, plan };
        break;
      }
    }
    if (chosen === null) {
      if (!xxd && !pipes) return null;
      const bad = firstOffsetMismatch(rows, 16);
      return { form, error: "the offset on line " + (lines.indexOf(bad.line) + 1) +
        " does not follow the bytes before it", position: bad.offsetAt };
    }
    const expanded = expandRepeats(rows, bytes, positions, chosen.plan);
    const named = form !== null ? form : chosen.radix === 8 ? "od output" :
      chosen.radix === 16 && width === 4 ? "hexdump output" : "a dump with " + { 8: "octal", 10: "decimal", 16: "hexadecimal" }[chosen.radix] + " offsets";
    const words = groupBytes > 1 ? " in " + groupBytes + "-byte little-endian " + (octal ? "octal " : "") + "words" : "";
    return { form: named + words, bytes: expanded.bytes, positions: expanded.positions };
  }

  // The offsets of the rows in the radix, and the length a last offset-only row gives;
  // null when some offset does not follow the bytes before it.
  function offsetsFit(rows, radix, total, groupBytes) {
    const digits = radix === 8 ? /^[0-7]+$/ : radix === 10 ? /^[0-9]+$/ : /^[0-9A-Fa-f]+$/;
    let expected = null;
    let repeatFrom = null;
    const offsets = [];
    let length = null;
    for (let index = 0; index < rows.length; index++) {
      const row = rows[index];
      if (row.repeat) {
        if (index === 0 || rows[index - 1].repeat || rows[index - 1].count === 0) return null;
        repeatFrom = rows[index - 1];
        offsets.push(null);
        continue;
      }
      if (!digits.test(row.offsetText)) return null;
      const offset = parseInt(row.offsetText, radix);
      if (expected === null) {
        expected = offset;
      } else if (repeatFrom !== null) {
        if (offset < expected || (offset - expected) % repeatFrom.count !== 0) return null;
        expected = offset;
        repeatFrom = null;
      } else if (offset !== expected) {
        return null;
      }
      offsets.push(offset);
      if (row.count === 0) {
        // The length line: it ends the dump.
        if (index !== rows.length - 1) return null;
        length = offset - offsets[0];
        break;
      }
      expected = offset + row.count;
    }
    if (repeatFrom !== null) return null;
    if (length !== null) {
      const stored = totalWithRepeats(rows, offsets);
      if (length > stored || length <= stored - groupBytes) return null;
    }
    return { offsets, length };
  }

  function totalWithRepeats(rows, offsets) {
    let total = 0;
    for (let index = 0; index < rows.length; index++) {
      if (rows[index].repeat) total += offsets[index + 1] - (offsets[index - 1] + rows[index - 1].count);
      else total += rows[index].count;
    }
    return total;
  }

  function firstOffsetMismatch(rows, radix) {
    let expected = null;
    for (const row of rows) {
      if (row.repeat) return row;
      const offset = parseInt(row.offsetText, radix);
      if (expected !== null && offset !== expected) return row;
      expected = offset + row.count;
    }
    return rows[rows.length - 1];
  }

  // The bytes with each "*" line's repeats filled in and the length line applied.
  function expandRepeats(rows, bytes, positions, plan) {
    if (!rows.some((row) => row.repeat) && plan.length === null) return { bytes: Uint8Array.from(bytes), positions: Int32Array.from(positions) };
    const outBytes = [];
    const outPositions = [];
    for (let index = 0; index < rows.length; index++) {
      const row = rows[index];
      if (row.repeat) {
        const before = rows[index - 1];
        const missing = plan.offsets[index + 1] - (plan.offsets[index - 1] + before.count);
        for (let copy = 0; copy < missing; copy++) {
          outBytes.push(bytes[before.first + (copy % before.count)]);
          outPositions.push(row.line.start);
        }
        continue;
      }
      for (let index2 = 0; index2 < row.count; index2++) {
        outBytes.push(bytes[row.first + index2]);
        outPositions.push(positions[row.first + index2]);
      }
    }
    const length = plan.length !== null ? plan.length : outBytes.length;
    return { bytes: Uint8Array.from(outBytes.slice(0, length)), positions: Int32Array.from(outPositions.slice(0, length)) };
  }

  // A C array, as xxd -i writes it: "{ 0x02, 0x01, ... }", one byte an element, in hex
  // or decimal; comments dropped; a "_len = N" after the braces must agree.
  function readCArray(input) {
    const open = input.indexOf("{");
    if (open < 0 || input.lastIndexOf("(", open) >= 0) return null;
    const close = input.indexOf("}", open);
    if (close < 0) return { form: "a C array", error: "the array has no closing \"}\"", position: input.length };
    const bytes = [];
    const positions = [];
    const token = /\/\*[\s\S]*?\*\/|\/\/[^\n]*|[^\s,]+/g;
    token.lastIndex = open + 1;
    let match;
    while ((match = token.exec(input)) !== null && match.index < close) {
      const text = match[0].slice(0, Math.max(0, close - match.index));
      if (text.startsWith("/*") || text.startsWith("//") || text === "") continue;
      const value = /^0[xX][0-9A-Fa-f]{1,2}$/.test(text) ? parseInt(text.slice(2), 16) :
        /^[0-9]{1,3}$/.test(text) && Number(text) <= 255 ? Number(text) : -1;
      if (value < 0) return { form: "a C array", error: quoted(text) + " is not one byte", position: match.index };
      bytes.push(value);
      positions.push(match.index);
    }
    const declared = /_len\s*=\s*([0-9]+)/.exec(input.slice(close));
    if (declared && Number(declared[1]) !== bytes.length) {
      return { form: "a C array", error: "the array says " + declared[1] + " bytes and holds " + bytes.length,
        position: close + declared.index };
    }
    return { form: "a C array", bytes: Uint8Array.from(bytes), positions: Int32Array.from(positions) };
  }

  // Colon-separated bytes, two digits each: "02:01:0c:00".
  function readColons(input) {
    if (!/^\s*[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}/.test(input)) return null;
    const form = "colon-separated bytes";
    const bytes = [];
    const positions = [];
    let index = 0;
    let needSeparator = false;
    while (index < input.length) {
      const code = input.charCodeAt(index);
      if (isBlank(code) || code === 58) {
        needSeparator = false;
        index++;
        continue;
      }
      if (needSeparator) return { form, error: quoted(input[index]) + " where \":\" belongs between two bytes", position: index };
      if (!isHexDigit(code)) return { form, error: quoted(input[index]) + " is not a hexadecimal digit", position: index };
      if (!isHexDigit(input.charCodeAt(index + 1))) {
        const at = index + 1 < input.length ? index + 1 : index;
        return { form, error: index + 1 < input.length ? quoted(input[index + 1]) + " is not a hexadecimal digit" : "one digit where a byte needs two", position: at };
      }
      bytes.push(parseInt(input.substr(index, 2), 16));
      positions.push(index);
      index += 2;
      needSeparator = true;
    }
    return { form, bytes: Uint8Array.from(bytes), positions: Int32Array.from(positions) };
  }

  // Escaped bytes: "\x02\x01..." bare, or in quoted strings as a shell, C or Python
  // prints them (b'\x02\x01\x0c\x00\xd0A\x03\n': printable characters stand for
  // themselves and \n, \r, \t, \0, \\, \', \" for their bytes).
  const Escapes = { n: 10, r: 13, t: 9, "0": 0, "\\": 92, "'": 39, "\"": 34, a: 7, b: 8, f: 12, v: 11 };

  function readEscapes(input) {
    if (!/^\s*(?:b?['"])?\\x[0-9A-Fa-f]{2}/.test(input)) return null;
    const form = "\\x escapes";
    const bytes = [];
    const positions = [];
    let quote = null;
    for (let index = 0; index < input.length; index++) {
      const character = input[index];
      if (quote === null) {
        if (isBlank(input.charCodeAt(index))) continue;
        if (character === "b" && (input[index + 1] === "'" || input[index + 1] === "\"")) continue;
        if (character === "'" || character === "\"") {
          quote = character;
          continue;
        }
      } else if (character === quote) {
        quote = null;
        continue;
      }
      if (character === "\\") {
        const next = input[index + 1];
        if (next === "x" && isHexDigit(input.charCodeAt(index + 2)) && isHexDigit(input.charCodeAt(index + 3))) {
          bytes.push(parseInt(input.substr(index + 2, 2), 16));
          positions.push(index);
          index += 3;
          continue;
        }
        if (quote !== null && next !== undefined && Object.hasOwn(Escapes, next)) {
          bytes.push(Escapes[next]);
          positions.push(index);
          index += 1;
          continue;
        }
        return { form, error: "\"\\" + (next === undefined ? "" : next) + "\" is not a byte escape", position: index };
      }
      const code = input.charCodeAt(index);
      if (quote !== null && code >= 32 && code < 127) {
        bytes.push(code);
        positions.push(index);
        continue;
      }
      return { form, error: quoted(character) + (quote === null ? " outside a quoted string" : " is not a byte"), position: index };
    }
    if (quote !== null) return { form, error: "the string has no closing " + quote, position: input.length };
    return { form, bytes: Uint8Array.from(bytes), positions: Int32Array.from(positions) };
  }

  // Whether a box that is not all hexadecimal groups is still meant as hex: no node
  // name, no path separator, and nearly every character a digit or a separator. Such a
  // paste gets the hex error at its bad character rather than becoming a file path.
  function mostlyHex(input) {
    if (/[()\\/.]/.test(input)) return false;
    let digits = 0;
    let others = 0;
    for (let index = 0; index < input.length; index++) {
      const code = input.charCodeAt(index);
      if (isBlank(code) || code === 44) continue;
      if (isHexDigit(code)) digits++;
      else if (!(code === 120 && input.charCodeAt(index - 1) === 48)) others++;
    }
    return digits >= 8 && others <= Math.max(2, digits / 20);
  }

  const HexGroup = /^(?:0[xX])?[0-9A-Fa-f]+$/;

  function allHexGroups(input) {
    // Group by group, which stays linear however long the box is.
    let sawGroup = false;
    const group = /[^\s,]+/g;
    let match;
    while ((match = group.exec(input)) !== null) {
      if (!HexGroup.test(match[0])) return false;
      sawGroup = true;
    }
    return sawGroup;
  }

  // The bytes of a box read as hex, in whichever form it has. Null in automatic mode
  // when the box reads as text instead.
  function readBytes(input, mode) {
    for (const reader of [readDump, readCArray, readEscapes, readColons]) {
      const read = reader(input);
      if (read !== null) return read;
    }
    if (mode === "hex" || allHexGroups(input) || mostlyHex(input)) return readPlainHex(input, "hexadecimal bytes");
    return null;
  }

  // ---- Path text as people paste it.

  // A boot entry as efibootmgr -v lists it: "Boot0001* debian<TAB>HD(...)/File(...)";
  // the path is what follows the tab (or, with blanks instead, the word where the first
  // node name starts).
  const BootEntry = /^(Boot[0-9A-Fa-f]{4})\*?[ \t]/;

  function bootEntryPath(text) {
    const entry = BootEntry.exec(text);
    if (!entry) return null;
    const tab = text.indexOf("\t");
    let start;
    if (tab >= 0) {
      start = tab + 1;
    } else {
      const parenthesis = text.indexOf("(");
      if (parenthesis < 0) return null;
      start = text.lastIndexOf(" ", parenthesis) + 1;
    }
    const description = text.slice(entry[0].length, start).trim();
    return { start, name: entry[1], description };
  }

  // "File(\EFI\BOOT\BOOTX64.EFI)" at a node's place, as efibootmgr prints a file-path
  // node, becomes the node's own text "\EFI\BOOT\BOOTX64.EFI". Returns the text and, for
  // each of its characters, the character of the input it came from; null when there
  // is no such node.
  function fileNodesTranslated(text) {
    const pattern = /(^|[\/,])File\(/g;
    let match;
    const pieces = [];
    let from = 0;
    while ((match = pattern.exec(text)) !== null) {
      const open = match.index + match[1].length + 4;
      const close = text.indexOf(")", open);
      if (close < 0) break;
      const inside = text.slice(open + 1, close);
      if (/[\/,(]/.test(inside) || inside === "") continue;
      const after = text[close + 1];
      if (after !== undefined && after !== "/" && after !== ",") continue;
      pieces.push({ nameAt: match.index + match[1].length, open, close });
      pattern.lastIndex = close;
    }
    if (pieces.length === 0) return null;
    let translated = "";
    const map = [];
    const copy = (start, end) => {
      translated += text.slice(start, end);
      for (let index = start; index < end; index++) map.push(index);
    };
    for (const piece of pieces) {
      copy(from, piece.nameAt);
      copy(piece.open + 1, piece.close);
      from = piece.close + 1;
    }
    copy(from, text.length);
    map.push(text.length);
    return { text: translated, map, count: pieces.length };
  }

  // Where the mark goes for a text error at the node text starting at Start: at a
  // parenthesis that has no partner (the end of the node, where the missing ")"
  // belongs), just after the node's closing parenthesis for text that follows it,
  // else at the node's first character.
  function markOfTextError(text, start, error) {
    const unbalanced = error.startsWith("unbalanced parentheses");
    const trailing = error.startsWith("text after the closing parenthesis");
    if (!unbalanced && !trailing) return start;
    let depth = 0;
    for (let index = start; index < text.length; index++) {
      const character = text[index];
      if (character === "(") depth++;
      if (character === ")") {
        depth--;
        if (depth < 0 && unbalanced) return index;
        if (depth === 0 && trailing) return index + 1;
      }
      if (depth === 0 && (character === "/" || character === ",") && unbalanced) return index;
    }
    return text.length;
  }

  // ---- One conversion.

  let module = null;

  function nodeBytes(bytes, node) {
    if (node.remark === 7) return { hex: hexRun(bytes, node.offset, bytes.length), more: 0 };
    const end = Math.min(bytes.length, node.offset + Math.max(node.length, 4));
    const shownEnd = Math.min(end, node.offset + MaximumNodeBytesShown);
    return { hex: hexRun(bytes, node.offset, shownEnd), more: end - shownEnd };
  }

  function hexRun(bytes, from, to) {
    let text = "";
    for (let index = from; index < to; index++) text += (bytes[index] < 16 ? "0" : "") + bytes[index].toString(16).toUpperCase();
    return text;
  }

  function withBytes(result, bytes) {
    for (const node of result.nodes) {
      const raw = nodeBytes(bytes, node);
      node.bytes = raw.hex;
      node.moreBytes = raw.more;
    }
    return result;
  }

  // The answer to one {input, mode, displayOnly, shortcuts}: how the box was read
  // (reading: {form, count, filePath, bootEntry, fileNodes}), the output, the nodes and
  // any error with the character of the box it points at.
  function convert(request) {
    const raw = request.input;
    if (raw.trim() === "") return { empty: true };
    if (request.mode !== "text") {
      const read = readBytes(raw, request.mode);
      if (read !== null) {
        if (read.error !== undefined) {
          return { direction: "bytes", reading: { form: read.form }, error: read.error, position: read.position, nodes: [] };
        }
        const result = withBytes(module.pathToText(read.bytes, request.displayOnly, request.shortcuts), read.bytes);
        const answer = { direction: "bytes", reading: { form: read.form, count: read.bytes.length }, ok: result.ok,
          text: result.ok ? result.text : "", nodes: result.nodes, nodeCount: result.nodeCount };
        if (!result.ok) {
          answer.error = "malformed device path: " + result.error;
          answer.position = result.errorPosition < read.positions.length ? read.positions[result.errorPosition] : raw.length;
          answer.errorByte = result.errorPosition;
        }
        return answer;
      }
    }
    // Line breaks around a pasted text are not part of it. Blanks are: a path text may
    // begin or end with them, as on the command line.
    let start = raw.length - raw.replace(/^[\r\n]+/, "").length;
    let text = raw.slice(start).replace(/[\r\n]+$/, "");
    const reading = { form: "device path text" };
    const entry = bootEntryPath(text);
    if (entry !== null) {
      reading.bootEntry = entry.name + (entry.description !== "" ? " \u201C" + entry.description + "\u201D" : "");
      start += entry.start;
      text = text.slice(entry.start).replace(/\s+$/, "");
    }
    const files = fileNodesTranslated(text);
    const at = (position) => start + (files !== null ? files.map[Math.min(position, files.map.length - 1)] : position);
    if (files !== null) {
      reading.fileNodes = files.count;
      text = files.text;
    }
    reading.filePath = !/[()]/.test(text);
    const wide = text.search(/[\uD800-\uDFFF]/);
    if (wide >= 0) {
      return { direction: "text", reading, error: "a character outside what UCS-2 can hold", position: at(wide), nodes: [] };
    }
    const result = module.textToPath(text);
    // The nodes the text became (when not Ok, those read before the bad node text,
    // closed by an end-of-path node the text does not hold), listed as bytes are, each
    // with the read-back notes on its node.
    const bytes = result.bytes;
    const listing = bytes.length !== 0 ? withBytes(module.pathToText(bytes, request.displayOnly, request.shortcuts), bytes) :
      { nodes: [], nodeCount: 0 };
    const notes = result.notes.map((note) => ({ text: note.text, position: at(note.position), offset: note.offset }));
    for (const node of listing.nodes) {
      const own = notes.filter((note) => note.offset === node.offset && node.remark !== 1);
      if (own.length !== 0) node.notes = own.map((note) => note.text);
    }
    if (!result.ok) {
      if (listing.nodes.length !== 0 && listing.nodes[listing.nodes.length - 1].remark === 1) {
        listing.nodes.pop();
        listing.nodeCount--;
      }
      // The library names the node's first character; the position is the page's own.
      const message = result.error.replace(/ at character [0-9]+$/, "");
      const position = markOfTextError(text, result.errorPosition, message);
      return { direction: "text", reading, error: message, position: at(position), nodes: listing.nodes,
        nodeCount: listing.nodeCount, parsedBeforeError: true, notes };
    }
    return { direction: "text", reading, ok: true, bytes, nodes: listing.nodes, nodeCount: listing.nodeCount, notes };
  }

  scope.onmessage = async (event) => {
    const message = event.data;
    if (message.type === "module") {
      try {
        module = wrapModule((await WebAssembly.instantiate(message.bytes)).instance);
        scope.postMessage({ type: "ready", ...module.nodeKinds() });
      } catch (failure) {
        scope.postMessage({ type: "failed", message: String(failure && failure.message || failure) });
      }
      return;
    }
    if (message.type === "convert") {
      let answer;
      try {
        answer = convert(message);
      } catch (failure) {
        answer = { failure: String(failure && failure.message || failure), nodes: [] };
      }
      answer.type = "result";
      answer.id = message.id;
      scope.postMessage(answer);
    }
  };
};
