#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/.

The seeds are real exchanges as a peer makes them (a Send-Init exchange,
file headers, data with prefixes, long packets, Finish, a request for a
file) and a few damaged ones; the fuzzer starts from them. Run it again
after changing an input layout; the files it writes are committed.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def tochar(x):
    return (x + 32) & 0xFF


def check1(s):
    s &= 0xFF
    return tochar((s + ((s & 0xC0) >> 6)) & 0x3F)


def frame(seq, typ, data=b"", eol=13):
    """A packet as a peer sends it; fields above 91 bytes go long."""
    data = bytes(data)
    out = bytearray([1])
    s = 0

    def put(b):
        nonlocal s
        out.append(b)
        s += b

    if len(data) <= 91:
        put(tochar(len(data) + 3))
        put(tochar(seq))
        put(ord(typ))
    else:
        n = len(data) + 1
        put(32)
        put(tochar(seq))
        put(ord(typ))
        put(tochar(n // 95))
        put(tochar(n % 95))
        put(check1(s))
    for b in data:
        put(b)
    out.append(check1(s))
    out.append(eol)
    return bytes(out)


def send_init(qctl=b"#", qbin=b"Y", rept=b" ", capas=b'"', long_len=990, maxl=b"~", npad=b" ", padc=b"@",
              eol=b"-"):
    return (maxl + b"%" + npad + padc + eol + qctl + qbin + b"1" + rept + capas + b" " +
            bytes([tochar(long_len // 95), tochar(long_len % 95)]))


def encode(plain, qbin=0):
    out = bytearray()
    for b in plain:
        if qbin and b & 0x80:
            out.append(qbin)
            b &= 0x7F
        t = b & 0x7F
        if t < 32 or t == 127:
            out.append(ord("#"))
            b ^= 64
        elif t == ord("#") or (qbin and t == qbin):
            out.append(ord("#"))
        out.append(b)
    return bytes(out)


def every_byte(n):
    return bytes(i & 0xFF for i in range(n))


def line(mode, splits, *frames):
    return bytes([mode]) + bytes(splits) + b"".join(frames)


FRAMES = [0] * 8  # each read ends after a carriage return
WHOLE = [255] * 8  # reads of 1024 bytes
SMALL = [1, 2, 3, 5, 7, 11, 13, 1]


def line_seeds():
    hello = encode(b"Hello,\r\nworld #1\x00\xff")
    yield "recv_send_init_file_data", line(0, WHOLE, frame(0, "S", send_init()), frame(1, "F", b"hello.txt"),
                                          frame(2, "D", hello), frame(3, "Z"), frame(4, "B"))
    yield "recv_split_reads", line(0, SMALL, frame(0, "S", send_init()), frame(1, "F", b"../up/dos\\x.txt"),
                                  frame(2, "D", hello), frame(2, "D", hello), frame(3, "Z"), frame(4, "B"))
    yield "serve_long_packet_and_finish", line(1, WHOLE, frame(0, "S", send_init()), frame(1, "F", b"long.bin"),
                                              frame(2, "D", encode(every_byte(400))), frame(3, "Z"),
                                              frame(4, "B"), frame(0, "G", b"F"))
    yield "serve_qbin_prefix", line(1, WHOLE, frame(0, "S", send_init(qbin=b"&")), frame(1, "F", b"q.bin"),
                                   frame(2, "D", encode(every_byte(256)[128:200], ord("&"))), frame(3, "Z"),
                                   frame(4, "B"))
    yield "serve_repeat_counts", line(1 | 16, WHOLE, frame(0, "S", send_init(rept=b"~")), frame(1, "F", b"r.txt"),
                                     frame(2, "D", b"~~A~~#M~!B~\x1fC" * 9), frame(3, "Z"), frame(4, "B"))
    acks = b"".join(frame(seq, "Y") for seq in range(1, 12))
    yield "serve_get_send_bin", line(1, FRAMES, frame(0, "I", send_init()), frame(0, "R", b"send.bin"),
                                    frame(0, "Y", send_init()), acks)
    yield "serve_get_refused", line(1, FRAMES, frame(0, "R", b"../secret"), frame(0, "R", b"small.txt"),
                                   frame(0, "Y", send_init(long_len=0, capas=b" ")), frame(1, "Y"),
                                   frame(2, "N"), frame(3, "Y"), frame(4, "Y"), frame(0, "G", b"F"))
    yield "recv_taken_name_overwrite", line(4 | 8, FRAMES, frame(0, "S", send_init()), frame(1, "F", b"send.bin"),
                                           frame(1, "F", b"send.bin"), frame(2, "D", b"new"), frame(3, "Z"))
    yield "recv_taken_name_save_as", line(4, SMALL, frame(0, "S", send_init()), frame(1, "F", b"small.txt"),
                                         frame(2, "D", b"other"), frame(3, "Z"), frame(4, "B"))
    yield "serve_over_directory_and_fifo", line(1 | 4 | 8, FRAMES, frame(0, "S", send_init()),
                                              *[frame(1, "F", b"subdir") for _ in range(3)],
                                              *[frame(1, "F", b"pipe") for _ in range(3)],
                                              frame(0, "R", b"pipe"), frame(0, "R", b"subdir"))
    yield "recv_into_full_device", line(4 | 8, FRAMES, frame(0, "S", send_init()), frame(1, "F", b"full"),
                                       frame(2, "D", b"data"), frame(2, "D", b"data"), frame(3, "Z"),
                                       frame(4, "B"))
    yield "recv_taken_specials_kept_aside", line(0, FRAMES, frame(0, "S", send_init()), frame(1, "F", b"full"),
                                                frame(2, "D", b"one"), frame(3, "Z"), frame(4, "F", b"pipe"),
                                                frame(5, "D", b"two"), frame(6, "Z"), frame(7, "F", b"subdir"),
                                                frame(8, "D", b"three"), frame(9, "Z"), frame(10, "B"))
    yield "send_file_acks", line(2, FRAMES, frame(0, "Y", send_init()), *[frame(s, "Y") for s in range(1, 8)],
                                frame(0, "Y", b"Kermit: Goodbye!"))
    yield "send_nak_error_wrong_ack", line(2, SMALL, frame(0, "N"), frame(0, "Y", send_init(npad=b"~", padc=b"?")),
                                          frame(1, "E", b"busy"), frame(5, "Y"), frame(1, "Y"), frame(3, "N"),
                                          frame(3, "Y"), frame(4, "Y"), frame(5, "Y"), frame(6, "Y"))
    yield "send_peer_starts_its_own", line(2, FRAMES, frame(0, "Y", send_init()), frame(0, "S", send_init()),
                                          frame(1, "F", b"in.txt"), frame(2, "D", b"x"), frame(3, "Z"))
    date = b"#1" + b"20200506 07:08:09"
    yield "recv_attributes_text_date_refused", line(1, SMALL, frame(0, "S", send_init(capas=b"*")),
                                                   frame(1, "F", b"T.TXT"), frame(2, "A", b'"#AMJ' + date + b'1"12'),
                                                   frame(3, "D", b"one#M#Jtwo#M"), frame(4, "D", b"#Jend#M"),
                                                   frame(5, "Z"), frame(6, "B"), frame(0, "S", send_init(capas=b"*")),
                                                   frame(1, "F", b"huge"),
                                                   frame(2, "A", b"13" + b"9" * 19 + b"!!x"),
                                                   frame(3, "Z", b"D"), frame(4, "B"))
    yield "serve_directory_wildcard_get_commands", line(1, FRAMES, frame(0, "I", send_init(capas=b"*")),
                                                       frame(0, "G", b"D"), frame(0, "Y", send_init()),
                                                       *[frame(s, "Y") for s in range(1, 5)],
                                                       frame(0, "R", b"*.txt"), frame(0, "Y", send_init(capas=b"*")),
                                                       *[frame(s, "Y") for s in range(1, 8)],
                                                       frame(0, "G", b"C#sub"), frame(0, "C", b"ls"),
                                                       frame(0, "K", b"show"), frame(0, "R", b"*.none"),
                                                       frame(0, "G", b"L"))
    damaged = bytearray(frame(2, "D", b"abc"))
    damaged[-2] ^= 1
    long_bad = bytearray(frame(2, "D", b"x" * 200))
    long_bad[6] ^= 1
    yield "damaged_and_odd_packets", line(0, FRAMES, frame(0, "S", send_init()), frame(1, "F", b"d.txt"),
                                         bytes(damaged), b"\x01\x1f\"D\r", bytes(long_bad),
                                         b"\x81" + frame(2, "Q")[1:], frame(2, "A", b"attr"), frame(2, "C"),
                                         frame(2, "K"), frame(2, "T"), frame(2, "E", b"err"),
                                         frame(2, "D", b"z\x00z"), frame(2, "D", b"ok"), frame(3, "Z"))
    yield "hostile_send_init_pads_eol", line(1, WHOLE,
                                             frame(0, "S", send_init(maxl=b" ", npad=b"~", padc=b"?", eol=b" ",
                                                                     qctl=b"\r", capas=b"_", long_len=9024)),
                                             frame(1, "F", b"h.txt"), frame(2, "D", b"a\rMb"), frame(3, "Z"))


def decode_seeds():
    def seed(flags, quote, rept, qbin, cap, field):
        return bytes([flags, quote, rept, qbin, cap]) + field

    yield "plain_prefixes", seed(0, 35, 32, 0, 0, encode(b"Hi\r\n#\x7f\xff\x8d"))
    yield "repeat_counts_small_output", seed(1, 35, 126, 0, 7, b"~~A~!B#M~#~##" * 4)
    yield "repeat_past_2048", seed(1, 35, 126, 0, 0, b"~~x" * 40)
    yield "qbin_and_repeat", seed(3, 35, 126, 38, 16, b"&A~%&#M&&##~" + encode(b"\xc1\x81", 38))
    yield "ends_inside_prefix", seed(3, 35, 126, 38, 1, b"ab~%")
    yield "prefixes_equal", seed(3, 35, 35, 35, 3, b"##A#")


def sendinit_seeds():
    content = every_byte(700)

    def seed(field, max_data=0, flags=0):
        return bytes([len(field), max_data >> 8, max_data & 0xFF, flags]) + field + content

    yield "own_defaults", seed(send_init(), 984)
    yield "short_six_bytes", seed(b"~% @-#", 91)
    yield "maxl_zero", seed(b" % @-#", 0)
    yield "pads_94_of_del", seed(send_init(npad=b"~", padc=b"?"), 2000)
    yield "long_9024", seed(send_init(long_len=9024), 0xFFFF)
    yield "capas_all_bits", seed(send_init(capas=b"_"), 300)
    yield "qctl_control_and_eol", seed(send_init(qctl=b"\r", eol=b" "), 95)
    yield "qbin_equals_qctl", seed(send_init(qctl=b"&", qbin=b"&"), 92)
    yield "no_long_offered", seed(send_init(qbin=b"`"), 500, 1)
    yield "field_of_twenty", seed(send_init(qbin=b"!") + b"0___F", 10)
    yield "attributes_offered", seed(send_init(capas=b"*"), 984)


def names_seeds():
    yield "plain", b"report.txt"
    yield "unix_path", b"../../etc/passwd"
    yield "dos_path", b"C:\\DOS\\AUTOEXEC.BAT"
    yield "empty", b""
    yield "dot", b"."
    yield "dot_dot", b".."
    yield "directory_only", b"dir/"
    yield "control_characters", b"a\x01b\x1b[2J\x7f"
    yield "nul_inside", b"safe\x00/etc/passwd"
    yield "long_utf8", "é".encode() * 200
    yield "long_plain", b"n" * 300


def packets_seeds():
    kinds = "SIFDZBGYNAECKT"

    def rec(typ, seq, data=b""):
        data = bytes(data)
        data += b"\0" * (-len(data) % 4)  # lengths go in fours
        return bytes([kinds.index(typ), seq, len(data) // 4]) + data

    # Send-Init fields are given as the bytes that map onto the characters.
    init = bytes(c - 32 for c in send_init()) + bytes(3)

    def seed(flags, splits, *records):
        return bytes([flags]) + bytes(splits) + b"".join(records)

    yield "transfer_split_small", seed(0, SMALL, rec("S", 0, init), rec("F", 1, b"file.txt"),
                                       rec("D", 2, every_byte(400)), rec("D", 3, b"tail"), rec("Z", 4),
                                       rec("B", 5))
    yield "server_repeats_and_finish", seed(1, WHOLE, rec("S", 0, init), rec("F", 1, b"taken.txt"),
                                            rec("D", 2, b"abcd"), rec("D", 2, b"abcd"), rec("Y", 9, b"ack!"),
                                            rec("Z", 3), rec("B", 4), rec("A", 5, b"attr"), rec("E", 5, b"err!"),
                                            rec("G", 0, b"F"), rec("D", 5, b"late"))


def main():
    targets = {"line": line_seeds, "packets": packets_seeds, "decode": decode_seeds, "sendinit": sendinit_seeds, "names": names_seeds}
    for target, seeds in targets.items():
        d = os.path.join(HERE, "corpus", target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
