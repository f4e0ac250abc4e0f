#!/usr/bin/env python3
"""Writes wire_vectors.json: golden byte vectors of the native wire, shared by the app's bridge tests
(tests/native) and the native library's tests (tests/velkor_native/core).

The bytes come from this small encoder of the wire's byte layout, written apart from both C++ codecs,
so that a fault shared by the two still shows. Values are typed here; the JSON carries them plainly,
and each side reads them through the types of its contract table.

Run: python3 tests/native/golden/make_wire_vectors.py  (rewrites the file next to it)
"""

import json
import os
import struct

def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def i64(v): return struct.pack('<q', v)
def u64(v): return struct.pack('<Q', v)
def f32(v): return struct.pack('<f', v)
def boolean(v): return b'\x01' if v else b'\x00'
def text(s): b = s.encode('utf-8'); return i32(len(b)) + b
def raw(b): return i32(len(b)) + b
def texts(l): return i32(len(l)) + b''.join(text(s) for s in l)
def opt_text(s): return b'\x00' if s is None else b'\x01' + text(s)
def listof(enc, l): return i32(len(l)) + b''.join(enc(e) for e in l)
def textmap(pairs): return i32(len(pairs)) + b''.join(text(k) + text(v) for k, v in pairs)

vectors = []

# The kind codes of failures: the byte after an error reply's text, and a transfer event's errorKind.
ERROR_KINDS = {'Cancelled': 1, 'HostKey': 2, 'Auth': 3, 'Network': 4, 'Protocol': 5, 'Io': 6, 'Tunnel': 7}

def request(name, op, args, sink=None):
    """args: list of (name, json value, encoded bytes) in wire order."""
    v = {'kind': 'request', 'name': name, 'op': op,
         'args': {a[0]: a[1] for a in args},
         'hex': b''.join(a[2] for a in args).hex()}
    if sink is not None:
        v['sink'] = sink
    vectors.append(v)

def success(kind, name, op, value, payload, decode_only=False):
    v = {'kind': kind, 'name': name, 'op': op, 'value': value, 'hex': (b'\x00' + payload).hex()}
    if decode_only:
        v['decodeOnly'] = True
    vectors.append(v)



def error_message(message_text, kind):
    return u8(1) + text(message_text) + u8(ERROR_KINDS[kind])

def failure(name, op, port, message, error, error_kind):
    vectors.append({'kind': 'failure', 'name': name, 'op': op, 'port': port, 'hex': message.hex(), 'error': error,
                    'errorKind': error_kind})

def closing(name, action, message_text, hexbytes, error_kind=None):
    v = {'kind': 'message', 'name': name, 'action': action, 'text': message_text, 'hex': hexbytes.hex()}
    if error_kind is not None:
        v['errorKind'] = error_kind
    vectors.append(v)

# Argument helpers: (name, json, bytes)
def T(n, s): return (n, s, text(s))
def U8(n, v): return (n, v, u8(v))
def U16(n, v): return (n, v, u16(v))
def U32(n, v): return (n, v, u32(v))
def I64(n, v): return (n, v, i64(v))
def B(n, v): return (n, v, boolean(v))
def BY(n, b): return (n, b.hex(), raw(b))
def TL(n, l): return (n, l, texts(l))

def ssh_target(host='127.0.0.1', port=22, user='velkortest', auth='pw'):
    return [T('host', host), U16('port', port), T('username', user), T('auth', auth)]

def ftp_target(host='ftp.example', port=21, user='anna', password='s3cr\u00e9t'):
    return [T('host', host), U16('port', port), T('username', user), T('password', password)]

def ftp_options(explicit=True, implicit=False, insecure=False, domain='', mode='extendedPassive', nat=True):
    return [B('explicitTls', explicit), B('implicitTls', implicit), B('allowInsecureTls', insecure),
            T('tlsDomain', domain), T('dataMode', mode), B('passiveNatWorkaround', nat)]

