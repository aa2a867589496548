// The two wire formats the chat request speaks.
#pragma once

namespace lk::ai {

enum class Dialect {
  anthropic,  // Messages API
  openai,     // Chat Completions API, also any compatible server
};

}  // namespace lk::ai
