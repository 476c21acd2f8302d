#!/usr/bin/env python3
"""Holds the message catalogs to the code: lupdate reads src/ into a copy of
each catalog, and the copy must equal the catalog in the repository in its
messages (none new, none left over), every entry must be finished, and each
translation must keep the placeholders (%1, %2, ..., %n) of its source.
Prints one line for each fault (FILE: ...) and exits 1 when there is any.

    tests/catalog_check.py LUPDATE REPO_DIR
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# The English catalog holds only the messages with plural forms; the Japanese
# one holds them all.
CATALOGS = {"velmora_en.ts": ["-pluralonly"], "velmora_ja.ts": []}
PLACEHOLDER = re.compile(r"%(?:n|\d+)")


def messages(ts_path):
    """{(context, source): (numerus, [translations], type)} of a catalog."""
    found = {}
    for context in ET.parse(ts_path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            forms = [f.text or "" for f in translation.iter("numerusform")]
            if message.get("numerus") != "yes":
                forms = [translation.text or ""]
            found[(name, message.findtext("source"))] = (
                message.get("numerus") == "yes", forms, translation.get("type"))
    return found


def faults_of(catalog, in_repo, from_code):
    faults = []
    for key in sorted(set(from_code) - set(in_repo)):
        faults.append(f"{catalog}: not in the catalog (run lupdate): [{key[0]}] {key[1]!r}")
    for key in sorted(set(in_repo) - set(from_code)):
        faults.append(f"{catalog}: left over, no longer in the code: [{key[0]}] {key[1]!r}")
    for key, (numerus, forms, kind) in sorted(from_code.items()):
        label = f"[{key[0]}] {key[1]!r}"
        if kind is not None:
            faults.append(f"{catalog}: {kind}: {label}")
            continue
        if not all(forms):
            faults.append(f"{catalog}: an empty translation: {label}")
            continue
        wanted = sorted(set(PLACEHOLDER.findall(key[1])))
        for form in forms:
            have = sorted(set(PLACEHOLDER.findall(form)))
            if have != wanted:
                faults.append(f"{catalog}: placeholders {have} in place of {wanted}: {label} -> {form!r}")
    return faults


def main():
    lupdate, repo = sys.argv[1], pathlib.Path(sys.argv[2])
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        for catalog, options in CATALOGS.items():
            original = repo / "i18n" / catalog
            copy = pathlib.Path(scratch) / catalog
            shutil.copyfile(original, copy)
            run = subprocess.run([lupdate, "-silent", "-locations", "none", *options, str(repo / "src"),
                                  "-ts", str(copy)], capture_output=True, text=True, timeout=120)
            if run.returncode != 0:
                faults.append(f"{catalog}: lupdate failed: {run.stderr.strip()}")
                continue
            # Entries lupdate no longer finds in the code are kept marked
            # obsolete or vanished: they count as left over.
            from_code = {k: v for k, v in messages(copy).items() if v[2] not in ("obsolete", "vanished")}
            faults += faults_of(catalog, messages(original), from_code)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
