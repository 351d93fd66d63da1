#!/usr/bin/env python3
"""check_idl.py <Dravix.idl> <dravix/images.h> <stamp file>

Checks the IDL's two lists of result images against the engine's served images (DRAVIX_SERVED_IMAGES
and image_table in dravix/images.h), which the component's members are written from. The build stops
unless:

- IDravix's image properties (the propgets that return a VARIANT named after an image of the table)
  are exactly the served images, each with the DISPID of its row, in the order of the rows;
- _IDravix's methods after _process_data are exactly the served images' _get_<name>, each at the
  vtable slot of its row (counted from 3, after IUnknown's three), each taking an [out] pointer to a
  pointer of the image's element type.

The IDL is the component's contract and is never rewritten: a mismatch means the table is wrong or
the IDL was edited. On success the stamp file is written.
"""
import re
import sys

ELEMENT_TYPES = {"u8": "unsigned char", "s16": "short", "f32": "float"}
FIRST_RAW_SLOT = 3  # after QueryInterface, AddRef and Release


def fail(message):
    sys.exit(f"check_idl: {message}")


def read(path):
    with open(path, encoding="ascii") as source:
        return source.read()


def served_rows(header_path):
    """[(name, dispid, raw slot, element C type)] in the order of DRAVIX_SERVED_IMAGES."""
    text = read(header_path)
    block = re.search(r"#define DRAVIX_SERVED_IMAGES\(X\)((?:[^\n]*\\\n)*[^\n]*)", text)
    if not block:
        fail(f"{header_path}: no DRAVIX_SERVED_IMAGES")
    rows = re.findall(r"X\((\w+),\s*(\d+),\s*(\d+)\)", block.group(1))
    elements = dict(re.findall(r"\{ImageId::(\w+),\s*\"\w+\",\s*ElementType::(\w+),", text))
    if not rows or not elements:
        fail(f"{header_path}: cannot read the served images or the image table")
    served = []
    for name, dispid, slot in rows:
        if name not in elements:
            fail(f"{header_path}: served image {name} has no row in image_table")
        served.append((name, int(dispid), int(slot), ELEMENT_TYPES[elements[name]]))
    return served


def interface_body(idl, name):
    match = re.search(r"interface\s+" + name + r"\s*:\s*\w+\s*\{(.*?)\n\s*\};", idl, re.S)
    if not match:
        fail(f"no interface {name} in the IDL")
    # Comments (the slot columns among them) are not the contract's text.
    return re.sub(r"/\*.*?\*/", "", match.group(1), flags=re.S)


def members(body):
    """[(attributes, declaration)] of an interface body, in order."""
    return re.findall(r"\[([^\]]*)\]\s*HRESULT\s+(\w+\s*\([^)]*\))\s*;", body)


def first_difference(found, expected):
    for index in range(max(len(found), len(expected))):
        have = found[index] if index < len(found) else "nothing"
        want = expected[index] if index < len(expected) else "nothing"
        if have != want:
            return f"entry {index + 1} is {have}, the table's is {want}"
    return "none"


def check_properties(idl, served, images):
    found = []
    for attributes, declaration in members(interface_body(idl, "IDravix")):
        name = declaration.split("(")[0].strip()
        if "propget" in attributes and "VARIANT*" in declaration and name in images:
            dispid = re.search(r"\bid\((\d+)\)", attributes)
            found.append((name, int(dispid.group(1)) if dispid else None))
    expected = [(name, dispid) for name, dispid, _, _ in served]
    if found != expected:
        fail(f"IDravix's image properties (name, DISPID) differ from the table's: {first_difference(found, expected)}")


def check_raw_methods(idl, served):
    methods = members(interface_body(idl, "_IDravix"))
    if not methods or not methods[0][1].startswith("_process_data"):
        fail("_IDravix does not begin with _process_data")
    found = []
    for slot, (_, declaration) in enumerate(methods[1:], start=FIRST_RAW_SLOT + 1):
        match = re.fullmatch(r"_get_(\w+)\s*\(\s*\[out\]\s*([\w ]+?)\s*\*\*\s*\w+\s*\)", declaration)
        if not match:
            fail(f"_IDravix slot {slot}: {declaration} is not a raw image method")
        found.append((match.group(1), slot, match.group(2)))
    expected = sorted(((name, slot, element) for name, _, slot, element in served), key=lambda row: row[1])
    if found != expected:
        fail(f"_IDravix's raw methods (name, slot, element) differ from the table's: {first_difference(found, expected)}")


def main():
    if len(sys.argv) != 4:
        fail(__doc__.splitlines()[0])
    idl_path, header_path, stamp_path = sys.argv[1:]
    idl = read(idl_path)
    served = served_rows(header_path)
    images = set(re.findall(r"\{ImageId::(\w+),", read(header_path)))
    check_properties(idl, served, images)
    check_raw_methods(idl, served)
    with open(stamp_path, "w", encoding="ascii") as stamp:
        stamp.write("the IDL's result images are the table's\n")


if __name__ == "__main__":
    main()
