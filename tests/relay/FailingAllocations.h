#pragma once
// Makes memory run out on purpose: this test program's operator new fails an
// allocation of at least a given size made by another thread than the one that
// armed it, once. The relay's network thread is then out of memory exactly
// where a large object is made, which no real limit can do as precisely (and
// the sanitizers do not allow an address-space limit).
#include <cstddef>

namespace qn::test {

class FailingAllocations {
public:
    static void Arm(std::size_t minBytes);
    static void Disarm();
    // Whether the armed failure happened.
    static bool Fired();
};

} // namespace qn::test
