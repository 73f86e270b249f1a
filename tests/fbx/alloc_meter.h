#pragma once
// Counts what this test program allocates through operator new (every
// container and string of the program's own code), so that a test can say
// how much an operation held at its peak, and can make large requests fail
// as they would on a machine out of memory.
#include <cstddef>

namespace alloc_meter {

// Starts a measurement: the peak is counted from what is held now. A request
// that would bring the bytes held past `cap` above that, or one of at least
// `refuseFrom` bytes, throws std::bad_alloc (0: no such limit).
void start(std::size_t cap = 0, std::size_t refuseFrom = 0);
// Ends the measurement (once; later calls change nothing): the most bytes
// held above the start.
std::size_t stop();
// Requests refused since the start.
std::size_t refused();
// While set (and a measurement runs), every request from a thread other
// than the one that set it is refused: a worker thread that runs out of
// memory while the caller does not.
void refuseOtherThreads(bool on);

// A measurement that ends when it goes out of scope, also when a test
// throws: no meter is left running for the tests after it.
class scope {
public:
  explicit scope(std::size_t cap = 0, std::size_t refuseFrom = 0) { start(cap, refuseFrom); }
  ~scope() { stop(); }
  scope(const scope&) = delete;
  scope& operator=(const scope&) = delete;
};

}  // namespace alloc_meter
