#include "platform/fft/brRealFft.h"

#include <fftw3.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>

struct brRealFftPlan {
  fftw_plan plan = nullptr;
  double* input = nullptr;         // size values, the planned input
  fftw_complex* output = nullptr;  // size / 2 + 1 bins, the planned output
};

namespace {

// FFTW's planner keeps global state and is not thread-safe, and several
// instances in one host build their analysers at the same time. Constant
// initialisation: no construction race, no destruction-order problem.
pthread_mutex_t* plannerMutex() {
  static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  return &mutex;
}

// Plans alive in the process, counted under the planner lock. When the last
// one goes, FFTW's planner state is released too, so that a host unloading
// the module does not keep (or leak) the planner's memory.
int livePlans = 0;

class PlannerLock {
public:
  PlannerLock() { pthread_mutex_lock(plannerMutex()); }
  ~PlannerLock() { pthread_mutex_unlock(plannerMutex()); }
  PlannerLock(const PlannerLock&) = delete;
  PlannerLock& operator=(const PlannerLock&) = delete;
};

void freePlan(brRealFftPlan* p) {
  if (p == nullptr) {
    return;
  }
  if (p->plan != nullptr) {
    PlannerLock lock;
    fftw_destroy_plan(p->plan);
    if (--livePlans == 0) fftw_cleanup();
  }
  fftw_free(p->input);
  fftw_free(p->output);
  delete p;
}

}  // namespace

brRealFft::brRealFft(int size) : size(size), plan(nullptr) {
  if (size < 2 || size % 2 != 0) {
    return;
  }
  auto* p = new brRealFftPlan;
  p->input = fftw_alloc_real(static_cast<size_t>(size));
  p->output = fftw_alloc_complex(static_cast<size_t>(size / 2 + 1));
  if (p->input != nullptr && p->output != nullptr) {
    std::fill(p->input, p->input + size, 0.0);
    // ESTIMATE: the plan depends on the size only, never on timing, so every
    // instance and every run computes the same values.
    PlannerLock lock;
    p->plan = fftw_plan_dft_r2c_1d(size, p->input, p->output, FFTW_ESTIMATE);
    if (p->plan != nullptr) ++livePlans;
  }
  if (p->plan == nullptr) {
    freePlan(p);
    return;
  }
  plan = p;
}

brRealFft::~brRealFft() { freePlan(plan); }

void brRealFft::forward(double* data) {
  if (data == nullptr || size <= 0) {
    return;
  }
  if (plan == nullptr) {
    std::fill(data, data + size, 0.0);
    return;
  }
  // An array aligned like the planned input is read where it is (new-array
  // execution); any other is copied into the planned input first.
  if (fftw_alignment_of(data) == fftw_alignment_of(plan->input)) {
    fftw_execute_dft_r2c(plan->plan, data, plan->output);
  } else {
    std::memcpy(plan->input, data, static_cast<size_t>(size) * sizeof(double));
    fftw_execute(plan->plan);
  }
  const fftw_complex* bins = plan->output;
  const int half = size / 2;
  data[0] = bins[0][0];
  data[1] = bins[half][0];
  for (int k = 1; k < half; ++k) {
    data[2 * k] = bins[k][0];
    data[2 * k + 1] = bins[k][1];
  }
}
