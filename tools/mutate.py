#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mutation testing for hexsys: do the tests catch every real fault?

Makes one mutant at a time from the mutation rules below: a small change to a
file of src/ (a flipped comparison, a constant off by one, a literal changed,
two arguments swapped, a deleted statement, ...), most of them to one line. Each worker has its own copy of the source tree and its own
build tree; it writes the mutant into its copy, builds it (with the sanitizers,
as CI tests) and runs the whole CTest suite under a time limit. A mutant is

  killed      when the suite fails or runs out of time,
  not built   when it does not compile (no fault a test could see),
  same code   when every program and test built from it is byte for byte the
              one built from the untouched source (it cannot behave otherwise),
              or when it changes only lines that the preprocessor leaves out
              of every file this build compiles (such as code for Windows),
              which is then not built at all,
  survived    when the whole suite passes.

A survivor is either a fault no test catches, which wants a test, or a mutant
that behaves exactly like the program, which goes into
tools/equivalent_mutants.txt with one line saying why. A mutant is named by
its file and a hash of its rule and the text of the line it changes, so the
names stay the same when other lines move. The exit status is 0 when every
survivor is in that list, 1 otherwise, 2 when the untouched source does not
build or pass its tests, and 130 when the run is stopped.

The suite runs in two steps, each ending at the first failure: the tests
that took at most a second on the untouched source, then the others (the
every-character agreement tests, the instruction budgets, whole scripts),
so that most mutants are killed within seconds.

Every verdict goes into a results file (--results) as soon as it is known,
keyed by the mutant's name and two hashes of the tree it was judged
against: one of the code (every file of the project that a build reads,
outside tests/, and the build settings) and one of the tests (tests/).
A run takes the verdicts the file holds for the same tree and judges only
the mutants left, so a run that is stopped (Ctrl-C) goes on where it
stopped when started again, on this machine or, as the file is kept in the
repository, on another. Tests are added to kill survivors, and a test added
cannot revive a mutant another test kills, so for the same code a run also
keeps, whatever the tests have become:

  killed      when the test that failed on the mutant is still in the suite
              (a test cut or weakened under its name is the one way to
              fool this; --fresh judges anew),
  not built,
  same code   for a mutant of a .cpp file, which no test compiles.

A change to the code judges every mutant anew. The notes of the project
(CHANGELOG, CONTRIBUTING), CI's scripts, the Debian packaging and this
script's own files are not read by any build or test the run makes, and
may change.

Examples:
  tools/mutate.py                        # every mutant of src/
  tools/mutate.py --list                 # name and show them, build nothing
  tools/mutate.py src/core/conversion.cpp     # the mutants of one file
  tools/mutate.py --only conversion.cpp#1a2b3c4d --workers 1
  tools/mutate.py --only "system_file.cpp: >> 24U -> >> 23U"   # by its change
  tools/mutate.py --rule literal src/core/hex.hpp         # the mutants of one rule
  tools/mutate.py --results build/verdicts.tsv src/core/hex.cpp   # stop and start again at will
