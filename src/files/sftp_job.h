// The frame every SFTP command runs in: connect (the session time-out of 30 s
// bounds each blocking call), start SFTP, one operation, then close it all in
// reverse order, whatever the outcome. Nothing outlives the job.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "app/result.h"
#include "files/sftp.h"
#include "ssh/connect.h"
#include "store/records/records.h"

namespace lk {

// A command's message around a cause: "{prefix}{cause}{suffix}".
struct FailureMessage {
  std::string prefix;
  std::string suffix;

  Error operator()(std::string_view cause) const {
    return Error{prefix + std::string(cause) + suffix};
  }
  // The result unchanged, or its failure inside this message.
  template <class T>
  Result<T> around(Result<T> result) const {
    if (!result.ok()) return (*this)(result.error());
    return result;
  }
};

// Runs `operation(Sftp&)` on a fresh connection. A connect failure is
// answered unchanged.
template <class Operation>
auto run_sftp_job(const ConnectionParams& params, Operation&& operation)
    -> decltype(operation(std::declval<Sftp&>())) {
  auto session = ssh::connect(params);
  if (!session.ok()) return std::move(session).take_error();
  auto sftp = Sftp::start(*session);
  if (!sftp.ok()) return std::move(sftp).take_error();
  // Handles die inside the operation, then the subsystem, then the session.
  return operation(*sftp);
}

}  // namespace lk
