// Counter inference: register banks that an adder feeds back to themselves through count-enable,
// load, set and clear logic become one counter component with the right parameters and message
// 19001, and every rewrite keeps the function over many clock cycles.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_component.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_wide.h"
#include "msg_service.h"
#include "opt_counter.h"
#include "opt_rtl_script.h"
#include "rtl_host_calls.h"
#include "sim_netlist.h"
#include "sutil_rand.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

enum DIRECTION { UP, DOWN, UPDOWN };
enum CNT_EN_FORM { NO_CNT_EN, CNT_EN_MUX, CNT_EN_MUX_SWAPPED, CNT_EN_INCREMENT, CNT_EN_BOTH };
enum STAGE_FORM { NONE, PLAIN, SWAPPED };  // load: MUX in either orientation; set and clear: gate or MUX

struct FORM {
  const char* name;
  DIRECTION dir = UP;
  CNT_EN_FORM cnt_en = NO_CNT_EN;
  STAGE_FORM load = NONE, set = NONE, clear = NONE;
  bool clk_en = false;       // the registers have a clock enable
  bool regs_on_b = false;    // the registers feed operand B of the ADD
  bool aclr = false, aload = false;
};

struct BUILT {
  NET net;
  std::vector<CDB_SGATE_NODE*> regs;
};

CDB_SGATE_DFF* new_reg(NET& n, unsigned i) {
  auto* r = new CDB_SGATE_DFF(numbered("cnt", i).c_str());
  r->get_output_term(0)->set_instance_name("top|cnt[" + std::to_string(i) + "]");
  n.nl()->add_node(r, true);
  return r;
}

// A counter of w bits in the given form, its value on pins q[i].
void build_counter(BUILT& b, const FORM& f, unsigned w) {
  NET& n = b.net;
  SIGNAL clk = n.in("clk");
  SIGNAL en = n.in("en"), ld = n.in("ld"), st = n.in("st"), clr = n.in("clr");
  SIGNAL ce = f.clk_en ? n.in("ce") : SIGNAL{};
  SIGNAL ar = f.aclr ? n.in("ar") : SIGNAL{}, al = f.aload ? n.in("al") : SIGNAL{};
  SIGNAL en2 = f.cnt_en == CNT_EN_BOTH ? n.in("en2") : SIGNAL{};
  BUS data = (f.load != NONE || f.aload) ? n.bus("data", w) : BUS{};
  BUS q;
  for (unsigned i = 0; i < w; ++i) {
    b.regs.push_back(new_reg(n, i));
    q.push_back(SIGNAL{b.regs.back()->get_output_term(0)});
  }
  BUS inc(w, f.dir == DOWN ? kVcc : kGnd);
  inc[0] = f.cnt_en == CNT_EN_INCREMENT ? en : f.cnt_en == CNT_EN_BOTH ? en2 : kVcc;
  CDB_SGATE_NODE* op = f.dir == UPDOWN ? n.addsub(q, inc, w, n.in("up"))
                       : f.regs_on_b   ? n.add(inc, q, w)
                                       : n.add(q, inc, w);
  for (unsigned i = 0; i < w; ++i) {
    SIGNAL s = NET::o(op, i);
    if (f.cnt_en == CNT_EN_MUX || f.cnt_en == CNT_EN_BOTH) s = n.mux(q[i], s, en);
    if (f.cnt_en == CNT_EN_MUX_SWAPPED) s = n.mux(s, q[i], ~en);
    if (f.load == PLAIN) s = n.mux(s, data[i], ld);
    if (f.load == SWAPPED) s = n.mux(data[i], s, ~ld);
    if (f.set == PLAIN) s = n.gate(CDB_COMB_OR, {s, st});
    if (f.set == SWAPPED) s = n.mux(st, kVcc, s);  // an OR as a 2:1 MUX, the path on the select
    if (f.clear == PLAIN) s = n.gate(CDB_COMB_AND, {~clr, s});
    if (f.clear == SWAPPED) s = n.mux(kGnd, s, ~clr);  // an AND as a 2:1 MUX
    CDB_SGATE_NODE* r = b.regs[i];
    connect(r->get_input_term(CDB_DFF_D), s);
    connect(r->get_input_term(CDB_DFF_CLK), clk);
    if (f.clk_en) connect(r->get_input_term(CDB_DFF_ENA), ce);
    if (f.aclr) connect(r->get_input_term(CDB_DFF_ACLR), ar);
    if (f.aload) {
      connect(r->get_input_term(CDB_DFF_ALOAD), al);
      connect(r->get_input_term(CDB_DFF_ADATA), data[i]);
    }
    n.out("q[" + std::to_string(i) + "]", q[i]);
  }
}

