// The pellmar carry mapper: the object, its three passes, plain adder cells and the carry-in /
// carry-out legality of the cells.
#include "opt_plm_carry.h"

#include <vector>

#include "cdb_sgate_sys.h"
#include "gen_profiler.h"
#include "opt_carry_int.h"
#include "opt_plm_carry_int.h"
#include "rtl_dump.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

// ---------------------------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------------------------

RTL_PLM_RECORD_STATS& rtl_plm_record_stats() {
  // One function-local object, built on the first call, holds the counts for the whole process, so
  // totals run on across netlists and mapper objects.
  static RTL_PLM_RECORD_STATS stats;
  return stats;
}

// Because the counts are shared by the whole process, they are left alone while synthesis runs in
// parallel. The passes ask the same question before printing them, so stale totals are not
// reported.
bool plm_count_records() { return !opt_load_options().m_synthesis_in_parallel; }
void plm_note_cut(bool created) {
  if (!plm_count_records()) return;
  // The conditional picks one of the two counters itself, not a copy of it, so the increment lands
  // in the shared record. The three helpers below work the same way.
  ++(created ? rtl_plm_record_stats().m_cuts_created : rtl_plm_record_stats().m_cuts_deleted);
}
void plm_note_sol(bool created) {
  if (!plm_count_records()) return;
  ++(created ? rtl_plm_record_stats().m_sols_created : rtl_plm_record_stats().m_sols_deleted);
}
void plm_note_half(bool created) {
  if (!plm_count_records()) return;
  ++(created ? rtl_plm_record_stats().m_half_created : rtl_plm_record_stats().m_half_deleted);
}
void plm_note_full(bool created) {
  if (!plm_count_records()) return;
  ++(created ? rtl_plm_record_stats().m_full_created : rtl_plm_record_stats().m_full_deleted);
}

CDB_SGATE_ITERM* plm_iterm(CDB_SGATE_NODE* cell, unsigned port_type) {
  // Meant for cells being built or rewired: a missing port is made on the spot. Code that only
  // inspects a cell uses plm_find_iterm, which adds nothing and may return null.
  return rtl_fetch_create_wys_iterm(cell->cast_to_wysiwyg(), port_type);
}
CDB_SGATE_ITERM* plm_find_iterm(const CDB_SGATE_NODE* cell, unsigned port_type) {
  // The kind test must come before the static_cast below, which checks nothing itself. A null cell
  // or another kind of gate gives null, so callers can ask about any node.
  if (!cell || !cell->is_wysiwyg()) return nullptr;
  return static_cast<const CDB_SGATE_WYSIWYG*>(cell)->get_iterm_by_type(port_type, 0);
}
CDB_SGATE_OTERM* plm_oterm(CDB_SGATE_NODE* cell, unsigned port_type) {
  return rtl_fetch_create_wys_oterm(cell->cast_to_wysiwyg(), port_type);
}
CDB_SGATE_OTERM* plm_find_oterm(const CDB_SGATE_NODE* cell, unsigned port_type) {
  if (!cell || !cell->is_wysiwyg()) return nullptr;
  return static_cast<const CDB_SGATE_WYSIWYG*>(cell)->get_oterm_by_type(port_type, 0);
}
void plm_create_outputs(CDB_SGATE_WYSIWYG* cell) {
  // Ports that exist already are fetched again rather than doubled, so this may follow code that
  // has already wired the SUM or COUT of the same cell.
  for (unsigned t : {DB_OPORT_SUM, DB_OPORT_COMBOUT, DB_OPORT_COUT, DB_OPORT_SHAREOUT}) plm_oterm(cell, t);
}

// Gives an input pin a new driver in place of its old one. A null source stands for VCC, so null
// with invert set is a constant 0; make_plain_cell relies on that for the first cell of a chain.
void plm_connect(CDB_SGATE_ITERM* iterm, CDB_SGATE_OTERM* source, bool invert) {
  PLM_CHECK(iterm != nullptr, "iterm");
  if (cdb_is_connected(iterm)) iterm->disconnect_from_source();
  if (source) source->insert_fanout(iterm);
  else iterm->set_vcc();
  // The inversion is written whether or not it is set, so a flag left over from the former source
  // cannot survive the rewiring.
  iterm->set_inverted(invert);
}

