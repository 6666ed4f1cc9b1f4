/*
 * ocula: analytics on decoded camera frames: tamper detection (too dark,
 * blurred, sudden change of view) on up to 65 channels, and motion detection
 * that paints moving objects red: one process-wide detector of 320 x 240
 * frames (Vidan_MotionDetect), and detector objects of any size, one per
 * camera (Vidan_MotionOpen).
 *
 * Plain C exports under undecorated names, usable from C and C++. Every
 * export runs on the caller's thread and returns when its work is done.
 * All tamper channels share one analysis storage and the process-wide
 * motion detector keeps one set of planes: never run two tamper calls at the
 * same time, nor two Vidan_MotionDetect calls (a tamper call and a motion
 * call share nothing, and each detector object has its own storage).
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

/* ---- Motion detectors -------------------------------------------------- */

/* A motion detector object watches one camera: it has its own warm-up, ring
 * of the last three gray frames and working planes, any frame size from
 * 16 x 16 to 4096 x 4096, and options. Detectors are independent: different
 * threads may drive different detectors at the same time, but one detector
 * must be driven by one thread at a time. With the default options at
 * 320 x 240 a detector gives exactly the results, masks and painted frames
 * of Vidan_MotionDetect from its own fifth call on. A call allocates
 * nothing; all storage is taken by Vidan_MotionOpen. */
typedef struct VidanMotionDetector VidanMotionDetector;

#define VIDAN_MOTION_BGR 0 /* first byte of a pixel blue, as Vidan_MotionDetect */
#define VIDAN_MOTION_RGB 1 /* first byte red */
#define VIDAN_MOTION_MAX_OBJECTS 64

/* Options of Vidan_MotionOpen. Set size to sizeof(VidanMotionOptions); a
 * zero field takes its default, and the fields past `size` too. */
typedef struct VidanMotionOptions {
  uint32_t size;
  /* A pixel changed between two frames when its gray levels differ by at
   * least the threshold: between the oldest and the previous frame, and
   * between the previous and the newest. 0 = 10; 1 to 255 as given, more
   * than 255 never. */
  int32_t olderThreshold;
  int32_t newerThreshold;
  /* Regions of more than this many pixels are objects. 0 = 300 scaled by
   * the frame's area: 300 x width x height / 76,800, truncated (at least 1). */
  int32_t minObjectPixels;
  /* null = watch every pixel; else width x height bytes, 0 = ignore that
   * pixel (no motion, no object, not counted by the lighting guard). Copied
   * by Vidan_MotionOpen. */
  const unsigned char* ignoreMask;
  /* 0 = off. Otherwise a share of the watched pixels, above 0 and at most
   * 1: when more of them than that changed from the previous frame (newer
   * threshold), the call reports a lighting change and reports and paints
   * no object. */
  double lightingGuard;
  /* 0 = paint the objects' pixels red in the frame; nonzero = leave the
   * frame as it is. */
  int32_t noPaint;
  /* VIDAN_MOTION_BGR (0) or VIDAN_MOTION_RGB. */
  int32_t pixelOrder;
} VidanMotionOptions;

typedef struct VidanMotionObject {
  int32_t pixels;        /* the region's pixel count */
  int32_t x, y;          /* bounding box, frame coordinates (0, 0 top left) */
  int32_t width, height;
} VidanMotionObject;

/* What one Vidan_MotionProcess call found. Set size to
 * sizeof(VidanMotionResult); the call writes the fields that fit in it. */
typedef struct VidanMotionResult {
  uint32_t size;
  int32_t painted;         /* 1 when a pixel of the frame was painted */
  int32_t lightingChange;  /* 1 when the lighting guard held the objects back */
  int32_t changedPixels;   /* watched pixels changed from the previous frame */
  int32_t objectCount;     /* objects found (may exceed VIDAN_MOTION_MAX_OBJECTS) */
  VidanMotionObject objects[VIDAN_MOTION_MAX_OBJECTS]; /* the first ones, in scan order */
} VidanMotionResult;

/* A detector for frames of width x height pixels (each side 16..4096);
 * options null = the defaults. Null on a bad size, bad options (size 0,
 * negative thresholds or sizes, a guard outside 0..1, an unknown pixel
 * order) or when its storage cannot be allocated. */
OCULA_API VidanMotionDetector* OCULA_CALL Vidan_MotionOpen(int32_t width, int32_t height,
                                                          const VidanMotionOptions* options);

/* Updates the detector with one frame (width x height pixels of three bytes,
 * rows back to back). mask: null, or width x height bytes that receive the
 * motion mask (255 = motion, 0 = none). The first two calls after the open
 * or a reset only fill the ring: the mask is all 0, nothing is reported.
 * Regions are labelled in one scan without merging; labels beyond
 * 100 x the area / 76,800 (at least 100) have no counter, as in
 * Vidan_MotionDetect, and are never objects. Objects are painted pure red
 * unless painting is off. result: null, or filled as its size allows.
 * Returns 1 when a pixel was painted, 0 otherwise; -1 for an unknown or
 * closed detector, a null frame or a result whose size is below 4, with
 * nothing touched. The caller's buffers must be whole. */
OCULA_API int32_t OCULA_CALL Vidan_MotionProcess(VidanMotionDetector* detector, unsigned char* frame,
                                                unsigned char* mask, VidanMotionResult* result);

/* Starts the detector's warm-up again, as if it had just been opened: 1;
 * -1 for an unknown or closed detector. */
OCULA_API int32_t OCULA_CALL Vidan_MotionReset(VidanMotionDetector* detector);

/* Releases the detector: 1; -1 for an unknown or already closed one. */
OCULA_API int32_t OCULA_CALL Vidan_MotionClose(VidanMotionDetector* detector);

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

/* The share of sharp edges among the edge points of the channel's last
 * analysis (0 to 1; 0 when the frame showed no edge points), the second
 * figure the blur rules weigh beside the blur extent: with a share below
 * 0.1, a blur extent above 0.5 is blurred; below 0.2, above 0.7; below 0.3,
 * above 0.9; below 0.55, from 0.94; and an extent of 1 whatever the share.
 * 1 with the share written to *sharpEdgeRatio; 0 when the channel is open
 * but its last analysis did not run the blur analysis (blurExtent was null)
 * or it has not analysed a frame since it was opened; -1 for a channel
 * outside 0..64 or a null sharpEdgeRatio; -2 when the channel is not open.
 * *sharpEdgeRatio is left as it was unless the result is 1. A paced-out
 * Vidan_TamperDetect call changes nothing. A tamper call like the others:
 * never at the same time as another one. */
OCULA_API int32_t OCULA_CALL Vidan_TamperGetSharpEdgeRatio(int32_t channel, float* sharpEdgeRatio);

#ifdef __cplusplus
}
#endif

#endif /* OCULA_H */
