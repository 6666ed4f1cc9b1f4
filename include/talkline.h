/*
 * talkline: talk to an IP camera from the computer's microphone.
 *
 * Plain C exports under undecorated names, usable from C and C++. Every
 * export returns at once except a start call, which returns no sooner than
 * 1000 ms after it was called. Nothing is thrown across these functions and
 * nothing is allocated for the caller to free.
 *
 * One process runs one talk at a time; all talk state is process-wide.
 * "A talk runs" means: from a start call until both of its worker threads
 * (capture and sender) have returned.
 *
 * How the exports treat unusual input and timing:
 *  - A null text pointer in a start call counts as an empty text.
 *  - Texts longer than their field are cut to the field: host 1023 bytes,
 *    recordDir 1023 UTF-16 units, userName 39 bytes, password 35 bytes
 *    (a cut recordDir never ends in the first half of a surrogate pair).
 *  - A start call made while the worker threads of an earlier talk still
 *    run stops that talk first (clears the run flag) and waits up to 5 s for
 *    its threads to return; if they do not, the new start call is refused
 *    (a debug notice says so), the talk parameters are left untouched and
 *    the earlier talk stays stopped.
 *  - A worker thread that cannot be created raises a debug notice; the talk
 *    goes on as if that thread's setup had failed.
 *  - Unloading the library while a talk runs (Linux: dlclose of the last
 *    handle) stops the talk and waits, for at most 5 s, for its threads to
 *    leave.
 *  - Windows: each worker thread holds talkline.dll loaded while it runs, so
 *    a FreeLibrary during a talk neither crashes nor waits, but it does not
 *    end the talk either: the DLL stays loaded and the talk goes on. To end
 *    it, call LoadLibrary again (the same module, with the talk's state) and
 *    make the stop call; once its threads have ended the DLL unloads at the
 *    last FreeLibrary. A process that exits during a talk exits at once.
 */
#ifndef TALKLINE_H
#define TALKLINE_H

#include <stdint.h>

