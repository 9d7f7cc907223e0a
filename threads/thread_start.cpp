#include "threads/thread_start.hpp"

namespace dezarple {
namespace {

void refuse_nothing(ThreadUse) {}

ThreadStartCheck current = refuse_nothing;

}  // namespace

ThreadStartCheck thread_start_check() { return current; }

ScopedThreadStartCheck::ScopedThreadStartCheck(ThreadStartCheck check) : previous_(current) { current = check; }

ScopedThreadStartCheck::~ScopedThreadStartCheck() { current = previous_; }

}  // namespace dezarple