# --- Requests: every operation, arguments in wire order ---
request('dockerOpen', 2, [T('sessionId', 'd1'), T('host', 'docker.local'), U16('port', 2222), T('username', 'root'),
                          T('password', 'velkor-auth-v1|pw|cHc=|||'), B('legacyCompat', True)])
request('dockerContainerCommand: session, container, action', 3,
        [T('sessionId', 'd1'), T('containerId', 'abc123'), T('action', 'restart')])
request('dockerClose', 4, [T('sessionId', 'd1')])
request('dockerContainers', 5, [T('sessionId', 'd1')])
request('dockerImages', 6, [T('sessionId', 'd1')])
request('dockerNetworks', 7, [T('sessionId', 'd1')])
request('dockerVolumes', 8, [T('sessionId', 'd1')])
request('dockerExec', 9, [T('sessionId', 'd1'), T('command', "docker ps --format '{{json .}}'")])
request('ftpDelete', 10, ftp_target() + [T('path', '/pub/old'), B('isDir', True)] + ftp_options(), sink='42')
request('ftpReadFile', 13, ftp_target() + [T('path', '/pub/a.txt')] + ftp_options(explicit=False, implicit=True,
                                                                                     mode='passive', nat=False))
request('ftpReadChunks: resume offset', 15, ftp_target() + [T('path', '/big.iso')] + ftp_options(mode='active') +
        [I64('offset', 5000000000), I64('chunkSize', 262144)], sink='7')
request('ftpList', 17, ftp_target() + [T('path', '/')] + ftp_options(insecure=True, domain='files.example'))
request('ftpMkdirs: parents before children', 21, ftp_target() + [TL('dirs', ['/a', '/a/b', '/a/b/\u00e7'])] +
        ftp_options())
request('ftpStat', 22, ftp_target() + [T('path', '/pub')] + ftp_options())
request('ftpUpload: one file', 24, ftp_target() + [TL('localPaths', ['/home/u/x.bin']), TL('remotePaths', ['/x.bin'])] +
        ftp_options(), sink='123456789012')
request('rdpOpen: always 1024 by 576', 28, [T('sessionId', 'r1'), T('host', 'win.example'), U16('port', 3389),
                                            T('username', 'Administrator'), T('password', ''),
                                            U16('width', 1024), U16('height', 576)], sink='9')
request('rdpClose', 29, [T('sessionId', 'r1')])
request('rdpKey: extended key up', 30, [T('sessionId', 'r1'), U16('scanCode', 0x4B), B('isDown', False),
                                        B('isExtended', True)])
request('rdpMouseButton: widest values', 31, [T('sessionId', 'r1'), U8('button', 255), B('isDown', True),
                                              U16('x', 65535), U16('y', 0)])
request('rdpMouseMove', 32, [T('sessionId', 'r1'), U16('x', 512), U16('y', 288)])
request('sftpList: empty text is four zero bytes', 33, ssh_target(auth='') + [T('path', '')])
request('sftpMkdirs: empty list is a zero count', 34, ssh_target() + [TL('dirs', [])])
request('sftpUpload: parallel lists', 36, ssh_target() + [TL('localPaths', ['/l/1', '/l/2']),
                                                          TL('remotePaths', ['/r/1', '/r/2'])], sink='3')
request('generateSharingKeyPair: empty request', 39, [])
request('sshOpenShell: multi-byte text counted in bytes', 41,
        [T('sessionId', '1700000000000000-0'), T('host', 'h\u00f6st.example'), U16('port', 22),
         T('username', '\u7528\u6237'), T('auth', 'velkor-auth-v1|pw|cGFzcw==|eyJhIjoiYiJ9||'), B('legacyCompat', False)],
        sink='1')