"""

import argparse
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EQUIVALENT_LIST = ROOT / "tools" / "equivalent_mutants.txt"
DEFAULT_RESULTS = ROOT / "tools" / "mutation-verdicts.tsv"
# Files no verdict depends on: the list of equivalent mutants only decides
# the report, this script enters the hash through its build settings, and
# no build or test of a run reads the others.
NOT_JUDGED_AGAINST = {"tools/equivalent_mutants.txt", "tools/mutate.py", "tools/mutation-verdicts.tsv",
                      "tools/mutation-order.txt", "CHANGELOG.md", "CONTRIBUTING.md"}
NOT_JUDGED_FOLDERS = (".ci/", "debian/")


@dataclass(frozen=True)
class Mutant:
    ident: str  # file name, "#", and 8 hex digits
    path: str  # relative to the source tree, e.g. src/core/conversion.cpp
    line: int  # 1-based: the first line changed
    rule: str
    before: str  # the lines as they stand, joined by newlines
    after: str  # the same lines in the mutant ("" for a deleted statement)

    @property
    def span(self):
        """The number of lines the mutant replaces (a few rules change two
        or more lines at once and keep their number)."""
        return self.before.count("\n") + 1

    def describe(self):
        before = " ".join(part.strip() for part in self.before.split("\n"))
        after = " ".join(part.strip() for part in self.after.split("\n") if part.strip()) or "(deleted)"
        return f"{self.path}:{self.line}  {self.rule}: `{before}` -> `{after}`"

    def applied_to(self, text):
        """`text`, the file's original, with this mutant's change."""
        lines = text.split("\n")
        lines[self.line - 1 : self.line - 1 + self.span] = self.after.split("\n")
        return "\n".join(lines)

    def matches(self, selector):
        """Whether `selector`, "FILE: OLD -> NEW", names this mutant: one of
        FILE's mutants that replaces OLD with NEW in its line (NEW empty: a
        deleted line that holds OLD), however the rest of the line reads."""
        file_name, _, change = selector.partition(":")
        old, arrow, new = change.strip().partition(" -> ")
        if file_name.strip() != Path(self.path).name or not arrow or self.span != 1:
            return False
        if not new:
            return self.after == "" and old in self.before
        start = self.before.find(old)
        while start >= 0:
            if self.before[:start] + new + self.before[start + len(old) :] == self.after:
                return True
            start = self.before.find(old, start + 1)
        return False


# ---- Finding the code in a line ---------------------------------------------


def code_of_lines(lines):
    """Yields, for each line, its code with the contents of string and
    character literals replaced by underscores and comments removed, so that
    rules match code only and columns stay those of the line. Preprocessor
    lines give no code."""
    in_block_comment = False
    for line in lines:
        if not in_block_comment and line.lstrip().startswith("#"):
            yield ""
            continue
        code = []
        i = 0
        while i < len(line):
            if in_block_comment:
                end = line.find("*/", i)
                if end < 0:
                    code.append(" " * (len(line) - i))
                    break
                code.append(" " * (end + 2 - i))
                i = end + 2
                in_block_comment = False
                continue
            c = line[i]
            if line.startswith("//", i):
                break
            if line.startswith("/*", i):
                in_block_comment = True
                code.append("  ")
                i += 2
                continue
            if c in "\"'":
                j = i + 1
                while j < len(line) and line[j] != c:
                    j += 2 if line[j] == "\\" else 1
                code.append(c + "_" * (min(j, len(line)) - i - 1) + c)
                i = j + 1
                continue
            code.append(c)
            i += 1
        yield "".join(code)[: len(line)]


# ---- The mutation rules ------------------------------------------------------
#
# Each rule maps the code of a line to a list of (start, end, replacement):
# one mutant each, the span of the line from start to end replaced.

COMPARISON = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
ARITHMETIC = {"+": "-", "-": "+", "|": "&", "&": "|", "+=": "-=", "-=": "+=", "|=": "&="}
STATEMENT_START = re.compile(
    r"(\(void\))?(\+\+|--)?[A-Za-z_][\w.:\[\]]*(->[\w.:\[\]]+)*"
    r"\s*(\(|=[^=]|\+=|-=|\|=|&=|\^=|<<=|>>=|\+\+|--)")


def spans(pattern, code, replace):
    return [(m.start(1), m.end(1), replace(m.group(1))) for m in re.finditer(pattern, code)]


def rule_comparison(code):
    # Binary operators stand between blanks; template brackets and shifts do not.
    return spans(r"(?<= )(<=|>=|==|!=|<|>)(?= )", code, COMPARISON.get)


def rule_logic(code):
    return spans(r"(?<= )(&&|\|\|)(?= )", code, lambda op: "||" if op == "&&" else "&&")


def rule_negation(code):
    return spans(r"(!)(?!=)", code, lambda op: "")


def rule_arithmetic(code):
    found = spans(r"(?<= )([-+|&]=?)(?= )", code, ARITHMETIC.get)
    found += spans(r"(\+\+|--)", code, lambda op: "--" if op == "++" else "++")
    return found


def rule_constant(code):
    found = []
    for m in re.finditer(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])", code):
        text = m.group(1)
        value = int(text, 16 if text[:2] in ("0x", "0X") else 10)
        for changed in (value + 1, value - 1):
            if changed < 0:
                continue
            if text[:2] in ("0x", "0X"):
                digits = format(changed, "X" if text[2:].upper() == text[2:] else "x")
                new = text[:2] + digits.rjust(len(text) - 2, "0")
            else:
                new = str(changed)
            found.append((m.start(1), m.end(1), new))
    return found


def rule_boolean(code):
    return spans(r"\b(true|false)\b", code, lambda word: "false" if word == "true" else "true")


def balanced_condition(code, open_paren):
    """The end of the parenthesised condition that opens at open_paren, or -1
    when it does not close on this line."""
    depth = 0
    for i in range(open_paren, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def rule_condition(code):
    """An if whose condition is always true or always false."""
    found = []
    for m in re.finditer(r"\bif \(", code):
        open_paren = m.end() - 1
        close = balanced_condition(code, open_paren)
        condition = code[open_paren + 1 : close]
        # An if with an initialiser declares something the branch may use.
        if close < 0 or ";" in condition or re.match(r"\s*(const |auto |std::)", condition):
            continue
        found.append((open_paren + 1, close, "true"))
        found.append((open_paren + 1, close, "false"))
    return found


def rule_success(code):
    """A return of a failure, or of a value, becomes a return of nothing:
    std::nullopt, success for an Outcome and failure for other optionals."""
    m = re.match(r"\s*return (.+);\s*$", code)
    # Literals are the constant and boolean rules' business.
    if not m or re.fullmatch(r"std::nullopt|true|false|-?\d+U?|'.*'", m.group(1)):
        return []
    return [(m.start(1), m.end(1), "std::nullopt")]


def rule_statement(code, previous_code):
    """A whole statement deleted: an assignment, a call, an increment, a
    break or a continue that stands alone on its line."""
    stripped = code.strip()
    if not stripped.endswith(";") or not previous_code.rstrip().endswith((";", "{", "}", ":")):
        return []
    if stripped.count("(") != stripped.count(")"):
        return []
    if stripped in ("break;", "continue;") or STATEMENT_START.match(stripped):
        if re.match(r"(return|using|namespace|const|constexpr|auto|static|inline)\b", stripped):
            return []
        return [(0, len(code), "")]
    return []


def rule_literal(line, code):
    """A character literal one character up; a string literal emptied. The
    literals are found in the code, which blanks their contents, and read
    from the line itself."""
    found = []
    for m in re.finditer(r"'_*'", code):
        value = character_value(line[m.start() + 1 : m.end() - 1])
        if value is not None and value < 0xFF:
            found.append((m.start(), m.end(), character_literal(value + 1)))
    for m in re.finditer(r'"_+"', code):
        found.append((m.start(), m.end(), '""'))
    return found


ESCAPES = {"n": 10, "r": 13, "t": 9, "v": 11, "f": 12, "a": 7, "b": 8, "0": 0,
           "\\": 92, "'": 39, '"': 34, "?": 63}


def character_value(text):
    """The value of the character literal whose contents are `text`, or None
    for what this script does not read (octal and wide forms)."""
    if len(text) == 1 and text != "\\":
        return ord(text)
    if len(text) == 2 and text[0] == "\\" and text[1] in ESCAPES:
        return ESCAPES[text[1]]
    if re.fullmatch(r"\\x[0-9a-fA-F]{1,2}", text):
        return int(text[2:], 16)
    return None


def character_literal(value):
    text = chr(value)
    if text.isalnum() or text in " _.,:;!?#$%&*+-/<=>@^|~()[]{}":
        return f"'{text}'"
    return f"'\\x{value:02x}'"


# Named numeric constants of src/ (filled by named_constants()): a use of
# one anywhere but at its definition becomes one up or one down there alone.
NAMED_CONSTANT = re.compile(
    r"\bconstexpr\s+(?:std::)?(?:size_t|u?int\d+_t|int|unsigned|char)\s+(\w+)\s*=")
constant_names = None


def named_constants():
    global constant_names
    if constant_names is None:
        constant_names = set()
        for path in source_files([]):
            for code in code_of_lines((ROOT / path).read_text().split("\n")):
                constant_names.update(m.group(1) for m in NAMED_CONSTANT.finditer(code))
    return constant_names


def rule_constant_use(code):
    if NAMED_CONSTANT.search(code):
        return []  # the definition: the constant rule changes the value itself
    found = []
    for m in re.finditer(r"(?<![\w:.>])((?:\w+::)*(\w+))\b(?!\s*\()", code):
        if m.group(2) in named_constants():
            found.append((m.start(1), m.end(1), f"({m.group(1)} + 1)"))
            found.append((m.start(1), m.end(1), f"({m.group(1)} - 1)"))
    return found


def split_arguments(code, open_paren):
    """The spans of the arguments of the call whose parenthesis opens at
    open_paren, or None when it does not close on this line."""
    depth = 0
    start = open_paren + 1
    arguments = []
    for i in range(open_paren, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                arguments.append((start, i))
                return arguments
        elif c == "," and depth == 1:
            arguments.append((start, i))
            start = i + 1
    return None


# An argument that is a declaration (a type, then a name): the line
# declares a function rather than calling one.
DECLARED_PARAMETER = re.compile(r"\s*(const\s+)?[\w:<>]+[\s*&]+\w+\s*")


# Calls whose arguments may come in either order: std::min and std::max of
# the integers this code compares give the same value whichever is first.
COMMUTATIVE_CALLS = re.compile(r"\bstd::(min|max)(?:<[^<>()]*>)?\($")


def rule_swapped_arguments(line, code):
    """Two neighbouring arguments of a call swapped. The arguments are found
    in the code and taken from the line, literals and all."""
    found = []
    for m in re.finditer(r"\b\w+(?:<[^<>()]*>)?\(", code):
        if COMMUTATIVE_CALLS.search(code[: m.end()]):
            continue
        arguments = split_arguments(code, m.end() - 1)
        if not arguments or len(arguments) < 2:
            continue
        if any(DECLARED_PARAMETER.fullmatch(code[a:b]) for a, b in arguments):
            continue
        texts = [line[a:b] for a, b in arguments]
        for n in range(len(arguments) - 1):
            first, second = texts[n].strip(), texts[n + 1].strip()
            if first == second or not first or not second:
                continue
            start, end = arguments[n][0], arguments[n + 1][1]
            lead = texts[n][: len(texts[n]) - len(texts[n].lstrip())]
            found.append((start, end, f"{lead}{second}, {first}"))
    return found


RULES = {
    "comparison": rule_comparison,
    "logic": rule_logic,
    "negation": rule_negation,
    "arithmetic": rule_arithmetic,
    "constant": rule_constant,
    "boolean": rule_boolean,
    "condition": rule_condition,
    "success": rule_success,
    "constant use": rule_constant_use,
}


# ---- Rules that change more than one line -----------------------------------


def multi_line_conditions(lines, codes):
    """An if whose condition runs over several lines made always true or
    always false as a whole: (first line, last line, replacement lines)."""
    for number, code in enumerate(codes):
        for m in re.finditer(r"\bif \(", code):
            open_paren = m.end() - 1
            if balanced_condition(code, open_paren) >= 0:
                continue  # on one line: the condition rule's
            depth = code[open_paren:].count("(") - code[open_paren:].count(")")
            last = number
            while depth > 0 and last + 1 < len(codes) and last - number < 10:
                last += 1
                for i, c in enumerate(codes[last]):
                    depth += {"(": 1, ")": -1}.get(c, 0)
                    if depth == 0:
                        close = i
                        break
            condition = code[open_paren + 1 :]
            # An if that declares something, as the condition rule leaves alone.
            if depth != 0 or ";" in "".join(codes[number : last + 1]) \
                    or re.match(r"\s*(const |auto |std::)", condition):
                continue
            for value in ("true", "false"):
                first = lines[number][: open_paren + 1] + value + lines[last][close:]
                yield number, last, [first] + [""] * (last - number)


CALL_STATEMENT = re.compile(r"(\(void\))?[A-Za-z_][\w.:\[\]]*(->[\w.:\[\]]+)*\(.*\);")


def swapped_calls(lines, codes):
    """Two calls that stand as statements on neighbouring lines, at the same
    indentation, in the other order."""
    for number in range(len(codes) - 1):
        first, second = codes[number], codes[number + 1]
        if not (CALL_STATEMENT.fullmatch(first.strip()) and CALL_STATEMENT.fullmatch(second.strip())):
            continue
        indent = len(first) - len(first.lstrip())
        if indent != len(second) - len(second.lstrip()) or first.strip() == second.strip():
            continue
        if any(code.count("(") != code.count(")") for code in (first, second)):
            continue
        if re.match(r"\s*(return|if|while|for|switch)\b", first + second):
            continue
        yield number, number + 1, [lines[number + 1], lines[number]]


MULTI_LINE_RULES = {"whole condition": multi_line_conditions, "swapped calls": swapped_calls}


def mutants_of_file(path):
    """Every mutant of the file at `path` (relative to ROOT)."""
    lines = (ROOT / path).read_text().split("\n")
    mutants = []
    seen_lines = {}
    previous_code = ";"
    for number, (line, code) in enumerate(zip(lines, code_of_lines(lines)), start=1):
        # Declarations of special members and pure virtual functions hold
        # nothing a test could run.
        if not code.strip() or re.search(r"\bvirtual\b|= (default|delete);", code):
            continue
        # The n-th of several identical lines is told apart by n.
        text = line.strip()
        duplicate = seen_lines.get(text, 0)
        seen_lines[text] = duplicate + 1
        found = [(name, change) for name, rule in RULES.items() for change in rule(code)]
        found += [("literal", change) for change in rule_literal(line, code)]
        found += [("swapped arguments", change) for change in rule_swapped_arguments(line, code)]
        found += [("statement", change) for change in rule_statement(code, previous_code)]
        previous_code = code
        occurrences = {}
        for rule, (start, end, replacement) in found:
            after = line[:start] + replacement + line[end:] if replacement or rule != "statement" else ""
            key = (rule, after.strip())
            if key in occurrences:
                continue  # two matches that make the same line
            occurrences[key] = True
            digest = hashlib.sha1(f"{rule}\0{text}\0{after.strip()}\0{duplicate}".encode()).hexdigest()
            mutants.append(Mutant(f"{Path(path).name}#{digest[:8]}", path, number, rule, line, after))
    codes = list(code_of_lines(lines))
    seen_spans = {}
    for rule, find in MULTI_LINE_RULES.items():
        for first, last, replacement in find(lines, codes):
            text = "\n".join(line.strip() for line in lines[first : last + 1])
            after = "\n".join(replacement)
            key = (rule, text, after)
            duplicate = seen_spans.get(key, 0)
            seen_spans[key] = duplicate + 1
            digest = hashlib.sha1(f"{rule}\0{text}\0{after.strip()}\0{duplicate}".encode()).hexdigest()
            mutants.append(Mutant(f"{Path(path).name}#{digest[:8]}", path, first + 1, rule,
                                  "\n".join(lines[first : last + 1]), after))
    return mutants


def source_files(paths):
    """The files to mutate: those named, in the order given, or every file of src/."""
    if paths:
        return list(dict.fromkeys(str(Path(p).resolve().relative_to(ROOT)) for p in paths))
    return sorted(str(p.relative_to(ROOT)) for p in (ROOT / "src").rglob("*")
                  if p.suffix in (".cpp", ".hpp"))


def read_equivalent_list():
    """The mutants judged equivalent: name -> reason."""
    listed = {}
    if not EQUIVALENT_LIST.exists():
        return listed
    for line in EQUIVALENT_LIST.read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            ident, _, reason = line.partition(" ")
            listed[ident] = reason.strip()
    return listed


# ---- Lines no file compiled takes in ----------------------------------------


CONDITIONAL = re.compile(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b")
DIRECTIVE = re.compile(r"\s*#")


def conditional_groups(lines):
    """For each line of a file that is no preprocessor directive, the groups
    of #if, #elif and #else it stands in, the whole file (group 0) first;
    and for each group the line behind whose directive it begins (0: the
    top of the file). None where the directives do not pair up, as a
    directive-like line inside a raw string might make them."""
    stack, groups, opened_after = [0], {}, {0: 0}
    number = 0
    while number < len(lines):
        first = number
        # A directive goes on over lines that end in a backslash.
        while lines[number].endswith("\\") and number + 1 < len(lines):
            number += 1
        number += 1
        text = lines[first]
        conditional = CONDITIONAL.match(text)
        if conditional is None:
            if not DIRECTIVE.match(text):
                for line in range(first + 1, number + 1):
                    groups[line] = tuple(stack)
            continue
        keyword = conditional.group(1)
        if keyword in ("elif", "else", "endif"):
            if len(stack) == 1:
                return None
            stack.pop()
        if keyword != "endif":
            group = len(opened_after)
            opened_after[group] = number
            stack.append(group)
    return (groups, opened_after) if len(stack) == 1 else None


class UnbuiltLines:
    """The lines of the files mutated that the preprocessor leaves out of
    every file the build compiles: lines in a conditional group that no
    compilation enters (code for Windows or WebAssembly on Linux, say), or
    in a file that none includes. A mutant that changes only such lines is
    the same code without being built. Found by copying the tree with a
    marker line at the top of each of those files and behind each of their
    #if, #elif and #else lines, preprocessing every file of the build's
    compile_commands.json with its own command, and seeing which markers
    come through."""

    def __init__(self):
        self.lines = {}  # path -> set of line numbers left out

    def covers(self, mutant):
        left_out = self.lines.get(mutant.path, set())
        return all(line in left_out for line in range(mutant.line, mutant.line + mutant.span))

    @staticmethod
    def marker(file_number, group):
        return f"hexsys_mutate_marker_{file_number}_{group}"

    def find(self, tree, build, originals, probe):
        """`tree` and `build`: a configured worker's; `originals`: path ->
        text of each file mutated; `probe`: a scratch folder."""
        commands = json.loads((build / "compile_commands.json").read_text())
        shutil.copytree(tree, probe, symlinks=True)
        structure = {}
        for file_number, (path, text) in enumerate(sorted(originals.items())):
            lines = text.split("\n")
            found = conditional_groups(lines)
            if found is None:
                continue
            groups, opened_after = found
            structure[path] = (file_number, groups)
            marked = list(lines)
            for group, after in sorted(opened_after.items(), key=lambda item: -item[1]):
                marked.insert(after, self.marker(file_number, group))
            (probe / path).write_text("\n".join(marked))
        seen, failures = set(), []
        lock = threading.Lock()
        queue = list(commands)

        def preprocess():
            while True:
                with lock:
                    if not queue:
                        return
                    entry = queue.pop()
                status, output = run(preprocessing_command(entry, tree, probe), cwd=entry["directory"])
                found = set(re.findall(r"hexsys_mutate_marker_\d+_\d+", output))
                with lock:
                    seen.update(found)
                    if status != 0:
                        failures.append(f"preprocessing {entry['file']} failed:\n{output}")

        threads = [threading.Thread(target=preprocess) for _ in range(max(1, os.cpu_count() or 1))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        shutil.rmtree(probe, ignore_errors=True)
        if failures:
            raise RuntimeError(failures[0])
        for path, (file_number, groups) in structure.items():
            self.lines[path] = {line for line, stack in groups.items()
                                if any(self.marker(file_number, group) not in seen for group in stack)}


def preprocessing_command(entry, tree, probe):
    """The compile command of `entry` turned into one that preprocesses the
    probe's copy of its file to standard output and writes nothing else."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    command, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word not in ("-c", "-MD", "-MMD"):
            command.append(word.replace(str(tree), str(probe)))
    return [*command, "-E", "-o", "-"]


