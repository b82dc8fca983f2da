#!/usr/bin/env python3
"""Maintains the German catalogue i18n/quarns_de.ts and the English one,
i18n/quarns_en.ts, which holds only the plural forms of the texts with %n.

    scripts/i18n.py update                 # collect texts from the sources (lupdate)
    scripts/i18n.py set CONTEXT SOURCE TRANSLATION
    scripts/i18n.py import FILE.tsv        # lines: context<TAB>source<TAB>translation
                                           # (a text with %n: "singular||plural")
    scripts/i18n.py check                  # fails when a text in the sources has no
                                           # German translation in the catalogue, a
                                           # text with %n no English plural forms, or a
                                           # German text quotes with English quotes
    scripts/i18n.py --en set|import ...    # the same for the English plural forms

Every change holds an exclusive lock on the catalogue, so several people (or
scripts) can add translations at the same time without losing any.
"""
import fcntl
import glob
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TS = os.path.join(ROOT, "i18n", "quarns_de.ts")
TS_EN = os.path.join(ROOT, "i18n", "quarns_en.ts")
SOURCE_DIRS = ["core", "network", "services", "updates", "messenger", "reports", "app", "qml"]
LUPDATE = "/usr/lib/qt6/bin/lupdate"


class Locked:
    def __enter__(self):
        self.f = open(TS + ".lock", "w")
        fcntl.flock(self.f, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.f, fcntl.LOCK_UN)
        self.f.close()


def sources():
    files = []
    for d in SOURCE_DIRS:
        for ext in ("cpp", "h", "qml", "js"):
            files += glob.glob(os.path.join(ROOT, d, "**", "*." + ext), recursive=True)
    return sorted(files)


def load():
    return ET.parse(TS)


def save(tree):
    ET.indent(tree, space="    ")
    with open(TS, "wb") as f:
        f.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        tree.write(f, encoding="utf-8", xml_declaration=False)
        f.write(b"\n")


def set_entries(entries):
    tree = load()
    root = tree.getroot()
    for context, source, translation in entries:
        ctx = next((c for c in root.findall("context") if c.findtext("name") == context), None)
        if ctx is None:
            ctx = ET.SubElement(root, "context")
            ET.SubElement(ctx, "name").text = context
        msg = next((m for m in ctx.findall("message") if m.findtext("source") == source), None)
        if msg is None:
            msg = ET.SubElement(ctx, "message")
            ET.SubElement(msg, "source").text = source
            ET.SubElement(msg, "translation")
        tr = msg.find("translation")
        tr.attrib.pop("type", None)
        if "%n" in source:
            # A plural text: German forms for 1 and for every other count,
            # given as "singular||plural".
            msg.set("numerus", "yes")
            tr.text = None
            for child in list(tr):
                tr.remove(child)
            for form in translation.split("||"):
                ET.SubElement(tr, "numerusform").text = form
        else:
            tr.text = translation
    save(tree)


def unfinished(path=TS):
    missing = []
    for ctx in ET.parse(path).getroot().findall("context"):
        name = ctx.findtext("name")
        for msg in ctx.findall("message"):
            tr = msg.find("translation")
            forms = [f.text for f in tr.findall("numerusform")] if tr is not None else []
            if forms:
                empty = not all((f or "").strip() for f in forms)
            else:
                empty = tr is None or not (tr.text or "").strip()
            if tr is None or tr.get("type") in ("unfinished",) or empty:
                if tr is not None and tr.get("type") in ("vanished", "obsolete"):
                    continue
                missing.append((name, msg.findtext("source")))
    return missing


def quote_faults(path=TS):
    """German texts quote „so“: a straight double quote outside a link's
    markup, or a „ that is not closed by “, is an English quote left over."""
    import re
    faults = []
    for ctx in ET.parse(path).getroot().findall("context"):
        for msg in ctx.findall("message"):
            tr = msg.find("translation")
            if tr is None or tr.get("type") in ("vanished", "obsolete"):
                continue
            forms = [f.text or "" for f in tr.findall("numerusform")] or [tr.text or ""]
            for text in forms:
                words = re.sub(r"<[^>]*>", "", text)
                if '"' in words or re.search(r"„[^“„]*(„|$)", words) or re.search(r"(^|[“])[^„]*“", words):
                    faults.append((ctx.findtext("name"), msg.findtext("source")))
    return faults


def unescape(text):
    return text.replace("\\n", "\n").replace("\\t", "\t")


def lupdate(ts, plural_only=False):
    options = ["-no-obsolete", "-locations", "none", "-silent"]
    if plural_only:
        options.append("-pluralonly")
    subprocess.run([LUPDATE] + options + sources() + ["-ts", ts], check=True)


def main(argv):
    global TS
    if len(argv) > 1 and argv[1] == "--en":
        TS = TS_EN
        argv = argv[:1] + argv[2:]
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd == "update":
        with Locked():
            lupdate(TS, plural_only=(TS == TS_EN))
            if TS != TS_EN:
                lupdate(TS_EN, plural_only=True)
        return 0
    if cmd == "set" and len(argv) == 5:
        with Locked():
            set_entries([(argv[2], unescape(argv[3]), unescape(argv[4]))])
        return 0
    if cmd == "import" and len(argv) == 3:
        entries = []
        with open(argv[2], encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                context, source, translation = line.split("\t")
                entries.append((context, unescape(source), unescape(translation)))
        with Locked():
            set_entries(entries)
        return 0
    if cmd == "check":
        # Collect the texts of the current sources into a copy, so a text that
        # nobody added to the catalogue counts as missing too.
        import shutil
        import tempfile
        missing = []
        with tempfile.TemporaryDirectory() as tmp:
            for ts, label in ((TS, "untranslated"), (TS_EN, "no English plural forms")):
                copy = os.path.join(tmp, os.path.basename(ts))
                shutil.copy(ts, copy)
                lupdate(copy, plural_only=(ts == TS_EN))
                missing += [(label, context, source) for context, source in unfinished(copy)]
        if TS != TS_EN:
            missing += [("English quotes in German", context, source)
                        for context, source in quote_faults()]
        for label, context, source in missing:
            print(f"{label}: [{context}] {source!r}")
        return 1 if missing else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