std::vector<CDB_SGATE_COMPONENT*> components(const CDB_SGATE_NETLIST* nl) {
  std::vector<CDB_SGATE_COMPONENT*> found;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (CDB_SGATE_COMPONENT* c = cdb_cast_to_component(node)) found.push_back(c);
  return found;
}

std::string string_param(const CDB_SGATE_COMPONENT* c, const char* name) {
  const CDB_COMPONENT_PARAM* p = c->find_parameter(name);
  return p && !p->m_is_int ? p->m_text : "<none>";
}

// Registers are compared by name too: each counter bit keeps its register's name.
SIM_EQUIV_OPTIONS long_runs() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_cycles = 64;
  o.m_min_vectors = 4096;
  return o;
}

// Runs the inference on the netlist, checks the function over 64-cycle runs and the validity,
// and gives the messages it made.
::testing::AssertionResult infer_keeps_function(CDB_SGATE_NETLIST* nl, OPT_COUNTER_INFERENCER& inferencer,
                                                std::vector<MSG_POST*>& messages) {
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  inferencer.infer_counters(nullptr, nl, nullptr, &messages);
  std::string problem = cdb_check_netlist(nl);
  if (!problem.empty()) return ::testing::AssertionFailure() << "invalid netlist: " << problem;
  nl->prepare_for_use();
  nl->sweep();
  ::testing::AssertionResult same = expect_same_function(*before, *nl, long_runs());
  if (!same) return same;
  // Every register of the bank is still there under its name, as a register or a counter bit.
  const unsigned compared = sim_check_equivalence(*before, *nl, long_runs()).m_num_registers_compared;
  if (compared != count_type(before.get(), CDB_SGATE_DFF_ENUM))
    return ::testing::AssertionFailure() << compared << " registers compared";
  return ::testing::AssertionSuccess();
}

struct MESSAGES {
  std::vector<MSG_POST*> list;
  ~MESSAGES() {
    for (MSG_POST* m : list) delete m;
  }
};

const FORM k_forms[] = {
    {"up"},
    {"down", DOWN},
    {"updown", UPDOWN},
    {"up_regs_on_b", UP, NO_CNT_EN, NONE, NONE, NONE, false, true},
    {"cnt_en_mux", UP, CNT_EN_MUX},
    {"cnt_en_mux_swapped_with_ce", UP, CNT_EN_MUX_SWAPPED, NONE, NONE, NONE, true},
    {"cnt_en_increment", UP, CNT_EN_INCREMENT},
    {"cnt_en_mux_and_increment_with_ce", UP, CNT_EN_BOTH, NONE, NONE, NONE, true},
    {"down_all_stages", DOWN, CNT_EN_MUX, PLAIN, PLAIN, PLAIN, true},
    {"updown_all_stages_swapped", UPDOWN, CNT_EN_MUX_SWAPPED, SWAPPED, SWAPPED, SWAPPED},
    {"up_load_clear", UP, CNT_EN_MUX, PLAIN, NONE, PLAIN},
    {"up_set_only", UP, NO_CNT_EN, NONE, PLAIN},
    {"up_ce_and_clear", UP, CNT_EN_MUX, NONE, NONE, SWAPPED, true},
    {"up_async_clear_and_load", UP, CNT_EN_MUX, NONE, NONE, PLAIN, false, false, true, true},
};

const unsigned k_widths[] = {4, 5, 31, 32, 33, 63, 64, 65};