# ---- Building and testing ----------------------------------------------------


# The process groups of the builds and test runs under way, so that an
# interrupted run can end them; once `stopping` is set no new one starts.
running = set()
running_lock = threading.Lock()
stopping = threading.Event()


class Stopped(Exception):
    pass


# As CI runs the sanitizer build's tests: the first report ends the test.
SANITIZER_ENVIRONMENT = {"ASAN_OPTIONS": "halt_on_error=1:detect_leaks=1",
                         "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1"}


def run(command, timeout=None, cwd=None):
    """Runs `command` in a process group of its own; on timeout the whole
    group is killed. Returns (exit status or None after a timeout, output)."""
    with running_lock:
        if stopping.is_set():
            raise Stopped()
        process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, start_new_session=True,
                                   env={**os.environ, **SANITIZER_ENVIRONMENT})
        running.add(process.pid)
    try:
        output, _ = process.communicate(timeout=timeout)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        status = None
    finally:
        with running_lock:
            running.discard(process.pid)
    if stopping.is_set():
        raise Stopped()
    return status, output.decode(errors="replace")


def stop(signal_number, _frame):
    """Ends every build and test run under way; the run then stops."""
    with running_lock:
        stopping.set()
        for group in running:
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
    print(f"\nstopped by signal {signal_number}", file=sys.stderr)