#if defined(_WIN32)
#  define TALKLINE_CALL __cdecl
#  if defined(TALKLINE_BUILDING)
#    define TALKLINE_API __declspec(dllexport)
#  else
#    define TALKLINE_API __declspec(dllimport)
#  endif
#else
#  define TALKLINE_CALL
#  define TALKLINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
typedef char16_t talkline_char16; /* one UTF-16 code unit */
extern "C" {
#else
typedef uint16_t talkline_char16; /* one UTF-16 code unit */
#endif

/* ---- The eight talk exports -------------------------------------------- */

/* Starts (command 1) or stops (any other command) a talk over UDP toward
 * host:port (low 16 bits of port). codec 0 = G.711 (codecOption 0 mu-law,
 * other A-law), 1 = G.726 (codecOption = code word bits). record >= 1 writes
 * diagnostic recordings into recordDir. A stop call reads only command. */
TALKLINE_API void TALKLINE_CALL AudioRecord_SendClient(int32_t command, const char* host, int32_t port,
                                                       int32_t codec, int32_t codecOption, int32_t record,
                                                       const talkline_char16* recordDir);

/* As AudioRecord_SendClient, over one endless HTTP POST, with the user name
 * and password for the camera's Digest authentication. host must be a
 * dotted IPv4 address (no name lookup). In the Digest request a double quote
 * or backslash in the user name is sent escaped with a backslash (the digest
 * is computed over the name as given); a user name holding CR or LF cannot
 * be sent, so the Digest request is not made (a debug line says so) and the
 * sender ends. The password never leaves the library: it is only digested,
 * so any bytes are allowed in it. A camera's opaque value is handed back. */
TALKLINE_API void TALKLINE_CALL AudioRecord_SendClient2(int32_t command, const char* host, int32_t port,
                                                        int32_t codec, int32_t codecOption, int32_t record,
                                                        const talkline_char16* recordDir, const char* userName,
                                                        const char* password);

/* Converts the first count samples of in to mu-law bytes at the same index
 * of out. A count of 0 or less, or a null out or in, writes nothing. */
TALKLINE_API void TALKLINE_CALL util_PCM2G711_muLaw(unsigned char* out, const int16_t* in, int32_t count);

/* 1 while the run flag is set (also from loading until the first stop call). */
TALKLINE_API int32_t TALKLINE_CALL IsTalkFunctionRunning(void);

/* 1 when the selected capture device can be opened; otherwise shows why in a
 * message box (notice kind 0) and returns 0. */
TALKLINE_API int32_t TALKLINE_CALL IsAudioDriverReady(void);

/* Capture gain 0..100 (50 = unity, 25 at load); other values are ignored.
 * Always returns 1. */
TALKLINE_API int32_t TALKLINE_CALL SetPlayVol(int32_t gain);

/* Sets the speaker volume of the system's first mixer, whatever the capture
 * source is, to volume taken as an unsigned 32-bit value. Linux: the value
 * is held to the range of the default mixer's Master (else first) playback
 * volume control, so a negative value, which reads as 2^31 or more, sets
 * the maximum. Windows: the value goes to the speaker volume control as it
 * is. A mixer that is missing or refuses the value is not reported. Always
 * returns 1. */
TALKLINE_API int32_t TALKLINE_CALL SetMixerVol(int32_t volume);

/* 1 when the run flag and both worker threads' alive flags are all 0. */
TALKLINE_API int32_t TALKLINE_CALL AreAllThreadsStop(void);

/* ---- Extra exports of this platform ----------------------------------- */

/* Notice kinds passed to a notice handler. */
#define TALKLINE_NOTICE_ERROR_BOX 0 /* modal message box with the error icon */
#define TALKLINE_NOTICE_BOX 1       /* modal message box without an icon */
#define TALKLINE_NOTICE_DEBUG 2     /* debugger output line */
#define TALKLINE_NOTICE_STDOUT 3    /* standard-output line */

typedef void(TALKLINE_CALL* talkline_notice_handler)(int kind, const char* caption, const char* text,
                                                     void* context);

/* Routes every message box, debug line and standard-output line of the
 * library to handler (texts in UTF-8; caption is empty for kinds 2 and 3).
 * The thread that raised a message box waits until the handler returns.
 * A null handler restores the default: message boxes to standard error as
 * "caption: text", debug lines dropped, standard-output lines to standard
 * output. On Windows the default is a modal MessageBoxW without an owner
 * window, and debug lines go to the debugger output (OutputDebugStringW).
 * A notice already being delivered when the handler changes may
 * still reach the old handler: keep its context valid until no talk runs.
 * Returns 1, or 0 when the handler could not be set (the one in force stays). */
TALKLINE_API int32_t TALKLINE_CALL AudioRecord_SetNoticeHandler(talkline_notice_handler handler, void* context);

/* ---- Talk status ------------------------------------------------------- */

/* Capture states in talkline_talk_status.captureState. */
#define TALKLINE_CAPTURE_NOT_STARTED 0
#define TALKLINE_CAPTURE_CAPTURING 1
#define TALKLINE_CAPTURE_RECOVERING 2 /* the device was lost; waiting for it */
#define TALKLINE_CAPTURE_ENDED 3

/* Sender states in talkline_talk_status.senderState. */
#define TALKLINE_SENDER_NOT_STARTED 0
#define TALKLINE_SENDER_CONNECTING 1
#define TALKLINE_SENDER_STREAMING 2
#define TALKLINE_SENDER_ENDED 3

/* Why the sender ended, in talkline_talk_status.senderEnd. */
#define TALKLINE_END_NONE 0           /* still running, or not started */
#define TALKLINE_END_STOPPED 1        /* the stop call ended the talk (a stream, or a connect under way) */
#define TALKLINE_END_CONNECT_FAILED 2 /* the camera could not be reached */
#define TALKLINE_END_REFUSED 3        /* the camera's answer was no usable answer (cut short, or a 401 without a Digest challenge) */
#define TALKLINE_END_PEER_CLOSED 4    /* the camera closed the connection, or the network broke, before the stop */
#define TALKLINE_END_SETUP_FAILED 5   /* any other failure before streaming */
#define TALKLINE_END_LOGIN_REFUSED 6  /* the camera answered the Digest login with 401 again: wrong user or password */
#define TALKLINE_END_NO_CREDENTIALS 7 /* the camera asks for a login and no user name was given */
#define TALKLINE_END_ERROR_STATUS 8   /* the camera answered with an error status (httpStatus); the audio went to it all the same */
#define TALKLINE_END_NO_BACKCHANNEL 9 /* RTSP: the camera offers no audio backchannel (551, or none described) */
#define TALKLINE_END_NO_CODEC 10      /* RTSP: the backchannel takes no codec this library sends */
#define TALKLINE_END_SESSION_LOST 11  /* RTSP: the camera ended the session (a keep-alive refused, bytes that are no RTSP) */
#define TALKLINE_END_CHALLENGE_TOO_LONG 12 /* the camera's Digest challenge does not fit the 2044 bytes of answer read: no login can succeed */

/* The state of the current (or last) talk. Versioned by size: the caller sets
 * size to sizeof(talkline_talk_status); later versions only append fields.
 * Version 1 ends with datagramsSent (TALKLINE_TALK_STATUS_V1_SIZE bytes);
 * version 2 adds the camera's last HTTP answer and the capture overruns (to
 * TALKLINE_TALK_STATUS_V2_SIZE bytes); version 3 the codec and time-out of an
 * RTSP talk. */
#define TALKLINE_TALK_STATUS_V1_SIZE 64u
#define TALKLINE_TALK_STATUS_V2_SIZE 144u
typedef struct talkline_talk_status {
  uint32_t size;           /* in: the caller's sizeof; out: the bytes filled */
  int32_t captureState;    /* TALKLINE_CAPTURE_* */
  int32_t senderState;     /* TALKLINE_SENDER_* */
  int32_t senderEnd;       /* TALKLINE_END_* */
  int32_t authenticated;   /* 1 once the camera accepted the Digest login */
  int32_t peakLevel;       /* peak |sample| of the last captured packet, 0..32768 */
  uint32_t packetsQueued;  /* packets waiting for the sender */
  uint32_t reserved;       /* 0 */
  uint64_t bytesCaptured;  /* PCM bytes captured (stereo, after the gain) */
  uint64_t packetsCaptured;
  uint64_t bytesSent;      /* encoded bytes sent to the camera */
  uint64_t datagramsSent;  /* UDP datagrams sent; for the HTTP talk it counts
                              the body's writes (one per packet) */
  /* version 2 */
  int32_t httpStatus;        /* status code of the camera's last HTTP answer; 0 when none came */
  int32_t closedByCamera;    /* 1 when the camera closed the talk's connection */
  uint32_t captureOverruns;  /* times the capture device gave audio beyond real time, or the capture
                                ring overflowed; that audio was dropped, never sent */
  uint32_t reserved2;        /* 0 */
  char httpReason[64];       /* the reason phrase of that answer ("Length Required"), control bytes
                                shown as '?', NUL-terminated */
  /* version 3: the RTSP talk (AudioRecord_SendClientRtsp); httpStatus and httpReason then hold the
     camera's last RTSP answer */
  int32_t rtspPayloadType;   /* the payload type the camera gave the codec chosen; -1 before one is */
  int32_t rtspSessionTimeout; /* the session's time-out in seconds (60 when the camera names none); 0 before */
  char rtspCodec[32];        /* the codec chosen as the camera named it ("PCMU/8000"), NUL-terminated */
} talkline_talk_status;

/* Fills *status (status->size set by the caller) from the counters of the
 * talk; the counters restart with every start call. A caller of an older
 * version (size TALKLINE_TALK_STATUS_V1_SIZE) gets that version's fields and
 * nothing beyond them; size tells the bytes filled. 1 on success, -1 for a
 * null pointer or a size below that of the first version. Any thread, any
 * time; it never waits for the worker threads. */
TALKLINE_API int32_t TALKLINE_CALL AudioRecord_GetTalkStatus(talkline_talk_status* status);

/* ---- Capture sources --------------------------------------------------- */

/* Chooses where the next talk captures from: "default" (the ALSA default
 * device), "alsa:NAME" (one ALSA capture PCM), "file:PATH" (a 16-bit PCM WAV
 * at 8000 Hz, mono or stereo, played in real time from its start, then
 * silence), "tone:HZ" (1 to 3999) or "silence". Returns 1, -1 for a source it
 * cannot use (unknown form, missing or unreadable file, wrong WAV format, no
 * such PCM), or -2 while a talk runs. The selection made by an earlier talk
 * no longer applies: IsAudioDriverReady tests the new source's default. */
TALKLINE_API int32_t TALKLINE_CALL AudioRecord_SetCaptureSource(const char* source);

typedef void(TALKLINE_CALL* talkline_source_found)(const char* source, const char* description, void* context);

/* Calls found once for every capture source the machine offers (each ALSA
 * capture device as "alsa:NAME", then "default") with a readable
 * description; returns the number reported. A null found only counts. */
TALKLINE_API int32_t TALKLINE_CALL AudioRecord_ListCaptureSources(talkline_source_found found, void* context);

/* ---- RTSP talk ------------------------------------------------------------ */

/* Starts (command 1) or stops (any other command) a talk into a camera's ONVIF
 * audio backchannel over RTSP, with the start and stop of AudioRecord_SendClient2
 * (capture first, the sender 1000 ms later; IsTalkFunctionRunning,
 * AreAllThreadsStop). url is rtsp://host[:port]/path (port 554 by default; a
 * name, IPv4, or IPv6 in brackets); a URL longer than 1023 bytes, or one that
 * is no such URL, is refused with a debug line and nothing starts. The camera
 * chooses the codec: the first of its backchannel formats this library sends
 * (PCMU, PCMA, G726-16 to -40, AAL2-G726-16 to -40). userName and password
 * (at most 39 and 35 bytes, as for HTTP) answer its Digest or Basic login; the
 * password never appears in any notice. AudioRecord_GetTalkStatus tells how
 * it fares (TALKLINE_END_*, the camera's last status, the codec). */
TALKLINE_API void TALKLINE_CALL AudioRecord_SendClientRtsp(int32_t command, const char* url, const char* userName,
                                                           const char* password);

/* ---- UDP talk header ---------------------------------------------------- */

/* Chooses the UDP talk's datagrams from the next start on: 0, the fixed
 * 12-byte header of the camera's protocol on every datagram (the default
 * after loading); 1, standard RTP (RFC 3550/3551): 20 ms per datagram,
 * payload type 0 for mu-law, 8 for A-law, 96 for G.726 packed as
 * G726-16/24/32/40 (G.726 selectors other than 2 to 5 go as G726-32), with
 * the sequence number, timestamp and SSRC starting at random values.
 * Returns 1, -1 for any other mode, or -2 (mode unchanged) while a talk
 * runs. The HTTP talk is not affected. */
TALKLINE_API int32_t TALKLINE_CALL AudioRecord_SetRtpMode(int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* TALKLINE_H */
