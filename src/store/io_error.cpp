/*
 * Turns an errno value into the store's error text through os_error_text.
 */
#include "store/io_error.h"

#include "app/os_error.h"

namespace lk::store {

Error io_error(int errnum) { return fail(os_error_text(errnum)); }

}  // namespace lk::store
