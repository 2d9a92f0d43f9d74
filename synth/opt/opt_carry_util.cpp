// Terminal operations, register tests, sanity checks and the two-bit cell input set shared by
// the carry mapper's passes.
#include <cstdio>

#include "opt_carry.h"
#include "opt_carry_int.h"
#include "opt_msgs.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// The terminal must be connected. A constant counts as connected but has no source, so a tied
// terminal answers false here.
bool fed_by_dont_care(const CDB_SGATE_ITERM* iterm) {
  OPT_CARRY_CHECK(cdb_is_connected(iterm), "cdb_is_connected(iterm)");
  if (!iterm->get_source()) return false;
  return sutil_is_a_dont_care_buffer(iterm->get_source()->get_my_node());
}

// Only a side fed by a don't-care buffer is rewired, onto the other side's connection. Two
// different real signals cannot be unified and end in the internal error of the last check, so
// sources_compatible is the question to ask beforehand.
void unify_sources(CDB_SGATE_ITERM* x, CDB_SGATE_ITERM* y) {
  OPT_CARRY_CHECK(cdb_is_connected(x), "cdb_is_connected(iterm_a)");
  OPT_CARRY_CHECK(cdb_is_connected(y), "cdb_is_connected(iterm_b)");
  if (!sutil_same_source(x, y)) {
    // x is tested first, so when both sides are don't-cares x gives way and y keeps its
    // connection.
    if (fed_by_dont_care(x)) {
      x->disconnect_from_source();
      sutil_copy_fanin(y, x);
    } else if (fed_by_dont_care(y)) {
      y->disconnect_from_source();
      sutil_copy_fanin(x, y);
    }
  }
  OPT_CARRY_CHECK(sutil_same_source(x, y), "sutil_same_source (iterm_a,iterm_b)");
}

// Different drivers are compatible only if one is a don't-care. With one shared driver the
// inversions decide: s against inverted s passes with complement set and fails without it. Two
// constants both have a null source, so they also take the inversion path.
bool sources_compatible(const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* y, bool complement) {
  OPT_CARRY_CHECK(cdb_is_connected(x), "cdb_is_connected(iterm_a)");
  OPT_CARRY_CHECK(cdb_is_connected(y), "cdb_is_connected(iterm_b)");
  if (x->get_source() != y->get_source())
    return fed_by_dont_care(x) || fed_by_dont_care(y);
  return complement ? x->is_inverted() != y->is_inverted() : x->is_inverted() == y->is_inverted();
}

// Puts a don't-care buffer between the terminal and its present connection. The old signal stays
// reachable behind the buffer, while unify_sources and sources_compatible may now treat the
// terminal as free to change.
void insert_dont_care_buffer(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist) {
  auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_DONT_CARE, true);
  // The terminals are created only where the constructor has not already supplied them.
  CDB_SGATE_ITERM* in = buf->get_input_term(0) ? buf->get_input_term(0) : buf->create_input_term();
  if (!buf->get_output_term(0)) buf->create_output_term();
  netlist->add_node(buf, true);
  // The old connection has to leave the terminal before the buffer's output is inserted as its new
  // fanin.
  sutil_move_fanin(iterm, in);
  iterm->insert_fanin(buf->get_output_term(0));
  iterm->set_inverted(false);
}

// Sees direct feedback only: a loop that passes through another node is not found.
bool feeds_itself(const CDB_SGATE_NODE* node) {
  for (const CDB_SGATE_ITERM* t : node->iterms())
    if (t && t->get_source() && t->get_source()->get_my_node() == node) return true;
  return false;
}

// Inversion is ignored. The output must not be null, because a tied or unconnected input has a
// null source too and would match it.
bool reads_from(const CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* node) {
  for (const CDB_SGATE_ITERM* t : node->iterms())
    if (t && t->get_source() == oterm) return true;
  return false;
}

// An absent gate counts as driven, so that null entries do not rule out a candidate in
// find_common_input.
static bool source_drives(const CDB_SGATE_OTERM* src, const CDB_SGATE_NODE* gate) {
  return !gate || reads_from(src, gate);
}

