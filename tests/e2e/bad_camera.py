#!/usr/bin/python3
"""A camera that misbehaves on purpose, for the talk's reliability tests.

    bad_camera.py MODE [PORT]

Listens on 127.0.0.1 (port 0, the default, picks a free one), prints the
port as the first line of standard output, and answers every talk request
(the header up to its blank line) as MODE says:

  never_answers       says nothing, keeps the connection and reads the body
  ok_then_close       200, then closes at once
  challenge_forever   a Digest challenge (401) on every connection
  long_nonce          a challenge whose nonce holds 10,000 characters
  huge_header         401 and 1 MB of header without a blank line, then holds
  garbage             3,000 bytes with no line break, then holds
  close_mid_status    half a status line, then closes
  reset_mid_stream    200, reads 4,000 body bytes, then resets the connection
  stops_reading       200, then never reads again
  one_byte_a_second   a challenge, one byte a second
  status_403 | status_404 | status_500
                      that status, then keeps the connection and reads the body
  never_accepts       never takes a connection (its accept queue is full)

and as an RTSP camera with a PCMU backchannel (it never answers TEARDOWN):

  rtsp_METHOD_silent  never answers the first METHOD (options, describe,
                      setup, play); answers the rest
  rtsp_METHOD_one_byte_a_second
                      that answer one byte a second
  rtsp_streaming      sets the talk up, RTP interleaved, and reads it
  rtsp_udp            refuses RTP on the connection (461): the RTP comes over
                      UDP to a port it holds
  rtsp_stops_reading  sets the talk up, then never reads again

Runs until killed.
"""
import socket
import struct
import sys
import threading
import time

CHALLENGE = (b'HTTP/1.1 401 Unauthorized\r\n'
             b'WWW-Authenticate: Digest realm="cam", nonce="0123456789abcdef", qop="auth"\r\n'
             b'Content-Length: 0\r\n\r\n')
OK = b'HTTP/1.1 200 OK\r\n\r\n'
REASONS = {403: b'Forbidden', 404: b'Not Found', 500: b'Internal Server Error'}


def read_request(conn):
    data = b''
    while b'\r\n\n' not in data and b'\r\n\r\n' not in data:
        chunk = conn.recv(1)
        if not chunk:
            return False
        data += chunk
    return True


def drain(conn, limit=None):
    got = 0
    while limit is None or got < limit:
        chunk = conn.recv(4096)
        if not chunk:
            return got
        got += len(chunk)
    return got


def hold():
    while True:
        time.sleep(1)


def serve(conn, mode):
    try:
        if not read_request(conn):
            return
        if mode == 'never_answers':
            drain(conn)
        elif mode == 'ok_then_close':
            conn.sendall(OK)
        elif mode == 'challenge_forever':
            conn.sendall(CHALLENGE)
        elif mode == 'long_nonce':
            conn.sendall(b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm="cam", nonce="' +
                         b'n' * 10000 + b'", qop="auth"\r\n\r\n')
        elif mode == 'huge_header':
            conn.sendall(b'HTTP/1.1 401 Unauthorized\r\nX-Filler: ' + b'a' * (1 << 20))
            hold()
        elif mode == 'garbage':
            conn.sendall(bytes((i * 37 + 11) % 256 for i in range(3000)).replace(b'\r', b'.').replace(b'\n', b'.'))
            hold()
        elif mode == 'close_mid_status':
            conn.sendall(b'HTTP/1.1 40')
        elif mode == 'reset_mid_stream':
            conn.sendall(OK)
            drain(conn, 4000)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        elif mode == 'stops_reading':
            conn.sendall(OK)
            hold()
        elif mode == 'one_byte_a_second':
            for i in range(len(CHALLENGE)):
                conn.sendall(CHALLENGE[i:i + 1])
                time.sleep(1)
            hold()
        elif mode.startswith('status_'):
            code = int(mode[len('status_'):])
            conn.sendall(b'HTTP/1.1 %d %s\r\nContent-Length: 0\r\n\r\n' % (code, REASONS.get(code, b'Error')))
            drain(conn)
    except OSError:
        pass
    finally:
        conn.close()


SDP = (b'v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=bad\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\na=control:*\r\n'
       b'm=audio 0 RTP/AVP 0\r\na=control:trackID=1\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\n')


def rtsp_answer(request, method, udp_only, rtp_port):
    def header(name):
        for line in request.split(b'\r\n')[1:]:
            key, _, value = line.partition(b':')
            if key.strip().lower() == name:
                return value.strip()
        return b''
    head = b'RTSP/1.0 200 OK\r\nCSeq: ' + header(b'cseq') + b'\r\n'
    if method == b'TEARDOWN':
        return None
    if method == b'DESCRIBE':
        return head + b'Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n' % len(SDP) + SDP
    if method == b'SETUP':
        transport = header(b'transport')
        if b'TCP' in transport:
            if udp_only:
                return b'RTSP/1.0 461 Unsupported Transport\r\nCSeq: ' + header(b'cseq') + b'\r\n\r\n'
            return head + b'Session: 5150;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n'
        client = transport.split(b'client_port=')[1].split(b';')[0] if b'client_port=' in transport else b'0-1'
        return (head + b'Session: 5150;timeout=60\r\nTransport: RTP/AVP;unicast;client_port=' + client +
                b';server_port=%d-%d\r\n\r\n' % (rtp_port, rtp_port + 1))
    if method == b'PLAY':
        return head + b'Session: 5150\r\n\r\n'
    if method == b'OPTIONS':
        return head + b'Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n'
    return head + b'\r\n'


def serve_rtsp(conn, mode):
    parts = mode.split('_', 2)
    stall = parts[1].upper().encode() if len(parts) == 3 else b''
    drip = mode.endswith('one_byte_a_second')
    rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rtp.bind(('127.0.0.1', 0))
    rtp.setblocking(False)
    buffer = b''
    stalled = False
    try:
        while True:
            while True:
                if buffer[:1] == b'$':
                    if len(buffer) < 4:
                        break
                    length = 4 + struct.unpack('>H', buffer[2:4])[0]
                    if len(buffer) < length:
                        break
                    buffer = buffer[length:]
                    continue
                end = buffer.find(b'\r\n\r\n')
                if end < 0:
                    break
                request, buffer = buffer[:end + 2], buffer[end + 4:]
                method = request.split(b' ', 1)[0]
                answer = rtsp_answer(request, method, mode == 'rtsp_udp', rtp.getsockname()[1])
                if method == stall and not stalled:
                    stalled = True
                    if not drip:
                        continue
                    for i in range(len(answer)):
                        conn.sendall(answer[i:i + 1])
                        time.sleep(1)
                    continue
                if answer:
                    conn.sendall(answer)
                if method == b'PLAY' and mode == 'rtsp_stops_reading':
                    hold()
            try:
                while rtp.recv(2048):
                    pass
            except OSError:
                pass
            chunk = conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
    except OSError:
        pass
    finally:
        rtp.close()
        conn.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mode = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Accepted sockets inherit a small receive buffer, so a camera that stops
    # reading fills the talk's window soon.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(('127.0.0.1', port))
    if mode == 'never_accepts':
        # Backlog 0 holds one connection, which the camera makes itself; a
        # talk's SYN then gets no answer.
        listener.listen(0)
        filler = socket.create_connection(listener.getsockname())
        print(listener.getsockname()[1], flush=True)
        hold()
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        target = serve_rtsp if mode.startswith('rtsp_') else serve
        threading.Thread(target=target, args=(conn, mode), daemon=True).start()


if __name__ == '__main__':
    main()
