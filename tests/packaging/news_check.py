#!/usr/bin/env python3
"""NEWS.md, the Debian changelog and the AppStream releases tell the same releases.

  news_check.py VERSION NEWS.md CHANGELOG METAINFO.xml.in MANPAGE...

Every release of NEWS.md (each "## VERSION (YYYY-MM-DD)" after an "## Unreleased" perhaps)
is an entry of the changelog, in the same order, of the same date and with the same items,
and a <release> of the AppStream metadata of the same date and items; the latest is project()'s
VERSION, which the manual pages' footers name. Exit status 1 with every difference listed."""

import re
import sys
import xml.etree.ElementTree as ElementTree
from datetime import datetime


def words(text):
    return " ".join(text.split())


def news_releases(path):
    releases, current = [], None
    with open(path, encoding="utf-8") as file:
        for line in file:
            heading = re.match(r"^## (.*)$", line)
            if heading:
                match = re.fullmatch(r"(\S+) \((\d{4}-\d{2}-\d{2})\)", heading.group(1).strip())
                if heading.group(1).strip() == "Unreleased":
                    current = None
                    if releases:
                        raise SystemExit(f"{path}: Unreleased comes after a release")
                    continue
                if not match:
                    raise SystemExit(f"{path}: a heading that is no release: {line.strip()}")
                current = {"version": match.group(1), "date": match.group(2), "items": []}
                releases.append(current)
            elif current is not None and line.startswith("- "):
                current["items"].append(line[2:])
            elif current is not None and line.startswith("  ") and current["items"]:
                current["items"][-1] += line
    for release in releases:
        release["items"] = [words(item) for item in release["items"]]
    return releases


def changelog_entries(path):
    entries, current = [], None
    with open(path, encoding="utf-8") as file:
        for line in file:
            head = re.match(r"^norvax-sample \(([^)]+)\) \S+; urgency=\S+$", line.rstrip("\n"))
            trailer = re.match(r"^ -- .+?  (.+)$", line.rstrip("\n"))
            if head:
                current = {"version": head.group(1), "items": []}
                entries.append(current)
            elif trailer and current is not None:
                when = datetime.strptime(trailer.group(1), "%a, %d %b %Y %H:%M:%S %z")
                current["date"] = when.strftime("%Y-%m-%d")
            elif line.startswith("  * ") and current is not None:
                current["items"].append(line[4:])
            elif line.startswith("    ") and current is not None and current["items"]:
                current["items"][-1] += line
    for entry in entries:
        entry["items"] = [words(item) for item in entry["items"]]
    return entries


def appstream_releases(path, version):
    with open(path, encoding="utf-8") as file:
        text = file.read().replace("@PROJECT_VERSION@", version)
    text = re.sub(r"@[A-Z_]+@", "x", text)
    root = ElementTree.fromstring(text)
    return [{"version": r.get("version"), "date": r.get("date"),
             "items": [words("".join(li.itertext())) for li in r.iter("li")]}
            for r in root.iter("release")]


def main():
    version, news, changelog, metainfo, *pages = sys.argv[1:]
    faults = []
    released = news_releases(news)
    if not released or released[0]["version"] != version:
        faults.append(f"{news}: the latest release is not {version}, the project's version")
    entries = changelog_entries(changelog)
    if [e["version"] for e in entries] != [r["version"] for r in released]:
        faults.append(f"{changelog}: releases {[e['version'] for e in entries]}, "
                      f"{news} {[r['version'] for r in released]}")
    for release, entry in zip(released, entries):
        if entry.get("date") != release["date"]:
            faults.append(f"{release['version']}: the changelog's date {entry.get('date')}, "
                          f"NEWS.md's {release['date']}")
        if entry["items"] != release["items"]:
            faults.append(f"{release['version']}: the changelog's items differ from NEWS.md's:\n"
                          f"  changelog: {entry['items']}\n  NEWS.md:   {release['items']}")
    appstream = appstream_releases(metainfo, version)
    expected = [{"version": r["version"], "date": r["date"], "items": r["items"]}
                for r in released]
    if appstream != expected:
        faults.append(f"{metainfo}: releases {appstream}, NEWS.md {expected}")
    for page in pages:
        with open(page, encoding="utf-8") as file:
            title = file.readline()
        if f'"NORVAX Sample {version}"' not in title:
            faults.append(f"{page}: the footer does not name version {version}: {title.strip()}")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(released)} releases, {len(pages)} manual pages")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