TEST(CounterInference, EachFormAtEachWidthBecomesOneCounterWithItsFunction) {
  for (const FORM& f : k_forms)
    for (unsigned w : k_widths) {
      SCOPED_TRACE(std::string(f.name) + " width " + std::to_string(w));
      BUILT b;
      build_counter(b, f, w);
      OPT_COUNTER_INFERENCER inferencer;
      MESSAGES msgs;
      ASSERT_TRUE(infer_keeps_function(b.net.nl(), inferencer, msgs.list));
      EXPECT_EQ(inferencer.m_num_counters, 1u);
      std::vector<CDB_SGATE_COMPONENT*> found = components(b.net.nl());
      ASSERT_EQ(found.size(), 1u);
      const CDB_SGATE_COMPONENT* c = found[0];
      EXPECT_EQ(c->counter_width(), w);
      EXPECT_EQ(string_param(c, "LPM_TYPE"), "LPM_COUNTER");
      EXPECT_EQ(string_param(c, "LPM_DIRECTION"), f.dir == UP ? "UP" : f.dir == DOWN ? "DOWN" : "UNUSED");
      EXPECT_EQ(count_type(b.net.nl(), CDB_SGATE_DFF_ENUM), 0u);
      EXPECT_EQ(c->find_input("updown", 0) != nullptr, f.dir == UPDOWN);
      EXPECT_EQ(c->find_input("sload", 0) != nullptr, f.load != NONE);
      EXPECT_EQ(c->find_input("sset", 0) != nullptr, f.set != NONE);
      EXPECT_EQ(c->find_input("sclr", 0) != nullptr, f.clear != NONE);
      EXPECT_EQ(c->find_input("aclr", 0) != nullptr, f.aclr);
      EXPECT_EQ(c->find_input("data", w - 1) != nullptr, f.load != NONE || f.aload);
      ASSERT_EQ(msgs.list.size(), 1u);
      EXPECT_EQ(msgs.list[0]->get_id(), 19001u);
      EXPECT_NE(msgs.list[0]->get_text().find("LPM_WIDTH=" + std::to_string(w)), std::string::npos)
          << msgs.list[0]->get_text();
      // The message points at the counter it reports.
      ASSERT_EQ(msgs.list[0]->get_locations().size(), 1u);
      EXPECT_EQ(msgs.list[0]->get_locations()[0].m_source, c->get_string_hpath());
    }
}

// Where the enables go: a lone count enable becomes the clock enable; with a clock enable and
// synchronous controls both stay; a clock enable that is an AND of two signals splits in two.
TEST(CounterInference, CountEnablesAreNormalised) {
  struct CASE {
    FORM form;
    bool clk_en, cnt_en;
  };
  const CASE cases[] = {
      {{"lone_cnt_en", UP, CNT_EN_MUX}, true, false},
      {{"lone_increment_enable", UP, CNT_EN_INCREMENT}, true, false},
      {{"both_enables_with_ce", UP, CNT_EN_BOTH, NONE, NONE, NONE, true}, true, true},
      {{"cnt_en_with_clear", UP, CNT_EN_MUX, NONE, NONE, PLAIN}, false, true},
      {{"ce_only", UP, NO_CNT_EN, NONE, NONE, NONE, true}, true, false},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.form.name);
    BUILT b;
    build_counter(b, k.form, 8);
    OPT_COUNTER_INFERENCER inferencer;
    MESSAGES msgs;
    ASSERT_TRUE(infer_keeps_function(b.net.nl(), inferencer, msgs.list));
    std::vector<CDB_SGATE_COMPONENT*> found = components(b.net.nl());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->find_input("clk_en", 0) != nullptr, k.clk_en);
    EXPECT_EQ(found[0]->find_input("cnt_en", 0) != nullptr, k.cnt_en);
  }

  // A clock enable driven by a two-input AND: its first input counts, its second enables.
  BUILT b;
  build_counter(b, FORM{"split", UP, NO_CNT_EN, NONE, NONE, NONE, true}, 6);
  NET& n = b.net;
  SIGNAL x = n.in("x"), y = n.in("y");
  SIGNAL both = n.gate(CDB_COMB_AND, {x, y});
  for (CDB_SGATE_NODE* r : b.regs) connect(r->get_input_term(CDB_DFF_ENA), both);
  OPT_COUNTER_INFERENCER inferencer;
  MESSAGES msgs;
  ASSERT_TRUE(infer_keeps_function(n.nl(), inferencer, msgs.list));
  std::vector<CDB_SGATE_COMPONENT*> found = components(n.nl());
  ASSERT_EQ(found.size(), 1u);
  ASSERT_NE(found[0]->find_input("cnt_en", 0), nullptr);
  ASSERT_NE(found[0]->find_input("clk_en", 0), nullptr);
  EXPECT_EQ(found[0]->find_input("cnt_en", 0)->get_source(), x.m_src);
  EXPECT_EQ(found[0]->find_input("clk_en", 0)->get_source(), y.m_src);
}

