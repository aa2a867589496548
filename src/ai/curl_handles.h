// Owning handles for libcurl's easy handle and header list.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace lk::ai {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

}  // namespace lk::ai
