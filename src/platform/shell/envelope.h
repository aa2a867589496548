// What the page receives for one command call: a JSON text
//   {"ok":true,"value":<the answer's JSON>}   or   {"ok":false,"error":"<text>"}
// which the front end's bridge turns into a resolved value or a rejection
// with the plain error text.
#pragma once

#include <string>

#include "app/dispatcher.h"

namespace lk::platform {

std::string answer_envelope(const Answer& answer);

}  // namespace lk::platform
