// Random netlists of 2:1 MUX trees and priority chains, N:1 muxes, selectors on decoder lines,
// decoders over repeated, inverted and constant inputs, adders on mux selects and registers fed
// back through muxes, run through every mux step of the canned script tables; the simulator
// finds no change of function.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "opt_rtl_script.h"
#include "test_op_decsel_net.h"

using namespace muxnet;

namespace {

// Grows random netlists from one pool of signals, runs each through a short script of mux steps
// and has the simulator compare it with a clone taken before. GEN fills the pool with input pins;
// each structure then draws its inputs from the pool and puts its results back, so later
// structures stack on earlier ones, and netlist() ends by putting output pins on part of the pool.
// The test and its GEN objects draw from one generator with a fixed seed, so an added draw shifts
// whatever follows it.
class GEN {
 public:
  explicit GEN(std::mt19937& rng) : m_rng(rng) {}

  std::unique_ptr<CDB_SGATE_NETLIST> netlist() {
    const unsigned pins = 4 + r(6);
    for (unsigned i = 0; i < pins; ++i) m_pool.push_back(m_nb.in(numbered("p", i)));
    m_clk = m_nb.in("clk");
    const unsigned first_gate = static_cast<unsigned>(m_pool.size());
    const unsigned structures = 3 + r(6);
    for (unsigned k = 0; k < structures; ++k) {
      switch (r(8)) {
        case 0: mux_op(); break;
        case 1: mux_tree(); break;
        case 2: prio_chain(); break;
        case 3: selector(); break;
        case 4: decoder_gate(); break;
        case 5: adder_on_selects(); break;
        case 6: feedback_register(); break;
        default: gate(); break;
      }
    }
    // About half of the structures' results become outputs. The last one does so whatever the
    // draw, so a netlist has at least one output.
    for (unsigned k = first_gate; k < m_pool.size(); ++k)
      if (r(2) == 0 || k + 1 == m_pool.size()) m_nb.out(numbered("y", k), m_pool[k]);
    return std::move(m_nb.nl);
  }

 private:
  unsigned r(unsigned n) { return static_cast<unsigned>(m_rng() % n); }
  // p_const is a percentage: pick(15) gives VCC or GND about 15 times in 100. The pool must not be
  // empty, as r(0) would divide by zero; the pins made first see to that.
  S pick(unsigned p_const = 8) {
    if (r(100) < p_const) return r(2) ? VCC : GND;
    S s = m_pool[r(static_cast<unsigned>(m_pool.size()))];
    return r(5) == 0 ? ~s : s;
  }
  S signal() {
    S s = m_pool[r(static_cast<unsigned>(m_pool.size()))];
    return r(4) == 0 ? ~s : s;
  }
  // A result enters the pool once its structure is built, so gates read earlier signals only, and
  // the one kind of loop is that of feedback_register(), through a register.
  void keep(const S& s) { m_pool.push_back(s); }