void plm_insert_and_buffer(CDB_SGATE_ITERM* iterm, CDB_SGATE_NODE* naming, CDB_SGATE_NETLIST* netlist) {
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
  sutil_create_synthesized_name(gate, naming, "and");
  netlist->add_node(gate, true);
  // The new AND has to take over the pin's present signal before the pin is disconnected, since
  // after that the source is no longer known.
  rtl_insert_comb_fanin(gate, iterm);
  iterm->disconnect_from_source();
  gate->get_single_oterm()->insert_fanout(iterm);
  iterm->set_inverted(false);
}

void plm_move_output_inversions(CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* t : (*it)->oterms())
      if (t && t->is_inverted()) t->move_invert_to_fanouts();
}

std::string plm_name(const CDB_SGATE_NODE* node) { return node ? node->get_debug_name() : std::string("NULL"); }

// ---------------------------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------------------------

void opt_delete_plm_carry(RTL_PLM_CARRY* carry) {
  if (!carry) return;
  // The carry object owns its family info, which must go first because it is reached through the
  // object. A null carry is accepted.
  mem_delete_object(carry->m_fam_info);
  carry->m_fam_info = nullptr;
  mem_delete_object(carry);
}

void RTL_PLM_CARRY::dump(CDB_SGATE_NETLIST* netlist, const char* name) {
  if (m_mega_dump) rtl_dump_sgate_netlist(m_hierarchy, netlist, name);
}

namespace {

void print_bins(unsigned bins_used, const std::vector<RTL_SEC_SOLUTION*>& bins, const std::vector<unsigned>& members) {
  // Both vectors run in parallel and must hold at least bins_used entries; nothing here checks
  // their sizes.
  for (unsigned i = 0; i < bins_used; ++i) {
    opt_debug("Bin %d - %d unique FF", static_cast<int>(i), static_cast<int>(members[i]));
    plm_print_solutions(bins[i]);
  }
}

// Entry checks shared by the secondary-signal passes: the LUT size, the family, the netlist
// checks and the preset disposal.
void entry_checks(RTL_PLM_CARRY* c, CDB_SGATE_NETLIST* netlist) {
  const int lut_inputs = cfg_get_int_value("smt_lut_max_inputs", 6);
  // The LUT size is configured at run time but also fixed in the mask class. The two must agree
  // before masks are built, so a setting other than that constant stops the pass here.
  PLM_CHECK(static_cast<int>(CDB_LUTMASK::max_num_inputs) == lut_inputs,
            "CDB_LUTMASK::max_num_inputs == lut_inputs");
  PLM_CHECK(c->m_fam_info->use_plm_carry(), "m_fam_info->use_plm_carry()");
  // The sweep folds constant inputs of XORs into an inverted output; the cells read plain
  // outputs, so such inversions move into the fanouts first.
  plm_move_output_inversions(netlist);
  opt_carry_check_no_inverted_oterms(netlist);
  // Adders with a live carry-in are taken with it: the chain's first cell reads it (and the
  // carry legality check gives it a carry-in cell).
  opt_carry_report_live_cins(netlist);
  c->dispose_presets(netlist);
}

bool secs_off() { return cfg_is_on("rtl_plm_dont_work_secs", false) || cfg_is_on("synth_faster", false); }
bool x3_off() { return cfg_is_on("rtl_plm_dont_work_x3", false) || cfg_is_on("opt_disable_zr7", false); }

}  // namespace