def project_files():
    """The files of the source tree: tracked, or new and not ignored."""
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], check=True, capture_output=True).stdout
    return [name for name in listed.decode().split("\0") if name and (ROOT / name).is_file()]


def snapshot_project():
    """Every file of the source tree as it stands now: path -> (bytes, mode).
    The workers copy this, whatever happens to the tree during the run, and
    the verdicts are keyed by its hash."""
    snapshot = {}
    for name in project_files():
        path = ROOT / name
        snapshot[name] = (path.read_bytes(), path.stat().st_mode & 0o7777)
    return snapshot


def configure_arguments(options):
    """The settings of every worker's build beyond its folders."""
    return [f"-DCMAKE_BUILD_TYPE={options.build_type}",
            "-DHEXSYS_FUZZ=OFF", "-DHEXSYS_BUILD_BENCHMARKS=OFF",
            # The page's own build would compile each mutant once more, for
            # tests that skip here.
            "-DHEXSYS_WEB_PAGE=OFF",
            f"-DHEXSYS_TEST_TIMEOUT={options.test_timeout:g}",
            f"-DHEXSYS_SANITIZE={'ON' if options.sanitize else 'OFF'}",
            "-DCMAKE_CXX_COMPILER_LAUNCHER=",
            # What each file is compiled with, to find the lines no file
            # compiled takes in (unbuilt_lines).
            "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
            # Without a fixed seed GCC names some symbols at random (the
            # sanitizers' among them), and no two builds would ever be the
            # same code.
            "-DCMAKE_CXX_FLAGS=-frandom-seed=hexsys-mutant"]


