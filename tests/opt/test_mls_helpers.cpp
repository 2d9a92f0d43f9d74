// The callbacks of the multi-level synthesis layer, reached by the stand-in layer slot by slot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "mls_interface.h"
#include "opt_operator_util.h"
#include "opt_root.h"

namespace {

// Three copies of a AND b (two of them duplicates of the first), a foldable OR, under a register.
const char* k_dupes = R"(gwn 1
hierarchy "top"
netlist "d"
input 1 "a"
input 2 "b"
input 3 "clk"
and 10 : 1.0 2.0
and 11 : 1.0 2.0
and 12 : 1.0 2.0
or 13 : 10.0 GND ~11.0
dff 14 "q" : d=13.0 clk=3.0
xor 15 : 14.0 12.0
output 20 "y" : 15.0
output 21 "z" : 11.0
end
)";

// Linear search by the id written in the fixture text, with nullptr for an id that is not there.
// The tests look gates up again after each pass instead of keeping pointers, and use the same ids
// on a clone.
CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// The log may hold other records, so only names that begin with "helper " are kept; rfind with
// position 0 is a prefix test. Log order is preserved, which the slot order check depends on.
std::vector<std::string> helper_calls() {
  std::vector<std::string> v;
  for (const MLS_CALL_RECORD& r : MLS_INTERFACE::get_call_log())
    if (r.m_name.rfind("helper ", 0) == 0) v.push_back(r.m_name);
  return v;
}

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// nl is a plain pointer to the netlist handed to the hierarchy, so it must not be deleted through
// this struct or used after hierarchy is gone.
struct DESIGN {
  std::unique_ptr<CDB_SGATE_HIERARCHY> hierarchy;
  CDB_SGATE_NETLIST* nl = nullptr;
};

DESIGN read_design(const char* text) {
  DESIGN d;
  d.hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  // release() gives up ownership, and the next line passes the raw pointer on to the hierarchy.
  d.nl = cdb_read_netlist_string(text, "fixture").release();
  d.hierarchy->set_netlist(d.nl);
  return d;
}

TEST(MlsHelpers, OneInstanceForEveryCall) {
  EXPECT_NE(opt_get_mls_helpers(), nullptr);
  EXPECT_EQ(opt_get_mls_helpers(), opt_get_mls_helpers());
  EXPECT_NE(dynamic_cast<OPT_MLS_HELPERS*>(opt_get_mls_helpers()), nullptr);
}

TEST(MlsHelpers, LayerReachesTheSlotsInOrder) {
  DESIGN d = read_design(k_dupes);
  auto before = clone_netlist(*d.nl);
  // The duplicate extraction on a copy says what the merge must do.
  auto reference = clone_netlist(*d.nl);
  // Gates 10, 11 and 12 all compute a AND b, so working from gate 10 there are two duplicates to
  // extract. Running this on a clone leaves d.nl untouched for the merge under test.
  const int expected = opt_extract_duplicates_of_gate(node_id(reference.get(), 10), false);
  ASSERT_EQ(expected, 2);

  CMP_FACADE_STANDIN facade;
  MLS_INTERFACE mls;
  mls.get_ready(d.nl, d.hierarchy.get(), &facade, opt_get_mls_helpers());
  // Cleared after get_ready so that the log compared at the end holds just the calls made below.
  MLS_INTERFACE::clear_call_log();
  EXPECT_EQ(mls.helper_merge_duplicate_gates(node_id(d.nl, 10)), static_cast<uint32_t>(expected));
  EXPECT_TRUE(expect_same_function(*before, *d.nl, with_registers()));
  static const RTL_SCRIPT_STEP k_rows[] = {{"sweep", "", ""}};
  std::vector<CDB_SGATE_NODE*> gates{node_id(d.nl, 13)};
  mls.helper_run_script_on_gates(gates, k_rows, 1);
  EXPECT_EQ(cdb_check_netlist(d.nl), "");
  EXPECT_TRUE(expect_same_function(*before, *d.nl, with_registers()));
  (void)mls.helper_move_critical_signals();
  EXPECT_TRUE(expect_same_function(*before, *d.nl, with_registers()));
  (void)mls.helper_run_revisit_pass();
  // Asks the hierarchy for its netlist instead of using d.nl, so the check follows whatever
  // netlist the hierarchy holds after the revisit pass.
  EXPECT_TRUE(expect_same_function(*before, *d.hierarchy->get_netlist(), with_registers()));
  // The whole vector is compared, so a missing, repeated or reordered helper call fails, as does a
  // slot number that does not fit its name.
  EXPECT_EQ(helper_calls(), (std::vector<std::string>{"helper 0 merge_duplicate_gates", "helper 1 run_script_on_gates",
                                                      "helper 2 move_critical_signals", "helper 3 run_revisit_pass"}));
}

TEST(MlsHelpers, NamedMergeOffersEveryGate) {
  DESIGN d = read_design(k_dupes);
  auto before = clone_netlist(*d.nl);
  MLS_INTERFACE mls;
  mls.get_ready(d.nl, d.hierarchy.get(), nullptr, opt_get_mls_helpers());
  EXPECT_TRUE(mls.call_named_function("merge_duplicates", "", ""));
  // Sweeping first keeps gates that the merge left without readers out of the count.
  d.nl->sweep();
  unsigned ands = 0;
  for (CDB_SGATE_NODE* n : d.nl->get_nodes())
    if (CDB_SGATE_COMB* c = n->cast_to_comb()) ands += c->get_comb_type() == CDB_COMB_AND;
  // Three ANDs must become one, not zero: output z reads gate 11 directly, so one copy has to
  // survive.
  EXPECT_EQ(ands, 1u);
  EXPECT_TRUE(expect_same_function(*before, *d.nl, with_registers()));
}

TEST(MlsHelpers, RunScriptOnNoGatesChangesNothing) {
  // Turned on before the run so that a subnetlist being created would show in the trace; the zero
  // count at the end relies on it.
  cfg_set_value("ftm_subnet_debug", "on");
  DESIGN d = read_design(k_dupes);
  const std::string text = cdb_write_netlist_string(d.nl);
  GW_DEBUG_CAPTURE trace;
  static const RTL_SCRIPT_STEP k_rows[] = {{"sweep", "", ""}};
  opt_get_mls_helpers()->run_script_on_gates(d.hierarchy.get(), d.nl, nullptr, {}, k_rows, 1);
  // Comparing the written text is stricter than comparing function: an equivalent but rewritten
  // netlist would fail too.
  EXPECT_EQ(cdb_write_netlist_string(d.nl), text);
  EXPECT_EQ(trace.count("Creating subnetlist... "), 0u);
}

TEST(MlsHelpers, RevisitPassChoosesByPurity) {
  // One design is a single WYSIWYG cell, the other has plain gates and a register. Each must print
  // its own message and not the other's, so both checks are made in both rounds.
  for (bool wysiwyg : {true, false}) {
    const char* text = wysiwyg ? R"(gwn 1
netlist "w"
input 1 "a"
wys 10 cell=10 mask=0x5555 outs=1 : 1.0@dataa
  out 0 type=combout
output 20 "y" : 10.0
end
)"
                               : k_dupes;
    DESIGN d = read_design(text);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE trace;
    (void)opt_get_mls_helpers()->run_revisit_pass(&facade, d.hierarchy.get());
    EXPECT_EQ(trace.has("...Using the WYSIWYG PLUS script because design is pure or almost pure WYS"), wysiwyg);
    EXPECT_EQ(trace.has("Next round should be LIGHT"), !wysiwyg);
  }
}

}  // namespace
