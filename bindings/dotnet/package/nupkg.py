"""Writes a NuGet package: the nuspec with the project's facts filled in,
and the files of a staged folder, in the Open Packaging layout that every
NuGet client reads ([Content_Types].xml, _rels/.rels, the core properties).

    nupkg.py --nuspec FILE --stage DIR --version V --top SOURCE-TREE --out FILE.nupkg

The nuspec's $version$, $copyright$, $license$, $projectUrl$,
$repositoryUrl$ and $releaseNotes$ come from the tree: the version, the
copyright, the licence and the addresses of cmake/version.cmake, and the
section of CHANGELOG.md for the version. Debian's nuget 2.8.7 does not know
the nuspec's license, repository and readme elements, which clients since
NuGet 4.9 read, so the package is written here. The entries are sorted and
dated alike, so the same files give the same package.
"""

import argparse
import hashlib
import re
import sys
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

DATE = (2000, 1, 1, 0, 0, 0)


def facts(top: Path) -> dict:
    text = (top / "cmake" / "version.cmake").read_text()
    names = {"copyright": "QUELVIX_LEGAL_COPYRIGHT", "license": "QUELVIX_LICENSE",
             "projectUrl": "QUELVIX_PROJECT_URL", "repositoryUrl": "QUELVIX_REPOSITORY_URL"}
    found = {}
    for key, name in names.items():
        match = re.search(r'^set\(' + name + r' "([^"]*)"\)$', text, re.M)
        if not match:
            sys.exit(f"nupkg.py: no {name} in {top / 'cmake' / 'version.cmake'}")
        found[key] = match.group(1)
    return found


def release_notes(top: Path, version: str) -> str:
    """The section "## VERSION" of CHANGELOG.md, without its heading."""
    text = (top / "CHANGELOG.md").read_text()
    match = re.search(r"^## " + re.escape(version) + r"\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not match:
        sys.exit(f"nupkg.py: CHANGELOG.md has no section '## {version}' for the release notes")
    return match.group(1).strip()


def entry(name: str) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, DATE)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    return info


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--nuspec", type=Path, required=True)
    parser.add_argument("--stage", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--top", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    values = facts(args.top)
    values["version"] = args.version
    values["releaseNotes"] = release_notes(args.top, args.version)
    nuspec = re.sub(r"\$(\w+)\$", lambda m: escape(values[m.group(1)]), args.nuspec.read_text())
    package_id = re.search(r"<id>([^<]+)</id>", nuspec).group(1)
    description = re.search(r"<description>([^<]+)</description>", nuspec).group(1)
    authors = re.search(r"<authors>([^<]+)</authors>", nuspec).group(1)

    files = sorted(p.relative_to(args.stage).as_posix() for p in args.stage.rglob("*") if p.is_file())
    extensions = sorted({Path(f).suffix[1:] for f in files if Path(f).suffix} | {"nuspec"})
    types = "".join(f'<Default Extension="{e}" ContentType="application/octet" />' for e in extensions)
    content_types = ('<?xml version="1.0" encoding="utf-8"?><Types xmlns="http://schemas.openxmlformats.org/'
                     'package/2006/content-types"><Default Extension="rels" ContentType="application/'
                     'vnd.openxmlformats-package.relationships+xml" /><Default Extension="psmdcp" ContentType='
                     '"application/vnd.openxmlformats-package.core-properties+xml" />' + types + "</Types>")
    properties = "package/services/metadata/core-properties/" \
        + hashlib.sha256(nuspec.encode()).hexdigest()[:32] + ".psmdcp"
    rels = ('<?xml version="1.0" encoding="utf-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            f'2006/relationships"><Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" '
            f'Target="/{package_id}.nuspec" Id="R0" /><Relationship Type="http://schemas.openxmlformats.org/'
            f'package/2006/relationships/metadata/core-properties" Target="/{properties}" Id="R1" />'
            "</Relationships>")
    core = ('<?xml version="1.0" encoding="utf-8"?><coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">'
            f"<dc:creator>{authors}</dc:creator><dc:description>{description}</dc:description>"
            f"<dc:identifier>{package_id}</dc:identifier><version>{args.version}</version>"
            "<keywords></keywords><lastModifiedBy>bindings/dotnet/package/nupkg.py</lastModifiedBy>"
            "</coreProperties>")

    args.out.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(args.out, "w") as package:
        package.writestr(entry("_rels/.rels"), rels)
        package.writestr(entry(f"{package_id}.nuspec"), nuspec)
        for name in files:
            package.writestr(entry(name), (args.stage / name).read_bytes())
        package.writestr(entry(properties), core)
        package.writestr(entry("[Content_Types].xml"), content_types)


if __name__ == "__main__":
    main()
