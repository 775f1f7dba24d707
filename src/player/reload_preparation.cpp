/*
 * Runs a build on its own thread as the current job, whose result the caller polls for. A
 * superseded job moves to a retired list and stays there until its done flag is set, so cancelling
 * does not wait out a running build.
 */
#include "player/reload_preparation.h"

#include <system_error>

namespace orvanta {

ReloadPreparation::~ReloadPreparation() {
  cancel();
  retired_.clear();  // each jthread asks its thread to stop and joins it
}

void ReloadPreparation::start(Build build) {
  cancel();
  auto job = std::make_unique<Job>();
  Job* raw = job.get();
  try {
    job->thread = std::jthread([raw, build = std::move(build)](std::stop_token stop) {
      raw->result = build(stop);
      // Set last: the release pairs with the acquire loads, so whoever sees the flag also sees the
      // result.
      raw->done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    job->result = build(std::stop_token{});
    job->done.store(true, std::memory_order_release);
  }
  job_ = std::move(job);
}

void ReloadPreparation::cancel() {
  if (job_ == nullptr) return;
  job_->thread.request_stop();
  // The job must outlive its thread's writes through the raw pointer.
  retired_.push_back(std::move(job_));
  retire();
}

void ReloadPreparation::retire() {
  std::erase_if(retired_, [](const std::unique_ptr<Job>& job) { return job->done.load(std::memory_order_acquire); });
}

std::optional<Result<ReloadedMedia>> ReloadPreparation::take() {
  retire();
  if (job_ == nullptr || !job_->done.load(std::memory_order_acquire)) return std::nullopt;
  std::optional<Result<ReloadedMedia>> result = std::move(job_->result);
  job_.reset();  // the thread has finished its work; the join is immediate
  return result;
}

}  // namespace orvanta