  void mux_op() {
    const unsigned sw = 1 + r(4);
    std::vector<S> sels, dats;
    for (unsigned i = 0; i < sw; ++i) sels.push_back(pick());
    for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(pick(15));
    keep(out_of(m_nb.muxop(sels, dats)));
  }
  // A tree of 2:1 MUXes, children on one select now and then.
  void mux_tree() {
    S s = signal();
    S a = m_nb.mux21(r(2) ? s : signal(), pick(), pick());
    S b = m_nb.mux21(r(2) ? s : signal(), pick(), pick());
    keep(m_nb.mux21(signal(), a, r(4) == 0 ? ~b : b));
  }
  // A priority chain, its data often on fresh pins so that its inputs are distinct.
  void prio_chain() {
    const unsigned n = 2 + r(3);
    // Three in four calls make a new pin. It never enters the pool, so this chain is its only
    // reader, and m_fresh counts on across chains to keep the pin names apart.
    auto fresh = [&](S other) { return r(4) ? m_nb.in(numbered("c", m_fresh++)) : other; };
    S y = fresh(pick(4));
    // The chain so far goes to D0 and the new data to D1, so the mux added last has the highest
    // priority.
    for (unsigned i = 0; i < n; ++i) y = m_nb.mux21(fresh(signal()), y, fresh(pick(4)));
    keep(y);
  }
  // A selector on one-hot decoder lines; its data mostly switch on one signal.
  void selector() {
    const unsigned k = 1 + r(2);
    std::vector<S> ins;
    for (unsigned i = 0; i < k; ++i) ins.push_back(signal());
    std::vector<S> lines = decoder(m_nb, ins);
    // Keeps from 2 lines up to all of them: four lines give 2 + r(3), so 2 to 4. With lines cut
    // off, some input codes raise none of those left.
    const unsigned w = 2 + r(static_cast<unsigned>(lines.size()) - 1);
    lines.resize(w);
    S t = signal();
    std::vector<S> dats;
    for (unsigned i = 0; i < w; ++i) {
      switch (r(6)) {
        case 0: dats.push_back(m_nb.mux21(r(3) ? t : ~t, pick(), pick())); break;
        case 1: dats.push_back(m_nb.comb(CDB_COMB_AND, {t, pick()})); break;
        case 2: dats.push_back(m_nb.comb(CDB_COMB_OR, {pick(), r(2) ? t : ~t})); break;
        case 3: dats.push_back(~m_nb.mux21(t, pick(), pick())); break;
        case 4: dats.push_back(t); break;
        default: dats.push_back(pick()); break;
      }
    }
    // A line tied to GND leaves a data input that is never chosen, and still at most one line is
    // high.
    if (r(4) == 0) lines[r(w)] = GND;
    keep(out_of(select_op(m_nb, lines, dats)));
  }
  void decoder_gate() {
    const unsigned k = 1 + r(3);
    std::vector<S> ins;
    // The i > 0 test has to stand before r(i), which would divide by zero. A repeated input makes
    // some outputs impossible: with inputs a and a, the codes 01 and 10 never occur.
    for (unsigned i = 0; i < k; ++i) ins.push_back(r(3) == 0 && !m_pool.empty() && i > 0 ? ins[r(i)] : pick());
    std::vector<S> outs = decoder(m_nb, ins);
    for (unsigned j = 0; j < outs.size(); ++j)
      if (r(3) == 0 || j == 0) keep(outs[j]);
  }
  // A mux whose select is the sum of a bus and a constant or another bus.
  void adder_on_selects() {
    const unsigned sw = 2 + r(2);
    auto* add = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
    m_nb.nl->add_node(add);
    for (unsigned i = 0; i < sw; ++i) {
      connect(add->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), signal());
      connect(add->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), r(2) ? pick(50) : signal());
      // The sum has as many bits as the mux has selects, so it wraps within the data: with two
      // bits, 3 + 1 selects data 0.
      add->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
    }
    std::vector<S> sels, dats;
    for (unsigned i = 0; i < sw; ++i) sels.push_back(S{add->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(i)});
    for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(pick(20));
    keep(out_of(m_nb.muxop(sels, dats)));
  }
  // A register whose next state is a mux passing its own output on many select values.
  void feedback_register() {
    auto* reg = new CDB_SGATE_DFF();
    m_nb.nl->add_node(reg);
    connect(reg->get_input_term(CDB_DFF_CLK), m_clk);
    connect(reg->get_input_term(CDB_DFF_ENA), r(3) ? VCC : signal());
    // The output is taken before D is connected because the mux data below read it; connecting D
    // closes the loop.
    S q = out_of(reg);
    const unsigned sw = 2 + r(3);
    std::vector<S> sels, dats;
    for (unsigned i = 0; i < sw; ++i) sels.push_back(signal());
    for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(r(2) ? q : pick());
    if (r(2)) {
      connect(reg->get_input_term(CDB_DFF_D), out_of(m_nb.muxop(sels, dats)));
    } else {
      connect(reg->get_input_term(CDB_DFF_D), m_nb.mux21(sels[0], q, dats[1]));
    }
    keep(q);
  }
  // Needs the values 0 to 2 of CDB_COMB_TYPE to be gates that take two inputs.
  void gate() { keep(m_nb.comb(static_cast<CDB_COMB_TYPE>(r(3)), {pick(), pick()})); }

  std::mt19937& m_rng;
  NB m_nb;
  std::vector<S> m_pool;
  S m_clk;
  unsigned m_fresh = 0;
};

