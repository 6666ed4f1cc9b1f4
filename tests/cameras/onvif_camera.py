#!/usr/bin/python3
"""A test camera: GStreamer's RTSP server with its ONVIF audio backchannel.

It serves one media at PATH: a live JPEG video stream and, unless told
otherwise, a backchannel that takes the client's RTP audio (PCMU, PCMA or
G.726), decodes it and writes it to a WAV file. Everything listens on the
loopback address given. The first line of standard output is the port;
later lines are events, one a line ("setup", "play", "teardown",
"expired", "closed", "wav PATH").

The server itself never expires a session whose transport is interleaved
TCP, so this script enforces the session time-out as a camera does: a
connection on which no request carrying the session has come for the
time-out is closed.
"""
import argparse
import os
import struct
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtp", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtp, GstRtsp, GstRtspServer  # noqa: E402

# The backchannel's RTP caps and decoder for each codec this camera offers.
CODECS = {
    "pcmu": ("payload=0, encoding-name=PCMU", "rtppcmudepay ! mulawdec"),
    "pcma": ("payload=8, encoding-name=PCMA", "rtppcmadepay ! alawdec"),
    "g722": ("payload=9, encoding-name=G722", "rtpg722depay ! fakesink async=false"),
}
for rate in (16, 24, 32, 40):
    CODECS["g726-%d" % rate] = (
        "payload=96, encoding-name=G726-%d" % rate,
        "rtpg726depay force-aal2=false ! avdec_g726")
    CODECS["aal2-g726-%d" % rate] = (
        "payload=97, encoding-name=AAL2-G726-%d" % rate,
        "rtpg726depay force-aal2=true ! avdec_g726")

VIDEO = ("( videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=160,height=120,framerate=5/1"
         " ! jpegenc ! tee allow-not-linked=true ! rtpjpegpay name=pay0 pt=26 )")


# The camera's own microphone: an audio stream toward the client, which is no backchannel.
VIDEO_AND_MICROPHONE = VIDEO[:-2] + " audiotestsrc is-live=true ! mulawenc ! rtppcmupay name=pay1 )"


def say(*words):
    print(*words, flush=True)


def backchannel_launch(codec, wav):
    caps, decode = CODECS[codec]
    tail = "" if "fakesink" in decode else (
        " ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=8000"
        " ! wavenc ! filesink name=camsink location=%s async=false" % wav)
    return ('( capsfilter caps="application/x-rtp, media=audio, clock-rate=8000, %s"'
            ' name=depay_backchannel ! %s%s )' % (caps, decode, tail))


def fix_wav_header(path):
    """wavenc writes its sizes only at end of stream, which a torn-down
    session never sends: write them from the file's length."""
    try:
        with open(path, "r+b") as f:
            data = f.read()
            if len(data) < 44 or data[:4] != b"RIFF":
                return
            at = 12
            while at + 8 <= len(data):
                tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
                if tag == b"data":
                    f.seek(4)
                    f.write(struct.pack("<I", len(data) - 8))
                    f.seek(at + 4)
                    f.write(struct.pack("<I", len(data) - at - 8))
                    return
                at += 8 + size + (size & 1)
    except OSError:
        pass