request('sshClose', 42, [T('sessionId', 's1')])
request('sftpReadFile', 43, ssh_target() + [T('path', '/etc/hostname')])
request('sftpReadChunks: new download', 44, ssh_target() + [T('path', '/tmp/f'), I64('offset', 0),
                                                            I64('chunkSize', 262144)], sink='88')
request('generateSshKey: rsa', 45, [T('algorithm', 'rsa'), U32('bits', 4096), T('passphrase', 'p\u00e4ss phrase')])
request('sshList', 47, ssh_target() + [T('path', '/home')])
request('sshHomePath', 48, ssh_target(port=65535))
request('sshSetSize: widest u32', 49, [T('sessionId', 's1'), U32('cols', 4294967295), U32('rows', 24)])
request('sftpStat', 50, ssh_target() + [T('path', '/srv/data.bin')])
request('sshHostStats', 51, [T('sessionId', 's1')], sink='65536')
request('sshSend: raw bytes', 52, [T('sessionId', 's1'), BY('data', b'ls -la\r\x00\xff\x1b[A')])
request('sftpDelete: a folder', 63, ssh_target() + [T('path', '/srv/old dir'), B('isDir', True)], sink='5')
request('telnetOpen', 53, [T('sessionId', 't1'), T('host', '127.0.0.1'), U16('port', 2323)], sink='2')
request('telnetClose', 54, [T('sessionId', 't1')])
request('telnetSetSize', 55, [T('sessionId', 't1'), U32('cols', 132), U32('rows', 43)])
request('telnetSend: empty bytes', 56, [T('sessionId', 't1'), BY('data', b'')])
request('tunnelValidate', 58, [T('configText', '[Interface]\nPrivateKey = x\n')])
request('tunnelConnect', 59, [T('tunnelId', 'tun1'), T('tunnelName', 'Office \u2013 VPN'),
                              T('configText', '[Interface]')])
request('tunnelDisconnect', 60, [T('tunnelId', 'tun1')])
request('tunnelStats', 61, [T('tunnelId', 'tun1')])
request('tunnelStatsStream', 62, [T('tunnelId', 'tun1')], sink='5')
request('tunnelRouting', 64, [T('defaultMode', 'prefer'), B('killSwitch', True), T('host', 'files.example'),
                              T('hostMode', 'require')])

# --- Replies ---
def rfi(name, path, is_dir, size, mtime):
    return ({'name': name, 'path': path, 'isDir': is_dir, 'sizeBytes': size, 'modifiedEpochMs': mtime},
            text(name) + text(path) + boolean(is_dir) + i64(size) + i64(mtime))

success('reply', 'unit reply', 2, None, b'')
c = ['0123abcd', '/web', 'nginx:1.25', 'running', 'Up 2 hours', '2024-01-02 03:04:05', '0.0.0.0:80->80/tcp']
success('reply', 'docker containers', 5,
        [dict(zip(['id', 'names', 'image', 'state', 'status', 'created', 'ports'], c))], listof(lambda x: b''.join(text(s) for s in x), [c]))
im = ['sha256:1', 'nginx', '1.25', '187MB', '3 weeks ago']
success('reply', 'docker images', 6, [dict(zip(['id', 'repository', 'tag', 'size', 'created'], im))],
        listof(lambda x: b''.join(text(s) for s in x), [im]))
nw = ['n1', 'bridge', 'bridge', 'local']
success('reply', 'docker networks', 7, [dict(zip(['id', 'name', 'driver', 'scope'], nw))],
        listof(lambda x: b''.join(text(s) for s in x), [nw]))
vo = ['data', 'local', '/var/lib/docker/volumes/data/_data']
success('reply', 'docker volumes: empty list', 8, [], i32(0))
success('reply', 'docker volumes', 8, [dict(zip(['name', 'driver', 'mountpoint'], vo))],
        listof(lambda x: b''.join(text(s) for s in x), [vo]))
