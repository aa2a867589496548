// Unicode default lower-casing of UTF-8 text, with the full mapping and its
// context rules (a capital sigma that ends a word becomes the final sigma).
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct UCaseMap;

namespace lk {

class UnicodeLower {
 public:
  UnicodeLower();  // the root locale: no language-specific rules
  ~UnicodeLower();
  UnicodeLower(const UnicodeLower&) = delete;
  UnicodeLower& operator=(const UnicodeLower&) = delete;

  // `text` must be valid UTF-8.
  std::string operator()(std::string_view text) const;

 private:
  struct Close {
    void operator()(UCaseMap* map) const;
  };
  std::unique_ptr<UCaseMap, Close> map_;
};

}  // namespace lk
