#!/usr/bin/env python3
"""Writes the damaged shapefiles of the reader tests, one fault a file.

Each file holds three polygon (or polygon Z) records of one square each; the
fault sits in the middle record unless the name says otherwise. Run it in
this folder; the outcomes the tests expect are in ShpFileTest.cpp."""
import struct

def square(x, y):
    return [(x, y), (x, y + 1), (x + 1, y + 1), (x + 1, y), (x, y)]

def poly_content(shape_type, parts, points, z=None, counts=None):
    n_parts, n_points = counts if counts else (len(parts), len(points))
    body = struct.pack('<i4d2i', shape_type, 0, 0, 1, 1, n_parts, n_points)
    body += b''.join(struct.pack('<i', p) for p in parts)
    body += b''.join(struct.pack('<2d', *p) for p in points)
    if z is not None:
        body += struct.pack('<2d', 0, 0) + b''.join(struct.pack('<d', v) for v in z)
    return body

def header(shape_type, length_words, code=9994, version=1000):
    return struct.pack('>i5i', code, 0, 0, 0, 0, 0) + struct.pack('>i', length_words) + \
        struct.pack('<2i4d4d', version, shape_type, 0, 0, 3, 1, 0, 0, 0, 0)

def write(name, shape_type, contents, code=9994, version=1000, index_fix=None, main_len_fix=None):
    main = b''
    index = b''
    offset = 100
    for k, content in enumerate(contents):
        length = len(content) // 2
        main_length = main_len_fix.get(k, length) if main_len_fix else length
        main += struct.pack('>2i', k + 1, main_length) + content
        entry_offset = index_fix.get(k, offset // 2) if index_fix else offset // 2
        index += struct.pack('>2i', entry_offset, length)
        offset += 8 + len(content)
    with open(name + '.shp', 'wb') as f:
        f.write(header(shape_type, (100 + len(main)) // 2, code, version) + main)
    with open(name + '.shx', 'wb') as f:
        f.write(header(shape_type, (100 + len(index)) // 2, code, version) + index)

def good(k):
    return poly_content(5, [0], square(k, 0))

write('index_offset_past_main', 5, [good(0), good(1), good(2)], index_fix={1: 100000})
write('part_start_beyond_points', 5, [good(0), poly_content(5, [0, 9], square(1, 0) * 1), good(2)])
write('decreasing_part_starts', 5, [good(0), poly_content(5, [3, 1], square(1, 0)), good(2)])
write('point_count_too_large', 5, [good(0), poly_content(5, [0], square(1, 0), counts=(1, 50)), good(2)])
cut = poly_content(15, [0], square(1, 0), z=[7, 7, 7, 7, 7])[:-24]
write('polygonz_cut_before_z', 15, [poly_content(15, [0], square(0, 0), z=[1, 2, 3, 4, 5]), cut,
                                    poly_content(15, [0], square(2, 0), z=[1, 2, 3, 4, 5])])
write('wrong_file_code', 5, [good(0)], code=9995)
write('wrong_version', 5, [good(0)], version=999)
write('content_length_disagrees', 5, [good(0), good(1), good(2)], main_len_fix={1: 10})
write('record_of_another_type', 5, [good(0), poly_content(3, [0], square(1, 0)), good(2)])
