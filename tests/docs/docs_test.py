#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs every command the documentation shows, on the shipped examples.

The blocks come from README.md, docs/*.md, python/README.md (fenced blocks
in sh, bash, shell, console and python) and the EXAMPLES sections of the man
pages (docs/man/*.1.scd, the tab-indented lines). Each document gets a fresh
scratch directory holding a copy of examples/, with its X-files converted
into ydata/ as the README's quick start leaves them; its blocks run there in
order, each shell block by `bash -e`, each Python block by this interpreter.
A block fails when it exits with a nonzero status, or prints nothing on
standard output where the document shows output: a console block's `$ `
commands followed by output lines, or a block followed directly by an
unlabelled (or `text`) block.

A block that cannot run here carries a marker before it, in Markdown
`<!-- docs-test: skip (REASON) -->`, in a man page `; docs-test: skip (REASON)`;
it is listed as skipped with its reason. Blocks in any other language
(bat, powershell) must carry one. CONTRIBUTING.md describes the convention.

Usage: docs_test.py --source DIR --bin DIR [--without PROGRAM]... [DOCUMENT...]
       docs_test.py --source DIR --print-skipped TEXT [DOCUMENT...]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

SHELL_LANGS = {"sh", "bash", "shell", "console"}
PYTHON_LANGS = {"python", "py"}
OUTPUT_LANGS = {"", "text", "output"}
FENCE = re.compile(r"^(?P<indent>\s*)(?P<fence>`{3,}|~{3,})\s*(?P<lang>[\w+-]*)")
MD_MARKER = re.compile(r"^\s*<!--\s*docs-test:\s*skip\s*\((?P<reason>.*)\)\s*-->\s*$")
SCD_MARKER = re.compile(r"^;\s*docs-test:\s*skip\s*\((?P<reason>.*)\)\s*$")
BLOCK_TIMEOUT = 300


@dataclass
class Block:
    """One block of commands: where it is, its language and text."""

    doc: str
    line: int
    lang: str
    text: str
    skip: str = ""  # the marker's reason, or empty
    shows_output: bool = False  # an output block follows it
    commands: list = field(default_factory=list)  # console: (command, shows output)

    def where(self):
        return f"{self.doc}:{self.line} ({self.lang or 'text'})"


def check_marker(doc, number, line, found):
    """A line that means to be a marker but is not one stops the test, so
    that a misspelt marker does not let its block run unnoticed."""
    if not found and "docs-test:" in line:
        sys.exit(
            f"docs: {doc}:{number}: not a marker: {line.strip()!r}; write "
            "<!-- docs-test: skip (REASON) --> (man pages: ; docs-test: skip (REASON))"
        )


def markdown_blocks(doc, text):
    """The fenced blocks of a Markdown document, with their markers and
    whether an output block follows each."""
    blocks = []
    lines = text.splitlines()
    i = 0
    marker = ""
    last = None  # the block that closed just before, while only blank lines follow it
    while i < len(lines):
        line = lines[i]
        found = MD_MARKER.match(line)
        check_marker(doc, i + 1, line, found)
        if found:
            marker = found.group("reason").strip() or "no reason given"
            last = None
            i += 1
            continue
        opening = FENCE.match(line)
        if not opening:
            if line.strip():
                marker = ""
                last = None
            i += 1
            continue
        fence, indent = opening.group("fence"), len(opening.group("indent"))
        lang = opening.group("lang").lower()
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            line = lines[i]
            body.append(line[indent:] if line[:indent].strip() == "" else line.lstrip())
            i += 1
        i += 1  # the closing fence
        if lang in OUTPUT_LANGS:
            if last is not None:
                last.shows_output = True
            marker = ""
            last = None
            continue
        block = Block(doc, i - len(body) - 1, lang, "\n".join(body) + "\n", marker)
        blocks.append(block)
        marker = ""
        last = block
    return blocks


def scdoc_blocks(doc, text):
    """The blocks of a man page's EXAMPLES section, unescaped: ``` literal
    blocks, and paragraphs whose first line starts with a tab, their lines
    broken by `++` (scdoc joins lines without it into one)."""
    blocks = []
    in_examples = False
    marker = ""
    current = None
    pending = ""  # a line of the current block not yet ended by `++`
    literal = None  # a ``` literal block being read
    for number, line in enumerate(text.splitlines(), 1):
        if literal is not None:
            if line.strip() == "```":
                literal = None
            else:
                literal.text += re.sub(r"\\(.)", r"\1", line) + "\n"
            continue
        if in_examples and line.strip() == "```":
            literal = Block(doc, number, "sh", "", marker)
            blocks.append(literal)
            current, pending, marker = None, "", ""
            continue
        if line.startswith("# "):
            in_examples = line.strip() == "# EXAMPLES"
            current = None
            continue
        if not in_examples:
            continue
        found = SCD_MARKER.match(line)
        check_marker(doc, number, line, found)
        if found:
            marker = found.group("reason").strip() or "no reason given"
            current = None
            continue
        if not line.strip():
            if current is not None and pending:
                current.text += pending + "\n"
            current, pending = None, ""
            continue
        if current is None and line.startswith("\t"):
            current = Block(doc, number, "sh", "", marker)
            blocks.append(current)
            marker = ""
        if current is None:
            marker = ""
            continue
        command = re.sub(r"\\(.)", r"\1", line.strip())
        if command.endswith("++"):
            current.text += (pending + " " if pending else "") + command[:-2].rstrip() + "\n"
            pending = ""
        else:
            pending = (pending + " " if pending else "") + command
    if current is not None and pending:
        current.text += pending + "\n"
    return blocks


def console_commands(text):
    """A console block's commands, each with whether output lines follow it.
    Commands start with `$ `; a line ending in a backslash continues one."""
    commands = []
    continued = False
    for line in text.splitlines():
        if continued:
            commands[-1][0] += "\n" + line
            continued = line.endswith("\\")
        elif line.startswith("$ "):
            commands.append([line[2:], False])
            continued = line.endswith("\\")
        elif line.strip() and commands:
            commands[-1][1] = True
    return [tuple(command) for command in commands]


def read_blocks(source, doc):
    with open(os.path.join(source, doc), encoding="utf-8") as f:
        text = f.read()
    blocks = scdoc_blocks(doc, text) if doc.endswith(".scd") else markdown_blocks(doc, text)
    for block in blocks:
        if block.lang == "console":
            block.commands = console_commands(block.text)
    return blocks


def documents(source):
    """README.md, docs/*.md, python/README.md and the man pages, in that order."""
    docs = ["README.md"]
    docs += sorted(
        f"docs/{n}" for n in os.listdir(os.path.join(source, "docs")) if n.endswith(".md")
    )
    docs.append("python/README.md")
    man = os.path.join(source, "docs", "man")
    docs += sorted(f"docs/man/{n}" for n in os.listdir(man) if n.endswith(".1.scd"))
    return [doc for doc in docs if os.path.isfile(os.path.join(source, doc))]


def scratch_copy(source, parent, doc, env):
    """A fresh copy of examples/ for one document, its X-files converted."""
    scratch = os.path.join(parent, re.sub(r"[^\w.-]", "_", doc))
    shutil.copytree(os.path.join(source, "examples"), scratch)
    result = subprocess.run(
        ["quorvale", "-i", "xdata/X*", "-o", "ydata"], cwd=scratch, env=env, capture_output=True
    )
    if result.returncode != 0:
        sys.exit(f"docs: quorvale could not convert the examples for {doc}")
    return scratch


def shell_script(block, outdir):
    """The block as a bash script; a console block's commands that show
    output write it into OUTDIR/N.out as well, to be checked."""
    if block.lang != "console":
        return block.text
    script = []
    for n, (command, shown) in enumerate(block.commands):
        if shown:
            script.append(f'{{\n{command}\n}} > "{outdir}/{n}.out"\ncat "{outdir}/{n}.out"')
        else:
            script.append(command)
    return "\n".join(script) + "\n"


def run_block(block, scratch, env, outdir, python):
    """Runs one block; returns the failure's description, or empty."""
    for name in os.listdir(outdir):
        os.remove(os.path.join(outdir, name))
    if block.lang in PYTHON_LANGS:
        command = [python, "-c", block.text]
    else:
        command = ["bash", "-e", "-c", shell_script(block, outdir)]
    try:
        result = subprocess.run(
            command, cwd=scratch, env=env, capture_output=True, text=True, timeout=BLOCK_TIMEOUT
        )
    except subprocess.TimeoutExpired:
        return f"did not end within {BLOCK_TIMEOUT} s"
    output = f"--- standard output:\n{result.stdout}--- standard error:\n{result.stderr}"
    if result.returncode != 0:
        return f"exit status {result.returncode}\n{output}"
    if block.shows_output and not result.stdout.strip():
        return f"printed nothing, where the document shows output\n{output}"
    for n, (command, shown) in enumerate(block.commands):
        path = os.path.join(outdir, f"{n}.out")
        if shown and (not os.path.exists(path) or not open(path).read().strip()):
            return f"`{command}` printed nothing, where the document shows output\n{output}"
    return ""


def uses_program(block, program):
    return re.search(rf"(^|[\s|;&(]){re.escape(program)}(\s|$)", block.text, re.M) is not None


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--bin", help="the directory of the built programs")
    parser.add_argument(
        "--print-skipped",
        metavar="TEXT",
        help="print the skipped blocks whose reason holds TEXT, each ended by a NUL, and run none",
    )
    parser.add_argument("--without", action="append", default=[], help="a program this build lacks")
    parser.add_argument("docs", nargs="*", help="documents, relative to the source tree")
    args = parser.parse_args(argv)
    source = os.path.abspath(args.source)
    python = sys.executable
    if args.print_skipped is not None:
        # For a stage that runs them where they can run (.ci/scale.sh).
        for doc in args.docs or documents(source):
            for block in read_blocks(source, doc):
                if block.skip and args.print_skipped in block.skip:
                    sys.stdout.write(block.text + "\0")
        return 0
    if not args.bin:
        parser.error("--bin is needed to run the blocks")

    with tempfile.TemporaryDirectory(prefix="docs-test-") as work:
        tools = os.path.join(work, "tools")
        os.mkdir(tools)
        # yplot as pip would install it, from the package in the source tree.
        yplot = os.path.join(tools, "yplot")
        with open(yplot, "w") as f:
            f.write(f'#!/bin/sh\nexec "{python}" -m quorvale.yplot "$@"\n')
        os.chmod(yplot, 0o755)
        home = os.path.join(work, "home")
        os.mkdir(home)
        outdir = os.path.join(work, "out")
        os.mkdir(outdir)
        env = dict(os.environ)
        env.update(
            PATH=os.pathsep.join([os.path.abspath(args.bin), tools, env.get("PATH", "")]),
            PYTHONPATH=os.path.join(source, "python"),
            PYTHONDONTWRITEBYTECODE="1",
            MPLBACKEND="Agg",
            HOME=home,
            LC_ALL="C.UTF-8",
        )
        ran, skipped, failed = 0, [], []
        for doc in args.docs or documents(source):
            blocks = [b for b in read_blocks(source, doc) if b.lang not in OUTPUT_LANGS]
            if not blocks:
                continue
            print(f"== {doc}: {len(blocks)} blocks", flush=True)
            scratch = scratch_copy(source, work, doc, env)
            for block in blocks:
                reason = block.skip
                missing = [p for p in args.without if uses_program(block, p)]
                if not reason and missing:
                    reason = f"{', '.join(missing)} not built here"
                if not reason and block.lang not in SHELL_LANGS | PYTHON_LANGS:
                    failed.append(block.where())
                    print(
                        f"FAILED: {block.where()}: no way to run {block.lang} blocks here: "
                        "mark it <!-- docs-test: skip (why) -->"
                    )
                    continue
                if reason:
                    skipped.append(block.where())
                    print(f"SKIPPED: {block.where()}: {reason}", flush=True)
                    continue
                failure = run_block(block, scratch, env, outdir, python)
                ran += 1
                if failure:
                    failed.append(block.where())
                    print(f"FAILED: {block.where()}: {failure}\n--- the block:\n{block.text}")
                else:
                    print(f"ok: {block.where()}", flush=True)
        print(f"docs: {ran} blocks ran, {len(skipped)} skipped, {len(failed)} failed")
        for where in failed:
            print(f"  failed: {where}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
