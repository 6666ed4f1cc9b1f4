/*
 * Builds JSON text by appending. Each adder of JsonObject writes a key through Key and then its
 * value, and returns the object so that calls can be chained. The closing brace is added only to
 * the copy that str returns, so members can still follow. Repeated keys are not detected.
 */
#include "tools/ocula-watch/json_text.h"

#include <cmath>
#include <cstdio>

namespace ocula_watch {

namespace {

// Length of the UTF-8 sequence at s[i] (1 to 4), or 0 when it is not one.
size_t Utf8Length(const std::string& s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t n;
  uint32_t min;
  if (c < 0x80) return 1;
  // min is the smallest code point that needs n bytes; it exposes overlong forms, such as C0 80,
  // which decodes to 0.
  if ((c & 0xE0) == 0xC0) { n = 2; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; min = 0x10000; }
  else return 0;
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > s.size()) return 0;
  // The shift leaves the lead byte's payload bits. For C3 A9, n is 2 and the mask 0x1F: 3 is kept,
  // and (3 << 6) | 0x29 gives U+00E9.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else if (c >= 0x80) {
      size_t n = Utf8Length(text, i);
      if (n == 0) {
        // Only one byte is skipped, so the next is judged afresh and a valid character right after
        // a bad byte survives.
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      out.append(text, i, n);
      i += n;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string JsonNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s == "-0" || s.rfind("-0.", 0) == 0) {  // -0.000 reads as 0.000
    // With two decimals, -0.004 prints as -0.00 and loses its sign, while -0.05 has a digit other
    // than 0 and keeps it.
    bool zero = s.find_first_not_of("-0.") == std::string::npos;
    if (zero) s.erase(0, 1);
  }
  return s;
}

void JsonObject::Key(const char* key) {
  // A size of 1 means only the opening brace is there, so the first member gets no comma.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

JsonObject& JsonObject::Text(const char* key, const std::string& value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(const char* key, double value, int decimals) {
  Key(key);
  text_ += JsonNumber(value, decimals);
  return *this;
}

JsonObject& JsonObject::Int(const char* key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Null(const char* key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonObject& JsonObject::Raw(const char* key, const std::string& json) {
  // The value goes in unchecked and unescaped; malformed JSON here spoils the whole object.
  Key(key);
  text_ += json;
  return *this;
}

}  // namespace ocula_watch
