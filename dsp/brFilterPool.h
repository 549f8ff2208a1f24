// Filters made ahead of time, so that a band can appear, change type or fade
// out on any thread (hosts call setParameter from their audio thread too)
// without allocating. Each type has its own stock; a filter handed out comes
// back with release. Not thread-safe: the owner holds its filter lock.
#pragma once

#include <typeinfo>
#include <vector>

class brFilter;

class brFilterPool {
 public:
  // perType filters of each prototype's class, each for `channels` channels.
  brFilterPool(const std::vector<brFilter*>& prototypes, int perType, int channels);
  ~brFilterPool();
  brFilterPool(const brFilterPool&) = delete;
  brFilterPool& operator=(const brFilterPool&) = delete;

  // A filter of the prototype at index type; a stock that ran dry (more
  // bands in transition than anyone plays) makes a new one instead.
  brFilter* acquire(int type);
  // Takes back a filter of one of the pool's types; one beyond its stock's
  // room is deleted.
  void release(brFilter* filter);
  // The prototype index of a filter's class, -1 for none.
  int typeOf(const brFilter* filter) const;
  int available(int type) const;

 private:
  std::vector<brFilter*> prototypes;
  std::vector<const std::type_info*> classes;
  std::vector<std::vector<brFilter*>> stock;
  int channels;
};
