/*
 * Keeps one stack of ready filters per type, with prototypes, classes and stock sharing one index.
 * The constructor fills the stacks, acquire pops from one, and release looks up the filter's class
 * to push it back. Between construction and destruction the heap is touched only when a stack is
 * empty or full, or the class is unknown.
 */
#include "dsp/brFilterPool.h"

#include "dsp/brFilter.h"

brFilterPool::brFilterPool(const std::vector<brFilter*>& prototypes, int perType, int channels)
    : prototypes(prototypes), channels(channels) {
  stock.resize(prototypes.size());
  for (size_t t = 0; t < prototypes.size(); ++t) {
    const brFilter& prototype = *prototypes[t];
    classes.push_back(&typeid(prototype));
    // The capacity reserved here is the limit release checks, so handing a filter back never makes
    // the vector grow.
    stock[t].reserve(static_cast<size_t>(perType));
    for (int i = 0; i < perType; ++i) {
      brFilter* f = prototypes[t]->newInstance();
      f->init(prototypes[t]->getSampleRate(), channels);
      stock[t].push_back(f);
    }
  }
}

brFilterPool::~brFilterPool() {
  // Deletes stocked filters only; the prototypes and filters still handed out are left alone.
  for (auto& filters : stock)
    for (brFilter* f : filters) delete f;
}

brFilter* brFilterPool::acquire(int type) {
  if (type < 0 || type >= static_cast<int>(stock.size())) return nullptr;
  auto& filters = stock[static_cast<size_t>(type)];
  if (filters.empty()) {
    brFilter* f = prototypes[static_cast<size_t>(type)]->newInstance();
    f->init(prototypes[static_cast<size_t>(type)]->getSampleRate(), channels);
    return f;
  }
  brFilter* f = filters.back();
  filters.pop_back();
  return f;
}

void brFilterPool::release(brFilter* filter) {
  if (!filter) return;
  const int type = typeOf(filter);
  if (type < 0) {
    delete filter;
    return;
  }
  auto& filters = stock[static_cast<size_t>(type)];
  if (filters.size() < filters.capacity())
    filters.push_back(filter);
  else
    delete filter;
}

int brFilterPool::typeOf(const brFilter* filter) const {
  if (!filter) return -1;
  // Through a reference, typeid gives the object's run-time class.
  const brFilter& asked = *filter;
  const std::type_info& kind = typeid(asked);
  for (size_t t = 0; t < classes.size(); ++t)
    if (*classes[t] == kind) return static_cast<int>(t);
  return -1;
}

int brFilterPool::available(int type) const {
  if (type < 0 || type >= static_cast<int>(stock.size())) return 0;
  return static_cast<int>(stock[static_cast<size_t>(type)].size());
}
