#!/usr/bin/env python3
"""Checks the JSON Schemas of docs/schemas against what the code reads and writes.

  check_schemas.py SCHEMAS BENCH schemas            every schema is a valid 2020-12 schema
  check_schemas.py SCHEMAS BENCH cases CASES.json   each case: the loader's verdict as the case
                                                    says, and the schema's the same, but for the
                                                    faults the case says no schema can tell
  check_schemas.py SCHEMAS BENCH files FILE...      rack files and recordings: whatever the
                                                    loader takes, the schema takes
  check_schemas.py SCHEMAS BENCH samples DIR        the same for what the tests left in DIR
                                                    (tests/simrack/SchemaSamples.h), and every
                                                    line that norvax-bench --json printed
                                                    against the schema of its command

The loader's verdict is norvax-bench check's, which loads a file as a starting program does.
Exit status 0 when everything agrees, 1 with every disagreement listed."""

import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

BASE = "https://norvax-sample.example/schemas/"


class Schemas:
    def __init__(self, directory):
        self.store = {}
        for name in sorted(os.listdir(directory)):
            if name.endswith(".schema.json"):
                with open(os.path.join(directory, name), encoding="utf-8") as file:
                    schema = json.load(file)
                if schema.get("$id") != BASE + name:
                    raise SystemExit(f"{name}: $id is not {BASE + name}")
                self.store[schema["$id"]] = schema
        self.validators = {}

    def validator(self, reference):
        """A validator of a schema file's name, with a #/$defs/... pointer perhaps."""
        if reference not in self.validators:
            resolver = jsonschema.RefResolver(BASE, None, store=self.store)
            self.validators[reference] = jsonschema.Draft202012Validator(
                {"$ref": BASE + reference}, resolver=resolver)
        return self.validators[reference]

    def fault(self, reference, instance):
        """The first fault the schema finds, or None."""
        errors = sorted(self.validator(reference).iter_errors(instance),
                        key=lambda e: list(e.absolute_path))
        if not errors:
            return None
        best = jsonschema.exceptions.best_match(errors)
        where = "/".join(str(p) for p in best.absolute_path)
        return f"{where or '(root)'}: {best.message[:300]}"

    def has_def(self, file_name, name):
        return name in self.store[BASE + file_name].get("$defs", {})


TOKENS = re.compile(r'"(?:\\.|[^"\\])*"|//[^\n]*|/\*.*?(?:\*/|\Z)', re.DOTALL)


def strip_comments(text):
    """The rack file's text without // and /* */ comments, which the loader takes."""
    return TOKENS.sub(lambda m: m.group(0) if m.group(0).startswith('"') else " ", text)