class Camera:
    def __init__(self, args):
        self.args = args
        self.talks = 0
        self.clients = {}  # client -> [session id or None, time of the last request carrying it]
        self.arrivals = open(args.arrivals, "w") if args.arrivals else None
        # A camera without a backchannel that still takes the requirement is
        # a plain server: the ONVIF one decides the requirement itself.
        self.server = (GstRtspServer.RTSPServer.new() if args.no_backchannel == "sdp"
                       else GstRtspServer.RTSPOnvifServer.new())
        self.server.set_address(args.address)
        self.server.set_service(str(args.port))
        self.server.connect("client-connected", self.on_client)

        if args.no_backchannel:
            factory = GstRtspServer.RTSPMediaFactory.new()
        else:
            factory = GstRtspServer.RTSPOnvifMediaFactory.new()
            # Its default media type is the plain one, which it cannot build.
            factory.set_media_gtype(GstRtspServer.RTSPOnvifMedia.__gtype__)
            factory.set_backchannel_launch(backchannel_launch(args.codec, "/dev/null"))
        factory.set_launch(VIDEO_AND_MICROPHONE if args.no_backchannel == "sdp" else VIDEO)
        factory.set_shared(False)
        if args.no_tcp:
            factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP)
        factory.connect("media-configure", self.on_media)

        if args.user:
            with open(args.password_file) as f:
                password = f.read().rstrip("\r\n")
            auth = GstRtspServer.RTSPAuth.new()
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC if args.basic
                                       else GstRtsp.RTSPAuthMethod.DIGEST)
            if args.realm:
                auth.set_realm(args.realm)
            token = GstRtspServer.RTSPToken()
            token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
            if args.basic:
                auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, password), token)
            else:
                auth.add_digest(args.user, password, token)
            self.server.set_auth(auth)
            factory.add_role_from_structure(Gst.Structure.from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])

        self.server.get_mount_points().add_factory(args.path, factory)
        self.source = self.server.attach(None)
        say(self.server.get_bound_port())
        GLib.timeout_add(100, self.tick)
        if args.seconds:
            GLib.timeout_add(int(args.seconds * 1000), self.quit)

    # A media per talk: its own WAV file, and the arrival times of its packets.
    def on_media(self, factory, media):
        self.talks += 1
        wav = self.args.wav if self.talks == 1 else "%s.%d.wav" % (self.args.wav, self.talks)
        element = media.get_element()
        sink = element.get_by_name("camsink") if self.args.wav else None
        if sink is not None:
            sink.set_property("location", wav)
            media.connect("unprepared", lambda m: self.on_unprepared(wav))
        depay = element.get_by_name("depay_backchannel")
        if depay is not None and self.arrivals:
            depay.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, self.on_packet)

    def on_unprepared(self, wav):
        fix_wav_header(wav)
        say("wav", wav)
        if self.args.once:
            GLib.timeout_add(200, self.quit)

    def on_packet(self, pad, info):
        buf = info.get_buffer()
        ok, rtp = GstRtp.RTPBuffer.map(buf, Gst.MapFlags.READ)
        if ok:
            self.arrivals.write("%.6f %d %d %d\n" % (time.monotonic(), rtp.get_seq(), rtp.get_timestamp(),
                                                     rtp.get_payload_len()))
            rtp.unmap()
            self.arrivals.flush()
        return Gst.PadProbeReturn.OK

    def on_client(self, server, client):
        self.clients[client] = [None, time.monotonic()]
        if self.args.no_backchannel == "sdp":
            client.connect("check-requirements", lambda c, ctx, reqs: "")
        client.connect("new-session", self.on_session)
        client.connect("closed", self.on_closed)
        for name in ("options", "get-parameter", "set-parameter", "setup", "play", "pause", "teardown"):
            client.connect(name + "-request", self.on_request, name)

    def on_session(self, client, session):
        session.set_timeout(self.args.timeout)
        self.clients[client] = [session.get_sessionid(), time.monotonic()]
        say("session", session.get_sessionid(), self.args.timeout)

    def on_request(self, client, ctx, name):
        entry = self.clients.get(client)
        res, value = ctx.request.get_header(GstRtsp.RTSPHeaderField.SESSION, 0)
        if entry and entry[0] and res == GstRtsp.RTSPResult.OK and value.split(";")[0] == entry[0]:
            entry[1] = time.monotonic()
        if name in ("setup", "play", "teardown", "get-parameter", "options"):
            say(name)

    def on_closed(self, client):
        self.clients.pop(client, None)
        say("closed")

    def tick(self):
        now = time.monotonic()
        for client, (session, last) in list(self.clients.items()):
            if session and now - last > self.args.timeout:
                say("expired", session)
                self.clients.pop(client, None)
                client.close()
        return True

    def quit(self):
        loop.quit()
        return False


parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
parser.add_argument("--address", default="127.0.0.1")
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--path", default="/onvif")
parser.add_argument("--codec", default="pcmu", choices=sorted(CODECS))
parser.add_argument("--wav", help="where the backchannel's audio goes")
parser.add_argument("--arrivals", help="a line per backchannel packet: time, sequence, timestamp, size")
parser.add_argument("--user")
parser.add_argument("--password-file")
parser.add_argument("--realm")
parser.add_argument("--basic", action="store_true", help="Basic instead of Digest")
parser.add_argument("--timeout", type=int, default=60, help="session time-out in seconds")
parser.add_argument("--no-backchannel", choices=("551", "sdp"),
                    help="no backchannel: refuse the requirement with 551, or accept it and describe video"
                         " and a camera microphone only")
parser.add_argument("--no-tcp", action="store_true", help="refuse interleaved TCP (RTP over UDP only)")
parser.add_argument("--once", action="store_true", help="exit after the first talk's media ends")
parser.add_argument("--seconds", type=float, help="exit after this long")
args = parser.parse_args()
if args.user and not args.password_file:
    parser.error("--user needs --password-file")

Gst.init(None)
loop = GLib.MainLoop()
camera = Camera(args)
try:
    loop.run()
except KeyboardInterrupt:
    pass
