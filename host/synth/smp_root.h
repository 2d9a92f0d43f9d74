// The host's state-machine processor, as the library drives it. For every recognised state machine
// of a hierarchy it asks the library's collapse helper for the next-state function of each state
// register as a sum of products over the machine's inputs. The stand-in keeps the answers (one
// record per state register) instead of re-encoding the machine; it leaves the netlist unchanged.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_carry.h"

class CMP_FACADE;

// One literal of a cube: a terminal and whether it is read inverted. A pair with a null terminal
// is a constant: its flag is the constant's value.
using SGATE_OTERM_INV_PAIR = std::pair<CDB_SGATE_OTERM*, bool>;
using SUTIL_CUBE = std::vector<SGATE_OTERM_INV_PAIR>;
using SUTIL_SOP = std::vector<SUTIL_CUBE>;

// The constant sum of products: one cube holding one constant pair of that value.
GW_HOST_API void sutil_create_constant_sop(SUTIL_SOP* sop, bool value);
// The function of driver (inverted when invert is set) as a sum of products over the terminals
// whose flag word holds a bit of stop_mask. The cone between them must be comb gates (AND, OR,
// XOR, inverters) and plain buffers. limit_a caps the support (0: 16 terminals), limit_b the cubes
// (0 or less: no cap); the other arguments are accepted as callers pass them. False when the cone
// holds anything else or a cap is exceeded; sop is then empty.
GW_HOST_API bool sutil_collapse_node(CDB_SGATE_OTERM* driver, bool invert, uint32_t stop_mask, uint32_t limit_a, SUTIL_SOP* sop,
                         int limit_b, uint32_t limit_c, bool, int, bool);

// The library's side of the processor: collapses one next-state terminal.
class GW_HOST_API SMP_COLLAPSE_HELPER {
 public:
  virtual bool collapse(CDB_SGATE_OTERM* next_state, bool invert, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                        std::vector<CDB_SGATE_NODE*>* gates, const uint32_t& stop_mask, uint32_t limit_a, int limit_b,
                        uint32_t limit_c, SUTIL_SOP* sop) = 0;

 protected:
  ~SMP_COLLAPSE_HELPER() = default;
};

// What the processor learned of one state register.
struct SMP_STATE_RESULT {
  CDB_SGATE_NODE* m_state = nullptr;
  bool m_collapsed = false;
  SUTIL_SOP m_sop;
};

class GW_HOST_API SMP_ROOT {
 public:
  SMP_ROOT(CMP_FACADE* facade, int segment, int segment2);
  // For every machine of the hierarchy and every state register with a driven data input: the
  // next-state cone (the comb logic back to registers and pins) is handed to the helper. True when
  // every next state collapsed.
  bool start(CDB_SGATE_HIERARCHY* hierarchy, SMP_COLLAPSE_HELPER* helper);
  const std::vector<SMP_STATE_RESULT>& get_results() const { return m_results; }
  // The results of the last processor that ran in this process (tests).
  static const std::vector<SMP_STATE_RESULT>& last_results();

 private:
  CMP_FACADE* m_facade;
  std::vector<SMP_STATE_RESULT> m_results;
};