// The mux, selector and decoder steps of the canned tables.
const std::vector<RTL_SCRIPT_STEP>& mux_steps() {
  static const std::vector<RTL_SCRIPT_STEP> steps = {
      {"combine_21_muxes", "", ""},        {"extract_21_muxes", "", ""},
      {"extract_21_muxes", "no_fanout", ""}, {"glue_muxes_together", "", ""},
      {"convert_muxes_to_sops", "", ""},   {"absorb_add_on_mux_sel", "", ""},
      {"absorb_comb_on_mux_sel", "", ""},  {"find_constant_muxes", "", ""},
      {"fanout_balance", "", ""},          {"encourage_muxing", "", ""},
      {"push_mux_thru_sel", "", ""},       {"7lut_prio_muxes", "", ""},
      {"sweep_muxes", "", ""},             {"minimize_and_merge_mostly_muxes", "", ""},
      {"convert_silly_muxes", "", ""},     {"transform_21_muxes", "", ""},
      {"exit_process_muxes", "", ""},      {"replace_decsel_with_mux", "", ""},
      {"recognize_decs_and_sels", "", ""}, {"replace_selectors", "", ""},
      {"replace_decoders", "", ""},
  };
  return steps;
}

}  // namespace

TEST(MuxStepsFuzz, RandomNetlistsKeepTheirFunctionThroughEveryMuxStep) {
  std::mt19937 rng(22);
  const unsigned families[] = {4, 8, 14};
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = false;
  o.m_min_vectors = 256;
  o.m_cycles = 16;
  unsigned changed = 0;
  const unsigned num_steps = static_cast<unsigned>(mux_steps().size());
  for (unsigned trial = 0; trial < 520; ++trial) {
    // One trial in five has the switch off. As 5 and the 21 steps share no factor, each step gets
    // to lead with it on and with it off.
    cfg_set_value("opt_7lut_mux", trial % 5 ? "on" : "off");
    auto owned = GEN(rng).netlist();
    CDB_SGATE_NETLIST* nl = owned.get();
    ASSERT_EQ(cdb_check_netlist(nl), "") << trial;
    auto before = clone_netlist(*nl);
    // Every step leads the same number of scripts, on every family.
    std::vector<RTL_SCRIPT_STEP> rows = {mux_steps()[trial % num_steps]};
    const unsigned n = static_cast<unsigned>(rng() % 4);
    for (unsigned i = 0; i < n; ++i) rows.push_back(mux_steps()[rng() % num_steps]);
    // The family changes after each full pass over the steps: trial 25 leads with step 25 - 21 = 4
    // and takes families[1], which is 8.
    CMP_FACADE_STANDIN facade(families[(trial / num_steps) % 3]);
    const std::string error = internal_error_of([&] {
      CDB_SGATE_HIERARCHY hierarchy("top");
      hierarchy.set_netlist(nl);
      RTL_SCRIPT script;
      script.process_script(nl, &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, rows.data(),
                            static_cast<int>(rows.size()), nullptr, nullptr);
      // The netlist belongs to owned and is read again below, so the hierarchy lets go of it
      // before its scope ends.
      hierarchy.release_netlist();
    });
    std::string steps;
    for (const RTL_SCRIPT_STEP& s : rows) steps += std::string(" ") + s.name;
    ASSERT_EQ(error, "") << "trial " << trial << ":" << steps;
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial << ":" << steps;
    ASSERT_TRUE(expect_same_function(*before, *nl, o)) << "trial " << trial << ":" << steps;
    changed += nl->get_node_count() != before->get_node_count();
  }
  // The steps find work in most netlists.
  EXPECT_GT(changed, 150u);
}
