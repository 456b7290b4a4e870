#!/usr/bin/python3
"""Validates JSON that a program printed against one of the shipped schemas (draft 2020-12).

    validate_json.py SCHEMA_FOLDER SCHEMA_FILE OUTPUT_FILE
    validate_json.py --serve SCHEMA_FOLDER

Every line of OUTPUT_FILE that starts with "{" is one JSON value (the runner's JSON Lines, or a
program's one object); other lines (a complaint on stderr) are left alone. Each value must match
the schema, which describes every field: a field it does not describe is an error. Prints each
error with its line and exits 1; exits 0 when every value matches, 2 when there is none.

With --serve, the schemas are read and checked once, then each line on stdin, "SCHEMA_FILE<TAB>
OUTPUT_FILE", is answered on stdout with the errors and a last line "exit N" (N as above), until
stdin ends: a test program asks one validator for all its checks.
"""
import json
import pathlib
import sys

from jsonschema import Draft202012Validator, RefResolver


def load(folder):
    store = {}
    for path in sorted(folder.glob("*.schema.json")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        Draft202012Validator.check_schema(schema)
        store[schema["$id"]] = schema
    return store


def check(folder, store, name, output):
    top = json.loads((folder / name).read_text(encoding="utf-8"))
    validator = Draft202012Validator(top, resolver=RefResolver.from_schema(top, store=store))
    errors = values = 0
    for number, line in enumerate(output.read_text(encoding="utf-8").splitlines(), 1):
        if not line.startswith("{"):
            continue
        values += 1
        try:
            value = json.loads(line)
        except json.JSONDecodeError as error:
            print(f"line {number}: not JSON ({error}): {line}")
            errors += 1
            continue
        # An event is checked against its own definition, which says more than "none of them".
        event = value.get("event") if isinstance(value, dict) else None
        own = top.get("$defs", {}).get(event) if isinstance(event, str) else None
        against = validator.evolve(schema=own) if own else validator
        for error in sorted(against.iter_errors(value), key=lambda e: list(e.absolute_path)):
            where = "/".join(str(part) for part in error.absolute_path)
            print(f"line {number}: {name} ({event or 'value'}) at /{where}: {error.message}")
            errors += 1
    if values == 0:
        print(f"no JSON value in {output}")
        return 2
    return 1 if errors else 0


def main():
    if sys.argv[1] == "--serve":
        folder = pathlib.Path(sys.argv[2])
        store = load(folder)
        for request in sys.stdin:
            name, output = request.rstrip("\n").split("\t")
            print(f"exit {check(folder, store, name, pathlib.Path(output))}", flush=True)
        return 0
    folder = pathlib.Path(sys.argv[1])
    return check(folder, load(folder), sys.argv[2], pathlib.Path(sys.argv[3]))


if __name__ == "__main__":
    sys.exit(main())
