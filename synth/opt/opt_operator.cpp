// The pass context's allocation and the netlist fix-ups that the scripted run applies to a fresh
// netlist before its script (and the carry translation step after it rewrote adders).
#include "opt_operator.h"

#include "mem_tracked.h"

void* RTL_OPERATOR::operator new(std::size_t size) {
  return mem_new_wrapper(size, MEM_SITE_HERE("OPT"), __FILE__);
}

void RTL_OPERATOR::operator delete(void* p) { mem_delete_wrapper(p); }