success('reply', 'text reply with multi-byte characters', 9, 'caf\u00e9 \u2615\n', text('caf\u00e9 \u2615\n'))
success('reply', 'bytes reply', 13, '00ff10', raw(b'\x00\xff\x10'))
e1 = rfi('a.txt', '/pub/a.txt', False, 12, 1700000000123)
e2 = rfi('sub', '/pub/sub', True, 0, 0)
success('reply', 'ftp listing', 17, {'entries': [e1[0], e2[0]], 'logLines': ['USER anna', 'PASS ****', '226 Done']},
        listof(lambda e: e[1], [e1, e2]) + texts(['USER anna', 'PASS ****', '226 Done']))
success('reply', 'ftp stat', 22, e1[0], e1[1])
success('reply', 'sftp listing of count 0', 33, [], i32(0))
success('reply', 'sftp listing', 33, [e2[0], e1[0]], listof(lambda e: e[1], [e2, e1]))
success('reply', 'sharing key pair', 39, ['velkor-x25519-public-v1|AAAA', 'velkor-x25519-secret-v1|BBBB'],
        text('velkor-x25519-public-v1|AAAA') + text('velkor-x25519-secret-v1|BBBB'))
big = 18446744073709551615
success('reply', 'ssh listing: u64 size above the largest i64', 47,
        [{'name': 'huge', 'path': '/huge', 'isDir': False, 'sizeBytes': big, 'modifiedEpochMs': -1}],
        i32(1) + text('huge') + text('/huge') + boolean(False) + u64(big) + i64(-1))
success('reply', 'ssh home path', 48, '/home/velkortest', text('/home/velkortest'))
success('reply', 'sftp stat', 50, {'path': '/srv/data.bin', 'sizeBytes': 9223372036854775807, 'modifiedEpochMs': 5,
                                   'isDir': False},
        text('/srv/data.bin') + i64(9223372036854775807) + i64(5) + boolean(False))
success('reply', 'tunnel stats map', 61, [['lastHandshakeAgeSecs', '12'], ['message', 'Connected'], ['ok', '1'],
                                          ['rxBytes', '100'], ['txBytes', '200']],
        textmap([('ok', '1'), ('message', 'Connected'), ('rxBytes', '100'), ('txBytes', '200'),
                 ('lastHandshakeAgeSecs', '12')]), decode_only=True)
success('reply', 'tunnel map in key order', 58, [['message', 'fine'], ['ok', 'true']],
        textmap([('message', 'fine'), ('ok', 'true')]))
success('reply', 'map holding a key twice keeps the later value', 60, [['message', 'second'], ['ok', '0']],
        textmap([('message', 'first'), ('ok', '0'), ('message', 'second')]), decode_only=True)

# --- Events ---
success('event', 'transfer progress without error: absent is one zero byte, kind 0', 10,
        {'key': 'k1', 'name': 'old', 'transferredBytes': 3, 'totalBytes': 10, 'done': False, 'success': False,
         'error': None, 'errorKind': 0},
        text('k1') + text('old') + i64(3) + i64(10) + boolean(False) + boolean(False) + b'\x00' + u8(0))
success('event', 'transfer progress with error: present is one then the text, then its kind', 24,
        {'key': 'k2', 'name': 'x.bin', 'transferredBytes': 0, 'totalBytes': -1, 'done': True, 'success': False,
         'error': '550 Permission denied', 'errorKind': ERROR_KINDS['Protocol']},
        text('k2') + text('x.bin') + i64(0) + i64(-1) + boolean(True) + boolean(False) +
        opt_text('550 Permission denied') + u8(ERROR_KINDS['Protocol']))
success('event', 'upload of a local file that cannot be read: kind I/O', 36,
        {'key': '0:/r/1', 'name': '1', 'transferredBytes': 0, 'totalBytes': 0, 'done': True, 'success': False,
         'error': 'Cannot read local file /l/1: No such file or directory', 'errorKind': ERROR_KINDS['Io']},
        text('0:/r/1') + text('1') + i64(0) + i64(0) + boolean(True) + boolean(False) +
        opt_text('Cannot read local file /l/1: No such file or directory') + u8(ERROR_KINDS['Io']))
