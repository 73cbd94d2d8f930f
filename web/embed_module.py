#!/usr/bin/env python3
"""Writes devpath.wasm as base64 into a classic script, for pages opened from file://."""
import base64
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: embed_module.py MODULE.wasm OUT.js")
    with open(sys.argv[1], "rb") as module:
        text = base64.b64encode(module.read()).decode("ascii")
    with open(sys.argv[2], "w", encoding="ascii") as script:
        script.write("// devpath.wasm as base64, written by the build; page.js loads it from file:// pages.\n")
        script.write('globalThis.DevicePathModuleBase64 = "' + text + '";\n')


if __name__ == "__main__":
    main()
