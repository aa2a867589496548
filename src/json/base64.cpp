/*
 * Encodes bytes to standard padded Base64 and decodes it back, accepting only the canonical text.
 * Both directions share one 64-symbol alphabet, and the decoder inverts it through a 256-entry
 * table built at compile time. The decoder checks the whole text before it produces any byte:
 * first the symbols, then the padding, then the spare bits of the last symbol. Only after that
 * does it unpack the 6-bit groups into bytes.
 */
#include "json/base64.h"

#include <array>

namespace lk::base64 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotASymbol = 0xFF;

// Each alphabet byte maps to its index 0..63 and every other byte, "=" included, stays
// kNotASymbol, so one lookup both validates and decodes.
constexpr std::array<std::uint8_t, 256> symbol_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotASymbol);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr auto kValues = symbol_values();

Error symbol_error(const char* what, unsigned char byte, std::size_t offset) {
  return fail(std::string(what) + " " + std::to_string(byte) + ", offset " +
              std::to_string(offset) + ".");
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // A tail of one or two bytes is zero-filled and its missing symbols become "=": the single
    // byte 0xFF gives group 0xFF0000, symbols 63 and 48, and the text "/w==".
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Data symbols run up to the first "="; only "=" may follow them.
  std::size_t data = 0;
  while (data < text.size() && text[data] != '=') {
    const auto byte = static_cast<unsigned char>(text[data]);
    if (kValues[byte] == kNotASymbol) return symbol_error("Invalid symbol", byte, data);
    ++data;
  }
  for (std::size_t i = data; i < text.size(); ++i) {
    if (text[i] != '=') {
      // A "=" in the middle of the data is the stray symbol.
      return symbol_error("Invalid symbol", static_cast<unsigned char>('='), data);
    }
  }
  // Each four symbols carry three bytes, so what follows the last full group can be 2 symbols (one
  // byte) or 3 (two bytes), never 1 (only 6 bits); the "=" count must then be exactly 2, 1 or 0,
  // e.g. "/w" needs "==".
  if (data % 4 == 1) return fail("Invalid input length: " + std::to_string(data));
  const std::size_t padding = text.size() - data;
  if (padding != (4 - data % 4) % 4) return fail("Invalid padding");

  // The bits of the last symbol that fall beyond the last whole byte must be zero.
  if (data % 4 != 0) {
    const std::uint8_t last = kValues[static_cast<unsigned char>(text[data - 1])];
    const std::uint8_t unused_mask = data % 4 == 2 ? 0x0F : 0x03;
    if ((last & unused_mask) != 0) {
      return symbol_error("Invalid last symbol", static_cast<unsigned char>(text[data - 1]),
                          data - 1);
    }
  }

  std::vector<std::uint8_t> bytes;
  bytes.reserve(data * 3 / 4);
  std::uint32_t accumulator = 0;
  int bits = 0;
  // The accumulator keeps only the bits not yet emitted, and the mask clears the rest after each
  // byte, so it never holds more than 12 bits; empty text gives an empty vector.
  for (std::size_t i = 0; i < data; ++i) {
    accumulator = (accumulator << 6) | kValues[static_cast<unsigned char>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
      accumulator &= (1u << bits) - 1;
    }
  }
  return bytes;
}

}  // namespace lk::base64