// Finds a signal read by all the non-null gates and returns the terminal reading it on the first
// of them, or null. With g0 reading p and q, g2 reading q and r, and the others null, the result
// is g0's terminal on q; a veto on q turns that into null. Inversions may differ between the
// gates, so the caller must look at them itself.
CDB_SGATE_ITERM* find_common_input(CDB_SGATE_NODE* g0, CDB_SGATE_NODE* g1, CDB_SGATE_NODE* g2, CDB_SGATE_NODE* g3,
                                   const CDB_SGATE_ITERM* veto_a, const CDB_SGATE_ITERM* veto_b) {
  CDB_SGATE_NODE* gates[4] = {g0, g1, g2, g3};
  CDB_SGATE_NODE* first = nullptr;
  for (CDB_SGATE_NODE* g : gates)
    if (g && !first) first = g;
  OPT_CARRY_CHECK(first != nullptr, "m0");
  // A veto works by comparing sources. A constant has none and would exclude nothing, hence the
  // demand for a real signal.
  if (veto_a)
    OPT_CARRY_CHECK(cdb_is_connected(veto_a) && !veto_a->is_vcc_or_gnd(),
                    "cdb_is_connected(veto_a) && !veto_a->is_vcc_or_gnd()");
  if (veto_b)
    OPT_CARRY_CHECK(cdb_is_connected(veto_b) && !veto_b->is_vcc_or_gnd(),
                    "cdb_is_connected(veto_b) && !veto_b->is_vcc_or_gnd()");
  for (CDB_SGATE_ITERM* t : first->iterms()) {
    // Constants are skipped along with unconnected inputs, so a shared VCC or GND is not a common
    // input.
    if (!t || !t->get_source()) continue;
    CDB_SGATE_OTERM* src = t->get_source();
    if ((veto_a && src == veto_a->get_source()) || (veto_b && src == veto_b->get_source())) continue;
    bool everywhere = true;
    for (CDB_SGATE_NODE* g : gates)
      if (g != first && !source_drives(src, g)) everywhere = false;
    if (everywhere) return t;
  }
  return nullptr;
}

// Compares clock, enable, clear, preset and load; data and other ports are not looked at.
bool regs_use_same_secs(const CDB_SGATE_NODE* dff_a, const CDB_SGATE_NODE* dff_b) {
  OPT_CARRY_CHECK(sutil_is_a_dff(dff_a), "sutil_is_a_dff (dff_a)");
  OPT_CARRY_CHECK(sutil_is_a_dff(dff_b), "sutil_is_a_dff (dff_b)");
  // An unconnected control is not in use: it matches one tied to its inactive value.
  auto idle = [](const CDB_SGATE_ITERM* t, bool inactive_vcc) {
    return !t || !cdb_is_connected(t) || (t->is_vcc_or_gnd() && t->is_vcc() == inactive_vcc);
  };
  for (unsigned port : {CDB_DFF_CLK, CDB_DFF_ENA, CDB_DFF_ACLR, CDB_DFF_PRESET, CDB_DFF_ALOAD}) {
    const CDB_SGATE_ITERM* a = dff_a->get_input_term(port);
    const CDB_SGATE_ITERM* b = dff_b->get_input_term(port);
    // The enable rests at VCC, the other controls at GND. A register with no enable connected
    // therefore matches one whose enable is tied to VCC.
    const bool vcc = port == CDB_DFF_ENA;
    // The clock gets no such allowance and goes to the source comparison even when unconnected.
    if (port != CDB_DFF_CLK && idle(a, vcc) && idle(b, vcc)) continue;
    if (!sutil_same_source(a, b)) return false;
  }
  return true;
}

// sources_compatible and the cell input set read inversion from input terminals alone, so an
// inversion on an output would go unnoticed there.
void opt_carry_check_no_inverted_oterms(const CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (const CDB_SGATE_OTERM* oterm : (*it)->oterms())
      OPT_CARRY_CHECK(!oterm || !oterm->is_inverted(), "!oterm->is_inverted()");
}

// A carry-in tied to VCC counts as live, since it adds one to the result.
bool opt_carry_has_live_cin(const CDB_SGATE_NODE* adder) {
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  return cin && cdb_is_connected(cin) && !cin->is_gnd();
}

unsigned opt_carry_report_live_cins(const CDB_SGATE_NETLIST* netlist) {
  unsigned live = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_NODE* node = *it;
    if (!sutil_is_a_add_op(node) || !opt_carry_has_live_cin(node)) continue;
    opt_debug("UID %s has non-GND cin", node->get_debug_name().c_str());
    ++live;
  }
  return live;
}

// The given terminals serve as patterns: the new gate gets inputs of its own with their
// connections.
static CDB_SGATE_OTERM* raw_gate(CDB_COMB_TYPE type, const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* y,
                                 CDB_SGATE_NETLIST* netlist) {
  auto* g = new CDB_SGATE_COMB(nullptr, type, true);
  netlist->add_node(g, true);
  rtl_insert_comb_fanin(g, x);
  rtl_insert_comb_fanin(g, y);
  return g->get_output_term(0);
}

// A gate over two raw gates' outputs.
static CDB_SGATE_OTERM* raw_gate2(CDB_COMB_TYPE type, CDB_SGATE_OTERM* x, CDB_SGATE_OTERM* y,
                                  CDB_SGATE_NETLIST* netlist) {
  auto* g = new CDB_SGATE_COMB(nullptr, type, true);
  netlist->add_node(g, true);
  x->insert_fanout(g->create_input_term());
  y->insert_fanout(g->create_input_term());
  return g->get_output_term(0);
}

// Computes (a xor b) xor c with two new gates. The second is built by hand because it mixes a gate
// output with an input terminal, which neither helper accepts.
CDB_SGATE_OTERM* build_raw_sum(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b, const CDB_SGATE_ITERM* c,
                               CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_OTERM* ab = raw_gate(CDB_COMB_XOR, a, b, netlist);
  auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR, true);
  netlist->add_node(g, true);
  ab->insert_fanout(g->create_input_term());
  rtl_insert_comb_fanin(g, c);
  return g->get_output_term(0);
}