def tree_hashes(snapshot, options):
    """What a verdict holds for: the code of the project and how it is
    built and tested (a suite time limit given by hand too), and the tests."""
    code, suite = hashlib.sha1(), hashlib.sha1()
    for name in sorted(snapshot):
        if name not in NOT_JUDGED_AGAINST and not name.startswith(NOT_JUDGED_FOLDERS):
            content, mode = snapshot[name]
            digest = suite if name.startswith("tests/") else code
            digest.update(f"{name}\0{mode:o}\0{len(content)}\0".encode())
            digest.update(content)
    settings = [*configure_arguments(options), f"timeout={options.timeout}",
                *(f"{key}={value}" for key, value in sorted(SANITIZER_ENVIRONMENT.items()))]
    code.update("\0".join(settings).encode())
    return code.hexdigest()[:16], suite.hexdigest()[:16]


def test_name(listed):
    """A test's name as ctest lists it, without the parameter that ctest
    shows behind a parameterised test's name ("  # GetParam() = ..."), which
    the names of the suite leave out."""
    return listed.split("  # GetParam()")[0].strip()


@dataclass(frozen=True)
class Verdict:
    outcome: str
    killer: str = ""  # the test that failed, for a mutant killed


class Verdicts:
    """The results file: one line per verdict, appended as each verdict
    comes: the hash of the code, the hash of the tests, the mutant's name,
    its outcome and, for a mutant killed, the test that failed, separated by
    tabs. A line cut off by a killed run, or of other code, is passed over;
    of two lines for one mutant, the later one counts."""

    def __init__(self, path, code, suite):
        self.path = path
        self.code = code
        self.suite = suite
        self.known = {}  # ident -> Verdict, judged against this tree
        self.earlier = {}  # ident -> Verdict, judged against this code and other tests
        # ident -> the test that last killed the mutant, in any code: it runs
        # first, since it most likely kills the mutant again.
        self.last_killers = {}
        if path.exists():
            for line in path.read_text(errors="replace").splitlines():
                fields = line.split("\t")
                if len(fields) == 5 and fields[3].startswith("killed") and fields[4]:
                    self.last_killers[fields[2]] = test_name(fields[4])
                if len(fields) != 5 or fields[0] != code or fields[3] not in OUTCOMES:
                    continue
                verdict = Verdict(fields[3], fields[4])
                (self.known if fields[1] == suite else self.earlier)[fields[2]] = verdict
        self.lock = threading.Lock()

    def still_holding(self, mutants, tests):
        """The verdicts against other tests that these `tests` (the names of
        the suite) cannot change, for the `mutants` not judged against this
        tree: ident -> Verdict."""
        holding = {}
        for mutant in mutants:
            verdict = self.earlier.get(mutant.ident)
            if verdict is None:
                continue
            if (verdict.outcome.startswith("killed") and test_name(verdict.killer) in tests) or \
                    (verdict.outcome in ("not built", "same code") and mutant.path.endswith(".cpp")):
                holding[mutant.ident] = verdict
        return holding

    def record(self, ident, verdict):
        with self.lock:
            self.path.parent.mkdir(parents=True, exist_ok=True)
            with open(self.path, "a") as file:
                file.write(f"{self.code}\t{self.suite}\t{ident}\t{verdict.outcome}\t{verdict.killer}\n")
            self.known[ident] = verdict


