#include "platform/fft/brRealFft.h"

#include <fftw3.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <new>

// One plan per size for the whole process. A plan is read-only once made and
// FFTW's new-array execution is thread-safe, so every object runs it on its
// own arrays, which are allocated like the ones it was made with (same
// alignment, out of place).
struct brSharedFftPlan {
  int size = 0;
  fftw_plan plan = nullptr;
  int users = 0;  // counted under the planner lock
  brSharedFftPlan* next = nullptr;
};

namespace {

// FFTW's planner keeps global state and is not thread-safe, and several
// instances in one host build their analysers at the same time. Constant
// initialisation: no construction race, no destruction-order problem.
pthread_mutex_t* plannerMutex() {
  static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  return &mutex;
}

// The plans alive in the process, guarded by the planner lock.
brSharedFftPlan* sharedPlans = nullptr;

class PlannerLock {
 public:
  PlannerLock() { pthread_mutex_lock(plannerMutex()); }
  ~PlannerLock() { pthread_mutex_unlock(plannerMutex()); }
  PlannerLock(const PlannerLock&) = delete;
  PlannerLock& operator=(const PlannerLock&) = delete;
};

bool usableSize(int size) { return size >= 2 && size % 2 == 0; }

// Under the planner lock. in and out are arrays of at least size and size + 2
// values from fftw_malloc; ESTIMATE planning does not touch them.
brSharedFftPlan* acquirePlan(int size, double* in, double* out) {
  for (brSharedFftPlan* p = sharedPlans; p != nullptr; p = p->next) {
    if (p->size == size) {
      ++p->users;
      return p;
    }
  }
  auto* p = new (std::nothrow) brSharedFftPlan;
  if (p == nullptr) {
    return nullptr;
  }
  // ESTIMATE: the plan depends on the size only, never on timing, so every
  // instance and every run computes the same values.
  p->plan = fftw_plan_dft_r2c_1d(size, in, reinterpret_cast<fftw_complex*>(out), FFTW_ESTIMATE);
  if (p->plan == nullptr) {
    delete p;
    return nullptr;
  }
  p->size = size;
  p->users = 1;
  p->next = sharedPlans;
  sharedPlans = p;
  return p;
}

// Under the planner lock. FFTW's planner state is left alone when the last
// plan goes: it is the process's, shared with every other user of the library
// (the other of our two modules in one host, other plug-ins), whose plans
// fftw_cleanup would destroy.
void releasePlan(brSharedFftPlan* plan) {
  if (--plan->users > 0) {
    return;
  }
  for (brSharedFftPlan** link = &sharedPlans; *link != nullptr; link = &(*link)->next) {
    if (*link == plan) {
      *link = plan->next;
      break;
    }
  }
  fftw_destroy_plan(plan->plan);
  delete plan;
}

}  // namespace

brRealFft::brRealFft(std::initializer_list<int> sizes) : first(sizes.size() > 0 ? *sizes.begin() : 0) {
  for (int size : sizes) {
    if (usableSize(size)) {
      capacity = std::max(capacity, size);
    }
  }
  if (capacity == 0) {
    return;
  }
  // Reserved before any plan is taken, so that nothing below throws while
  // references are held.
  plans.reserve(sizes.size());
  in = fftw_alloc_real(static_cast<size_t>(capacity));
  out = fftw_alloc_real(static_cast<size_t>(capacity) + 2);
  if (in == nullptr || out == nullptr) {
    fftw_free(in);
    fftw_free(out);
    throw std::bad_alloc();
  }
  std::fill(in, in + capacity, 0.0);
  std::fill(out, out + capacity + 2, 0.0);
  PlannerLock lock;
  for (int size : sizes) {
    if (usableSize(size) && planFor(size) == nullptr) {
      if (brSharedFftPlan* plan = acquirePlan(size, in, out)) {
        plans.push_back(plan);
      }
    }
  }
}

brRealFft::~brRealFft() {
  if (!plans.empty()) {
    PlannerLock lock;
    for (brSharedFftPlan* plan : plans) {
      releasePlan(plan);
    }
  }
  fftw_free(in);
  fftw_free(out);
}

bool brRealFft::isValid(int size) const { return planFor(size) != nullptr; }

const brSharedFftPlan* brRealFft::planFor(int size) const {
  for (const brSharedFftPlan* plan : plans) {
    if (plan->size == size) {
      return plan;
    }
  }
  return nullptr;
}

// data is input() or an array aligned like it.
void brRealFft::transform(const brSharedFftPlan* plan, int size, const double* data) {
  // r2c out of place leaves its input alone; the cast only meets the API.
  fftw_execute_dft_r2c(plan->plan, const_cast<double*>(data), reinterpret_cast<fftw_complex*>(out));
  // FFTW's bins are (re, im) pairs; bin 0 has no imaginary part, and its slot
  // takes the Nyquist bin's real part.
  out[1] = out[size];
}

void brRealFft::forward(double* data) {
  const int size = first;
  if (data == nullptr || size <= 0) {
    return;
  }
  const brSharedFftPlan* plan = planFor(size);
  if (plan == nullptr) {
    std::fill(data, data + size, 0.0);
    return;
  }
  // An array aligned like input() is read where it is; any other is copied
  // there first.
  if (fftw_alignment_of(data) == fftw_alignment_of(in)) {
    transform(plan, size, data);
  } else {
    std::memcpy(in, data, static_cast<size_t>(size) * sizeof(double));
    transform(plan, size, in);
  }
  std::memcpy(data, out, static_cast<size_t>(size) * sizeof(double));
}

void brRealFft::forwardInput(int size) {
  if (const brSharedFftPlan* plan = planFor(size)) {
    transform(plan, size, in);
  } else if (size > 0 && size <= capacity) {
    std::fill(out, out + size, 0.0);
  }
}
