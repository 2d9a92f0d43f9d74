// The older multiplier-accumulator inference: a product added into (or subtracted from) registers
// that feed back to their adder becomes a vexmult_accum with its registers, direction and load,
// and every rewrite keeps the function over many clock cycles.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdb_component.h"
#include "cfg_ini.h"
#include "gw_dsp_net.h"
#include "gw_equiv.h"
#include "msg_service.h"
#include "opt_mac.h"
#include "rtl_family_info.h"

using namespace dsp_test;

namespace {

// Runs the MAC inferencer of the family over the netlist; the function before and after must
// agree. The ids of the messages it posted, in order.
std::vector<unsigned> infer(CDB_SGATE_NETLIST* nl, unsigned family, OPT_MAC_INFERENCER& inf) {
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  RTL_FAMILY_INFO fam(static_cast<DEV_FAMILY_ENUM>(family));
  std::vector<MSG_POST*> msgs;
  inf.infer_macs(nullptr, nl, nullptr, &fam, &msgs);
  std::vector<unsigned> ids;
  for (MSG_POST* m : msgs) {
    ids.push_back(m->get_id());
    delete m;
  }
  EXPECT_TRUE(expect_same_function(*before, *nl));
  return ids;
}

enum FORM { ADD_FORM, SUB_FORM, ADDSUB_FORM };
enum LOAD { NO_LOAD, AND_LOAD, MUX_LOAD };

struct CASE {
  const char* m_name;
  unsigned m_family;
  FORM m_form;
  bool m_signed;
  LOAD m_load;
  int m_mult_regs;        // 0 none, 1 every product bit, 2 from bit 1 upward only
  bool m_wrong_extension;  // an unsigned product widened by its top bit
  bool m_extra_reader;     // an adder result bit also drives an output
  bool m_product_on_a;     // the product on port A of the adder
  bool m_expect;
  std::map<std::string, std::string> m_params;
};

class MacInfer : public ::testing::TestWithParam<CASE> {};

TEST_P(MacInfer, ProductAccumulatedInRegistersBecomesOneComponent) {
  const CASE& c = GetParam();
  DNET n;
  const CTRL pk{n.in("pclk"), SIG{}, SIG{}};
  const CTRL k{n.in("clk"), n.in("ce"), n.in("clr")};
  SIG keep = n.in("keep");
  const unsigned wa = 3, wb = 3, wp = wa + wb, w = wp + 4;
  BUS p = n.mult(n.bus("a", wa), n.bus("b", wb), c.m_signed);
  if (c.m_mult_regs) {
    BUS r = n.regs("p", p, pk);
    if (c.m_mult_regs == 2) r[0] = p[0];
    p = r;
  }
  BUS acc = n.regs("acc", BUS(w, kGnd), k);
  BUS fb;
  for (const SIG& q : acc)
    fb.push_back(c.m_load == AND_LOAD ? n.and2(q, keep) : c.m_load == MUX_LOAD ? n.mux(q, kGnd, ~keep) : q);
  const BUS x = DNET::ext(p, w, c.m_signed || c.m_wrong_extension);
  BUS next = c.m_form == SUB_FORM      ? n.sub(fb, x)
             : c.m_form == ADDSUB_FORM ? n.addsub(fb, x, n.in("up"))
             : c.m_product_on_a        ? n.add(x, fb)
                                       : n.add(fb, x);
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_ITERM* d = acc[i].m_src->get_my_node()->get_input_term(CDB_DFF_D);
    d->disconnect_from_source();
    connect(d, next[i]);
  }
  n.outs("acc", acc);
  if (c.m_extra_reader) n.out("tap", next[3]);

