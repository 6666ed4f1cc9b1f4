/*
 * ocula: analytics on decoded camera frames: tamper detection (too dark,
 * blurred, sudden change of view) on up to 65 channels, and motion detection
 * on 320 x 240 frames that paints moving objects red.
 *
 * Plain C exports under undecorated names, usable from C and C++. Every
 * export runs on the caller's thread and returns when its work is done.
 * All tamper channels share one analysis storage and the motion detector
 * keeps one set of planes: never run two tamper calls at the same time, nor
 * two motion calls (a tamper call and a motion call share nothing).
 */
#ifndef OCULA_H
#define OCULA_H

#include <stdint.h>

#if defined(_WIN32)
#  define OCULA_CALL __cdecl
#  if defined(OCULA_BUILDING)
#    define OCULA_API __declspec(dllexport)
#  else
#    define OCULA_API __declspec(dllimport)
#  endif
#else
#  define OCULA_CALL
#  define OCULA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Tamper detection -------------------------------------------------- */

/* Opens tamper channel 0..64 for frames of width x height pixels.
 * 1 on success; -1 for a bad size; -2 when the channel is already open. */
OCULA_API int32_t OCULA_CALL Vidan_TamperDetectInit(int32_t channel, int32_t width, int32_t height);

/* Closes a tamper channel: 1, or -2 when it is not open. */
OCULA_API int32_t OCULA_CALL Vidan_TamperDetectEnd(int32_t channel);

/* Offers one frame of an open channel; at most one frame a second is
 * analysed. Result: bit 0 = tampered (too dark or too blurred), bit 4 =
 * sudden change of view; 0 for a skipped call. sceneRatio (may be null)
 * receives the change ratio when one is measured; blurExtent (may be null)
 * receives the blur extent of every analysed call. twoBytePixels 0: three
 * bytes per pixel, the first taken as red. */
OCULA_API int32_t OCULA_CALL Vidan_TamperDetect(int32_t channel, const unsigned char* frame, float* sceneRatio,
                                                float* blurExtent, int32_t twoBytePixels);

/* ---- Motion detection -------------------------------------------------- */

/* Updates the motion detector with one 320 x 240 frame of three bytes per
 * pixel (230,400 bytes, the first byte taken as blue) and a 76,800-byte mask
 * buffer; paints the moving objects red (0, 0, 255) in frame. 1 when a pixel
 * was painted, 0 otherwise, -1 for any other size. */
OCULA_API int32_t OCULA_CALL Vidan_MotionDetect(unsigned char* frame, int32_t width, int32_t height,
                                                unsigned char* mask);

/* ---- Extra exports of this platform ----------------------------------- */

typedef void(OCULA_CALL* ocula_debug_handler)(const char* line, void* context);
typedef unsigned int(OCULA_CALL* ocula_tick_source)(void* context);

/* Receives every debug output line (one call per line written). A null
 * handler restores the default: debug lines are dropped (on Windows they go
 * to the debugger output, OutputDebugStringA). Returns 1. */
OCULA_API int32_t OCULA_CALL Vidan_SetDebugHandler(ocula_debug_handler handler, void* context);

/* Supplies the millisecond tick counter (unsigned 32 bits, wrapping) used to
 * pace tamper analysis, e.g. from a video file's timestamps. A null source
 * restores the default steady clock (GetTickCount on Windows). Returns 1. */
OCULA_API int32_t OCULA_CALL Vidan_SetTickSource(ocula_tick_source tick, void* context);

#ifdef __cplusplus
}
#endif

#endif /* OCULA_H */