// Banks that are no counter of the recognised kind stay registers, and the netlist keeps its
// function (the tests may have exchanged connections on the way).
TEST(CounterInference, NonCountersAreLeftAlone) {
  struct CASE {
    const char* name;
    FORM form;
    unsigned width;
    std::function<void(BUILT&)> spoil;
  };
  auto set_bit = [](unsigned i, int value) {
    return [=](BUILT& b) {
      CDB_SGATE_NODE* op = nullptr;
      for (CDB_SGATE_NODE* node : b.net.nl()->get_nodes())
        if (node->cast_to_operator()) op = node;
      bit_in(op, CDB_OPER_PORT_TYPE_B, i)->set_constant(value == 1);
    };
  };
  const CASE cases[] = {
      {"one_bit", FORM{"up"}, 1, nullptr},
      {"three_bits", FORM{"up"}, 3, nullptr},
      {"increment_mixes_vcc_and_gnd", FORM{"down", DOWN}, 8, set_bit(5, 0)},
      {"increment_of_two", FORM{"up"}, 8, [&](BUILT& b) {
         set_bit(0, 0)(b);
         set_bit(1, 1)(b);
       }},
      {"addsub_registers_on_b", FORM{"updown", UPDOWN}, 8,
       [](BUILT& b) {
         for (CDB_SGATE_NODE* node : b.net.nl()->get_nodes())
           if (CDB_SGATE_OPERATOR* op = node->cast_to_operator()) op->swap_port_a_b();
       }},
      {"registers_differ_in_clock", FORM{"up"}, 8,
       [](BUILT& b) { connect(b.regs[5]->get_input_term(CDB_DFF_CLK), b.net.in("clk2")); }},
      {"registers_differ_in_clock_enable", FORM{"ce", UP, NO_CNT_EN, NONE, NONE, NONE, true}, 8,
       [](BUILT& b) { connect(b.regs[2]->get_input_term(CDB_DFF_ENA), b.net.in("ce2")); }},
      {"registers_differ_in_async_clear", FORM{"up"}, 8,
       [](BUILT& b) { connect(b.regs[7]->get_input_term(CDB_DFF_ACLR), b.net.in("ar")); }},
      // Mended: a carry-in would add to every count.
      {"carry_in", FORM{"up"}, 8,
       [](BUILT& b) {
         for (CDB_SGATE_NODE* node : b.net.nl()->get_nodes())
           if (CDB_SGATE_OPERATOR* op = node->cast_to_operator())
             connect(op->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0), b.net.in("cin"));
       }},
      // Mended: the counter starts at 0, and has no per-bit synchronous clear of the register.
      {"register_powers_up_high", FORM{"up"}, 8, [](BUILT& b) { b.regs[1]->cast_to_dff()->set_power_up_high(true); }},
      {"register_with_own_sclr", FORM{"up"}, 8,
       [](BUILT& b) { connect(b.regs[3]->get_input_term(CDB_DFF_SCLR), b.net.in("r")); }},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    BUILT b;
    build_counter(b, k.form, k.width);
    if (k.spoil) k.spoil(b);
    ASSERT_EQ(cdb_check_netlist(b.net.nl()), "");
    OPT_COUNTER_INFERENCER inferencer;
    MESSAGES msgs;
    ASSERT_TRUE(infer_keeps_function(b.net.nl(), inferencer, msgs.list));
    EXPECT_EQ(inferencer.m_num_counters, 0u);
    EXPECT_TRUE(components(b.net.nl()).empty());
    EXPECT_EQ(count_type(b.net.nl(), CDB_SGATE_DFF_ENUM), k.width);
    EXPECT_TRUE(msgs.list.empty());
  }
}

