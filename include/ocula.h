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

/* Tamper channels 0..64 each watch one camera. A channel analyses at most
 * one offered frame a second: the gray frame is checked for darkness (mean
 * gray level below 30), for blur (a three-level Haar edge analysis) and, on
 * every second analysis, for a sudden change of view against the frame of
 * the analysis before. Calls must not overlap (one analysis storage serves
 * all channels). */

/* An analysed frame whose mean gray level is below this is too dark. */
#define OCULA_DARK_MEAN_LEVEL 30

/* Opens a channel for frames of width x height pixels and starts its pacing
 * clock: the first frame is analysed 1000 ms later at the earliest.
 * 1 on success; -1 for a channel outside 0..64, a width or height <= 0, a
 * width x height above 2^31 - 1, or when the channel's three width x height
 * buffers cannot be allocated (the channel stays closed); -2 when the
 * channel is already open (it keeps its size, buffers and clock). A bad
 * size is reported as -1 even on an open channel. Any size is accepted;
 * see Vidan_TamperDetect for frames larger than 320 x 240. */
OCULA_API int32_t OCULA_CALL Vidan_TamperDetectInit(int32_t channel, int32_t width, int32_t height);

/* Closes a channel and releases its buffers: 1; -2 when it is not open or
 * the channel is outside 0..64. It may then be opened again at any size. */
OCULA_API int32_t OCULA_CALL Vidan_TamperDetectEnd(int32_t channel);

/* Offers one frame of an open channel: width x height pixels of the
 * channel's size, rows top to bottom with no gap. twoBytePixels 0: three
 * bytes per pixel, red, green, blue; otherwise RGB565, one little-endian
 * 16-bit value per pixel (red bits 15..11, green 10..5, blue 4..0, each
 * widened to 0..255 by repeating its top bits). Gray level:
 * (g * 0.587 + r * 0.299) + b * 0.114 in double, truncated.
 *
 * Returns 0 without looking at the frame when the channel is outside 0..64
 * or not open, when frame is null, or when less than 1000 ms (unsigned
 * 32-bit tick difference, so the counter may wrap) have passed since the end
 * of the channel's last analysis or its opening. Otherwise the frame is
 * analysed and the result is bit 0 = tampered (too dark or too blurred) plus
 * bit 4 (16) = sudden change of view: 0, 1, 16 or 17; each analysis writes
 * "SceneDetection: <tampered>, <changed>" to the debug output.
 *
 * sceneRatio null: no scene-change check. Non-null: the analyses alternate
 * after the first one (which only clears): one takes a reference, the next
 * compares with it and writes the change ratio (sum of absolute gray
 * differences over the reference's sum; "dbt:<ratio>" to the debug output)
 * to *sceneRatio; a ratio >= 0.2 sets bit 4. No ratio (and *sceneRatio is
 * left as it was) against an all-black reference. blurExtent null: no
 * tamper decision (bit 0 is 0). Non-null: receives the share of blurred
 * edges among the gradual ones (0.95 when there are none) on every analysis.
 *
 * Darkness and scene change use the whole frame. The blur analysis works on
 * at most 320 columns, 320 rows and 76,800 pixels, sides multiples of 8:
 * a frame within these limits is analysed whole, any other on its largest
 * centred region that fits (of equal areas the widest: 320 x 240 for
 * 352 x 288, 640 x 480, 704 x 576 or 1280 x 720), which keeps edges at their
 * native sharpness. A frame with a side below 8 has no region; it shows no
 * edges, so its blur extent is 0.95 and it is judged blurred. The mean
 * gray level is not written to the debug output. The caller must pass a
 * whole frame; a shorter buffer cannot be detected. */
OCULA_API int32_t OCULA_CALL Vidan_TamperDetect(int32_t channel, const unsigned char* frame, float* sceneRatio,
                                                float* blurExtent, int32_t twoBytePixels);

/* ---- Motion detection -------------------------------------------------- */

/* Updates the motion detector with one 320 x 240 frame of three bytes per
 * pixel (230,400 bytes, the first byte taken as blue) and a 76,800-byte mask
 * buffer, which receives the motion mask (255 = motion) from the fifth call
 * of the process on; regions of more than 300 pixels are moving objects,
 * painted red (0, 0, 255) in frame, except regions labelled 100 or later,
 * which are never painted. 1 when a pixel was painted, 0 otherwise; -1 for
 * any other size or a null frame or mask, with nothing touched. */
OCULA_API int32_t OCULA_CALL Vidan_MotionDetect(unsigned char* frame, int32_t width, int32_t height,
                                                unsigned char* mask);

/* ---- Extra exports of this platform ----------------------------------- */

typedef void(OCULA_CALL* ocula_debug_handler)(const char* line, void* context);
typedef unsigned int(OCULA_CALL* ocula_tick_source)(void* context);

/* Receives every debug output line (one call per line written). A null
 * handler restores the default: debug lines are dropped (on Windows they go
 * to the debugger output, OutputDebugStringA). Returns 1 (-1 only when the
 * library cannot take its lock). */
OCULA_API int32_t OCULA_CALL Vidan_SetDebugHandler(ocula_debug_handler handler, void* context);

/* Supplies the millisecond tick counter (unsigned 32 bits, wrapping) used to
 * pace tamper analysis, e.g. from a video file's timestamps. A null source
 * restores the default steady clock (GetTickCount on Windows). Returns 1
 * (-1 only when the library cannot take its lock). */
OCULA_API int32_t OCULA_CALL Vidan_SetTickSource(ocula_tick_source tick, void* context);

#ifdef __cplusplus
}
#endif

#endif /* OCULA_H */
