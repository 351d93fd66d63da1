# cmake -DTLB=<file.tlb> -DIDL=<file.idl> -DSTAMP=<file> -P check_tlb_libid.cmake
#
# Fails the build when the LIBID stored in the type library differs from the library uuid written in
# the IDL (widl has been seen to corrupt it for dual interfaces defined outside the library block).
# Reads the MSFT file directly: the header's GUID offset, the segment directory after the header and
# the type-info offsets, and the GUID table, its sixth segment.

function(read_int32 offset out)
    file(READ "${TLB}" hex OFFSET ${offset} LIMIT 4 HEX)
    string(LENGTH "${hex}" length)
    if(NOT length EQUAL 8)
        message(FATAL_ERROR "${TLB}: truncated at offset ${offset}")
    endif()
    string(SUBSTRING "${hex}" 0 2 b0)
    string(SUBSTRING "${hex}" 2 2 b1)
    string(SUBSTRING "${hex}" 4 2 b2)
    string(SUBSTRING "${hex}" 6 2 b3)
    math(EXPR value "0x${b3}${b2}${b1}${b0}")
    set(${out} ${value} PARENT_SCOPE)
endfunction()

file(READ "${TLB}" magic LIMIT 4 HEX)
if(NOT magic STREQUAL "4d534654") # "MSFT"
    message(FATAL_ERROR "${TLB}: not an MSFT type library")
endif()
read_int32(8 guid_offset)        # position of the LIBID in the GUID table
read_int32(20 varflags)          # bit 0x100: a help-string DLL offset follows the header
read_int32(32 typeinfo_count)
set(directory 84)                # the header is 0x54 bytes
math(EXPR has_helpstring_dll "${varflags} & 256")
if(has_helpstring_dll)
    math(EXPR directory "${directory} + 4")
endif()
math(EXPR directory "${directory} + 4 * ${typeinfo_count}")
math(EXPR guid_segment "${directory} + 5 * 16")
read_int32(${guid_segment} guid_table)
math(EXPR guid_table_length_at "${guid_segment} + 4")
read_int32(${guid_table_length_at} guid_table_length)
math(EXPR guid_end "${guid_offset} + 16")
if(guid_offset LESS 0 OR guid_end GREATER guid_table_length)
    message(FATAL_ERROR "${TLB}: LIBID offset ${guid_offset} outside the GUID table")
endif()
math(EXPR at "${guid_table} + ${guid_offset}")
file(READ "${TLB}" g OFFSET ${at} LIMIT 16 HEX)

# GUID layout: Data1 (4 bytes), Data2, Data3 (2 each) little-endian, then 8 bytes as they stand.
macro(bytes_at from count var)
    string(SUBSTRING "${g}" ${from} ${count} ${var})
endmacro()
set(stored "")
foreach(part "6;4;2;0" "10;8" "14;12")
    foreach(byte IN LISTS part)
        bytes_at(${byte} 2 b)
        string(APPEND stored "${b}")
    endforeach()
    string(APPEND stored "-")
endforeach()
bytes_at(16 4 b)
string(APPEND stored "${b}-")
bytes_at(20 12 b)
string(APPEND stored "${b}")
string(TOUPPER "${stored}" stored)

file(READ "${IDL}" idl)
string(REGEX MATCH "uuid\\(([0-9A-Fa-f-]+)\\)[^]]*\\][ \t\r\n]*library" match "${idl}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "${IDL}: no uuid on the library block")
endif()
string(TOUPPER "${CMAKE_MATCH_1}" expected)

if(NOT stored STREQUAL expected)
    message(FATAL_ERROR "${TLB}: LIBID {${stored}} differs from the IDL's {${expected}}")
endif()
file(WRITE "${STAMP}" "${stored}\n")
