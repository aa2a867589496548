/*
 * Runs an install queue over one SSH session. install_queue_task connects, raises the time-out and
 * hands the session to an InstallQueue, whose run walks the jobs in order. Each job is checked,
 * then installed command by command with streamed output, then verified, all reported through
 * status and line events. The cancel mark is read before each job and each install command. On a
 * cancel, every job from the current one on is sent "cancelled". A CancelMarkClearer created first
 * drops the mark however the task returns.
 */
#include "install/install_queue.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "install/cancels.h"
#include "install/events.h"
#include "install/streaming.h"
#include "ssh/connect.h"
#include "ssh/exec.h"
#include "ssh/sudo.h"

namespace lk {

namespace {

// Drops the session's cancel mark when the queue ends, on every path, so no
// stale mark outlives it.
class CancelMarkClearer {
 public:
  // It keeps only a reference, so the string passed in must outlive this object. In
  // install_queue_task both live in the same call.
  explicit CancelMarkClearer(const std::string& session_id) : session_id_(session_id) {}
  ~CancelMarkClearer() { clear_install_cancel(session_id_); }
  // Not copyable, so exactly one object clears the mark.
  CancelMarkClearer(const CancelMarkClearer&) = delete;
  CancelMarkClearer& operator=(const CancelMarkClearer&) = delete;

 private:
  const std::string& session_id_;
};

// stop_queue means run_job has already sent every status for the stop, so run just returns.
enum class JobEnd { next_job, stop_queue };

class InstallQueue {
 public:
  InstallQueue(AppHandle& app, const std::string& session_id, const ssh::Session& session,
               std::optional<std::string> sudo_password)
      : app_(app),
        session_id_(session_id),
        session_(session),
        sudo_password_(std::move(sudo_password)) {}

  void run(const std::vector<InstallJob>& jobs) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // A mark seen before job i cancels job i and every later job. With three jobs and a cancel
      // before the second, the second and third become "cancelled" and the first keeps its status.
      if (is_install_cancelled(session_id_)) {
        send_line(kQueuePackageId, phase::system, "Install cancelled.");
        cancel_from(jobs, i);
        return;
      }
      if (run_job(jobs, i) == JobEnd::stop_queue) return;
    }
  }

 private:
  JobEnd run_job(const std::vector<InstallJob>& jobs, std::size_t index) {
    const InstallJob& job = jobs[index];
    send_status(job.packageId, status::checking);
    // An installed package skips install and verify and never stops the queue.
    if (passes_a_check(job)) {
      send_line(job.packageId, phase::check, job.name + " is already installed — skipping.");
      send_status(job.packageId, status::already_installed);
      return JobEnd::next_job;
    }

    send_status(job.packageId, status::installing);
    for (const std::string& command : job.install) {
      // The current job is cancelled too, even if some of its commands already ran.
      if (is_install_cancelled(session_id_)) {
        send_line(job.packageId, phase::system, "Cancelled before the next command.");
        cancel_from(jobs, index);
        return JobEnd::stop_queue;
      }
      send_line(job.packageId, phase::install, "$ " + command);
      auto exit = run_streaming(session_, app_, tag(job, phase::install), command, sudo_password_);
      // A command that could not run, or was ended by a signal, stops the queue like a non-zero
      // exit, with the error as the detail.
      if (!exit) {
        send_line(job.packageId, phase::system, "Execution error: " + exit.error());
        return fail_and_stop(job, exit.error());
      }
      if (*exit != 0) {
        send_line(job.packageId, phase::system,
                  "Command exited with status " + std::to_string(*exit) + ".");
        return fail_and_stop(job, "exit status " + std::to_string(*exit));
      }
    }

    // No cancel check here: a job whose commands all ran is always verified.
    send_status(job.packageId, status::verifying);
    // Every verify command runs even after one fails. Any failure makes the job "failed", but the
    // queue goes on.
    bool verified = true;
    for (const std::string& command : job.verify) {
      send_line(job.packageId, phase::verify, "$ " + command);
      auto exit = run_streaming(session_, app_, tag(job, phase::verify), command, sudo_password_);
      if (!exit) {
        send_line(job.packageId, phase::system, "Verification error: " + exit.error());
        verified = false;
      } else if (*exit != 0) {
        send_line(job.packageId, phase::system,
                  "Verification exited with status " + std::to_string(*exit) + ".");
        verified = false;
      }
    }
    send_status(job.packageId, verified ? status::verified : status::failed);
    return JobEnd::next_job;
  }

  // Checks run unwrapped and with end-of-file on their input; one that cannot
  // run counts as not passed.
  bool passes_a_check(const InstallJob& job) {
    for (const std::string& command : job.check) {
      auto result = ssh::exec_capture(session_, command);
      if (result && result->exitCode == 0) return true;
    }
    return false;
  }

  // The failed status goes before the queue line, and the front end sees them in that order.
  JobEnd fail_and_stop(const InstallJob& job, std::string detail) {
    send_status(job.packageId, status::failed, std::move(detail));
    send_line(kQueuePackageId, phase::system, "Stopping queue after failure.");
    return JobEnd::stop_queue;
  }

  void cancel_from(const std::vector<InstallJob>& jobs, std::size_t first) {
    for (std::size_t i = first; i < jobs.size(); ++i)
      send_status(jobs[i].packageId, status::cancelled);
  }

  OutputTag tag(const InstallJob& job, std::string_view phase) const {
    return OutputTag{session_id_, job.packageId, phase};
  }

  void send_line(std::string_view package_id, std::string_view phase, std::string_view text) {
    emit_install_line(app_, session_id_, package_id, phase, text);
  }

  void send_status(std::string_view package_id, std::string_view status,
                   std::optional<std::string> detail = std::nullopt) {
    emit_install_status(app_, session_id_, package_id, status, std::move(detail));
  }

  AppHandle& app_;
  // Both references point into install_queue_task's frame, which outlives the queue.
  const std::string& session_id_;
  const ssh::Session& session_;
  // Passed to every streamed install and verify command; the checks run without it.
  std::optional<std::string> sudo_password_;
};

}  // namespace

void install_queue_task(AppHandle& app, const std::string& session_id,
                        const ConnectionParams& params, const std::vector<InstallJob>& jobs) {
  // The mark was cleared when the command was dispatched; one set since then
  // (even while connecting) must stop the queue at its first check point.
  CancelMarkClearer clear_at_end(session_id);

  auto session = ssh::connect(params);
  if (!session) {
    // With no session, every job is marked failed with the connection error, then one queue line
    // gives the cause.
    for (const InstallJob& job : jobs) {
      emit_install_status(app, session_id, job.packageId, status::failed, session.error());
    }
    emit_install_line(app, session_id, kQueuePackageId, phase::system,
                      "Connection failed: " + session.error());
    return;
  }
  // Raised only once connected, so the connect itself is not bound by the ten-minute value.
  session->set_timeout(kLongWorkTimeoutMs);
  InstallQueue(app, session_id, *session, ssh::sudo_password(params)).run(jobs);
}

}  // namespace lk
