// One-line JSON objects for the events: members in the order they are added,
// texts escaped (bytes that are not UTF-8 become U+FFFD), numbers that are
// not finite written as null.
#pragma once

#include <cstdint>
#include <string>

namespace ocula_watch {

// text as a JSON string, with its quotes.
std::string JsonString(const std::string& text);

// value with `decimals` digits after the point; "null" for NaN and infinities.
std::string JsonNumber(double value, int decimals);

class JsonObject {
 public:
  JsonObject& Text(const char* key, const std::string& value);
  JsonObject& Number(const char* key, double value, int decimals);
  JsonObject& Int(const char* key, int64_t value);
  JsonObject& Bool(const char* key, bool value);
  JsonObject& Null(const char* key);
  JsonObject& Raw(const char* key, const std::string& json);  // json: already JSON text
  std::string str() const { return text_ + "}"; }

 private:
  void Key(const char* key);
  std::string text_ = "{";
};

}  // namespace ocula_watch
