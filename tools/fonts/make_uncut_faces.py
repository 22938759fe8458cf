#!/usr/bin/python3
"""Makes the application's two OpenType faces from the web font of Uncut Sans.

Qt 6.4 cannot switch OpenType features per font, so the stylistic sets the interface uses (ss02, ss05,
ss06) are applied here once and for all: each character is mapped straight to the glyph those features
would substitute. The second face does the same with tabular digits (tnum) and gets its own family name,
so that the two can be told apart once both are registered.

usage: make_uncut_faces.py <Regular.woff2> <out folder>
"""
import sys
from pathlib import Path

from fontTools.ttLib import TTFont

FEATURES = ["ss02", "ss05", "ss06"]
FACES = [
    ("UncutSans-Regular.otf", "Uncut Sans", FEATURES),
    ("UncutSans-Tabular.otf", "Uncut Sans Tabular", FEATURES + ["tnum"]),
]


def single_substitutions(font, tags):
    """The single substitutions of the given features, as one map per lookup in lookup order."""
    gsub = font["GSUB"].table
    indices = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag in tags:
            indices.update(record.Feature.LookupListIndex)
    missing = set(tags) - {r.FeatureTag for r in gsub.FeatureList.FeatureRecord}
    if missing:
        sys.exit(f"the font has no {', '.join(sorted(missing))}")
    maps = []
    for index in sorted(indices):
        lookup = gsub.LookupList.Lookup[index]
        if lookup.LookupType != 1:
            sys.exit(f"lookup {index} is not a single substitution")
        merged = {}
        for subtable in lookup.SubTable:
            merged.update(subtable.mapping)
        maps.append(merged)
    return maps


def remap(font, maps):
    """Points every character at the glyph the features would give it; returns how many moved."""
    moved = 0
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, glyph in list(table.cmap.items()):
            target = glyph
            for mapping in maps:
                target = mapping.get(target, target)
            if target != glyph:
                table.cmap[code] = target
                moved += 1
    return moved


def rename(font, family):
    postscript = family.replace(" ", "") + "-Regular"
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22):
            names.removeNames(nameID=record.nameID)
    for platform, encoding, language in ((3, 1, 0x409), (1, 0, 0)):
        names.setName(family, 1, platform, encoding, language)
        names.setName("Regular", 2, platform, encoding, language)
        names.setName(family + " Regular", 4, platform, encoding, language)
        names.setName(postscript, 6, platform, encoding, language)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        top.FamilyName = family
        top.FullName = family + " Regular"


def main():
    source, out = Path(sys.argv[1]), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for file_name, family, tags in FACES:
        font = TTFont(source)
        font.flavor = None
        moved = remap(font, single_substitutions(font, tags))
        if moved == 0:
            sys.exit(f"{file_name}: no character changed glyph")
        rename(font, family)
        font.save(out / file_name)
        print(f"{file_name}: {family}, {moved} characters moved to {'+'.join(tags)} glyphs")


if __name__ == "__main__":
    main()
