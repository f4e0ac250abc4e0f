#!/usr/bin/env python3
"""An independent implementation of the stored-secret format, for cross-checking VaultCrypto.

PBKDF2-HMAC-SHA256 and the AES block operations come from the openssl command line; GCM (CTR
keystream, GHASH, tag) is done here by hand. Standard library only.

    vault_crypto_vectors.py generate            > vault_crypto_vectors.json
    vault_crypto_vectors.py decrypt KEY VALUE    prints the plaintext as hex, or exits 1
"""
import base64
import hashlib
import json
import subprocess
import sys

PREFIX = "velkor-enc-v1|"
ITERATIONS = 100000


def openssl(args, data=b""):
    return subprocess.run(["openssl"] + args, input=data, capture_output=True, check=True).stdout


def pbkdf2(master_key, salt):
    out = openssl(["kdf", "-keylen", "32", "-kdfopt", "digest:SHA256",
                   "-kdfopt", "hexpass:" + master_key.encode("utf-8").hex(),
                   "-kdfopt", "hexsalt:" + salt.hex(), "-kdfopt", "iter:%d" % ITERATIONS, "PBKDF2"])
    return bytes.fromhex(out.decode().strip().replace(":", ""))


def aes_block(key, block):
    return openssl(["enc", "-aes-256-ecb", "-K", key.hex(), "-nopad", "-nosalt"], block)


def ctr(key, counter_block, data):
    if not data:
        return b""
    return openssl(["enc", "-aes-256-ctr", "-K", key.hex(), "-iv", counter_block.hex(), "-nosalt"], data)


def gf_mult(x, y):
    r = 0xE1 << 120
    z, v = 0, y
    for i in range(127, -1, -1):
        if (x >> i) & 1:
            z ^= v
        v = (v >> 1) ^ r if v & 1 else v >> 1
    return z


def ghash(h, ciphertext):
    y = 0
    for i in range(0, len(ciphertext), 16):
        block = ciphertext[i:i + 16].ljust(16, b"\0")
        y = gf_mult(y ^ int.from_bytes(block, "big"), h)
    return gf_mult(y ^ (len(ciphertext) * 8), h)  # no associated data: its length is 0


def gcm(key, nonce, data, decrypting):
    h = int.from_bytes(aes_block(key, bytes(16)), "big")
    j0 = nonce + b"\0\0\0\1"
    out = ctr(key, nonce + b"\0\0\0\2", data)
    ciphertext = data if decrypting else out
    tag = (int.from_bytes(aes_block(key, j0), "big") ^ ghash(h, ciphertext)).to_bytes(16, "big")
    return out, tag


def b64(data):
    return base64.urlsafe_b64encode(data).decode()


def encrypt(master_key, plaintext, salt, nonce):
    key = pbkdf2(master_key, salt)
    ciphertext, tag = gcm(key, nonce, plaintext.encode("utf-8"), False)
    return PREFIX + "|".join([b64(salt), b64(nonce), b64(ciphertext), b64(tag)])


def decrypt(master_key, value):
    parts = value.split("|")
    if len(parts) != 5 or parts[0] + "|" != PREFIX:
        return None
    salt, nonce, ciphertext, tag = (base64.urlsafe_b64decode(p) for p in parts[1:])
    plaintext, expected = gcm(pbkdf2(master_key, salt), nonce, ciphertext, True)
    return plaintext if expected == tag else None


CASES = [
    ("correct horse battery staple", "hunter2"),
    ("P\u00e4ssw\u00f6rd \U0001F511", "Gr\u00fc\u00dfe, \u4e16\u754c \U0001F680"),
    ("k", "-----BEGIN OPENSSH PRIVATE KEY-----\n" + "b3BlbnNzaC1rZXktdjEAAAAA" * 8 + "\n-----END OPENSSH PRIVATE KEY-----\n"),
    (" spaced ", "x"),
    ("empty plaintext", ""),
    ("bom", "\ufeffleading mark"),
]


def generate():
    vectors = []
    for n, (master_key, plaintext) in enumerate(CASES):
        seed = hashlib.sha256(("velkor vector %d" % n).encode()).digest()
        salt, nonce = seed[:16], seed[16:28]
        value = encrypt(master_key, plaintext, salt, nonce)
        assert decrypt(master_key, value) == plaintext.encode("utf-8")
        vectors.append({"masterKey": master_key, "plaintext": plaintext, "saltHex": salt.hex(),
                        "nonceHex": nonce.hex(), "value": value})
    json.dump(vectors, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    if sys.argv[1:2] == ["generate"]:
        generate()
    elif sys.argv[1:2] == ["decrypt"] and len(sys.argv) == 4:
        plain = decrypt(sys.argv[2], sys.argv[3])
        if plain is None:
            sys.exit(1)
        print(plain.hex())
    else:
        sys.exit(__doc__)