// Finds the secondary-signal solutions, sorts them into bins, implements the bins worth having and
// frees the rest. The callers differ in the fanout rule, 0 from process_adders and 1 from
// process_secs, and in whether the bins are checked.
void RTL_PLM_CARRY::work_secs(CDB_SGATE_NETLIST* netlist, int fanout_rule, bool check) {
  opt_debug_level(3, "Working on SLD / SCLR solutions ...");
  dump(netlist, "wysadd_alpha");
  RTL_SEC_SOLUTION* sols = find_sec_solutions(netlist);
  std::vector<RTL_SEC_SOLUTION*> bins;
  std::vector<unsigned> members;
  unsigned used = bin_sclr_sload_candidates(sols, &bins, &members, fanout_rule);
  if (m_debug) {
    // The bin check needs both the debug flag and the caller's request, so process_secs never runs
    // it, even in debug mode.
    if (check) check_bins(used, &bins, &members);
    print_bins(used, bins, members);
  }
  // The count is replaced by the one that comes back, and the clean-up loop below runs on this new
  // count, not on the number of bins first filled.
  used = implement_good_sec_bins(used, &bins, &members, netlist);
  for (unsigned i = 0; i < used && i < bins.size(); ++i) {
    plm_delete_solutions(bins[i]);
    // The slot is cleared as its list is freed, so no dangling pointer stays in the vector.
    bins[i] = nullptr;
  }
  if (plm_count_records())
    opt_debug("Created %d sols deleted %d", static_cast<int>(rtl_plm_record_stats().m_sols_created),
              static_cast<int>(rtl_plm_record_stats().m_sols_deleted));
}

// Runs the whole mapping in one go: secondary signals, then triple adds, then the plain adders
// that remain, then carry legality. process_secs and process_cells split the same work in two, for
// callers that do something between the halves.
void RTL_PLM_CARRY::process_adders(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  GEN_PROFILER profile("OPT", "\"RTL_PLM_CARRY::process_adders\"");
  PLM_CHECK(netlist != nullptr, "netlist");
  // Set before anything else because every dump passes this hierarchy on.
  m_hierarchy = hierarchy;
  entry_checks(this, netlist);
  sutil_compute_high_speed_regs(m_facade, hierarchy, netlist);
  if (!secs_off()) work_secs(netlist, 0, true);
  dump(netlist, "wysadd_charlie");
  if (!x3_off()) {
    replace_triple_adds(netlist);
    opt_debug_level(3, "done replacing triple add");
  }
  dump(netlist, "wysadd_delta");
  opt_debug("Sweeping before general ADD replacement");
  // Triple-add replacement can leave adders without users. Sweeping them now keeps
  // convert_all_adders, which takes every add operator in the list, from building cells for dead
  // logic.
  netlist->sweep_if_dirty();
  convert_all_adders(netlist);
  // Legality comes last because it inspects finished cells: absorption and conversion must have
  // settled who reads each carry.
  check_cin_cout(netlist);
  dump(netlist, "wysadd_echo");
}

void RTL_PLM_CARRY::process_secs(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  PLM_CHECK(netlist != nullptr, "netlist");
  m_hierarchy = hierarchy;
  entry_checks(this, netlist);
  // Unlike process_adders, this path does not compute the high-speed registers first.
  if (!secs_off()) work_secs(netlist, 1, false);
  dump(netlist, "wysadd_charlie");
}

// The second half of the split flow. It does not repeat the entry checks, but convert_all_adders
// still moves output inversions into the fanouts itself.
void RTL_PLM_CARRY::process_cells(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  PLM_CHECK(netlist != nullptr, "netlist");
  m_hierarchy = hierarchy;
  if (!x3_off()) {
    replace_triple_adds(netlist);
    opt_debug_level(3, "done replacing triple add");
  }
  dump(netlist, "wysadd_delta");
  opt_debug("Sweeping before general ADD replacement");
  // Here the netlist is prepared and swept unconditionally, where process_adders sweeps only a
  // dirty one.
  netlist->prepare_for_use();
  netlist->sweep();
  convert_all_adders(netlist);
  check_cin_cout(netlist);
  dump(netlist, "wysadd_echo");
}

// ---------------------------------------------------------------------------------------------
// Plain adder cells
// ---------------------------------------------------------------------------------------------

