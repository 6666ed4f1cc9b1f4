// Base64 (RFC 4648, with padding), for Basic authentication.
#pragma once

#include <cstdint>
#include <string>

namespace talkline {

std::string Base64Encode(const std::string& bytes);

}  // namespace talkline
