// Random logic netlists for the mapper's tests and benchmarks, and LUT statistics.
#include <algorithm>
#include <string>

#include "map_lut.h"
#include "sutil_sort.h"

namespace {

// Small deterministic generator: the state steps by a fixed odd constant and each result is a
// scrambled copy of it, so equal seeds give equal number sequences.
class SPLITMIX {
 public:
  explicit SPLITMIX(uint64_t seed) : m_state(seed) {}
  uint64_t next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Takes a remainder, so n must not be 0; the result lies in 0 to n - 1.
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  uint64_t m_state;
};

}  // namespace

std::unique_ptr<CDB_SGATE_NETLIST> map_random_logic_netlist(const MAP_RANDOM_NETLIST_SHAPE& shape) {
  SPLITMIX rng(shape.m_seed * 0x2545F4914F6CDD1Dull + 17);
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("random");
  std::vector<CDB_SGATE_OTERM*> signals;
  // At least one input pin is made even when m_inputs is 0, so signals is never empty and pick()
  // always has a driver to return.
  for (unsigned i = 0; i < std::max(1u, shape.m_inputs); ++i) {
    auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_INPUT);
    std::string name = "i";
    name += std::to_string(i);
    pin->set_instance_name(name);
    nl->add_node(pin);
    signals.push_back(pin->get_single_oterm());
  }
  std::vector<CDB_SGATE_DFF*> regs;
  for (unsigned i = 0; i < shape.m_registers; ++i) {
    auto* reg = new CDB_SGATE_DFF(nullptr);
    std::string name = "r";
    name += std::to_string(i);
    reg->set_instance_name(name);
    nl->add_node(reg);
    regs.push_back(reg);
    signals.push_back(reg->get_single_oterm());
  }
  // Pins and registers sit below this index and gate outputs at or above it; the output steps at
  // the end rely on that split.
  const unsigned first_gate_signal = static_cast<unsigned>(signals.size());
  // Three draws in four favour recent signals, which makes the logic deep rather than flat. With
  // 100 signals and a window of 16 they pick index 84 to 99. The window must be at least 1 because
  // below() divides by it.
  auto pick = [&]() -> CDB_SGATE_OTERM* {
    unsigned n = static_cast<unsigned>(signals.size());
    if (rng.chance(75) && n > shape.m_window) return signals[n - 1 - rng.below(shape.m_window)];
    return signals[rng.below(n)];
  };
  // Outside AIG mode about 2% of inputs become constants; the others get a driver, inverted 30% of
  // the time.
  auto connect = [&](CDB_SGATE_ITERM* t) {
    if (!shape.m_aig_only && rng.chance(2)) {
      rng.chance(50) ? t->set_vcc() : t->set_gnd();
      return;
    }
    pick()->insert_fanout(t);
    t->set_inverted(rng.chance(30));
  };
  for (unsigned g = 0; g < shape.m_gates; ++g) {
    CDB_SGATE_NODE* node;
    unsigned kind = shape.m_aig_only ? 0 : rng.below(100);
    if (kind < 55) {
      // Type 0 comes up in 55% of the draws: 40% directly, plus a quarter of the remaining 60%.
      CDB_COMB_TYPE type = shape.m_aig_only ? CDB_COMB_AND
                                           : static_cast<CDB_COMB_TYPE>(rng.below(10) < 4 ? 0 : rng.below(4));
      auto* comb = new CDB_SGATE_COMB(nullptr, type);
      unsigned n = shape.m_aig_only ? 2 : (type == CDB_COMB_INV && rng.chance(50) ? 1 : 2 + rng.below(4));
      for (unsigned i = 0; i < n; ++i) connect(comb->create_input_term());
      node = comb;
    } else if (kind < 80) {
      unsigned n = 1 + rng.below(6);
      auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(n, rng.next()));
      for (unsigned i = 0; i < n; ++i) connect(lut->create_input_term(DB_IPORT_DATAA + i));
      node = lut;
    } else if (kind < 95) {
      auto* mux = new CDB_SGATE_MUX(nullptr);
      for (unsigned i = 0; i < 3; ++i) connect(mux->get_input_term(i));
      node = mux;
    } else {
      auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_PLAIN);
      connect(buf->get_input_term(0));
      node = buf;
    }
    nl->add_node(node);
    if (!shape.m_aig_only && rng.chance(10)) node->get_single_oterm()->set_inverted(true);
    // The output joins signals only after the gate's own inputs are connected, so a gate can read
    // only earlier signals and no combinational loop can form.
    signals.push_back(node->get_single_oterm());
  }
  // Data inputs wait until all gates exist, so registers can close feedback loops through later
  // logic.
  for (size_t r = 0; r < regs.size(); ++r) {
    CDB_SGATE_DFF* reg = regs[r];
    pick()->insert_fanout(reg->get_input_term(CDB_DFF_D));
    // With m_inputs at 0 the single pin still exists, but the clock inputs stay unconnected.
    if (!shape.m_inputs) continue;
    signals[0]->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
  }
  unsigned out_index = 0;
  auto add_output = [&](CDB_SGATE_OTERM* src, bool inverted) {
    auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_OUTPUT);
    std::string name = "o";
    name += std::to_string(out_index++);
    pin->set_instance_name(name);
    CDB_SGATE_ITERM* t = pin->get_input_term(0);
    src->insert_fanout(t);
    t->set_inverted(inverted);
    nl->add_node(pin);
  };
  // Gates that nothing reads get an output pin, so no gate is left dangling.
  for (size_t i = first_gate_signal; i < signals.size(); ++i)
    if (!signals[i]->has_fanout()) add_output(signals[i], !shape.m_aig_only && rng.chance(20));
  // These extra outputs may repeat a gate. The size test skips them when there are no gates, where
  // below() would get 0.
  for (unsigned i = 0; i < shape.m_outputs && signals.size() > first_gate_signal; ++i)
    add_output(signals[first_gate_signal + rng.below(static_cast<unsigned>(signals.size()) - first_gate_signal)],
               !shape.m_aig_only && rng.chance(20));
  return nl;
}

MAP_LUT_COUNT map_count_luts(const CDB_SGATE_NETLIST* netlist) {
  MAP_LUT_COUNT c;
  std::vector<CDB_SGATE_NODE*> order;
  SUTIL_SORT sorter(nullptr, false);
  sorter.get_topological_order(const_cast<CDB_SGATE_NETLIST*>(netlist), order);
  // Indexed by node id. Nodes that are not LUTs keep level 0, so a LUT feeding a gate that feeds
  // another LUT gives depth 1, not 2.
  std::vector<unsigned> level(netlist->next_id() + 1, 0);
  for (CDB_SGATE_NODE* n : order) {
    if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
      ++c.m_luts;
      c.m_max_inputs = std::max(c.m_max_inputs, static_cast<const CDB_SGATE_LUT*>(n)->get_lut_mask().get_num_inputs());
      unsigned l = 0;
      // Unconnected inputs and drivers outside this netlist count as level 0. Topological order
      // means the levels of driving LUTs are already final here.
      for (CDB_SGATE_ITERM* t : n->iterms())
        if (t && t->get_source() && t->get_source()->get_my_node() &&
            t->get_source()->get_my_node()->get_netlist() == netlist)
          l = std::max(l, level[t->get_source()->get_my_node()->get_id()]);
      level[n->get_id()] = l + 1;
      c.m_depth = std::max(c.m_depth, l + 1);
    } else if (map_is_mappable_gate(n)) {
      ++c.m_other_logic;
    }
  }
  return c;
}