// A set OR before the load MUX is outside the recognised order.
TEST(CounterInference, SetBeforeLoadIsNotRecognised) {
  NET n;
  SIGNAL clk = n.in("clk"), ld = n.in("ld"), st = n.in("st");
  BUS data = n.bus("data", 6);
  std::vector<CDB_SGATE_DFF*> regs;
  BUS q;
  for (unsigned i = 0; i < 6; ++i) {
    regs.push_back(new_reg(n, i));
    q.push_back(SIGNAL{regs.back()->get_output_term(0)});
  }
  BUS inc(6, kGnd);
  inc[0] = kVcc;
  CDB_SGATE_NODE* op = n.add(q, inc, 6);
  for (unsigned i = 0; i < 6; ++i) {
    SIGNAL s = n.mux(n.gate(CDB_COMB_OR, {NET::o(op, i), st}), data[i], ld);
    connect(regs[i]->get_input_term(CDB_DFF_D), s);
    connect(regs[i]->get_input_term(CDB_DFF_CLK), clk);
    n.out(numbered("q", i), q[i]);
  }
  OPT_COUNTER_INFERENCER inferencer;
  MESSAGES msgs;
  ASSERT_TRUE(infer_keeps_function(n.nl(), inferencer, msgs.list));
  EXPECT_TRUE(components(n.nl()).empty());
}

// Registers with an active asynchronous load and no synchronous load load the asynchronous data.
TEST(CounterInference, AsynchronousLoadDataGoesOnTheDataBus) {
  BUILT b;
  build_counter(b, FORM{"aload", UP, CNT_EN_MUX, NONE, NONE, NONE, false, false, false, true}, 8);
  OPT_COUNTER_INFERENCER inferencer;
  MESSAGES msgs;
  ASSERT_TRUE(infer_keeps_function(b.net.nl(), inferencer, msgs.list));
  std::vector<CDB_SGATE_COMPONENT*> found = components(b.net.nl());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0]->find_input("aload", 0), nullptr);
  for (unsigned i = 0; i < 8; ++i) {
    const CDB_SGATE_ITERM* t = found[0]->find_input("data", i);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->get_source(), nullptr);
    EXPECT_EQ(sim_pin_name(t->get_source()->get_my_node()), "data[" + std::to_string(i) + "]");
  }
}

// The counter component itself, as the simulator runs it: loaded near the top of its range, it
// counts through the wrap at every width (the carry into the top bits is rarely reached by
// random stimulus).
TEST(CounterInference, WideCountersCountThroughTheWrap) {
  for (DIRECTION dir : {UP, DOWN})
    for (unsigned w : {31u, 32u, 33u, 63u, 64u, 65u}) {
      SCOPED_TRACE(std::to_string(w) + (dir == UP ? " up" : " down"));
      BUILT b;
      build_counter(b, FORM{"wrap", dir, NO_CNT_EN, PLAIN}, w);
      OPT_COUNTER_INFERENCER inferencer;
      MESSAGES msgs;
      inferencer.infer_counters(nullptr, b.net.nl(), nullptr, &msgs.list);
      ASSERT_EQ(components(b.net.nl()).size(), 1u);
      SIM_NETLIST sim(*b.net.nl(), 1);
      auto set = [&](const std::string& pin, uint64_t v) { sim.input_words(sim.find_input(pin))[0] = v; };
      using U128 = GW_U128;  // 65-bit counters on every target, 32-bit ones included
      const U128 mask = w == 128 ? ~U128(0) : (U128(1) << w) - 1;
      const U128 start = dir == UP ? mask - 2 : 2;  // three steps from the wrap
      for (unsigned i = 0; i < w; ++i) set("data[" + std::to_string(i) + "]", ((start >> i) & 1) ? ~0ull : 0);
      for (const char* pin : {"en", "st", "clr"}) set(pin, 0);
      set("ld", ~0ull);
      sim.reset();
      U128 expect = start;
      for (unsigned cycle = 0; cycle < 6; ++cycle) {
        sim.set_clocks(true);
        sim.settle();
        U128 got = 0;
        for (unsigned i = 0; i < w; ++i)
          if (sim.output_words(sim.find_output("q[" + std::to_string(i) + "]"))[0] & 1) got |= U128(1) << i;
        ASSERT_TRUE(got == expect) << "cycle " << cycle;
        set("ld", 0);
        sim.set_clocks(false);
        sim.settle();
        expect = (dir == UP ? expect + 1 : expect - 1) & mask;
      }
    }
}