OUTCOMES = ("killed", "killed (timeout)", "not built", "same code", "survived")


class Worker:
    def __init__(self, number, scratch, options, snapshot, originals):
        self.snapshot = snapshot  # path -> (bytes, mode) of every file
        self.originals = originals  # path -> text of each file mutated
        self.tree = scratch / f"worker-{number}" / "tree"
        self.build = scratch / f"worker-{number}" / "build"
        self.options = options
        self.baseline = {}
        self.suite_timeout = options.timeout
        self.suite_steps = [[]]
        self.test_names = set()  # of the untouched suite, as ctest names them
        self.test_numbers = {}  # name -> ctest number, of the untouched suite

    def prepare(self):
        """Copies the tree, builds it untouched and runs the suite once.
        Returns an error text, or None."""
        for name, (content, mode) in self.snapshot.items():
            target = self.tree / name
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(content)
            target.chmod(mode)
        for path, text in self.originals.items():
            (self.tree / path).write_text(text)
        status, output = run(["cmake", "-S", str(self.tree), "-B", str(self.build),
                              *configure_arguments(self.options)])
        if status != 0:
            return "cmake failed:\n" + output
        if not self.build_tree():
            return "the untouched source does not build:\n" + self.last_output
        started = time.monotonic()
        if not self.suite_passes(timeout=None):
            return "the tests fail on the untouched source:\n" + self.last_output
        if self.suite_timeout is None:
            # Generous for a loaded machine, short enough to stop a hang soon.
            self.suite_timeout = 30 + 10 * (time.monotonic() - started)
        self.baseline = self.programs()
        self.suite_steps = self.divide_suite()
        return None

    def build_tree(self):
        status, self.last_output = run(["cmake", "--build", str(self.build),
                                        "--parallel", str(self.options.parallel)])
        return status == 0

    # Tests that took longer than this on the untouched source run in the
    # second step of the suite.
    QUICK_TEST_SECONDS = 1.0

    def divide_suite(self):
        """The steps of the suite (ctest arguments), from the untouched run's
        times: the quick tests, then the others, each step in one list of
        test numbers. One step, the whole suite, where the times are not
        known."""
        costs = {}
        cost_file = self.build / "Testing" / "Temporary" / "CTestCostData.txt"
        if cost_file.exists():
            # NAME RUNS SECONDS a line (a name may hold blanks), up to a line "---".
            for line in cost_file.read_text().splitlines():
                if line == "---":
                    break
                name, _runs, seconds = line.rsplit(" ", 2) if line.count(" ") >= 2 else (line, "", "")
                try:
                    costs[name] = float(seconds)
                except ValueError:
                    pass
        status, listing = run(["ctest", "--test-dir", str(self.build), "-N"])
        numbers = {}
        # "Test #12: NAME", a parameterised test's name followed by "  # GetParam() = ...".
        for number, name in re.findall(r"Test\s+#(\d+): (.+)", listing if status == 0 else ""):
            numbers[test_name(name)] = int(number)
        self.test_names = set(numbers)
        self.test_numbers = numbers
        if not numbers or not costs:
            return [[]]
        quick = sorted(n for name, n in numbers.items() if costs.get(name, 0.0) <= self.QUICK_TEST_SECONDS)
        slow = sorted(n for name, n in numbers.items() if costs.get(name, 0.0) > self.QUICK_TEST_SECONDS)
        return [["-I", "0,0,0," + ",".join(map(str, step))] for step in (quick, slow) if step]

    def suite_passes(self, timeout, first_test=None):
        """Whether the whole suite passes, in its steps; `first_test`, a
        test's name, runs alone before them where the suite has it."""
        deadline = None if timeout is None else time.monotonic() + timeout
        self.timed_out = False
        steps = self.suite_steps
        if first_test in self.test_numbers:
            number = self.test_numbers[first_test]
            steps = [["-I", f"{number},{number}"], *steps]
        for step in steps:
            left = None if deadline is None else max(1.0, deadline - time.monotonic())
            status, self.last_output = run(["ctest", "--test-dir", str(self.build), "--no-tests=error",
                                            "--stop-on-failure", "--parallel", str(self.options.parallel),
                                            *step], timeout=left)
            self.timed_out = status is None
            if status != 0:
                return False
        return True

    def programs(self):
        """A digest of every program the build made: the tests and hexsys."""
        digests = {}
        for path in sorted(self.build.rglob("*")):
            if "CMakeFiles" in path.parts or not path.is_file() or not os.access(path, os.X_OK):
                continue
            with open(path, "rb") as file:
                if file.read(4) != b"\x7fELF":
                    continue
                file.seek(0)
                digests[str(path.relative_to(self.build))] = hashlib.sha1(file.read()).hexdigest()
        return digests

    def write(self, path, text):
        # The build decides by modification time: a write after the last
        # build is always newer than what that build made.
        (self.tree / path).write_text(text)

    def test(self, mutant, original_text, unbuilt, first_test=None):
        """The mutant's Verdict; `first_test` runs before the rest of the
        suite (see suite_passes)."""
        if unbuilt.covers(mutant):
            return Verdict("same code")
        self.write(mutant.path, mutant.applied_to(original_text))
        try:
            if not self.build_tree():
                return Verdict("not built")
            if self.programs() == self.baseline:
                return Verdict("same code")
            # A suite that ran while a mutant elsewhere broke a device the
            # tests use proves nothing: it runs once more.
            for _ in range(3):
                damage_seen = system_devices.damage_count()
                passed = self.suite_passes(self.suite_timeout, first_test)
                if system_devices.repair(mutant) == 0 and system_devices.damage_count() == damage_seen:
                    break
            if passed:
                return Verdict("survived")
            if self.timed_out:
                return Verdict("killed (timeout)")
            return Verdict("killed", self.failed_test())
        finally:
            self.write(mutant.path, original_text)

    def failed_test(self):
        """The test that failed in the last suite run, as ctest names it
        under "The following tests FAILED:", or "" (the step itself failed)."""
        failed = self.last_output.partition("The following tests FAILED:")[2]
        found = re.search(r"^\s*\d+ - (.+?) \([^()]*\)\s*$", failed, re.MULTILINE)
        return found.group(1) if found else ""


