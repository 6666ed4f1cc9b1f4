// AudioRecord_SetNoticeHandler: where the library's message boxes, debug
// lines and standard-output lines go.
#include "talkline.h"
#include "talkline/api/catch_all.h"
#include "talkline/platform/notice.h"

extern "C" TALKLINE_API int32_t TALKLINE_CALL AudioRecord_SetNoticeHandler(talkline_notice_handler handler,
                                                                            void* context) {
  return talkline::CatchAll(0, [&] {
    talkline::SetNoticeHandler(handler, context);
    return 1;
  });
}
