/*
 * Builds the inside of a JSON object as text. The Add overloads turn their value into JSON and
 * hand it to Raw, which appends it to members_; Text in the header puts the braces around it.
 */
#include "tools/common/json_object.h"

#include <cmath>
#include <cstdio>

namespace camtalk_tools {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // With a signed char, UTF-8 bytes from 0x80 up would be negative and be taken for control
  // characters below.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// json must already be valid JSON, as it is appended unchanged. A key given twice appears twice.
JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
  if (!members_.empty()) members_ += ",";
  members_ += JsonString(key) + ":" + json;
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& text) { return Raw(key, JsonString(text)); }

JsonObject& JsonObject::Add(const std::string& key, const char* text) {
  return text ? Raw(key, JsonString(text)) : AddNull(key);
}

JsonObject& JsonObject::Add(const std::string& key, bool value) { return Raw(key, value ? "true" : "false"); }

JsonObject& JsonObject::Add(const std::string& key, int64_t value) { return Raw(key, std::to_string(value)); }

JsonObject& JsonObject::Add(const std::string& key, uint64_t value) { return Raw(key, std::to_string(value)); }

JsonObject& JsonObject::Add(const std::string& key, double value, int decimals) {
  // JSON has no infinity or NaN, so an infinite snrDb from CompareSignals would become null.
  if (!std::isfinite(value)) return AddNull(key);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return Raw(key, text);
}

JsonObject& JsonObject::AddNull(const std::string& key) { return Raw(key, "null"); }

}  // namespace camtalk_tools
