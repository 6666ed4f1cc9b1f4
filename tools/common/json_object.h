// One JSON object on one line, built member by member in order (for JSON
// lines on standard output: a supervisor reads one object per line).
#pragma once

#include <cstdint>
#include <string>

namespace camtalk_tools {

class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& text);
  JsonObject& Add(const std::string& key, const char* text);  // null for nullptr
  JsonObject& Add(const std::string& key, bool value);
  JsonObject& Add(const std::string& key, int64_t value);
  JsonObject& Add(const std::string& key, uint64_t value);
  JsonObject& Add(const std::string& key, int value) { return Add(key, static_cast<int64_t>(value)); }
  JsonObject& Add(const std::string& key, unsigned value) { return Add(key, static_cast<uint64_t>(value)); }
  // A number with `decimals` places; null when it is not finite.
  JsonObject& Add(const std::string& key, double value, int decimals);
  JsonObject& AddNull(const std::string& key);

  // "{...}" without a line end.
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  JsonObject& Raw(const std::string& key, const std::string& json);
  std::string members_;
};

// text as a JSON string, quotes included (UTF-8 passes through).
std::string JsonString(const std::string& text);

}  // namespace camtalk_tools
