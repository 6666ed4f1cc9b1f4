/* A tiny C host built against the installed tree: it loads both libraries
 * the way a camera client does and checks a few answers it can be sure of. */
#include <stdio.h>
#include <string.h>

#include <ocula.h>
#include <talkline.h>

static unsigned char g_frame[320 * 240 * 3];
static unsigned char g_mask[320 * 240];

int main(void) {
  int16_t pcm[2] = {1000, -1000};
  unsigned char mu[2] = {0, 0};
  talkline_talk_status status;

  util_PCM2G711_muLaw(mu, pcm, 2);
  if (mu[0] != 0xCE || mu[1] != 0x4E) {
    fprintf(stderr, "mu-law of +-1000: %02X %02X\n", mu[0], mu[1]);
    return 1;
  }
  memset(&status, 0, sizeof status);
  status.size = sizeof status;
  if (AudioRecord_GetTalkStatus(&status) != 1 || status.size != sizeof status) {
    fprintf(stderr, "AudioRecord_GetTalkStatus failed\n");
    return 1;
  }
  if (SetPlayVol(50) != 1) return 1;
  if (Vidan_TamperDetectInit(0, 320, 240) != 1 || Vidan_TamperDetectInit(0, 320, 240) != -2 ||
      Vidan_TamperDetectEnd(0) != 1) {
    fprintf(stderr, "tamper channel 0 did not open and close\n");
    return 1;
  }
  if (Vidan_MotionDetect(g_frame, 320, 241, g_mask) != -1) {
    fprintf(stderr, "Vidan_MotionDetect took a 320 x 241 frame\n");
    return 1;
  }
  puts("host ok");
  return 0;
}