  OPT_MAC_INFERENCER inf;
  const std::vector<unsigned> msgs = infer(n.nl(), c.m_family, inf);
  const std::vector<CDB_SGATE_NODE*> comps = components(*n.nl());
  ASSERT_EQ(comps.size(), c.m_expect ? 1u : 0u);
  EXPECT_EQ(inf.m_num_mult_accums, c.m_expect ? 1u : 0u);
  EXPECT_EQ(msgs.size(), c.m_expect ? 1u : 0u);
  for (unsigned id : msgs) EXPECT_EQ(id, 19002u);
  if (!c.m_expect) return;
  const CDB_SGATE_COMPONENT* comp = cdb_cast_to_component(comps[0]);
  EXPECT_EQ(comp->get_component_type(), CDB_COMPONENT_TYPE_VEXMULT_ACCUM);
  for (const auto& [name, value] : c.m_params) {
    const CDB_COMPONENT_PARAM* p = comp->find_parameter(name);
    if (value.empty()) {
      EXPECT_EQ(p, nullptr) << name;
    } else {
      ASSERT_NE(p, nullptr) << name;
      EXPECT_EQ(p->m_is_int ? std::to_string(p->m_int) : p->m_text, value) << name;
    }
  }
  EXPECT_EQ(comp->find_input("accum_sload", 0) != nullptr, c.m_load != NO_LOAD);
  EXPECT_EQ(comp->find_input("addnsub", 0) != nullptr, c.m_form == ADDSUB_FORM);
  // The registers went into the block: what is left of them reads nothing and waits for the sweep.
  for (CDB_SGATE_NODE* node : n.nl()->get_nodes())
    if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
      EXPECT_FALSE(node->has_fanout());
    }
}

const CASE k_cases[] = {
    {"unsigned_product_accumulated", 32, ADD_FORM, false, NO_LOAD, 0, false, false, false, true,
     {{"ACCUM_DIRECTION", "ADD"}, {"WIDTH_RESULT", "10"}, {"MULTIPLIER_REG", "UNREGISTERED"}, {"OUTPUT_REG", "CLOCK1"},
      {"OUTPUT_ACLR", "ACLR1"}, {"REPRESENTATION_A", "UNSIGNED"}, {"INPUT_REG_A", "UNREGISTERED"}}},
    {"signed_product_with_its_sign_widened", 32, ADD_FORM, true, NO_LOAD, 0, false, false, false, true,
     {{"REPRESENTATION_B", "SIGNED"}}},
    {"product_on_port_a", 32, ADD_FORM, false, NO_LOAD, 0, false, false, true, true, {{"ACCUM_DIRECTION", "ADD"}}},
    {"subtracted_product", 32, SUB_FORM, true, AND_LOAD, 0, false, false, false, true,
     {{"ACCUM_DIRECTION", "SUB"}, {"WIDTH_RESULT", "10"}}},
    {"unsigned_subtracted_product_powered_above", 32, SUB_FORM, false, NO_LOAD, 0, false, false, false, true,
     {{"ACCUM_DIRECTION", "SUB"}}},
    {"add_sub_control", 32, ADDSUB_FORM, true, MUX_LOAD, 0, false, false, false, true, {{"ACCUM_DIRECTION", ""}}},
    {"add_sub_on_a_family_without_it", 30, ADDSUB_FORM, true, NO_LOAD, 0, false, false, false, false, {}},
    {"registered_product", 32, ADD_FORM, true, NO_LOAD, 1, false, false, false, true,
     {{"MULTIPLIER_REG", "CLOCK0"}, {"MULTIPLIER_ACLR", "ACLR0"}}},
    {"registered_product_without_multiplier_sites", 42, ADD_FORM, true, NO_LOAD, 1, false, false, false, false, {}},
    {"product_registered_from_bit_one", 32, ADD_FORM, false, NO_LOAD, 2, false, false, false, false, {}},
    {"unsigned_product_widened_by_its_top_bit", 32, ADD_FORM, false, NO_LOAD, 0, true, false, false, false, {}},
    {"result_bit_read_elsewhere", 32, ADD_FORM, false, NO_LOAD, 0, false, true, false, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacInfer, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<CASE>& i) { return std::string(i.param.m_name); });

}  // namespace