// Mended: in a parallel run the step leaves the netlist as it is instead of failing.
TEST(CounterInference, ParallelRunSkipsTheStep) {
  BUILT b;
  build_counter(b, FORM{"up"}, 8);
  const std::string before = cdb_check_netlist(b.net.nl());
  const unsigned nodes = b.net.nl()->get_node_count();
  cdb_sgate_set_synthesis_running_in_parallel();
  OPT_COUNTER_INFERENCER inferencer;
  MESSAGES msgs;
  const std::string error = internal_error_of([&] { inferencer.infer_counters(nullptr, b.net.nl(), nullptr, &msgs.list); });
  cdb_sgate_clear_synthesis_running_in_parallel();
  EXPECT_EQ(error, "");
  EXPECT_EQ(inferencer.m_num_counters, 0u);
  EXPECT_TRUE(components(b.net.nl()).empty());
  EXPECT_EQ(b.net.nl()->get_node_count(), nodes);
  EXPECT_TRUE(msgs.list.empty());
}

// Through the script engine on a family that infers counters: the step, the message under the
// inference report's summary and its count.
TEST(CounterInference, ScriptStepInfersAndReports) {
  BUILT b;
  build_counter(b, FORM{"all", UPDOWN, CNT_EN_MUX, PLAIN, NONE, PLAIN}, 33);
  CDB_SGATE_NETLIST* nl = b.net.nl();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(4);
  const std::vector<RTL_SCRIPT_STEP> rows = {{"infer_counters", "", ""}, {"sweep", "", ""},
                                             {"inference_report", "full", ""}};
  GW_DEBUG_CAPTURE capture;
  CDB_SGATE_HIERARCHY hierarchy("top");
  hierarchy.set_netlist(nl);
  RTL_SCRIPT script;
  script.process_script(nl, &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, rows.data(),
                        static_cast<unsigned>(rows.size()), nullptr, nullptr);
  hierarchy.release_netlist();
  EXPECT_EQ(components(nl).size(), 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl, long_runs()));
  EXPECT_TRUE(capture.has("found 1 counters"));
  bool posted = false;
  for (const MSG_RECORD& r : msg_get_posted())
    for (const MSG_RECORD& sub : r.m_subs) posted = posted || sub.m_id == 19001;
  EXPECT_TRUE(posted);
}

// Random counters and near-counters through the script engine: every form at random widths, some
// spoilt (a bit from another bank, an extra fanout, an inverted stage, a carry-in, a register
// powering up high, the stages out of order), all keep their function.
unsigned pick(unsigned n) { return (static_cast<unsigned>(sutil_rand_byte()) << 8 | sutil_rand_byte()) % n; }