void RTL_PLM_CARRY::convert_all_adders(CDB_SGATE_NETLIST* netlist) {
  // Repeated here because the passes since the entry checks may have left inverted outputs again,
  // and the cells read plain outputs.
  plm_move_output_inversions(netlist);
  opt_carry_check_no_inverted_oterms(netlist);
  // The adders are gathered before any is converted, since each conversion adds cells to the list
  // being walked.
  std::vector<CDB_SGATE_NODE*> adders;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_add_op(*it)) adders.push_back(*it);
  int count = 0;
  for (CDB_SGATE_NODE* adder : adders) {
    ++count;
    convert_adder_to_cells(adder, netlist);
  }
  opt_carry_check_no_inverted_oterms(netlist);
  // The converted adders have lost their users and are removed here; convert_adder_to_cells marks
  // the netlist dirty for this.
  netlist->sweep_if_dirty();
  if (count > 0) opt_debug("Changed %d adders to Pellmar WYS", count);
  if (plm_count_records()) {
    const RTL_PLM_RECORD_STATS& s = rtl_plm_record_stats();
    opt_debug_level(3, "Memory info -");
    opt_debug_level(3, "  cuts created %d deleted %d", static_cast<int>(s.m_cuts_created),
                    static_cast<int>(s.m_cuts_deleted));
    opt_debug_level(3, "  sols created %d deleted %d", static_cast<int>(s.m_sols_created),
                    static_cast<int>(s.m_sols_deleted));
    opt_debug_level(3, "  half cells created %d deleted %d", static_cast<int>(s.m_half_created),
                    static_cast<int>(s.m_half_deleted));
    opt_debug_level(3, "  full cells created %d deleted %d", static_cast<int>(s.m_full_created),
                    static_cast<int>(s.m_full_deleted));
  }
}

// Builds one sum bit: addend a on DATAD, addend b on DATAF and the previous carry on CIN. The
// users of output move to the cell's SUM, while the old adder keeps its own inputs until it is
// swept.
CDB_SGATE_WYSIWYG* RTL_PLM_CARRY::make_plain_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* carry_source,
                                                  bool carry_invert, CDB_SGATE_ITERM* addend_a,
                                                  CDB_SGATE_ITERM* addend_b, CDB_SGATE_OTERM* output) {
  PLM_CHECK(netlist != nullptr, "netlist");
  // Both addends must already have a source, which is why narrow operands are extended before any
  // cell is made.
  PLM_CHECK(cdb_is_connected(addend_a), "cdb_is_connected (addend_potato)");
  PLM_CHECK(cdb_is_connected(addend_b), "cdb_is_connected (addend_rhubarb)");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc_comb();
  sutil_copy_fanin(addend_a, plm_iterm(cell, DB_IPORT_DATAD));
  sutil_copy_fanin(addend_b, plm_iterm(cell, DB_IPORT_DATAF));
  plm_connect(plm_iterm(cell, DB_IPORT_CIN), carry_source, carry_invert);
  CDB_SGATE_OTERM* sum = plm_oterm(cell, DB_OPORT_SUM);
  // A sum bit with no terminal is allowed: the cell is still built, because the carry must pass
  // through it.
  if (output) sum->adopt_fanouts(output, false);
  plm_create_outputs(cell);
  cell->set_lut_mask(RTL_PLM_PLAIN_ADD_MASK);
  netlist->add_node(cell, true);
  return cell;
}

