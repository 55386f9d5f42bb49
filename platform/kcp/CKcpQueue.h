#pragma once
// A double-ended queue of segments that keeps no storage while it is empty.
//
// A std::deque keeps its map and one block of elements for ever, however
// long it stays empty, and those are blocks allocated whenever the queue
// last moved: after a burst every idle session would hold four of them,
// scattered over pages that are otherwise free, and those pages could never
// be given back. This queue lets go of its deque as soon as the last
// element leaves; the next element brings a fresh one.
//
// Only what the session needs of a deque is here. Iterators of an empty
// queue compare equal to each other and are never dereferenced.
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace kcp {

template <class T>
class CKcpQueue {
 public:
  using iterator = typename std::deque<T>::iterator;
  using const_iterator = typename std::deque<T>::const_iterator;

  bool empty() const { return !q_ || q_->empty(); }
  size_t size() const { return q_ ? q_->size() : 0; }
  // True while the queue holds storage (it is not empty).
  bool HoldsStorage() const { return q_.has_value(); }

  T& front() { return q_->front(); }
  const T& front() const { return q_->front(); }
  T& back() { return q_->back(); }
  const T& back() const { return q_->back(); }

  void push_back(T&& v) {
    if (!q_) q_.emplace();
    q_->push_back(std::move(v));
  }
  void pop_front() {
    q_->pop_front();
    ReleaseIfEmpty();
  }
  // it is end() of an empty queue, or an iterator of this one.
  void insert(iterator it, T&& v) {
    if (!q_) {
      q_.emplace();
      q_->push_back(std::move(v));
      return;
    }
    q_->insert(it, std::move(v));
  }
  void erase(iterator it) {
    q_->erase(it);
    ReleaseIfEmpty();
  }

  iterator begin() { return q_ ? q_->begin() : None().begin(); }
  iterator end() { return q_ ? q_->end() : None().end(); }
  const_iterator begin() const { return q_ ? q_->cbegin() : None().cbegin(); }
  const_iterator end() const { return q_ ? q_->cend() : None().cend(); }

 private:
  void ReleaseIfEmpty() {
    if (q_->empty()) q_.reset();
  }
  // The iterators of every empty queue; it is never changed.
  static std::deque<T>& None() {
    static std::deque<T> none;
    return none;
  }

  std::optional<std::deque<T>> q_;
};

}  // namespace kcp
