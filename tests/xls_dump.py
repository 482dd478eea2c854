#!/usr/bin/env python3
"""Reads an .xls file back for the spreadsheet writer's tests and prints JSON.

Three readings:
  * "container": a strict walk over the compound document (header, allocation
    table, DIFAT chain, directory, mini stream), listing every fault found;
  * "records": a strict walk over the workbook stream's records (record
    lengths, sheet positions, the row index and its DBCELL offsets, the shared
    string table across CONTINUE records and its EXTSST index), which the
    readers below do not check but other spreadsheet programs rely on;
  * "sheets"/"xfs": what xlrd (with formatting information) makes of the
    workbook, plus anything xlrd logged while reading ("log").

Usage: xls_dump.py FILE...   (one file: an object; several: a list of them)
"""
import io
import json
import struct
import sys

FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC


def check_container(data):
    problems = []
    info = {}
    if data[:8] != bytes.fromhex("D0CF11E0A1B11AE1"):
        return {"problems": ["bad signature"]}
    (minor, major, order, sshift, mshift) = struct.unpack_from("<HHHHH", data, 24)
    if (major, order, sshift, mshift) != (3, 0xFFFE, 9, 6):
        problems.append("unexpected version/order/sector sizes %r" % ((major, order, sshift, mshift),))
    (ndir, nfat, dir_start, _tx, cutoff, minifat_start, nminifat, difat_start, ndifat) = \
        struct.unpack_from("<IIIIIIIII", data, 40)
    if ndir != 0:
        problems.append("directory sector count must be 0 in version 3")
    if cutoff != 4096:
        problems.append("mini stream cutoff %d" % cutoff)
    if (len(data) - 512) % 512:
        problems.append("file size is not header + whole sectors")
    nsect = (len(data) - 512) // 512

    def sector(i):
        return data[512 + i * 512: 512 + (i + 1) * 512]

    fat_ids = list(struct.unpack_from("<109I", data, 76))
    header_fat = [i for i in fat_ids if i != FREE]
    fat_sectors = header_fat[:]
    difat_sectors = []
    d = difat_start
    seen = set()
    while d != END and len(difat_sectors) <= ndifat:
        if d >= nsect or d in seen:
            problems.append("broken DIFAT chain at %r" % d)
            break
        seen.add(d)
        difat_sectors.append(d)
        ids = struct.unpack_from("<128I", sector(d))
        fat_sectors += [i for i in ids[:127] if i != FREE]
        d = ids[127]
    if len(difat_sectors) != ndifat:
        problems.append("DIFAT sectors: header says %d, chain has %d" % (ndifat, len(difat_sectors)))
    if len(fat_sectors) != nfat:
        problems.append("FAT sectors: header says %d, DIFAT lists %d" % (nfat, len(fat_sectors)))
    fat = []
    for s in fat_sectors:
        fat += struct.unpack_from("<128I", sector(s))
    if len(fat) < nsect:
        problems.append("allocation table shorter than the file")
        return {"problems": problems}
    for s in fat_sectors:
        if fat[s] != FATSECT:
            problems.append("FAT sector %d not marked as such" % s)
    for s in difat_sectors:
        if fat[s] != DIFSECT:
            problems.append("DIFAT sector %d not marked as such" % s)
    for s in range(nsect, len(fat)):
        if fat[s] != FREE:
            problems.append("allocation entry %d beyond the file is not free" % s)
            break

    owner = {}
    for s in fat_sectors + difat_sectors:
        owner[s] = "table"

    def chain(start, what):
        out = []
        s = start
        while s != END:
            if s >= nsect or s in owner:
                problems.append("%s chain broken or shared at sector %r" % (what, s))
                break
            owner[s] = what
            out.append(s)
            s = fat[s]
        return out

    def read(start, what):
        return b"".join(sector(s) for s in chain(start, what))

    directory = read(dir_start, "directory")
    entries = []
    for k in range(len(directory) // 128):
        e = directory[k * 128:(k + 1) * 128]
        namelen, typ, _colour, left, right, child = struct.unpack_from("<HBBIII", e, 64)
        start, size_lo, size_hi = struct.unpack_from("<III", e, 116)
        name = e[:max(namelen - 2, 0)].decode("utf-16-le") if namelen else ""
        entries.append(dict(name=name, type=typ, left=left, right=right, child=child,
                            start=start, size=size_lo | (size_hi << 32)))
    root = entries[0]
    if root["type"] != 5 or root["name"] != "Root Entry":
        problems.append("first directory entry is not the root")
    streams = [e for e in entries if e["type"] == 2]
    info["streams"] = [e["name"] for e in streams]
    minifat = []
    if nminifat:
        raw = read(minifat_start, "mini FAT")
        if len(raw) // 512 != nminifat:
            problems.append("mini FAT sectors: header says %d, chain has %d" % (nminifat, len(raw) // 512))
        minifat = list(struct.unpack("<%dI" % (len(raw) // 4), raw))
    ministream = read(root["start"], "mini stream") if root["size"] else b""
    if len(ministream) < root["size"]:
        problems.append("mini stream shorter than the root says")
    for e in streams:
        if e["size"] < cutoff:
            if not minifat:
                problems.append("small stream %s without a mini FAT" % e["name"])
                continue
            parts, s, used = [], e["start"], set()
            while s != END:
                if s >= len(minifat) or s in used:
                    problems.append("mini chain of %s broken" % e["name"])
                    break
                used.add(s)
                parts.append(ministream[s * 64:(s + 1) * 64])
                s = minifat[s]
            body = b"".join(parts)
            info["place"] = "mini"
        else:
            body = read(e["start"], e["name"])
            info["place"] = "regular"
        if len(body) < e["size"]:
            problems.append("stream %s shorter than its size" % e["name"])
        if e["name"] == "Workbook":
            info["workbook"] = body[:e["size"]]
    for s in range(nsect):
        if s not in owner and fat[s] != FREE:
            problems.append("sector %d allocated but owned by nothing" % s)
            break
    info.update(fat_sectors=nfat, difat_sectors=ndifat, problems=problems)
    return info


def check_records(stream):
    problems = []
    records = []          # (position, id, body)
    at = {}               # position -> index into records
    pos = 0
    while pos + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, pos)
        if length > 8224:
            problems.append("record 0x%04X at %d is %d bytes long" % (rid, pos, length))
        at[pos] = len(records)
        records.append((pos, rid, stream[pos + 4: pos + 4 + length]))
        pos += 4 + length
    if pos != len(stream):
        problems.append("stream does not end on a record boundary")
    if not records or records[-1][1] != 0x000A:
        problems.append("stream does not end with EOF")

    def record_at(position, rid, what):
        k = at.get(position)
        if k is None or records[k][1] != rid:
            problems.append("%s: no record 0x%04X at %d" % (what, rid, position))
            return None
        return k

    cell_ids = {0x00FD, 0x0201}
    sheet_starts = [struct.unpack_from("<I", b)[0] for (_p, rid, b) in records if rid == 0x0085]
    for start in sheet_starts:
        k = record_at(start, 0x0809, "sheet position")
        if k is None:
            continue
        if struct.unpack_from("<H", records[k][2], 2)[0] != 0x0010:
            problems.append("sheet at %d is not a worksheet" % start)
        end = k
        while end < len(records) and records[end][1] != 0x000A:
            end += 1
        sub = records[k:end + 1]
        index = [r for r in sub if r[1] == 0x020B]
        dbcells = [r for r in sub if r[1] == 0x00D7]
        rows = {struct.unpack_from("<H", r[2])[0]: r for r in sub if r[1] == 0x0208}
        cells = [r for r in sub if r[1] in cell_ids]
        if len(index) != 1:
            problems.append("sheet at %d has %d INDEX records" % (start, len(index)))
            continue
        _res, rw_mic, rw_mac, ib_xf = struct.unpack_from("<IIII", index[0][2])
        pointers = list(struct.unpack_from("<%dI" % ((len(index[0][2]) - 16) // 4), index[0][2], 16))
        record_at(ib_xf, 0x0055, "INDEX DEFCOLWIDTH")
        if sorted(pointers) != [r[0] for r in dbcells]:
            problems.append("INDEX of sheet at %d does not list its DBCELLs" % start)
        used_rows = sorted({struct.unpack_from("<H", c[2])[0] for c in cells})
        if sorted(rows) != used_rows:
            problems.append("ROW records of sheet at %d do not match the rows holding cells" % start)
        if used_rows and (rw_mic, rw_mac) != (used_rows[0], used_rows[-1] + 1):
            problems.append("INDEX rows %r, cells in rows %d..%d" % ((rw_mic, rw_mac), used_rows[0], used_rows[-1]))
        columns = {}
        for c in cells:
            r, col = struct.unpack_from("<HH", c[2])
            columns.setdefault(r, []).append(col)
        for r, rec in rows.items():
            mine = columns.get(r, [])
            col_mic, col_mac = struct.unpack_from("<HH", rec[2], 2)
            if not mine or (col_mic, col_mac) != (min(mine), max(mine) + 1):
                problems.append("ROW %d columns %r do not match its cells" % (r, (col_mic, col_mac)))
        for (dpos, _rid, body) in dbcells:
            first_row = dpos - struct.unpack_from("<I", body)[0]
            k = record_at(first_row, 0x0208, "DBCELL first row")
            if k is None:
                continue
            offsets = struct.unpack_from("<%dH" % ((len(body) - 4) // 2), body, 4)
            cell_pos = first_row + 20
            for n, off in enumerate(offsets):
                cell_pos += off
                row_rec = records[k + n]
                if row_rec[1] != 0x0208:
                    problems.append("DBCELL at %d lists more rows than its block has" % dpos)
                    break
                want = struct.unpack_from("<H", row_rec[2])[0]
                c = at.get(cell_pos)
                if c is None or records[c][1] not in cell_ids or struct.unpack_from("<H", records[c][2])[0] != want:
                    problems.append("DBCELL at %d: offset %d does not reach row %d's first cell" % (dpos, n, want))
                    break
                if c > 0 and records[c - 1][1] in cell_ids and struct.unpack_from("<H", records[c - 1][2])[0] == want:
                    problems.append("DBCELL at %d: offset %d is not row %d's first cell" % (dpos, n, want))
                    break

    # Shared string table: the SST record and the CONTINUE records after it.
    k = next((i for i, r in enumerate(records) if r[1] == 0x00FC), None)
    strings = 0
    if k is not None:
        parts = [records[k]]
        j = k + 1
        while j < len(records) and records[j][1] == 0x003C:
            parts.append(records[j])
            j += 1
        total, unique = struct.unpack_from("<II", parts[0][2])
        starts = []
        part, off = 0, 8

        def room():
            return len(parts[part][2]) - off

        try:
            for n in range(unique):
                if room() == 0:
                    part, off = part + 1, 0
                body = parts[part][2]
                if room() < 3:
                    raise ValueError("string %d header split" % n)
                cch, flags = struct.unpack_from("<HB", body, off)
                starts.append((parts[part][0] + 4 + off, 4 + off))
                off += 3
                size = 2 if flags & 1 else 1
                if cch and room() < size:
                    raise ValueError("string %d split before its first character" % n)
                left = cch
                while left:
                    if room() == 0:
                        part, off = part + 1, 0
                        size = 2 if parts[part][2][off] & 1 else 1
                        off += 1
                    take = min(left, room() // size)
                    if take == 0:
                        raise ValueError("string %d: a character split between records" % n)
                    left -= take
                    off += take * size
            if part != len(parts) - 1 or room() != 0:
                raise ValueError("bytes left over after the last string")
            strings = unique
        except (ValueError, IndexError, struct.error) as e:
            problems.append("SST: %s" % e)
        ext = [r for r in records if r[1] == 0x00FF]
        if len(ext) != 1:
            problems.append("%d EXTSST records" % len(ext))
        elif strings:
            body = ext[0][2]
            dsst = struct.unpack_from("<H", body)[0]
            if dsst != max(unique // 128 + 1, 8):
                problems.append("EXTSST bucket size %d" % dsst)
            buckets = [struct.unpack_from("<IH", body, 2 + 8 * b) for b in range((len(body) - 2) // 8)]
            if buckets != starts[::dsst]:
                problems.append("EXTSST buckets do not point at their strings")
        info = dict(sst_total=total, sst_unique=unique, sst_continues=len(parts) - 1)
    else:
        info = {}
    info["problems"] = problems
    return info


def read_workbook(path):
    import xlrd
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=0)
    sheets = []
    for sh in book.sheets():
        cells = []
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                kind = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_BLANK: "blank"}.get(cell.ctype, str(cell.ctype))
                cells.append([r, c, kind, cell.value if kind == "text" else "", cell.xf_index])
        merged = [[rlo, rhi - 1, clo, chi - 1] for (rlo, rhi, clo, chi) in sh.merged_cells]
        widths = {str(c): info.width for c, info in sh.colinfo_map.items()}
        sheets.append(dict(name=sh.name, nrows=sh.nrows, ncols=sh.ncols, cells=cells,
                           merged=sorted(merged), widths=widths))
    xfs = []
    for xf in book.xf_list:
        b = xf.border
        xfs.append(dict(h=xf.alignment.hor_align, v=xf.alignment.vert_align,
                        wrap=xf.alignment.text_wrapped,
                        lines=[b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style],
                        colours=[b.left_colour_index, b.right_colour_index, b.top_colour_index,
                                 b.bottom_colour_index]))
    return dict(sheets=sheets, xfs=xfs, log=log.getvalue())


def dump(path):
    with open(path, "rb") as f:
        data = f.read()
    # A damaged file must show as a listed fault, not as a crash of this script.
    try:
        container = check_container(data)
    except Exception as e:  # noqa: BLE001
        container = dict(problems=["unreadable: %r" % e])
    stream = container.pop("workbook", b"")
    container["stream_size"] = len(stream)
    try:
        records = check_records(stream)
    except Exception as e:  # noqa: BLE001
        records = dict(problems=["unreadable: %r" % e])
    result = dict(container=container, records=records)
    try:
        result.update(read_workbook(path))
    except Exception as e:  # noqa: BLE001
        result.update(sheets=[], xfs=[], log="xlrd could not read the file: %r" % e)
    return result


def main():
    results = [dump(path) for path in sys.argv[1:]]
    json.dump(results[0] if len(results) == 1 else results, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
