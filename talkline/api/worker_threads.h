// The three worker thread entry points and their start. Each entry point
// takes the address of TalkParams and returns 0 when it ends.
#pragma once

#include <cstdint>

namespace talkline {

using ThreadEntry = uint32_t (*)(void* talkParams);

uint32_t CaptureThreadMain(void* talkParams);    // talkline/capture/capture_thread.cpp
uint32_t UdpSenderThreadMain(void* talkParams);  // talkline/transport/udp_sender.cpp
uint32_t HttpSenderThreadMain(void* talkParams); // talkline/transport/http_sender.cpp

// Starts a detached worker thread running entry(&g_talkParams), counted in
// g_liveWorkers for as long as it runs. A thread that cannot be created
// raises a debug notice and is simply missing from the talk.
void StartWorker(ThreadEntry entry, const char* name);

// Waits up to timeoutMs for every worker thread to return; true if they did.
bool WaitForWorkers(int timeoutMs);

}  // namespace talkline