// Turns an adder into a chain of one cell per sum bit, linked from COUT to CIN. Cells are offered
// for input absorption in pairs: a width of 5 gives pairs (0,1) and (2,3), then cell 4 alone.
void RTL_PLM_CARRY::convert_adder_to_cells(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  const bool absorb = !cfg_is_on("rtl_plm_no_absorb_input_side", false) && !cfg_is_on("opt_disable_zr7", false);
  const bool trace = cfg_is_on("rtl_plm_absorb_info", false);
  PLM_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_OPERATOR* op = adder->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_o = op->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* port_a = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_b = op->get_port(CDB_OPER_PORT_TYPE_B);
  const unsigned width = port_o ? port_o->get_width() : 0;
  // Operands narrower than the sum are read extended (with their sign bit when signed, else
  // GND); bits above the sum are not needed by it.
  for (CDB_SGATE_OPER_PORT_ENTRY* p : {port_a, port_b}) {
    PLM_CHECK(p != nullptr, "port");
    const unsigned w = p->get_width();
    CDB_SGATE_ITERM* top = w > 0 ? p->get_iterm(w - 1) : nullptr;
    // For a 3-bit operand under a 5-bit sum, bits 3 and 4 are created here. Both copy bit 2 when
    // the adder is signed and are tied to GND otherwise. An operand as wide as the sum, or wider,
    // skips the loop.
    for (unsigned i = w; i < width; ++i) {
      CDB_SGATE_ITERM* t = p->create_iterm(i);
      if (op->is_signed() && top && cdb_is_connected(top)) sutil_copy_fanin(top, t);
      else t->set_gnd();
    }
  }
  if (trace) opt_debug("Looking at adder %s", adder->get_debug_name().c_str());
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  // A grounded or unconnected carry-in counts as none, since the chain starts from 0 anyway. A
  // carry-in tied to VCC is live and adds one.
  const bool live_cin = cin && cdb_is_connected(cin) && !cin->is_gnd();
  std::vector<CDB_SGATE_WYSIWYG*> cells;
  CDB_SGATE_OTERM* carry = nullptr;
  for (unsigned i = 0; i < width; ++i) {
    // At bit 0 there is no carry yet, and null with inversion makes a constant 0. Later bits read
    // the previous COUT without inversion.
    CDB_SGATE_WYSIWYG* cell =
        make_plain_cell(netlist, carry, i == 0, port_a->get_iterm(i), port_b->get_iterm(i), port_o->get_oterm(i));
    // A live carry-in replaces that constant 0, on the first cell only.
    if (i == 0 && live_cin) sutil_copy_fanin(cin, plm_iterm(cell, DB_IPORT_CIN));
    cell->set_instance_name(nullptr);
    sutil_create_synthesized_name(cell, adder, "add");
    cells.push_back(cell);
    carry = plm_oterm(cell, DB_OPORT_COUT);
    // Absorption waits for the odd cell, so that both cells of the pair have their addends and
    // carry wired when it looks at them.
    if (absorb && (i % 2) == 1) absorb_cell_pair_inputs(cells[i - 1], cell, netlist);
  }
  // An odd width leaves one cell without a partner, passed with null. Width 0 is even, so back()
  // is not reached on an empty vector.
  if (absorb && (width % 2) == 1) absorb_cell_pair_inputs(cells.back(), nullptr, netlist);
  // A used carry out of the adder is the last cell's carry out (the legality check carries it
  // out of the chain).
  CDB_SGATE_OTERM* cout = sutil_fetch_cout_oterm(adder);
  if (cout && cout->has_fanout()) {
    // With a width of 0 no cell exists and carry is still null, so the carry out follows the live
    // carry-in, or becomes constant 0 when there is none.
    if (carry) carry->adopt_fanouts(cout, false);
    else if (live_cin) sutil_redirect_fanouts(cout, sutil_signal_of(cin));
    else cout->set_all_fanouts_constant(false);
  }
  // Every sum bit and the carry out must have handed over their users by now; one left behind
  // would keep the old adder alive beside its cells.
  PLM_CHECK(!sutil_op_has_some_fanout(adder), "!sutil_op_has_some_fanout (adder)");
  netlist->set_dirty();
}

// ---------------------------------------------------------------------------------------------
// Carry-in / carry-out legality
// ---------------------------------------------------------------------------------------------

CDB_SGATE_OTERM* RTL_PLM_CARRY::opt_plm_add_carry_out_cell(CDB_SGATE_OTERM* carry_out, CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(carry_out != nullptr, "carry_out");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc_comb();
  sutil_create_synthesized_name(cell, carry_out->get_my_node(), "comb");
  // The addends contribute nothing under this mask, so SUM equals the carry-in: the carry leaves
  // the chain as an ordinary signal.
  cell->set_lut_mask(RTL_PLM_ZEROS_MASK);
  CDB_SGATE_ITERM* cin = plm_iterm(cell, DB_IPORT_CIN);
  CDB_SGATE_OTERM* sum = plm_oterm(cell, DB_OPORT_SUM);
  // The old users must move before the new CIN is attached. In the reverse order the CIN would
  // move along with them and the cell would read its own SUM. Afterwards the carry has this CIN as
  // its one user.
  sum->adopt_fanouts(carry_out, false);
  carry_out->insert_fanout(cin);
  cin->set_inverted(false);
  plm_create_outputs(cell);
  netlist->add_node(cell, true);
  return sum;
}

