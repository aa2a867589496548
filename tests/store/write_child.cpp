// Child process of the durability test: saves a file while a file-size limit
// makes the write fail part-way, as a full disk would.
//   store_write_child <path> <plaintext size> <size limit>
// Exits 0 when the save failed with "File too large", 1 otherwise.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "store/encrypted_file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string plaintext(std::stoul(argv[2]), 'n');
  const rlim_t limit = std::stoul(argv[3]);
  // A write past the limit fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit size_limit{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) return 2;
  const lk::Status saved = lk::store::encrypt_to_file(argv[1], plaintext);
  if (saved) return 1;
  std::printf("%s\n", saved.error().c_str());
  return saved.error() == "File too large (os error 27)" ? 0 : 1;
}