class SystemDevices:
    """The devices of the system that the tests write to as destinations.
    Run as root, a mutant that replaces its destination instead of writing
    into it would put a plain file in place of /dev/null, and every test
    after it, of every worker, would fail for that; each such damage is
    repaired as soon as a suite ends, and the suites that ran meanwhile run
    again."""

    DEVICES = {"/dev/null": (1, 3), "/dev/full": (1, 7), "/dev/zero": (1, 5)}

    def __init__(self):
        self.lock = threading.Lock()
        self.damages = 0

    def damage_count(self):
        with self.lock:
            return self.damages

    def repair(self, mutant):
        """Puts back each device that is no longer one; returns how many."""
        repaired = 0
        with self.lock:
            for path, (major, minor) in self.DEVICES.items():
                try:
                    if stat.S_ISCHR(os.lstat(path).st_mode):
                        continue
                except FileNotFoundError:
                    pass
                try:
                    if os.path.lexists(path):
                        os.remove(path)
                    os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(major, minor))
                    os.chmod(path, 0o666)
                except OSError as error:
                    print(f"{path} is no device any more and cannot be put back: {error}", file=sys.stderr)
                    continue
                print(f"{path} was no device after the suite of {mutant.ident}; put back", file=sys.stderr,
                      flush=True)
                repaired += 1
            self.damages += repaired
        return repaired


system_devices = SystemDevices()


# ---- The run -----------------------------------------------------------------