namespace {

// Sums of multipliers: a multiplier whose input register is loaded from another multiplier's input
// register goes to the slot right after it, unless rtl_dont_align_scan_chains keeps the order of
// recognition; a register loaded from a register that two multipliers share has two sources,
// and its sum keeps recognition order.
struct ALIGN_CASE {
  const char* m_name;
  bool m_dont_align;
  bool m_two_sources;
  unsigned m_expect_mults;
  unsigned m_first_slot;  // which multiplier's A register drives dataa[0]: 0 or 1 (of recognition)
};

class MacAlign : public ::testing::TestWithParam<ALIGN_CASE> {};

TEST_P(MacAlign, ShiftChainedInputRegistersSitSideBySide) {
  const ALIGN_CASE& c = GetParam();
  cfg_set_value("rtl_dont_align_scan_chains", c.m_dont_align ? "on" : "off");
  DNET n;
  const CTRL k{n.in("clk"), SIG{}, SIG{}};
  const unsigned wa = 3, wb = 2, wp = wa + wb;
  BUS x = n.bus("x", wa);
  BUS ra[3];
  if (c.m_two_sources) {
    ra[0] = ra[1] = n.regs("r0_", x, k);  // one register feeds two multipliers
    ra[2] = n.regs("r2_", ra[0], k);
  } else {
    ra[1] = n.regs("r1_", x, k);
    ra[0] = n.regs("r0_", ra[1], k);  // multiplier 0's operand shifts in from multiplier 1's
  }
  BUS p0 = n.mult(ra[0], n.bus("b0", wb), false), p1 = n.mult(ra[1], n.bus("b1", wb), false);
  BUS s = n.add(DNET::ext(p0, wp + 1, false), DNET::ext(p1, wp + 1, false));
  if (c.m_two_sources) s = n.add(DNET::ext(s, wp + 2, false), DNET::ext(n.mult(ra[2], n.bus("b2", wb), false), wp + 2, false));
  n.outs("s", s);
  OPT_MAC_INFERENCER inf;
  infer(n.nl(), 32, inf);
  cfg_set_value("rtl_dont_align_scan_chains", "off");
  const std::vector<CDB_SGATE_NODE*> comps = components(*n.nl());
  ASSERT_EQ(comps.size(), 1u);
  const CDB_SGATE_COMPONENT* comp = cdb_cast_to_component(comps[0]);
  EXPECT_EQ(comp->find_parameter("NUMBER_OF_MULTIPLIERS")->m_int, c.m_expect_mults);
  EXPECT_EQ(inf.m_num_mult_adds, 1u);
  const CDB_SGATE_ITERM* a0 = comp->find_input("dataa", 0);
  ASSERT_NE(a0, nullptr);
  EXPECT_EQ(a0->get_source(), ra[c.m_first_slot][0].m_src);
  if (c.m_two_sources) {
    // Recognition order: the shared register's multipliers first, the loaded one last.
    EXPECT_EQ(comp->find_input("dataa", 2 * wa)->get_source(), ra[2][0].m_src);
  }
}

const ALIGN_CASE k_align_cases[] = {
    {"loaded_register_takes_the_next_slot", false, false, 2, 1},
    {"recognition_order_when_asked", true, false, 2, 0},
    {"two_scan_sources_keep_recognition_order", false, true, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacAlign, ::testing::ValuesIn(k_align_cases),
                         [](const ::testing::TestParamInfo<ALIGN_CASE>& i) { return std::string(i.param.m_name); });

}  // namespace

namespace {

// Sums of two and four through the MAC inference: registers on level-one sites, and the order of
// a subtracted pair under placement.
struct SUM_CASE {
  const char* m_name;
  unsigned m_family;
  unsigned m_mults;        // 2 or 4
  int m_regs;              // 0 none, 1 one clock on every product, 2 two clocks
  bool m_first_pair_sub;   // the first pair is subtracted
  bool m_chain;            // multiplier 0's A register shifts in from multiplier 1's
  unsigned m_expect;       // components
  unsigned m_first_slot;   // the multiplier whose A operand starts dataa
  std::map<std::string, std::string> m_params;
};

class MacSum : public ::testing::TestWithParam<SUM_CASE> {};

TEST_P(MacSum, BecomesOneVexmultAdd) {
  const SUM_CASE& c = GetParam();
  DNET n;
  const CTRL k1{n.in("clk"), SIG{}, SIG{}}, k2{n.in("clk2"), SIG{}, SIG{}};
  const unsigned wa = 3, wb = 2, wp = wa + wb;
  BUS ra[4];
  ra[1] = n.regs("r1_", n.bus("x1", wa), k1);
  ra[0] = c.m_chain ? n.regs("r0_", ra[1], k1) : n.regs("r0_", n.bus("x0", wa), k1);
  for (unsigned i = 2; i < c.m_mults; ++i) ra[i] = n.bus("x" + std::to_string(i), wa);
  BUS p[4];
  for (unsigned i = 0; i < c.m_mults; ++i) {
    p[i] = n.mult(ra[i], n.bus("b" + std::to_string(i), wb), true);
    if (c.m_regs) p[i] = n.regs("p" + std::to_string(i) + "_", p[i], c.m_regs == 2 && i == 1 ? k2 : k1);
  }
  BUS x = DNET::ext(p[0], wp + 1, true), y = DNET::ext(p[1], wp + 1, true);
  BUS s = c.m_first_pair_sub ? n.sub(x, y) : n.add(x, y);
  if (c.m_mults == 4)
    s = n.add(DNET::ext(s, wp + 2, true),
              DNET::ext(n.add(DNET::ext(p[2], wp + 1, true), DNET::ext(p[3], wp + 1, true)), wp + 2, true));
  n.outs("s", s);
  OPT_MAC_INFERENCER inf;
  infer(n.nl(), c.m_family, inf);
  const std::vector<CDB_SGATE_NODE*> comps = components(*n.nl());
  ASSERT_EQ(comps.size(), c.m_expect);
  if (!c.m_expect) return;
  const CDB_SGATE_COMPONENT* comp = cdb_cast_to_component(comps[0]);
  EXPECT_EQ(comp->find_parameter("NUMBER_OF_MULTIPLIERS")->m_int, c.m_mults);
  for (const auto& [name, value] : c.m_params) {
    const CDB_COMPONENT_PARAM* q = comp->find_parameter(name);
    ASSERT_NE(q, nullptr) << name;
    EXPECT_EQ(q->m_text, value) << name;
  }
  EXPECT_EQ(comp->find_input("dataa", 0)->get_source(), ra[c.m_first_slot][0].m_src);
}

const SUM_CASE k_sum_cases[] = {
    {"equal_registers_on_level_one_sites", 42, 2, 1, false, false, 1, 0,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER1", "CLOCK0"}, {"MULTIPLIER1_DIRECTION", "ADD"}}},
    {"two_clocks_on_level_one_sites", 42, 2, 2, false, false, 0, 0, {}},
    {"two_clocks_on_multiplier_sites", 32, 2, 2, false, false, 1, 0,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER1", "CLOCK1"}}},
    {"added_pair_follows_its_scan_chain", 32, 4, 0, false, true, 1, 1, {{"MULTIPLIER1_DIRECTION", "ADD"}}},
    {"subtracted_pair_keeps_its_order", 32, 4, 0, true, true, 1, 0, {{"MULTIPLIER1_DIRECTION", "SUB"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacSum, ::testing::ValuesIn(k_sum_cases),
                         [](const ::testing::TestParamInfo<SUM_CASE>& i) { return std::string(i.param.m_name); });

}  // namespace
