/*
 * Lower-cases UTF-8 text through one case map, held for the object's lifetime and closed by its
 * deleter.
 */
#include "files/lower_case.h"

#include <unicode/ucasemap.h>

#include <stdexcept>

namespace lk {

void UnicodeLower::Close::operator()(UCaseMap* map) const { ucasemap_close(map); }

UnicodeLower::UnicodeLower() {
  UErrorCode status = U_ZERO_ERROR;
  // An empty locale name opens the root locale.
  map_.reset(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

UnicodeLower::~UnicodeLower() = default;

std::string UnicodeLower::operator()(std::string_view text) const {
  // Lower-casing can lengthen text (U+0130 becomes two code points).
  std::string out(text.size() + text.size() / 2 + 4, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map_.get(), out.data(), static_cast<int32_t>(out.size()),
                                          text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

}  // namespace lk
