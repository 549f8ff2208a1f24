#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/).

    tests/fuzz/makeCorpus.py BANK.fxb PRESET.fxp

BANK.fxb and PRESET.fxp come from the plug-in itself:
    tonalith-host save-bank Tonalith.so BANK.fxb
    tonalith-host render Tonalith.so in.wav out.wav --program 6 --save-chunk PRESET.fxp
Everything else is derived from them by hand-written damage, so the corpus
stays small and each file says what it is by its name.
"""
import os
import struct
import sys

RECORD = 2672
BANK = 8 * RECORD
VALUES = 48
here = os.path.dirname(os.path.abspath(__file__))


def chunk_of(path, header):
    data = open(path, "rb").read()
    (size,) = struct.unpack(">I", data[header - 4:header])
    return data[header:header + size]


def with_version(record, version):
    return struct.pack(">i", version) + record[4:]


def with_value(record, index, value):
    at = VALUES + 4 * index
    return record[:at] + struct.pack(">f", value) + record[at + 4:]


def with_bits(record, index, bits):
    at = VALUES + 4 * index
    return record[:at] + struct.pack(">I", bits) + record[at + 4:]


def all_values(record, bits):
    return record[:VALUES] + struct.pack(">I", bits) * 656


def with_name(record, name):
    return record[:16] + name.ljust(32, b"\0")[:32] + record[48:]


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fxp(record, magic=b"CcnK", kind=b"FPCh", version=1, plugin=b"brTL", cut=0):
    body = (magic + struct.pack(">I", 0) + kind + struct.pack(">i", version) + plugin + struct.pack(">ii", 1, 656)
            + b"Master EQ".ljust(28, b"\0") + struct.pack(">I", len(record)) + record)
    body = body[:4] + struct.pack(">I", len(body) - 8) + body[8:]
    return body[:len(body) - cut] if cut else body


def fxb(bank, version=1, magic=b"CcnK", kind=b"FBCh", current=0):
    head = magic + struct.pack(">I", 0) + kind + struct.pack(">i", version) + b"brTL" + struct.pack(">ii", 1, 8)
    head += (struct.pack(">i", current) + bytes(124)) if version == 2 else bytes(128)
    body = head + struct.pack(">I", len(bank)) + bank
    return body[:4] + struct.pack(">I", len(body) - 8) + body[8:]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bank = chunk_of(sys.argv[1], 160)
    preset = chunk_of(sys.argv[2], 60)
    assert len(bank) == BANK and len(preset) == RECORD
    init = bank[:RECORD]

    nan, inf, minus_inf = 0x7FC00000, 0x7F800000, 0xFF800000
    records = {
        "init": init,
        "master-eq": preset,
        "v2-migrate": with_value(with_value(with_value(with_version(init, 2), 6, 2), 4, 1), 10, -40),
        "v1-stereo": with_value(with_version(init, 1), 9, 1),
        "v5-newer": with_version(preset, 5),
        "version-minus-1": with_version(preset, -1),
        "version-max": with_version(preset, 0x7FFFFFFF),
        "nan-all": all_values(preset, nan),
        "inf-all": all_values(preset, inf),
        "minus-inf-all-v2": with_version(all_values(preset, minus_inf), 2),
        "huge-frequency": with_value(preset, 18, 1e30),
        "nan-level-v2": with_bits(with_version(init, 2), 10, nan),
        "name-unterminated": with_name(preset, b"\xff" * 32),
        "sixty-three-bands": with_value(preset, 2, 63),
    }
    for name, record in records.items():
        write("fuzz_chunk_preset", name, record)
    write("fuzz_chunk_preset", "short-100", preset[:100])

    write("fuzz_chunk_bank", "factory", bank)
    damaged = [records[n] for n in ("nan-all", "v2-migrate", "inf-all", "version-minus-1", "name-unterminated",
                                    "v5-newer", "minus-inf-all-v2", "master-eq")]
    write("fuzz_chunk_bank", "damaged-slots", b"".join(damaged))

    write("fuzz_chunk_any", "preset", b"\x01" + preset)
    write("fuzz_chunk_any", "bank", b"\x00" + bank)
    write("fuzz_chunk_any", "preset-one-short", b"\x01" + preset[:-1])
    write("fuzz_chunk_any", "preset-as-bank", b"\x00" + preset)
    write("fuzz_chunk_any", "bank-one-long", b"\x00" + bank + b"\0")
    write("fuzz_chunk_any", "empty", b"")

    write("fuzz_preset_file", "program.fxp", fxp(preset))
    write("fuzz_preset_file", "bank-v1.fxb", fxb(bank))
    write("fuzz_preset_file", "bank-v2.fxb", fxb(bank, version=2, current=6))
    write("fuzz_preset_file", "swapped-magics.fxp", fxp(preset, magic=b"KncC", kind=b"hCPF"))
    write("fuzz_preset_file", "truncated.fxp", fxp(preset, cut=1))
    write("fuzz_preset_file", "wrong-id.fxp", fxp(preset, plugin=b"abcd"))
    write("fuzz_preset_file", "parameters.fxp", fxp(preset, kind=b"FxCk"))
    write("fuzz_preset_file", "version-2.fxp", fxp(preset, version=2))


if __name__ == "__main__":
    main()
