#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module and compares it with expected rows.

  csv_tool.py check CSV_FILE EXPECTED_JSON
      EXPECTED_JSON is a list of rows, each a list of field texts. Exits 0
      when the file reads as exactly those rows, else prints both and exits 1.
"""
import csv
import json
import sys


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "check":
        sys.exit(__doc__)
    with open(sys.argv[2], newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    expected = json.loads(sys.argv[3])
    if rows != expected:
        print("read:     " + json.dumps(rows))
        print("expected: " + json.dumps(expected))
        sys.exit(1)


if __name__ == "__main__":
    main()
