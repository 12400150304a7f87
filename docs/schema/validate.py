#!/usr/bin/env python3
"""Checks tallywick's JSON output against one of these schemas.

    tallywick status --json | python3 validate.py status.schema.json
    tallywick waybar --once | python3 validate.py waybar.schema.json --lines

Reads the document from standard input (with --lines: one document per non-empty line),
prints every place where it departs from the schema and exits with 1 if there is one.
Needs the jsonschema module (Debian: python3-jsonschema).
"""
import json
import sys

from jsonschema import Draft202012Validator


def main(arguments):
    if len(arguments) not in (1, 2) or (len(arguments) == 2 and arguments[1] != "--lines"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(arguments[0], encoding="utf-8") as file:
        schema = json.load(file)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    text = sys.stdin.read()
    if len(arguments) == 2:
        texts = [line for line in text.splitlines() if line.strip()]
    else:
        texts = [text]
    if not texts:
        print("no document on standard input", file=sys.stderr)
        return 1
    failed = False
    for number, document_text in enumerate(texts, 1):
        try:
            document = json.loads(document_text)
        except ValueError as error:
            print(f"document {number}: not JSON: {error}")
            failed = True
            continue
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path)):
            place = "/".join(str(part) for part in error.absolute_path) or "(the document)"
            print(f"document {number}: {place}: {error.message}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
