// brRealFft on KISS FFT (double precision), where FFTW is not available.
// A KISS real-transform state carries its own scratch buffer, so unlike
// FFTW's plans it cannot be shared between objects that transform at the
// same time: each object makes its own per size. Making one needs no global
// state, hence no lock.
#include <kiss_fftr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/fft/brRealFft.h"

static_assert(sizeof(kiss_fft_scalar) == sizeof(double), "KISS FFT must be built with kiss_fft_scalar=double");
static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(double), "a complex bin is two doubles");

struct brSharedFftPlan {
  int size = 0;
  kiss_fftr_cfg state = nullptr;
};

namespace {

bool usableSize(int size) { return size >= 2 && size % 2 == 0; }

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
  plans.reserve(sizes.size());
  // The packed output is read as doubles; the transform writes complex bins
  // into the same storage.
  in = new double[static_cast<size_t>(capacity)]();
  out = new (std::nothrow) double[static_cast<size_t>(capacity) + 2]();
  if (out == nullptr) {
    delete[] in;
    in = nullptr;
    throw std::bad_alloc();
  }
  for (int size : sizes) {
    if (usableSize(size) && planFor(size) == nullptr) {
      auto* plan = new (std::nothrow) brSharedFftPlan;
      if (plan == nullptr) continue;
      plan->size = size;
      plan->state = kiss_fftr_alloc(size, 0, nullptr, nullptr);
      if (plan->state == nullptr) {
        delete plan;
        continue;
      }
      plans.push_back(plan);
    }
  }
}

brRealFft::~brRealFft() {
  for (brSharedFftPlan* plan : plans) {
    kiss_fftr_free(plan->state);
    delete plan;
  }
  delete[] in;
  delete[] out;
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

void brRealFft::transform(const brSharedFftPlan* plan, int size, const double* data) {
  kiss_fftr(plan->state, data, reinterpret_cast<kiss_fft_cpx*>(out));
  // Bin 0 has no imaginary part; its slot takes the Nyquist bin's real part.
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
  // KISS reads any alignment.
  transform(plan, size, data);
  std::memcpy(data, out, static_cast<size_t>(size) * sizeof(double));
}

void brRealFft::forwardInput(int size) {
  if (const brSharedFftPlan* plan = planFor(size)) {
    transform(plan, size, in);
  } else if (size > 0 && size <= capacity) {
    std::fill(out, out + size, 0.0);
  }
}
