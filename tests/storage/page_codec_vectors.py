#!/usr/bin/env python3
"""Computes the expected values of tests/storage/page_codec_test.cpp.

Independent of the C++ code: MD5 from Python's hashlib, RC4 written out below,
the generator by plain modular arithmetic (not Schrage's method), and AES from
the openssl command-line tool. Run once; the printed hex was pasted into the
test. Usage: python3 tests/storage/page_codec_vectors.py
"""
import hashlib
import struct
import subprocess

PADDING = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")
SALT = b"zEbA"


def md5(data):
    return hashlib.md5(data).digest()


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def aes(mode, key, iv, data, decrypt=False):
    args = ["openssl", "enc", "-" + mode, "-K", key.hex(), "-nopad"]
    if iv is not None:
        args += ["-iv", iv.hex()]
    if decrypt:
        args.append("-d")
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def derive(key):
    n = min(len(key), 32)
    user = key[:n] + PADDING[:32 - n]
    d = md5(PADDING)
    for _ in range(50):
        d = md5(d)
    owner = user
    for i in range(20):
        owner = rc4(bytes(b ^ i for b in d), owner)
    d = md5(user + owner)
    for _ in range(50):
        d = md5(d)
    return d


def page_key(k, page):
    return md5(k + struct.pack("<I", page) + SALT)


def page_iv(page):
    z = page + 1
    seeds = b""
    for _ in range(4):
        z = z * 40692 % 2147483399
        seeds += struct.pack("<I", z)
    return md5(seeds)


def encipher_page(k, page, plain):
    kp, iv = page_key(k, page), page_iv(page)
    if page != 1:
        return aes("aes-128-cbc", kp, iv, plain)
    c0 = aes("aes-128-cbc", kp, iv, plain[:16])
    c1 = aes("aes-128-cbc", kp, iv, plain[16:])
    return c0[:8] + c1[:8] + plain[16:24] + c1[8:]


def test_page(size):
    # The same plain page as kPlainPage() in the test.
    header = b"SQLite format 3\0" + bytes([size >> 8 & 0xFF, size >> 16 & 0xFF, 1, 1, 0, 64, 32, 32])
    body = bytes((i * 7 + 3) & 0xFF for i in range(len(header), size))
    return header + body


def show(name, data):
    print(f"{name} = {data.hex()}")


# Published vectors, checked against the tool before relying on it.
assert aes("aes-128-cbc", bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c"),
           bytes(range(16)), bytes.fromhex("6bc1bee22e409f96e93d7e117393172a")).hex() == \
    "7649abac8119b246cee98e9b12e9197d"
assert rc4(b"Key", b"Plaintext").hex() == "bbf316e8d940af0ad3"

for text in [b"k", b"abcdefgh", b"0123456789abcdefghijklmnopqrstuv",
             b"0123456789abcdefghijklmnopqrstuvWXYZ"]:
    show(f"derive({text.decode()})", derive(text))

K = derive(b"abcdefgh")
for p in [1, 2, 262145]:
    show(f"page_key(abcdefgh, {p})", page_key(K, p))
for p in [0, 1, 2, 262145, 2147483000]:
    show(f"iv({p})", page_iv(p))

plain = test_page(512)
show("page1(abcdefgh, 512)", encipher_page(K, 1, plain))
show("page2(abcdefgh, 512)", encipher_page(K, 2, plain))

cfb_key = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
cfb_plain = bytes.fromhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51")
show("cfb1(sp800-38a key, iv 00..0f)", aes("aes-128-cfb1", cfb_key, bytes(range(16)), cfb_plain))