// The majority of three as (a and b) or (a and c) or (c and b), in five new gates. For a=1, b=0,
// c=1 the a-and-c term gives carry 1 while build_raw_sum gives 0, which together is binary 10.
CDB_SGATE_OTERM* build_raw_carry(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b, const CDB_SGATE_ITERM* c,
                                 CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_OTERM* ab = raw_gate(CDB_COMB_AND, a, b, netlist);
  CDB_SGATE_OTERM* ac = raw_gate(CDB_COMB_AND, a, c, netlist);
  CDB_SGATE_OTERM* cb = raw_gate(CDB_COMB_AND, c, b, netlist);
  CDB_SGATE_OTERM* left = raw_gate2(CDB_COMB_OR, ab, ac, netlist);
  return raw_gate2(CDB_COMB_OR, left, cb, netlist);
}

// Returns the driver if it is a mux or a two-input gate, else null. Other readers of that gate are
// not checked here.
CDB_SGATE_NODE* absorbable_gate(const CDB_SGATE_ITERM* iterm) {
  OPT_CARRY_CHECK(cdb_is_connected(iterm), "cdb_is_connected (iterm)");
  // Constants must leave first, as the next line dereferences the source. The switch turns off
  // absorption of muxes as well.
  if (iterm->is_vcc_or_gnd() || cfg_is_on("rtl_carry_no_comb_absorb", false)) return nullptr;
  CDB_SGATE_NODE* src = iterm->get_source()->get_my_node();
  if (sutil_is_a_mux(src)) return src;
  if (sutil_is_a_comb(src) && src->get_number_of_fanin() == 2) return src;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The input set of a two-bit cell
// ---------------------------------------------------------------------------------------------

static const unsigned k_input_ports[8] = {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC, DB_IPORT_DATAC1,
                                          DB_IPORT_DATAD, DB_IPORT_DATAD1, DB_IPORT_DATAE, DB_IPORT_DATAF};
// Ports, labels and field() share one order and must change together: index 3 is C1 in all three.
static const char* const k_input_labels[8] = {" A  ", " B  ", " C0 ", " C1 ", " D0 ", " D1 ", " E  ", " F  "};

// The index is not range-checked and must be below 8. The result points into this object, so
// storing through it changes the field.
CDB_SGATE_ITERM** RTL_CARRY_CELL_INPUTS::field(unsigned i) {
  CDB_SGATE_ITERM** fields[8] = {&a, &b, &c0, &c1, &d0, &d1, &e, &f};
  return fields[i];
}

// The fields then refer to the cell's own terminals, not to copies, so a later change to the cell
// shows through them.
void RTL_CARRY_CELL_INPUTS::read_from(CDB_SGATE_WYSIWYG* cell) {
  for (unsigned i = 0; i < 8; ++i) *field(i) = rtl_fetch_create_wys_iterm(cell, k_input_ports[i]);
}

// A null or unconnected field leaves its cell terminal disconnected and uninverted.
void RTL_CARRY_CELL_INPUTS::write_to(CDB_SGATE_WYSIWYG* cell) const {
  // field() is not const, so the loop goes through a copy holding the same terminal pointers.
  RTL_CARRY_CELL_INPUTS copy = *this;
  for (unsigned i = 0; i < 8; ++i) {
    CDB_SGATE_ITERM* cell_term = rtl_fetch_create_wys_iterm(cell, k_input_ports[i]);
    CDB_SGATE_ITERM* f = *copy.field(i);
    if (cell_term == f) continue;
    // Read the field's connection before touching the cell's terminal (the field may be it).
    CDB_SGATE_OTERM* src = f ? f->get_source() : nullptr;
    const bool tied = f && f->is_tied(), inv = f && f->is_inverted();
    cell_term->disconnect_from_source();
    cell_term->set_inverted(false);
    if (src) cell_term->insert_fanin(src);
    else if (tied) cell_term->set_vcc();
    // Inversion is set after the connection is in place. For a constant it also carries the value:
    // GND is written as VCC plus the inversion flag.
    if (src || tied) cell_term->set_inverted(inv);
  }
}

// Null, unconnected and constant terminals are handled before the last case, which needs a source
// to name. Inversion of a signal is not shown.
void RTL_CARRY_CELL_INPUTS::print() const {
  RTL_CARRY_CELL_INPUTS copy = *this;
  for (unsigned i = 0; i < 8; ++i) {
    const CDB_SGATE_ITERM* t = *copy.field(i);
    const char* label = k_input_labels[i];
    if (!t) opt_debug("%s NULL", label);
    else if (!cdb_is_connected(t)) opt_debug("%s NC", label);
    else if (t->is_vcc()) opt_debug("%s VCC", label);
    else if (t->is_gnd()) opt_debug("%s GND", label);
    else opt_debug("%s UID %s.%d", label, t->get_source()->get_my_node()->get_debug_name().c_str(),
                   static_cast<int>(t->get_source()->get_port_index()));
  }
}