success('event', 'download chunk', 44,
        {'key': 'dl', 'name': 'f', 'bytesReceived': 262147, 'totalBytes': 262147, 'chunk': '616263', 'done': False,
         'success': False, 'error': None, 'errorKind': 0},
        text('dl') + text('f') + i64(262147) + i64(262147) + raw(b'abc') + boolean(False) + boolean(False) + b'\x00' +
        u8(0))
success('event', 'download done', 15,
        {'key': 'dl', 'name': 'f', 'bytesReceived': 0, 'totalBytes': 0, 'chunk': '', 'done': True, 'success': True,
         'error': None, 'errorKind': 0},
        text('dl') + text('f') + i64(0) + i64(0) + raw(b'') + boolean(True) + boolean(True) + b'\x00' + u8(0))
success('event', 'download cut by a lost connection: kind network, to resume', 44,
        {'key': 'dl', 'name': 'f', 'bytesReceived': 5, 'totalBytes': 9, 'chunk': '', 'done': True, 'success': False,
         'error': 'Connection lost', 'errorKind': ERROR_KINDS['Network']},
        text('dl') + text('f') + i64(5) + i64(9) + raw(b'') + boolean(True) + boolean(False) +
        opt_text('Connection lost') + u8(ERROR_KINDS['Network']))
success('event', 'rdp frame: 2x1 BGRA pixels', 28, {'width': 2, 'height': 1, 'rgba': '0000ffff00ff00ff'},
        u16(2) + u16(1) + raw(bytes.fromhex('0000ffff00ff00ff')))
success('event', 'rdp error frame: width 0 and the UTF-8 error', 28,
        {'width': 0, 'height': 576, 'rgba': 'Logon failed'.encode().hex()},
        u16(0) + u16(576) + raw(b'Logon failed'))
success('event', 'shell output bytes', 41, '1b5b33326d6f6b1b5b306d0d0a', raw(bytes.fromhex('1b5b33326d6f6b1b5b306d0d0a')))
success('event', 'host stats: float32 and u64 counters', 51,
        {'hostname': 'srv', 'os': 'Debian GNU/Linux 12', 'cpuPercent': 12.5, 'memUsedBytes': 1073741824,
         'memTotalBytes': big, 'uptimeSeconds': 86400, 'diskUsedBytes': 0, 'diskTotalBytes': 500107862016},
        text('srv') + text('Debian GNU/Linux 12') + f32(12.5) + u64(1073741824) + u64(big) + u64(86400) + u64(0) +
        u64(500107862016))
success('event', 'tunnel stats event', 62, [['ok', '1'], ['rxBytes', '5']], textmap([('ok', '1'), ('rxBytes', '5')]))

# --- Closing and failure messages ---
closing('error message: the text, then its kind', 1, 'connection refused', error_message('connection refused', 'Network'),
        'Network')
closing('panic message', 3, 'vector::at', u8(3) + text('vector::at'))
closing('end of stream', 2, '', u8(2))
closing('empty error text', 1, '', error_message('', 'Protocol'), 'Protocol')
for kind in ERROR_KINDS:
    closing('error message of kind ' + kind, 1, 'failed', error_message('failed', kind), kind)

failure('error reply without a kind byte is a protocol error', 9, 'call', u8(1) + text('no such session'),
        'no such session', 'Protocol')
for kind in ERROR_KINDS:
    failure('error reply of kind ' + kind, 9, 'call', error_message('no such session', kind),
            'no such session', kind)
failure('unknown kind code is a protocol error', 9, 'call', u8(1) + text('later') + u8(200), 'later',
        'Protocol')
failure('bytes after the kind', 9, 'call', error_message('x', 'Auth') + u8(0),
        'Malformed error reply of dockerExec: unexpected bytes at offset 7 after the error kind', 'Format')