// Brings an ordinary signal into a carry chain. DATAD is 1, DATAF is the signal and the cell has
// no carry-in, so a signal of 1 gives 1+1=2 and a carry of 1, while 0 gives 1+0=1 and no carry.
CDB_SGATE_OTERM* RTL_PLM_CARRY::opt_plm_add_carry_in_cell(CDB_SGATE_ITERM* carry_in, CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(carry_in != nullptr, "carry_in");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc_comb();
  sutil_create_synthesized_name(cell, carry_in->get_my_node(), "comb");
  cell->set_lut_mask(RTL_PLM_PLAIN_ADD_MASK);
  plm_iterm(cell, DB_IPORT_DATAD)->set_vcc();
  // Copied before the pin is disconnected, while its source is still known. The inversion goes to
  // DATAF with it, so the pin itself can read COUT plain below.
  sutil_copy_fanin(carry_in, plm_iterm(cell, DB_IPORT_DATAF));
  CDB_SGATE_OTERM* cout = plm_oterm(cell, DB_OPORT_COUT);
  carry_in->disconnect_from_source();
  cout->insert_fanout(carry_in);
  carry_in->set_inverted(false);
  plm_create_outputs(cell);
  netlist->add_node(cell, true);
  return cout;
}

void RTL_PLM_CARRY::check_cin_cout(CDB_SGATE_NETLIST* netlist) {
  // Cells are added to the list while it is walked. Should the walk reach one, it passes these
  // tests: a carry-out cell reads a plain COUT, and a carry-in cell has no carry-in and one CIN
  // user.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!sutil_is_plm_wys_comb(node)) continue;
    CDB_SGATE_OTERM* cout = plm_find_oterm(node, DB_OPORT_COUT);
    if (plm_has_fanout(cout)) {
      // A COUT may feed exactly one pin, the CIN of another comb cell. With more users all of them
      // move to the new cell's SUM, even a CIN among them, which the carry-in test below then
      // finds driven by something other than a COUT.
      if (cout->get_fanout_count() > 1) {
        opt_debug_level(3, "  PLM_COMB UID %s has cout fanout too high", plm_name(node).c_str());
        opt_plm_add_carry_out_cell(cout, netlist);
      } else {
        CDB_SGATE_ITERM* f = cout->first_fanout();
        if (!sutil_is_plm_wys_comb(f->get_my_node()) || f->get_port_type() != DB_IPORT_CIN) {
          opt_debug_level(3, "  PLM_COMB UID %s has cout to a non CIN", plm_name(node).c_str());
          opt_plm_add_carry_out_cell(cout, netlist);
        }
      }
    }
    CDB_SGATE_ITERM* cin = plm_find_iterm(node, DB_IPORT_CIN);
    // An absent, unconnected or grounded carry-in is legal and starts a chain.
    if (!cin || !cdb_is_connected(cin) || cin->is_gnd()) continue;
    // A constant 1 cannot enter the chain directly. The new cell generates it by adding 1+1, whose
    // carry is 1.
    if (cin->is_vcc()) {
      opt_debug_level(3, "  PLM_COMB UID %s has cin from VCC", plm_name(node).c_str());
      opt_plm_add_carry_in_cell(cin, netlist);
      continue;
    }
    CDB_SGATE_OTERM* src = cin->get_source();
    // Only a plain COUT of another comb cell is a legal driver. An inverted one fails as well, and
    // the new cell takes the inversion on its data input instead.
    if (src && sutil_is_plm_wys_comb(src->get_my_node()) && src->get_port_type() == DB_OPORT_COUT &&
        !cin->is_inverted())
      continue;
    opt_debug_level(3, "  PLM_COMB UID %s has cin from a non-COUT", plm_name(node).c_str());
    opt_plm_add_carry_in_cell(cin, netlist);
  }
}
