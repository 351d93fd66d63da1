#!/usr/bin/env python3
"""check_typelib.py <widl output .tlb> <Dravix.idl> <checked .tlb>

Checks the type library widl wrote and copies it to the file the module's resources embed. The build
stops unless the LIBID stored in the library equals the uuid of the IDL's library block.

widl (7.0 and 8.0 alike) damages the library when a dispinterface comes before every other user of
IDispatch, as _IDravixEvents must: the dispinterface records IDispatch's GUID itself, the import of
IDispatch from stdole2.tlb then finds that GUID already present, gets offset -1 for it ("duplicate
uuid" warnings), and writes the import's reference one byte before the GUID table, into the last
byte of the LIBID. The import entry keeps the offset -1. That fault, and only that fault, is mended
here: it is recognised by all of its marks, the import is pointed at IDispatch's GUID and the LIBID
byte is restored. Any other damage stops the build.
"""
import re
import struct
import sys
import uuid

HEADER_SIZE = 0x54
SEGMENT_COUNT = 15
SEGMENT_IMPORT_INFO = 1
SEGMENT_GUID = 5
GUID_ENTRY_SIZE = 24  # GUID, hreftype, next in hash chain
IMPORT_INFO_SIZE = 12  # flags, import file offset, GUID offset
IMPORT_OFFSET_IS_GUID = 0x10000
IID_IDISPATCH = uuid.UUID("00020400-0000-0000-C000-000000000046")


def fail(message):
    sys.exit(f"check_typelib: {message}")


def library_uuid(idl_path):
    with open(idl_path, encoding="ascii") as idl:
        text = idl.read()
    match = re.search(r"uuid\(([0-9A-Fa-f-]+)\)[^\]]*\]\s*library\b", text)
    if not match:
        fail(f"{idl_path}: no uuid on the library block")
    return uuid.UUID(match.group(1))


def main():
    if len(sys.argv) != 4:
        fail(__doc__.splitlines()[0])
    source, idl_path, target = sys.argv[1:]
    data = bytearray(open(source, "rb").read())
    expected = library_uuid(idl_path)

    def int32(offset):
        if offset < 0 or offset + 4 > len(data):
            fail(f"{source}: truncated at offset {offset}")
        return struct.unpack_from("<i", data, offset)[0]

    if data[:4] != b"MSFT":
        fail(f"{source}: not an MSFT type library")
    guid_offset, varflags, typeinfo_count = int32(8), int32(20), int32(32)
    dispatch_position = int32(19 * 4)
    directory = HEADER_SIZE + (4 if varflags & 0x100 else 0) + 4 * typeinfo_count

    def segment(index):
        start, length = int32(directory + 16 * index), int32(directory + 16 * index + 4)
        if length and (start < 0 or start + length > len(data)):
            fail(f"{source}: segment {index} outside the file")
        return start, length

    guids, guids_length = segment(SEGMENT_GUID)
    imports, imports_length = segment(SEGMENT_IMPORT_INFO)
    if guid_offset < 0 or guid_offset + 16 > guids_length:
        fail(f"{source}: LIBID offset {guid_offset} outside the GUID table")
    libid_at = guids + guid_offset

    def stored_libid():
        return uuid.UUID(bytes_le=bytes(data[libid_at:libid_at + 16]))

    broken = [at for at in range(imports, imports + imports_length, IMPORT_INFO_SIZE)
              if int32(at) & IMPORT_OFFSET_IS_GUID and int32(at + 8) == -1]

    if stored_libid() != expected or broken:
        import_offset = broken[0] - imports if len(broken) == 1 else None
        marks = (
            guid_offset == 0
            and import_offset is not None
            and dispatch_position == import_offset + 1
            and data[libid_at:libid_at + 15] == expected.bytes_le[:15]
            and data[libid_at + 15] == (import_offset + 1) & 0xFF
        )
        if not marks:
            fail(f"{source}: LIBID {{{str(stored_libid()).upper()}}} differs from the IDL's "
                 f"{{{str(expected).upper()}}}, and not by the known widl fault")
        dispatch_guid = next((at - guids for at in range(guids, guids + guids_length, GUID_ENTRY_SIZE)
                              if uuid.UUID(bytes_le=bytes(data[at:at + 16])) == IID_IDISPATCH), None)
        if dispatch_guid is None:
            fail(f"{source}: IDispatch is imported but its GUID is missing")
        struct.pack_into("<i", data, broken[0] + 8, dispatch_guid)
        data[libid_at + 15] = expected.bytes_le[15]
        print(f"check_typelib: mended widl's IDispatch import and LIBID in {source}")

    if stored_libid() != expected:
        fail(f"{source}: LIBID {{{str(stored_libid()).upper()}}} differs from the IDL's")
    with open(target, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
