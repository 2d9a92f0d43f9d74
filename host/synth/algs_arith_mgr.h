// The host's arithmetic manager: groups the ADD operators of a netlist into computations (trees
// in which each inner adder's whole output bus is one whole operand bus of the next adder, the bits
// read with one inversion, each of them only there, and in which the sum does not change however
// the operands are regrouped: no carry-in, no inner bus narrower than the sum it feeds, one
// signedness among the adders that extend an operand, and no extended operand behind an
// inverted bus) and keeps, per adder, the signs and the width its computation needs. New adders
// join a computation through add_to_info_map.
//
// A multiplier joins the computation of the adder (ADD or ADDSUB) that reads its whole product on
// one operand, directly or through register stages (sutil_get_bus_src), as wide as the sum or
// wider, with the product's bits in order extended by the multiplier's signedness; an ADDSUB that
// no ADD computation holds makes a computation of its own for that. Multipliers have no sign here.
//
// A pre-adder (an ADD that drives an operand of a multiplier or a data port of a MAC cell) is in
// the computation of that multiplier or cell as well. A node that joins the computation of a multiplier without one (a lone
// multiplier) makes a computation of the two.
//
// Signs: an unsigned computation extends with zeros (0), a signed one with copies of the top bit
// (1); an operand that is no result of an adder in the map is UNKNOWN (2). The width a
// computation needs is the output width of its head.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;

class GW_HOST_API ALGS_ARITH_MGR {
 public:
  enum SIGN_ENUM : uint32_t { UNSIGNED = 0, SIGNED = 1, UNKNOWN = 2 };

  explicit ALGS_ARITH_MGR(CDB_SGATE_NETLIST* netlist);
  ~ALGS_ARITH_MGR() = default;
  ALGS_ARITH_MGR(const ALGS_ARITH_MGR&) = delete;
  ALGS_ARITH_MGR& operator=(const ALGS_ARITH_MGR&) = delete;

  // Both nodes (adders or multipliers) belong to one computation.
  bool in_same_computation(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) const;
  // The node (a new cell or operator that stands for part of the computation) joins the
  // computation of head.
  void add_to_computation(const CDB_SGATE_NODE* head, const CDB_SGATE_NODE* node);
  // The number of bits of the adder's operand port that carry data: the port's width less the
  // bits on top that only extend the bit below them by the sign (copies of it) or by zeros
  // (constants 0). sign gets SIGNED or UNSIGNED when such bits were found, else stays as given.
  unsigned guess_bus_data_width(const CDB_SGATE_NODE* adder, unsigned port, SIGN_ENUM* sign) const;
  // The width the computation needs at the adder; 0 when the adder is unknown.
  unsigned get_require_width(const CDB_SGATE_NODE* adder) const;
  // The adder joins the head's computation; gives the signs of its operands (the result sign of
  // the mapped adder that drives an operand's bit 0, else UNKNOWN), of its result, and the width
  // the computation needs.
  void add_to_info_map(const CDB_SGATE_NODE* head, const CDB_SGATE_NODE* adder, SIGN_ENUM* sign_a, SIGN_ENUM* sign_b,
                       SIGN_ENUM* sign_result, unsigned* width);
  // The new adder takes the old one's place in its computation.
  void copy_info_map(const CDB_SGATE_NODE* from, const CDB_SGATE_NODE* to);
  // The result sign of an adder in the map; UNKNOWN otherwise.
  SIGN_ENUM get_result_sign(const CDB_SGATE_NODE* adder) const;

 private:
  struct INFO {
    uint32_t m_group = 0;
    SIGN_ENUM m_sign = UNKNOWN;
    unsigned m_width = 0;
  };
  uint32_t find(uint32_t id) const;
  // The computation of a node; 0 when it has none (ids start at 1).
  uint32_t group_of(const CDB_SGATE_NODE* n) const;
  uint32_t group_of_id(uint32_t id) const;
  void join_multipliers(const CDB_SGATE_NODE* adder);
  bool is_full(const CDB_SGATE_NODE* n);
  std::unordered_map<uint32_t, bool> m_full;        // by node id, while grouping
  std::unordered_map<uint32_t, INFO> m_info;         // by node id
  std::unordered_map<uint32_t, uint32_t> m_parent;  // union-find over groups
  std::unordered_map<uint32_t, std::vector<uint32_t>> m_preadder_of;  // ADD id -> the multipliers it feeds
  std::unordered_map<uint32_t, uint32_t> m_member;  // multipliers, cells, lone ADDSUBs: node id -> node id of the group
};