def parse_options():
    cores = os.cpu_count() or 2
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("files", nargs="*", help="files to mutate (default: every .cpp and .hpp of src/)")
    parser.add_argument("--only", nargs="+", metavar="NAME",
                        help="run only these mutants: a name (FILE#HASH), or FILE: OLD -> NEW for the "
                             "mutant that replaces OLD with NEW in a line of FILE, which stays the same "
                             "when the rest of the line changes")
    parser.add_argument("--rule", action="append", choices=sorted(rule_names()),
                        help="run only the mutants of this rule (may be given more than once)")
    parser.add_argument("--list", action="store_true", help="list the mutants without building them")
    parser.add_argument("--parallel", type=int, default=2, help="build and test jobs per worker (2)")
    parser.add_argument("--workers", type=int, help="mutants built at once (default: cores / parallel, at most 4)")
    parser.add_argument("--timeout", type=float,
                        help="seconds the suite may take on a mutant (default: 30 + 10 x the untouched run)")
    parser.add_argument("--test-timeout", type=float, default=120,
                        help="seconds one test may take before it counts as hung (120, as the suite's own "
                             "limit: a sanitizer build of the every-character tests takes far longer than 20)")
    parser.add_argument("--build-type", default="Release", help="CMAKE_BUILD_TYPE of the builds (Release)")
    parser.add_argument("--sanitize", action=argparse.BooleanOptionalAction, default=True,
                        help="build with AddressSanitizer and UndefinedBehaviorSanitizer, as CI tests "
                             "(default), so that a mutant that reads or writes out of bounds is caught")
    parser.add_argument("--scratch", type=Path, help="directory for the trees (default: a new temporary one, removed)")
    parser.add_argument("--results", type=Path, default=DEFAULT_RESULTS,
                        help="file that keeps each verdict, so that a run stopped goes on where it stopped "
                             "(default: tools/mutation-verdicts.tsv, kept in the repository)")
    parser.add_argument("--fresh", action="store_true",
                        help="judge every mutant chosen again, whatever the results file holds for it")
    options = parser.parse_args()
    if options.workers is None:
        options.workers = max(1, min(4, cores // options.parallel))
    return options


def rule_names():
    return [*RULES, "literal", "swapped arguments", "statement", *MULTI_LINE_RULES]


def select_mutants(options):
    mutants = [m for path in source_files(options.files) for m in mutants_of_file(path)]
    if options.rule:
        mutants = [m for m in mutants if m.rule in options.rule]
    if options.only:
        chosen = []
        for name in options.only:
            found = [m for m in mutants if m.ident == name or ("#" not in name and m.matches(name))]
            if len(found) != 1:
                sys.exit(not_one_mutant(name, found, mutants))
            chosen += found
        mutants = chosen
    return mutants


def not_one_mutant(name, found, mutants):
    """Why `name` selects no mutant or several, and which to pick instead."""
    if found:
        return (f"{name} selects {len(found)} mutants; name one of them:\n"
                + "\n".join(f"  {m.ident}  {m.describe()}" for m in found))
    file_name = re.split(r"[#:]", name)[0].strip()
    same_file = [m for m in mutants if Path(m.path).name == file_name]
    if not same_file:
        return f"no such mutant: {name}; no file {file_name} in src/ (tools/mutate.py --list names them all)"
    listed = read_equivalent_list()
    lines = [f"no such mutant: {name}; its line has changed or gone. Pick another of {file_name}'s "
             f"mutants, one the tests kill or one tools/equivalent_mutants.txt lists, as the caller "
             f"needs; named as FILE: OLD -> NEW it stays the same while the rest of its line changes:"]
    for m in same_file:
        lines.append(f"  {m.ident}{'  (listed as equivalent)' if m.ident in listed else ''}  {m.describe()}")
    return "\n".join(lines)


def run_mutants(mutants, workers, originals, verdicts, unbuilt):
    results = {}
    queue = list(reversed(mutants))
    lock = threading.Lock()

    def work(worker):
        while True:
            with lock:
                if not queue:
                    return
                mutant = queue.pop()
            try:
                verdict = worker.test(mutant, originals[mutant.path], unbuilt,
                                      verdicts.last_killers.get(mutant.ident))
            except Stopped:
                return
            verdicts.record(mutant.ident, verdict)
            with lock:
                results[mutant.ident] = verdict.outcome
                print(f"{verdict.outcome:<17} {mutant.ident}  {mutant.describe()}", flush=True)

    threads = [threading.Thread(target=work, args=(worker,)) for worker in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def main():
    options = parse_options()
    mutants = select_mutants(options)
    if options.list:
        for mutant in mutants:
            print(f"{mutant.ident}  {mutant.describe()}")
        names = {m.ident for m in mutants}
        print(f"{len(mutants)} mutants, {sum(name in names for name in read_equivalent_list())} "
              f"of them listed as equivalent")
        return 0

    # The files as the mutants were made from them, whatever happens to the
    # source tree during the run.
    originals = {m.path: (ROOT / m.path).read_text() for m in mutants}
    snapshot = snapshot_project()
    verdicts = Verdicts(options.results, *tree_hashes(snapshot, options))
    judged = {} if options.fresh else {m.ident: verdicts.known[m.ident].outcome
                                        for m in mutants if m.ident in verdicts.known}
    show_judged(mutants, judged, "(judged before)")
    left = [m for m in mutants if m.ident not in judged]
    started = time.monotonic()
    results = run_left(left, options, snapshot, originals, verdicts, judged)
    if results is None:
        return 2
    if stopping.is_set():
        print(f"{len(results)} of {len(mutants)} mutants judged, their verdicts kept in {options.results}; "
              f"the same command goes on with the rest", file=sys.stderr)
        return 130
    return report(mutants, results, options, time.monotonic() - started)


def show_judged(mutants, judged, note):
    for mutant in mutants:
        if mutant.ident in judged:
            print(f"{judged[mutant.ident]:<17} {mutant.ident}  {mutant.describe()}  {note}")


def run_left(left, options, snapshot, originals, verdicts, judged):
    """Judges the mutants `left` and returns every verdict, those `judged`
    before among them; None when the untouched source fails."""
    if not left:
        return dict(judged)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    scratch = options.scratch or Path(tempfile.mkdtemp(prefix="hexsys-mutate-"))
    # The tests that run hexsys as another user (nobody) must reach it, as
    # they do in CI; they would skip in mkdtemp's folder, which only its
    # owner may enter, and leave the mutants only they kill alive.
    scratch.chmod(0o755)
    workers = [Worker(n, scratch, options, snapshot, originals) for n in range(min(options.workers, len(left)))]
    try:
        errors = [None] * len(workers)
        def prepare(n):
            try:
                errors[n] = workers[n].prepare()
            except Stopped:
                errors[n] = "stopped"

        threads = [threading.Thread(target=prepare, args=(n,)) for n in range(len(workers))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if stopping.is_set():
            return dict(judged)
        if any(errors):
            print(next(e for e in errors if e), file=sys.stderr)
            return None
        if not options.fresh:
            holding = verdicts.still_holding(left, workers[0].test_names)
            for ident, verdict in holding.items():
                verdicts.record(ident, verdict)
            show_judged(left, {ident: verdict.outcome for ident, verdict in holding.items()},
                        "(judged before, against other tests)")
            judged = {**judged, **{ident: verdict.outcome for ident, verdict in holding.items()}}
            left = [m for m in left if m.ident not in holding]
        unbuilt = UnbuiltLines()
        try:
            unbuilt.find(workers[0].tree, workers[0].build, originals, scratch / "probe")
        except (RuntimeError, OSError, ValueError) as error:
            print(f"every mutant is built: the lines no file compiled takes in are not known ({error})",
                  file=sys.stderr)
        print(f"{len(judged) + len(left)} mutants ({len(judged)} judged before), {len(workers)} workers "
              f"of {options.parallel} jobs, suite time limit {workers[0].suite_timeout:.0f} s", flush=True)
        return {**judged, **run_mutants(left, workers, originals, verdicts, unbuilt)}
    finally:
        if options.scratch is None:
            shutil.rmtree(scratch, ignore_errors=True)


def report(mutants, results, options, seconds):
    listed = read_equivalent_list()
    count = {}
    for outcome in results.values():
        kind = outcome.split(" ")[0]
        count[kind] = count.get(kind, 0) + 1
    survivors = [m for m in mutants if results[m.ident] == "survived"]
    unlisted = [m for m in survivors if m.ident not in listed]
    print()
    print(f"mutants {len(mutants)}: killed {count.get('killed', 0)}, "
          f"not built {count.get('not', 0)}, same code {count.get('same', 0)}, "
          f"survived {len(survivors)} ({len(survivors) - len(unlisted)} listed as equivalent, "
          f"{len(unlisted)} not listed); {seconds / 60:.1f} minutes")
    if unlisted:
        print("\nSurvivors not in tools/equivalent_mutants.txt: a test is missing, or the mutant "
              "behaves exactly like the program and belongs in the list with its reason:")
        for mutant in unlisted:
            print(f"  {mutant.ident}  {mutant.describe()}")
    # The list entries this run can judge: all of them after a full run,
    # those of the files run otherwise. A listed mutant the tests now kill,
    # or one that turns out not to build or to be the same code, needs no
    # entry; nor does one that is no longer made.
    names = {m.ident for m in mutants}
    files_run = {Path(m.path).name for m in mutants}
    for name in listed:
        if name in names and name in results and results[name] != "survived":
            print(f"listed as equivalent but {results[name]}: {name}")
    if not options.only and not options.rule:
        for name in listed:
            if name not in names and (not options.files or name.split("#")[0] in files_run):
                print(f"listed as equivalent but no longer made: {name}")
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