failure('panic reply', 9, 'call', u8(3) + text('bad_alloc'), 'NativePanic(bad_alloc)', 'Protocol')
failure('end of stream on a call port', 9, 'call', u8(2), 'The stream ended where dockerExec expected its reply',
        'Protocol')
failure('unknown action', 9, 'call', u8(7) + text('x'), 'Unsupported message (action=7)', 'Protocol')
failure('action 255', 39, 'call', u8(255), 'Unsupported message (action=255)', 'Protocol')
failure('lone continuation byte in a text', 9, 'call', u8(0) + i32(1) + b'\x80',
        'Malformed reply of dockerExec: text at offset 5 is not valid UTF-8 (byte 5)', 'Format')
failure('truncated UTF-8 sequence', 48, 'call', u8(0) + i32(2) + b'a\xe2',
        'Malformed reply of sshHomePath: text at offset 5 is not valid UTF-8 (byte 6)', 'Format')
failure('surrogate encoded in UTF-8', 9, 'call', u8(0) + i32(3) + b'\xed\xa0\x80',
        'Malformed reply of dockerExec: text at offset 5 is not valid UTF-8 (byte 5)', 'Format')
failure('short buffer', 9, 'call', u8(0) + i32(10) + b'abc',
        'Malformed reply of dockerExec: text needs 10 bytes at offset 5 but only 3 remain', 'Format')
failure('short count', 33, 'call', u8(0) + b'\x01\x00',
        'Malformed reply of sftpList: i32 needs 4 bytes at offset 1 but only 2 remain', 'Format')
failure('negative count', 33, 'call', u8(0) + i32(-1), 'Malformed reply of sftpList: negative count -1 at offset 1', 'Format')
failure('negative byte count in a record', 50, 'call', u8(0) + i32(-5),
        'Malformed reply of sftpStat: negative count -5 at offset 1', 'Format')
failure('record cut short', 22, 'call', u8(0) + text('n') + text('/n') + boolean(True) + b'\x01\x02',
        'Malformed reply of ftpStat: i64 needs 8 bytes at offset 13 but only 2 remain', 'Format')
failure('error reply to an operation without an error decoder', 61, 'call', u8(1) + text('down'),
        'An error reply came for tunnelStats, which has no error decoder: 01 04 00 00 00 64 6f 77 6e', 'Protocol')
failure('empty message', 9, 'call', b'', 'Empty message for dockerExec', 'Format')
failure('malformed error text', 9, 'call', u8(1) + i32(1) + b'\xff',
        'Malformed error reply of dockerExec: text at offset 5 is not valid UTF-8 (byte 5)', 'Format')
failure('error on a sink', 41, 'sink', u8(1) + text('Connection reset'), 'Connection reset', 'Protocol')
failure('error on a sink with its kind', 41, 'sink', error_message('Connection reset', 'Network'),
        'Connection reset', 'Network')
failure('panic on a sink', 51, 'sink', u8(3) + text('boom'), 'NativePanic(boom)', 'Protocol')
failure('unknown action on a sink', 41, 'sink', u8(9), 'Unsupported message (action=9)', 'Protocol')
failure('bad UTF-8 in an event', 62, 'sink', u8(0) + i32(1) + text('ok') + i32(1) + b'\xc3',
        'Malformed event of tunnelStatsStream: text at offset 15 is not valid UTF-8 (byte 15)', 'Format')
failure('event cut short', 51, 'sink', u8(0) + text('srv') + text('os') + f32(1.0),
        'Malformed event of sshHostStats: u64 needs 8 bytes at offset 18 but only 0 remain', 'Format')

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'wire_vectors.json'), 'w', encoding='utf-8') as out:
    json.dump(vectors, out, ensure_ascii=False, indent=1)
    out.write('\n')
print(len(vectors), 'vectors')