void spoil_at_random(BUILT& b, unsigned w) {
  NET& n = b.net;
  CDB_SGATE_NODE* op = nullptr;
  for (CDB_SGATE_NODE* node : n.nl()->get_nodes())
    if (node->cast_to_operator()) op = node;
  const unsigned bit = pick(w);
  switch (pick(8)) {
    case 0: {  // the bit's register is fed by another register
      CDB_SGATE_DFF* other = new_reg(n, 1000 + bit);
      connect(other->get_input_term(CDB_DFF_D), n.in("x"));
      connect(other->get_input_term(CDB_DFF_CLK), SIGNAL{b.regs[0]->get_input_term(CDB_DFF_CLK)->get_source()});
      CDB_SGATE_ITERM* a = bit_in(op, CDB_OPER_PORT_TYPE_A, bit);
      if (a->get_source() == b.regs[bit]->get_output_term(0)) connect(a, SIGNAL{other->get_output_term(0)});
      break;
    }
    case 1: n.out("tap", NET::o(op, bit)); break;  // the sum bit is used elsewhere too
    case 2: {  // the data input reads the path inverted
      CDB_SGATE_ITERM* d = b.regs[bit]->get_input_term(CDB_DFF_D);
      d->set_inverted(!d->is_inverted());
      break;
    }
    case 3:
      if (CDB_SGATE_OPER_PORT_ENTRY* cin = port(op, CDB_OPER_PORT_TYPE_CIN))
        connect(cin->get_width() ? cin->get_iterm(0) : cin->create_iterm(0), pick(2) ? n.in("ci") : kVcc);
      break;
    case 4: b.regs[bit]->cast_to_dff()->set_power_up_high(true); break;
    case 5: {  // an increment bit becomes a signal
      if (bit > 0) connect(bit_in(op, CDB_OPER_PORT_TYPE_B, bit), n.in("noise"));
      break;
    }
    case 6: {  // a gate between the sum and the stages
      CDB_SGATE_ITERM* d = b.regs[bit]->get_input_term(CDB_DFF_D);
      SIGNAL s = read(d);
      connect(d, n.gate(CDB_COMB_XOR, {s, n.in("flip")}));
      break;
    }
    default: break;  // left as it is
  }
}

TEST(CounterFuzz, RandomCountersKeepTheirFunctionThroughTheScript) {
  sutil_rand_reseed("counter inference fuzz");
  CMP_FACADE_STANDIN facade(4);
  const std::vector<RTL_SCRIPT_STEP> rows = {{"infer_counters", "", ""}, {"sweep", "", ""}};
  const unsigned widths[] = {1, 3, 4, 5, 6, 8, 12, 31, 32, 33, 63, 64, 65};
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  options.m_cycles = 64;
  options.m_min_vectors = 1024;
  unsigned inferred = 0;
  for (unsigned trial = 0; trial < 500; ++trial) {
    FORM f{"fuzz"};
    f.dir = static_cast<DIRECTION>(pick(3));
    f.cnt_en = static_cast<CNT_EN_FORM>(pick(5));
    f.load = static_cast<STAGE_FORM>(pick(3));
    f.set = static_cast<STAGE_FORM>(pick(3));
    f.clear = static_cast<STAGE_FORM>(pick(3));
    f.clk_en = pick(2);
    f.regs_on_b = f.dir != UPDOWN && pick(3) == 0;
    f.aclr = pick(4) == 0;
    f.aload = pick(4) == 0;
    const unsigned w = widths[pick(sizeof widths / sizeof widths[0])];
    BUILT b;
    build_counter(b, f, w);
    spoil_at_random(b, w);
    CDB_SGATE_NETLIST* nl = b.net.nl();
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    const std::string error = internal_error_of([&] {
      CDB_SGATE_HIERARCHY hierarchy("top");
      hierarchy.set_netlist(nl);
      RTL_SCRIPT script;
      script.process_script(nl, &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, rows.data(),
                            static_cast<unsigned>(rows.size()), nullptr, nullptr);
      hierarchy.release_netlist();
    });
    ASSERT_EQ(error, "") << "trial " << trial;
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
    ASSERT_TRUE(expect_same_function(*before, *nl, options)) << "trial " << trial << " width " << w;
    inferred += static_cast<unsigned>(components(nl).size());
  }
  EXPECT_GT(inferred, 0u);
}

}  // namespace