class Checker:
    def __init__(self, schemas, bench):
        self.schemas = schemas
        self.bench = bench
        self.faults = []
        self.counts = {}

    def count(self, what):
        self.counts[what] = self.counts.get(what, 0) + 1

    def fail(self, text):
        self.faults.append(text)

    def loader_takes(self, path):
        """norvax-bench check's verdict, and its line."""
        result = subprocess.run([self.bench, "check", path], capture_output=True, timeout=60,
                                env={k: v for k, v in os.environ.items()
                                     if not k.startswith("NORVAX_SIM_")})
        if result.returncode not in (0, 2):
            self.fail(f"{path}: norvax-bench check exited {result.returncode}: "
                      f"{result.stderr.decode(errors='replace')}")
        return result.returncode == 0, (result.stdout or result.stderr).decode(errors="replace").strip()

    @staticmethod
    def kind_of(data):
        first = data.split(b"\n", 1)[0]
        if b"norvax-recording" in first:
            return "recording"
        return "rack" if data.lstrip()[:1] in (b"{", b"/") else None

    def rack_fault(self, data):
        try:
            value = json.loads(strip_comments(data.decode("utf-8")))
        except (UnicodeDecodeError, ValueError) as error:
            return f"not JSON: {error}"
        return self.schemas.fault("rack-file.schema.json", value)

    def recording_fault(self, data):
        shapes = set()
        for number, line in enumerate(data.split(b"\n")[:-1], start=1):
            try:
                value = json.loads(line)
            except ValueError as error:
                return f"line {number}: not JSON: {error}"
            # Lines that differ only in their times and thread are checked once: a recording
            # of many interrupts holds thousands of them, and the reader bounds the times too.
            if isinstance(value, dict):
                shape = json.dumps({k: v for k, v in value.items()
                                    if k not in ("start_us", "end_us", "thread")}, sort_keys=True)
                if shape in shapes:
                    continue
                shapes.add(shape)
            fault = self.schemas.fault("recording-line.schema.json", value)
            if fault:
                return f"line {number}: {fault}"
        return None

    def check_file(self, path, label=None):
        """Whatever the loader takes, the schema takes."""
        label = label or path
        with open(path, "rb") as file:
            data = file.read()
        kind = self.kind_of(data)
        self.count("files")
        if kind is None:
            return
        takes, line = self.loader_takes(path)
        if not takes:
            self.count(f"{kind} files the loader refuses (not checked further)")
            return
        fault = self.rack_fault(data) if kind == "rack" else self.recording_fault(data)
        self.count(f"{kind} files the loader takes")
        if fault:
            self.fail(f"{label}: the loader takes this {kind} ({line}), the schema does not: {fault}")

    def check_cases(self, cases_path):
        with open(cases_path, encoding="utf-8") as file:
            cases = json.load(file)
        header = json.dumps(cases["recording_header"]) + "\n"
        with tempfile.TemporaryDirectory() as directory:
            for case in cases["rack_files"] + cases["recording_lines"]:
                name = case["name"]
                path = os.path.join(directory, "case")
                is_rack = "text" in case
                if is_rack:
                    data = case["text"].encode("utf-8")
                    schema_fault = self.rack_fault(data)
                else:
                    line = json.dumps(case["line"]) if not isinstance(case["line"], str) else case["line"]
                    closing = json.dumps({"event": "end", "end_us": 9000000000, "lines": 1, "lost": 0})
                    data = (header + line + "\n" + closing + "\n").encode("utf-8")
                    try:
                        schema_fault = self.schemas.fault("recording-line.schema.json", json.loads(line))
                    except ValueError as error:
                        schema_fault = f"not JSON: {error}"
                with open(path, "wb") as file:
                    file.write(data)
                takes, said = self.loader_takes(path)
                expected = case["loader"] == "takes"
                self.count("cases")
                if takes != expected:
                    self.fail(f"case {name}: the loader {'takes' if takes else 'refuses'} it, "
                              f"the case says it {case['loader']}: {said}")
                    continue
                if "beyond_schema" in case:
                    # A fault no schema can tell: the schema must take the file, else the
                    # case is out of date.
                    if schema_fault:
                        self.fail(f"case {name}: said to be beyond the schema, which refuses it: "
                                  f"{schema_fault}")
                elif (schema_fault is None) != takes:
                    self.fail(f"case {name}: the loader {'takes' if takes else 'refuses'} it "
                              f"({said}), the schema {'refuses' if schema_fault else 'takes'} it"
                              + (f": {schema_fault}" if schema_fault else ""))

    def check_bench_run(self, path):
        with open(path, encoding="utf-8") as file:
            run = json.load(file)
        words = run["arguments"][1:]
        as_json, command, topic, i = False, None, None, 0
        while i < len(words):
            word = words[i]
            if command is None:
                if word in ("--socket", "--timeout"):
                    i += 1
                elif word == "--json":
                    as_json = True
                elif word in ("--help", "-h", "--version"):
                    return
                elif word != "--" and not word.startswith("-"):
                    command = word
            elif topic is None:
                topic = word
            i += 1
        if not as_json or command is None or command == "__complete" or "--help" in words:
            return
        if command == "help":
            if topic is not None:
                return
            stdout_schema = "bench-help.schema.json"
        elif command == "watch":
            stdout_schema = "bench-watch.schema.json"
        elif command == "check":
            stdout_schema = "bench-check.schema.json"
        elif command == "recording":
            stdout_schema = "bench-recording.schema.json"
        elif self.schemas.has_def("bench-reply.schema.json", command):
            stdout_schema = f"bench-reply.schema.json#/$defs/{command}"
        else:
            stdout_schema = "bench-reply.schema.json"
        error_schema = ("bench-check.schema.json" if command == "check"
                        else "bench-reply.schema.json#/$defs/error")
        self.count(f"norvax-bench --json {command} runs")
        for stream, schema in (("stdout", stdout_schema), ("stderr", error_schema)):
            for line in run[stream].splitlines():
                if not line.strip():
                    continue
                if stream == "stderr" or schema is None:
                    # Words, such as a usage error, are no JSON output.
                    if not line.startswith("{"):
                        continue
                    schema = schema or error_schema
                try:
                    value = json.loads(line)
                except ValueError:
                    self.fail(f"{path}: {' '.join(words)}: {stream} holds no JSON: {line[:200]}")
                    continue
                if stream == "stdout" and command not in ("watch", "help", "check") \
                        and isinstance(value, dict) and value.get("ok") is False:
                    schema = "bench-reply.schema.json#/$defs/error"
                fault = self.schemas.fault(schema, value)
                self.count("norvax-bench --json lines")
                if fault:
                    self.fail(f"{' '.join(words)}: {stream} against {schema}: {fault}\n    {line[:300]}")

    def check_samples(self, directory):
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if name.endswith("-bench-too-large"):
                self.count("norvax-bench --json runs larger than 4 MiB (not kept)")
            elif name.endswith("-bench.json"):
                self.check_bench_run(path)
            elif "-file-" in name:
                self.check_file(path, label=name.split("-file-", 1)[1] + f" ({path})")


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    schemas = Schemas(sys.argv[1])
    checker = Checker(schemas, sys.argv[2])
    mode, arguments = sys.argv[3], sys.argv[4:]
    if mode == "schemas":
        for identifier, schema in schemas.store.items():
            jsonschema.Draft202012Validator.check_schema(schema)
            checker.count("schemas")
    elif mode == "cases":
        checker.check_cases(arguments[0])
    elif mode == "files":
        for path in arguments:
            checker.check_file(path)
    elif mode == "samples":
        checker.check_samples(arguments[0])
    else:
        raise SystemExit(__doc__)
    for what, count in sorted(checker.counts.items()):
        print(f"{count:6d} {what}")
    for fault in checker.faults:
        print(fault, file=sys.stderr)
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main())
