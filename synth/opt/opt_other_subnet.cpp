// Sub-netlist extraction and stitching.
//
// create_subnetlist copies the members into a netlist of their own (clones index for index, one
// input pin per fanin terminal, one output pin per fanout terminal); stitch_back moves the outside
// fanouts of every fanout terminal onto the driver of its output pin, dissolves the input pins
// into their real signals, moves the new gates into the parent and, unless the members are kept,
// deletes them and sweeps the parent. stitch_back_with_choice keeps the members and routes every
// replaced signal through one choice operator whose A side is the old logic and B side the new.
// Reads ftm_subnet_debug (debug lines and dumps).
#include "opt_other_subnet.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "map_lut.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "rtl_host_calls.h"
#include "sutil_fib_manager.h"
#include "sutil_sort.h"
#include "sutil_subnet.h"
#include "sutil_unmapper.h"

#define SUBNET_ASSERT(cond, text) \
  do {                            \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_other_subnet", __LINE__); \
  } while (0)

namespace {

// The instance name one level above a path ("a|b|c" -> "a|b"); false when the path has no level
// above it.
bool parent_of_path(const std::string& path, std::string& parent) {
  const size_t bar = path.rfind('|');
  if (bar == std::string::npos) return false;
  parent = path.substr(0, bar);
  return true;
}

std::vector<CDB_SGATE_ITERM*> fanouts_of(const CDB_SGATE_OTERM* oterm) { return oterm->get_fanout_vector(); }

}  // namespace

OPT_OTHER_SUBNET::OPT_OTHER_SUBNET(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade)
    : m_netlist(netlist),
      m_subnet(nullptr),
      m_facade(facade),
      m_member_vec(nullptr),
      m_sanity_bdd_mgr(nullptr),
      m_debug(cfg_is_on("ftm_subnet_debug", false)) {}

OPT_OTHER_SUBNET::~OPT_OTHER_SUBNET() { clear(); }

void OPT_OTHER_SUBNET::dump(const CDB_SGATE_NETLIST* netlist, const char* title) const {
  // The node print costs a walk of the netlist; it is skipped when the channel would drop it.
  if (netlist && gen_debug_enabled(2)) sutil_print_nodes(netlist, title, nullptr);
}

void OPT_OTHER_SUBNET::create_subnetlist(std::vector<CDB_SGATE_NODE*>* gates) {
  if (m_debug) opt_debug("Creating subnetlist... ");
  m_subnet = mem_new_object<CDB_SGATE_NETLIST>(MEM_SITE_HERE("OPT"), "subnet");
  m_subnet->m_is_subnet = true;
  m_subnet->set_info_functions_and_allocate(ftm_allocate_transient_info, ftm_delete_transient_info);
  m_subnet->prepare_for_use();
  fill_sets(gates);
  clone_subnetlist();
  if (m_debug) {
    opt_debug("Subnetlist created. Dumping.");
    dump(m_subnet, "Subnet after creating");
  }
}

void OPT_OTHER_SUBNET::create_from_subnet(OPT_OTHER_SUBNET* other) {
  std::vector<CDB_SGATE_NODE*> gates;
  for (auto it = other->m_subnet->begin_node_list(); it != other->m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n) || sutil_is_a_output_pin(n)) continue;
    gates.push_back(n);
  }
  create_subnetlist(&gates);
  m_member_vec = nullptr;
}

void OPT_OTHER_SUBNET::fill_sets(std::vector<CDB_SGATE_NODE*>* gates) {
  if (m_debug) opt_debug("Filling sets and vectors of fanin and fanout oterms...");
  m_member_vec = gates;
  for (CDB_SGATE_NODE* g : *gates) m_member_set.insert(g);
  for (CDB_SGATE_NODE* g : *gates)
    for (CDB_SGATE_ITERM* t : g->iterms()) {
      if (!t || !cdb_is_connected(t) || !t->get_source()) continue;
      CDB_SGATE_OTERM* src = t->get_source();
      if (m_member_set.count(src->get_my_node()) || m_fanin_set.count(src)) continue;
      m_fanin_set.insert(src);
      m_fanin_vec.push_back(src);
    }
  for (CDB_SGATE_NODE* g : *gates)
    for (CDB_SGATE_OTERM* o : g->oterms()) {
      bool outside = false;
      for (CDB_SGATE_ITERM* f : o->fanouts())
        if (!m_member_set.count(f->get_my_node())) {
          outside = true;
          break;
        }
      if (!outside) continue;
      m_fanout_vec.push_back(o);
      m_fanout_set.insert(o);
    }
  if (m_debug)
    opt_debug("Done filling sets: %d fanin oterms, %d fanout oterms, %d internal gates",
              static_cast<int>(m_fanin_vec.size()), static_cast<int>(m_fanout_vec.size()),
              static_cast<int>(gates->size()));
}

void OPT_OTHER_SUBNET::clone_subnetlist() {
  if (m_debug) opt_debug("Cloning subnetlist...");
  const std::vector<CDB_SGATE_NODE*>& members = *m_member_vec;

  // The pins are named under the parent of the first named member.
  std::string parent_name;
  bool have_parent = false, some_named = false;
  for (CDB_SGATE_NODE* g : members) {
    if (!g->get_instance_name()) continue;
    some_named = true;
    have_parent = parent_of_path(g->get_instance_name()->get_string(), parent_name);
    break;
  }
  if (!have_parent)
    opt_debug("Didn't find parent name (%d internal nodes, found %swith name)", static_cast<int>(members.size()),
              some_named ? "some" : "none");
  const std::string* parent = have_parent ? &parent_name : nullptr;

  int pin_index = 0;
  for (CDB_SGATE_OTERM* s : m_fanin_vec) {
    auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_INPUT);
    name_pin(pin, pin_index++, parent);
    m_subnet->add_node(pin, true);
    m_ipin_to_oterm[pin] = s;
    m_oterm_to_ipin[s] = pin;
  }
  for (CDB_SGATE_OTERM* t : m_fanout_vec) {
    auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_OUTPUT);
    pin->set_input_term(new CDB_SGATE_ITERM(pin), 0);
    name_pin(pin, pin_index++, parent);
    m_subnet->add_node(pin, true);
    m_opin_to_oterm[pin] = t;
    m_oterm_to_opin[t] = pin;
  }
  for (CDB_SGATE_NODE* g : members) {
    CDB_SGATE_NODE* clone = nullptr;
    g->clone_node(0, &clone, 2);
    m_subnet->add_node(clone, true);
    m_clone_map[g] = clone;
  }
  for (CDB_SGATE_OTERM* s : m_fanin_vec) {
    CDB_SGATE_NODE* pin = m_oterm_to_ipin[s];
    SUBNET_ASSERT(pin != 0 && sutil_is_a_input_pin(pin), "pin != 0 && sutil_is_a_input_pin( pin )");
    connect_fanouts_to_clones(s, pin->get_single_oterm());
  }
  for (CDB_SGATE_NODE* g : members) {
    auto it = m_clone_map.find(g);
    CDB_SGATE_NODE* cloned_sgate = it == m_clone_map.end() ? nullptr : it->second;
    SUBNET_ASSERT(cloned_sgate != 0, "cloned_sgate != 0");
    for (unsigned i = 0; i < g->get_output_count(); ++i) {
      CDB_SGATE_OTERM* mine = g->get_output_term(i);
      CDB_SGATE_OTERM* theirs = cloned_sgate->get_output_term(i);
      connect_fanouts_to_clones(mine, theirs);
      if (!m_fanout_set.count(mine)) continue;
      auto p = m_oterm_to_opin.find(mine);
      CDB_SGATE_NODE* pin = p == m_oterm_to_opin.end() ? nullptr : p->second;
      SUBNET_ASSERT(pin != 0 && sutil_is_a_output_pin(pin), "pin != 0 && sutil_is_a_output_pin(pin)");
      theirs->insert_fanout(pin->get_input_term(0));
    }
  }
  if (m_debug)
    opt_debug("Done cloning subnetlist. Created %d input pins, %d output pins and %d internal gates.",
              static_cast<int>(m_fanin_vec.size()), static_cast<int>(m_fanout_vec.size()),
              static_cast<int>(members.size()));
}

void OPT_OTHER_SUBNET::connect_fanouts_to_clones(CDB_SGATE_OTERM* parent_oterm, CDB_SGATE_OTERM* driver) {
  // A snapshot: connecting a clone's input takes it off the parent terminal's list, where the
  // clone put it when it copied the member's connections.
  for (CDB_SGATE_ITERM* f : fanouts_of(parent_oterm)) {
    CDB_SGATE_NODE* dest = f->get_my_node();
    if (!m_member_set.count(dest)) continue;
    auto it = m_clone_map.find(dest);
    CDB_SGATE_NODE* dest_clone_node = it == m_clone_map.end() ? nullptr : it->second;
    SUBNET_ASSERT(dest_clone_node != 0, "dest_clone_node != 0");
    CDB_SGATE_ITERM* cloned_iterm = dest_clone_node->get_input_term(f->get_port_index());
    SUBNET_ASSERT(cloned_iterm != 0, "cloned_iterm != 0");
    const bool inv = cloned_iterm->is_inverted();
    driver->insert_fanout(cloned_iterm);
    cloned_iterm->set_inverted(inv);
  }
}

void OPT_OTHER_SUBNET::name_pin(CDB_SGATE_NODE* pin, int index, const std::string* parent_name) {
  std::string parent;
  if (parent_name) {
    parent = *parent_name;
  } else {
    HDB_ACTION_PT_INSTANCE* cap = m_facade ? m_facade->get_capability_instance() : nullptr;
    HDB_INSTANCE_NAME* root = cap ? cap->get_rooted_at() : nullptr;
    SUBNET_ASSERT(root != NULL, "parent_name != NULL");
    parent = root->get_string();
  }
  std::string text = parent;
  if (!text.empty()) text += '|';
  text += "_subnet_pin_";
  text += std::to_string(index);
  pin->set_instance_name(text);
  if (CDB_SGATE_OTERM* o = pin->get_output_term(0)) o->set_instance_name(text);
}

void OPT_OTHER_SUBNET::run_script(CDB_SGATE_HIERARCHY* hierarchy, int which_script, const RTL_SCRIPT_STEP* steps,
                                  int step_count, BASEX_ELABORATE_INFO* elab_info) {
  RTL_SCRIPT script;
  (void)script.process_script(m_subnet, hierarchy, elab_info, m_facade, static_cast<RTL_SCRIPT_KIND>(which_script),
                              steps, step_count, nullptr, nullptr);
}

void OPT_OTHER_SUBNET::stitch_back(bool keep_members, bool move_names) {
  if (m_debug) opt_debug("Stitching back subnetlist...");
  m_subnet->reset_info_functions_and_delete();
  stitch_back_fanout_connections(move_names);
  stitch_back_fanin_connections(false);
  move_gates_to_netlist();
  if (m_debug) {
    opt_debug("Done stitching. Dumping remaining subnet.");
    dump(m_subnet, "Subnet after stitch back");
    opt_debug("Dumping new netlist.");
    dump(m_netlist, "Real netlist after stitch back");
  }
  if (!keep_members) {
    delete_original_gates();
    m_netlist->prepare_for_use();
    m_netlist->sweep();
  }
  if (m_debug) {
    opt_debug("Swept.  Dumping.");
    dump(m_netlist, "Real netlist after sweep");
  }
}

void OPT_OTHER_SUBNET::stitch_back_fanout_connections(bool move_names) {
  if (m_debug) opt_debug("Stitching back fanout connections...");
  int replaced = 0;
  for (CDB_SGATE_OTERM* t : m_fanout_vec) {
    auto p = m_oterm_to_opin.find(t);
    CDB_SGATE_NODE* opin = p == m_oterm_to_opin.end() ? nullptr : p->second;
    SUBNET_ASSERT(opin != 0 && sutil_is_a_output_pin(opin), "opin != 0 && sutil_is_a_output_pin( opin )");
    CDB_SGATE_ITERM* opin_iterm = opin->get_input_term(0);
    SUBNET_ASSERT(cdb_is_connected(opin_iterm), "cdb_is_connected( opin_iterm )");
    CDB_SGATE_OTERM* opin_feeder = opin_iterm->get_source();
    const bool inv = opin_iterm->is_inverted();

    if (move_names && opin_feeder) {
      opin_feeder->swap_instance_name(t);
      SUBNET_ASSERT(opin_feeder->get_my_node(), "opin_feeder->get_my_node()");
      if (HDB_INSTANCE_NAME* name = opin_feeder->get_instance_name())
        opin_feeder->get_my_node()->set_instance_name(name->get_string());
    }
    if (opin_feeder && t->get_my_node()->get_sgate_type() == CDB_SGATE_LUT_ENUM &&
        opin_feeder->get_my_node()->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
      CDB_SGATE_NODE* from = t->get_my_node();
      CDB_SGATE_NODE* to = opin_feeder->get_my_node();
      for (unsigned b = 0; b < 2; ++b)
        if (from->m_attr[b] & 1) to->m_attr[b] |= 1;
    }

    std::vector<CDB_SGATE_ITERM*> outside;
    for (CDB_SGATE_ITERM* f : t->fanouts())
      if (!m_member_set.count(f->get_my_node())) outside.push_back(f);
    for (CDB_SGATE_ITERM* f : outside) {
      f->disconnect_from_source(2);
      if (opin_iterm->get_source()) {
        SUBNET_ASSERT(opin_feeder != 0, "opin_feeder != 0");
        f->insert_fanin(opin_feeder);
        if (inv) f->toggle_inverted();
      } else {
        const bool vcc = (opin_iterm->is_vcc() && !f->is_inverted()) || (opin_iterm->is_gnd() && f->is_inverted());
        vcc ? f->set_vcc() : f->set_gnd();
      }
      ++replaced;
    }
    opin_iterm->disconnect_from_source(2);
  }
  if (m_debug) opt_debug("Replaced %d connections on fanout oterms", replaced);
}

void OPT_OTHER_SUBNET::stitch_back_fanin_connections(bool keep_member_inputs) {
  int replaced = 0, made = 0;
  for (CDB_SGATE_OTERM* s : m_fanin_vec) {
    if (!keep_member_inputs)
      for (CDB_SGATE_ITERM* f : fanouts_of(s))
        if (m_member_set.count(f->get_my_node())) {
          f->disconnect_from_source(2);
          f->set_vcc();
          ++replaced;
        }
    auto p = m_oterm_to_ipin.find(s);
    CDB_SGATE_NODE* ipin = p == m_oterm_to_ipin.end() ? nullptr : p->second;
    SUBNET_ASSERT(ipin != 0 && sutil_is_a_input_pin(ipin), "ipin != 0 && sutil_is_a_input_pin(ipin)");
    CDB_SGATE_OTERM* o = ipin->get_single_oterm();
    made += static_cast<int>(o->get_fanout_count());
    s->adopt_fanouts(o, false);
  }
  if (m_debug) opt_debug("Replaced %d connections from fanin oterms by %d new connections", replaced, made);
}

void OPT_OTHER_SUBNET::move_gates_to_netlist() {
  if (m_debug) opt_debug("Moving gates from subnet to netlist");
  int moved = 0;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list();) {
    CDB_NODE_LIST_ITERATOR pos = it;
    CDB_SGATE_NODE* n = *it;
    ++it;
    if (CDB_SGATE_IO* io = n->cast_to_io()) {
      if (io->get_io_type() == CDB_IO_INPUT) {
        SUBNET_ASSERT(m_ipin_to_oterm.count(n), "Input pin should not be an internal node");
        continue;
      }
      if (io->get_io_type() == CDB_IO_OUTPUT) {
        SUBNET_ASSERT(m_opin_to_oterm.count(n), "Output pin should not be an internal node");
        continue;
      }
    }
    m_subnet->delete_node(pos);
    m_netlist->add_node(n, true);
    for (CDB_SGATE_OTERM* o : n->oterms()) o->m_bookkeeping = 0;
    ++moved;
  }
  if (m_debug) opt_debug("Moved %d internal gates", moved);
}

void OPT_OTHER_SUBNET::delete_original_gates() {
  // The members are looked up by their own netlist link, so the cost is the member count, not
  // the size of the parent.
  for (CDB_SGATE_NODE* n : m_member_set)
    if (m_netlist->contains(n)) m_netlist->destroy_node(n);
  m_member_set.clear();
}

void OPT_OTHER_SUBNET::stitch_back_with_choice() {
  auto* gate = new CDB_SGATE_OPERATOR("", CDB_OPER_CHOICE);
  m_netlist->add_node(gate, true);
  stitch_back_fanouts_through_choice(gate);
  stitch_back_fanin_connections(true);
  move_gates_to_netlist();
  opt_debug("Done stitching. Dumping remaining subnet.");
  dump(m_subnet, "Subnet after stitch back");
  opt_debug("Dumping new netlist.");
  dump(m_netlist, "Real netlist after stitch back");
}

void OPT_OTHER_SUBNET::stitch_back_fanouts_through_choice(CDB_SGATE_OPERATOR* choice_gate) {
  if (m_debug) opt_debug("Stitching back fanout connections...");
  SUBNET_ASSERT(choice_gate, "choice_gate");
  int replaced = 0;
  for (CDB_SGATE_OTERM* t : m_fanout_vec) {
    auto p = m_oterm_to_opin.find(t);
    CDB_SGATE_NODE* opin = p == m_oterm_to_opin.end() ? nullptr : p->second;
    SUBNET_ASSERT(opin != 0 && sutil_is_a_output_pin(opin), "opin != 0 && sutil_is_a_output_pin( opin )");
    CDB_SGATE_ITERM* opin_iterm = opin->get_input_term(0);
    SUBNET_ASSERT(cdb_is_connected(opin_iterm), "cdb_is_connected( opin_iterm )");
    CDB_SGATE_OTERM* opin_feeder = opin_iterm->get_source();
    const bool inv = opin_iterm->is_inverted();

    std::vector<CDB_SGATE_ITERM*> outside;
    for (CDB_SGATE_ITERM* f : t->fanouts())
      if (!m_member_set.count(f->get_my_node())) outside.push_back(f);
    // A constant output pin becomes a constant B side: tied to VCC, inverted for GND.
    CDB_SGATE_OTERM* out = opt_add_choice_gate_bit(choice_gate, t, opin_feeder, opin_feeder ? inv : opin_iterm->is_gnd());
    for (CDB_SGATE_ITERM* f : outside) {
      f->disconnect_from_source(2);
      if (out) f->insert_fanin(out);
      else f->is_inverted() ? f->set_gnd() : f->set_vcc();
      ++replaced;
    }
    opin_iterm->disconnect_from_source(2);
  }
  if (m_debug) opt_debug("Replaced %d connections on fanout oterms", replaced);
}

CDB_SGATE_OTERM* opt_add_choice_gate_bit(CDB_SGATE_OPERATOR* choice_gate, CDB_SGATE_OTERM* replaced,
                                         CDB_SGATE_OTERM* feeder, bool inverted) {
  SUBNET_ASSERT(choice_gate, "choice_gate");
  CDB_SGATE_OPER_PORT_ENTRY* o_port = choice_gate->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* a_port = choice_gate->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* b_port = choice_gate->get_port(CDB_OPER_PORT_TYPE_B);
  const unsigned w = o_port->get_width();
  CDB_SGATE_OTERM* out = o_port->create_oterm(w);
  CDB_SGATE_ITERM* a = a_port->create_iterm(w);
  if (replaced) replaced->insert_fanout(a);
  else a->set_vcc();
  a->set_inverted(false);
  CDB_SGATE_ITERM* b = b_port->create_iterm(w);
  if (feeder) feeder->insert_fanout(b);
  else b->set_vcc();
  b->set_inverted(inverted);
  if (CDB_SGATE_NETLIST* nl = choice_gate->get_netlist()) nl->set_dirty();
  return out;
}

bool opt_oterm_hpath_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
  return std::strcmp(a->get_string_hpath().c_str(), b->get_string_hpath().c_str()) < 0;
}

CDB_SGATE_NODE* OPT_OTHER_SUBNET::get_input_pin(CDB_SGATE_OTERM* oterm) const {
  auto it = m_oterm_to_ipin.find(oterm);
  return it == m_oterm_to_ipin.end() ? nullptr : it->second;
}

CDB_SGATE_NODE* OPT_OTHER_SUBNET::get_output_pin(CDB_SGATE_OTERM* oterm) const {
  auto it = m_oterm_to_opin.find(oterm);
  return it == m_oterm_to_opin.end() ? nullptr : it->second;
}

void OPT_OTHER_SUBNET::clear() {
  if (m_subnet) mem_delete_object(m_subnet);
  m_subnet = nullptr;
  m_sanity_bdd_heads.clear();
  if (m_sanity_bdd_mgr) delete m_sanity_bdd_mgr;
  m_sanity_bdd_mgr = nullptr;
  m_member_set.clear();
  m_fanin_set.clear();
  m_fanout_set.clear();
  m_member_vec = nullptr;
  m_fanin_vec.clear();
  m_fanout_vec.clear();
  m_ipin_to_oterm.clear();
  m_opin_to_oterm.clear();
  m_oterm_to_ipin.clear();
  m_oterm_to_opin.clear();
  m_clone_map.clear();
}

// ---------------------------------------------------------------------------------------------
// Area cost in centi-BLE
// ---------------------------------------------------------------------------------------------
//
// compute_cost blends 90 % of a per-gate cost by used inputs with 10 centi-BLE per packing unit,
// less 2.5 per five-input gate that found no partner; all in signed 32-bit integers, the quotient
// truncated toward zero. One walk of the sub-netlist plus the pairing searches.

namespace {

const int k_gate_cost[7] = {100, 101, 102, 103, 104, 106, 180};

enum COST_KIND { COST_BAD, COST_PIN, COST_LUT, COST_WYS };

COST_KIND cost_kind_of(const CDB_SGATE_NODE* n) {
  if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) return COST_LUT;
  if (sutil_is_plm_wys_comb(n)) return COST_WYS;
  if (sutil_is_a_input_pin(n) || sutil_is_a_output_pin(n)) return COST_PIN;
  return COST_BAD;
}

unsigned lut_inputs_checked(const CDB_SGATE_NODE* lut) {
  const unsigned ins = sutil_count_used_lut_inputs(lut);
  SUBNET_ASSERT(ins <= 6, "ins <= 6");
  return ins;
}

void require_plm_comb(const CDB_SGATE_NODE* gate) {
  SUBNET_ASSERT(sutil_is_plm_wys_comb(gate), "sutil_is_plm_wys_comb (sgate)");
}

}  // namespace

bool opt_plm_wys_comb_is_cheap(const CDB_SGATE_NODE* gate) {
  require_plm_comb(gate);
  const CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(gate)->cast_to_wysiwyg();
  const CDB_SGATE_OTERM* cout = w->get_oterm_by_type(DB_OPORT_COUT, 0);
  const CDB_SGATE_OTERM* sum = w->get_oterm_by_type(DB_OPORT_SUM, 0);
  return (cout && cout->has_fanout()) || (sum && sum->has_fanout());
}

int opt_count_plm_wys_comb_inputs(const CDB_SGATE_NODE* gate) {
  require_plm_comb(gate);
  int n = 0;
  for (const CDB_SGATE_ITERM* t : gate->iterms())
    if (t && cdb_is_connected(t) && t->get_port_type() >= DB_IPORT_DATAA && t->get_port_type() <= DB_IPORT_DATAG) ++n;
  return n;
}

bool opt_plm_gates_share_two_sources(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  int shared = 0;
  for (const CDB_SGATE_ITERM* ta : a->iterms()) {
    if (!ta || !cdb_is_connected(ta) || ta->is_vcc_or_gnd()) continue;
    for (const CDB_SGATE_ITERM* tb : b->iterms())
      if (tb && cdb_is_connected(tb) && sutil_same_source(ta, tb)) {
        if (++shared >= 2) return true;
        break;
      }
  }
  return false;
}

bool opt_try_pair_six_luts(std::vector<CDB_SGATE_NODE*>& luts, const std::vector<int>& keys, int n, int k) {
  CDB_SGATE_NODE* a = luts[n];
  SUBNET_ASSERT(a, "sgate");
  SUBNET_ASSERT(k > n, "k > n");
  CDB_SGATE_NODE* b = luts[k];
  if (!b) return false;
  SUTIL_LUT_PERM perm_a, perm_b;
  if (keys[n] != keys[k] || !sutil_luts_have_4_shared(a, b, perm_a, perm_b)) return false;
  if (!sutil_permutation_is_valid(perm_a, 6) || !sutil_permutation_is_valid(perm_b, 6)) {
    opt_debug("LUTs %s and %s were supposed to share 4 inputs but the rotations are screwed up",
              a->get_debug_name().c_str(), b->get_debug_name().c_str());
    for (CDB_SGATE_NODE* g : {a, b}) {
      opt_debug("Sources for LUT %s:", g->get_debug_name().c_str());
      for (CDB_SGATE_ITERM* t : g->iterms()) {
        if (!t || !cdb_is_connected(t)) continue;
        const std::string src = t->get_source() ? t->get_source()->get_my_node()->get_debug_name()
                                                : (t->is_vcc() ? "VCC" : "GND");
        opt_debug(" - %s%s", t->is_inverted() && t->get_source() ? "!" : "", src.c_str());
      }
    }
    return false;
  }
  sutil_rotate_lut_sgate(a, perm_a);
  sutil_rotate_lut_sgate(b, perm_b);
  auto mask_of = [](CDB_SGATE_NODE* g) { return g->cast_to_lut()->get_lut_mask(); };
  if (mask_of(a) != mask_of(b)) {
    SUTIL_LUT_PERM swap_private;
    const uint8_t order[6] = {0, 1, 2, 3, 5, 4};
    for (unsigned i = 0; i < 6; ++i) swap_private[i] = order[i];
    sutil_rotate_lut_sgate(b, swap_private);
    if (mask_of(a) != mask_of(b)) return false;
  }
  luts[n] = nullptr;
  luts[k] = nullptr;
  return true;
}

int opt_count_six_input_slots(const std::vector<CDB_SGATE_NODE*>& six) {
  std::vector<CDB_SGATE_NODE*> luts;
  for (CDB_SGATE_NODE* g : six)
    if (g->get_sgate_type() == CDB_SGATE_LUT_ENUM) luts.push_back(g);
  std::vector<int> keys;
  std::map<const CDB_SGATE_NODE*, int> index;
  for (size_t i = 0; i < luts.size(); ++i) {
    keys.push_back(static_cast<int>(sutil_count_hi_lut_bits(luts[i]->cast_to_lut()->get_lut_mask())));
    index[luts[i]] = static_cast<int>(i);
  }
  int pairs = 0;
  const int count = static_cast<int>(luts.size());
  for (int i = 0; i < count; ++i) {
    CDB_SGATE_NODE* lut = luts[i];
    if (!lut) continue;
    const int r = count - i;
    // The three sources with the fewest fanouts, sorted; ties keep the earlier source.
    CDB_SGATE_OTERM* oterms[3] = {nullptr, nullptr, nullptr};
    for (CDB_SGATE_ITERM* t : lut->iterms()) {
      if (!t || !cdb_is_connected(t) || !t->get_source()) continue;
      CDB_SGATE_OTERM* s = t->get_source();
      for (int slot = 0; slot < 3; ++slot) {
        if (oterms[slot] && oterms[slot]->get_fanout_count() <= s->get_fanout_count()) continue;
        for (int m = 2; m > slot; --m) oterms[m] = oterms[m - 1];
        oterms[slot] = s;
        break;
      }
    }
    SUBNET_ASSERT(oterms[0] && oterms[1] && oterms[2], "oterms[0] && oterms[1] && oterms[2]");
    const unsigned reach =
        oterms[0]->get_fanout_count() + oterms[1]->get_fanout_count() + oterms[2]->get_fanout_count();
    bool paired = false;
    if (reach >= static_cast<unsigned>(r)) {
      for (int j = i + 1; j < count && !paired; ++j) paired = opt_try_pair_six_luts(luts, keys, i, j);
    } else {
      for (int s = 0; s < 3 && !paired; ++s)
        for (CDB_SGATE_ITERM* f : oterms[s]->fanouts()) {
          auto it = index.find(f->get_my_node());
          if (it == index.end() || it->second <= i) continue;
          if ((paired = opt_try_pair_six_luts(luts, keys, i, it->second))) break;
        }
    }
    pairs += paired;
  }
  return static_cast<int>(six.size()) - pairs;
}

bool OPT_OTHER_SUBNET::count_packing_units(int& a, int& b) {
  a = 0;
  b = 0;
  std::vector<CDB_SGATE_NODE*> two, three, four, five, six, seven, cheap;
  bool ok = true;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    unsigned ins = 0;
    switch (cost_kind_of(n)) {
      case COST_PIN: continue;
      case COST_BAD: ok = false; continue;
      case COST_LUT: ins = lut_inputs_checked(n); break;
      case COST_WYS:
        if (opt_plm_wys_comb_is_cheap(n)) {
          cheap.push_back(n);
          continue;
        }
        ins = static_cast<unsigned>(opt_count_plm_wys_comb_inputs(n));
        break;
    }
    if (ins <= 2) two.push_back(n);
    else if (ins == 3) three.push_back(n);
    else if (ins == 4) four.push_back(n);
    else if (ins == 5) five.push_back(n);
    else if (ins == 6) six.push_back(n);
    else seven.push_back(n);
  }
  if (!ok) return false;
  int units = 0, lone = 0;
  units += static_cast<int>(cheap.size());
  units += 2 * static_cast<int>(seven.size());
  units += 2 * opt_count_six_input_slots(six);
  int pairs = 0;
  for (size_t i = 0; i < five.size(); ++i) {
    if (!five[i]) continue;
    for (size_t j = i + 1; j < five.size(); ++j) {
      if (!five[j] || !opt_plm_gates_share_two_sources(five[i], five[j])) continue;
      five[i] = five[j] = nullptr;
      ++pairs;
      break;
    }
  }
  int unpaired = static_cast<int>(five.size()) - 2 * pairs;
  units += 2 * pairs;
  int small = static_cast<int>(two.size() + three.size());
  if (unpaired > 0 && small > 0) {
    const int m = std::min(unpaired, small);
    unpaired -= m;
    small -= m;
    units += 2 * m;
  }
  units += 2 * unpaired;
  lone += unpaired;
  units += small;
  units += static_cast<int>(four.size());
  a = units;
  b = lone;
  return true;
}

int OPT_OTHER_SUBNET::compute_cost() {
  int32_t sum = 0;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    switch (cost_kind_of(n)) {
      case COST_PIN: break;
      case COST_BAD: return -1;
      case COST_LUT: sum += k_gate_cost[lut_inputs_checked(n)]; break;
      case COST_WYS:
        if (opt_plm_wys_comb_is_cheap(n)) {
          sum += 25;
        } else {
          const int ins = opt_count_plm_wys_comb_inputs(n);
          sum += ins >= 7 ? 200 : k_gate_cost[ins];
        }
        break;
    }
  }
  int a = 0, b = 0;
  if (!count_packing_units(a, b)) return -1;
  return (250 * (4 * a - b) + 90 * sum) / 100;
}

// ---------------------------------------------------------------------------------------------
// LUT mapping and WYSIWYG unmapping of the sub-netlist
// ---------------------------------------------------------------------------------------------
//
// lut_map unmaps the WYSIWYG cells, annotates the sub-netlist with the mapper the method names and
// rebuilds it as LUTs of at most max_inputs inputs in place. Reads opt_subnet_lutmap_speed_area,
// opt_subnet_lutmap_bal_speed, opt_subnet_lutmap_verbose, ftm_kestrin,
// kestrin_iterative_improvement and map_ls_shotgun_subs. Not thread-safe (the host mappers are not).

namespace {

constexpr unsigned k_target_area = 34, k_target_speed = 35, k_target_balanced = 66;
constexpr unsigned k_unmap_family = 58;

const double k_low5_costs[8] = {100.0, 100.1, 100.2, 100.3, 100.4, 100.5, 185.0, 200.0};
const double k_high5_costs[8] = {100.0, 101.0, 102.0, 103.0, 104.0, 170.0, 185.0, 200.0};

SUTIL_WYSIWYG_UNMAPPER make_unmapper() {
  return SUTIL_WYSIWYG_UNMAPPER(false, false, false, false, 1, false, false, k_unmap_family);
}

MAP_KESTRIN_MODE kestrin_mode_of(unsigned target) {
  switch (target) {
    case k_target_speed: return MAP_KESTRIN_SPEED;
    case k_target_balanced: return MAP_KESTRIN_BALANCED;
    case k_target_area: return MAP_KESTRIN_AREA;
    default: MSG_INTERNAL_ERROR::report("Unrecognized optimization target", "OPT", "opt_other_subnet", __LINE__);
  }
  return MAP_KESTRIN_AREA;
}

}  // namespace

MAP_KESTRIN_EXPORTED_CUTSETS* opt_map_subnet_with_kestrin(CDB_SGATE_NETLIST* netlist, uint32_t implement_flag,
                                                          unsigned opt_target, bool export_cutsets,
                                                          bool set_lut_costs, CMP_FACADE* facade, bool verbose) {
  const MAP_KESTRIN_MODE mode = kestrin_mode_of(opt_target);
  MAP_KESTRIN kestrin(facade, verbose, implement_flag, mode, netlist, nullptr, false, nullptr);
  if (set_lut_costs) {
    const double costs[7] = {1000, 1001, 1002, 1003, 1004, 1005, 1850};
    for (unsigned i = 0; i < 7; ++i) kestrin.set_lut_cost(i, costs[i]);
  }
  kestrin.set_dont_allow_chronwell_timing_info();
  kestrin.annotate_network(nullptr);
  return export_cutsets ? kestrin.export_cutsets() : nullptr;
}

void OPT_OTHER_SUBNET::unmap_wysiwyg_subnet() {
  SUTIL_WYSIWYG_UNMAPPER unmapper = make_unmapper();
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  unmapper.unmap_netlist(m_subnet, false, false, true, true, false, false);
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  SUTIL_SORT(m_facade, false).dmig(m_subnet, 2, false);
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  check_ftm_info();
}

void OPT_OTHER_SUBNET::check_ftm_info() {
  if (m_debug) opt_debug("Checking FTM info...");
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    for (CDB_SGATE_OTERM* o : n->oterms()) {
      if (o->get_ftm_info()) continue;
      opt_debug("check out sgate UID %s - %s %s - no ftm info", n->get_debug_name().c_str(), n->get_type_name(),
                n->get_string_hpath().c_str());
      MSG_INTERNAL_ERROR::report("FTM entry found gate without FTM info", "OPT", "opt_other_subnet", __LINE__);
    }
  }
  if (m_debug) opt_debug("Done checking FTM info.");
}

bool opt_mappers_may_run(const char* pass) {
  if (!cdb_sgate_synthesis_is_running_in_parallel()) return true;
  opt_debug("%s skipped: synthesis runs in parallel and the mappers are not made thread-safe", pass);
  return false;
}

void OPT_OTHER_SUBNET::lut_map(unsigned method, unsigned max_inputs, unsigned opt_target) {
  const bool speed_area = cfg_is_on("opt_subnet_lutmap_speed_area", false);
  const bool bal_speed = cfg_is_on("opt_subnet_lutmap_bal_speed", false);
  const bool verbose = cfg_is_on("opt_subnet_lutmap_verbose", false);
  const bool use_kestrin = cfg_is_on("ftm_kestrin", false);
  const bool kestrin_ls = cfg_is_on("kestrin_iterative_improvement", false);
  bool local_search = method == 5 || method == 6;
  if (use_kestrin) local_search = local_search && kestrin_ls;
  if (method > 6) MSG_INTERNAL_ERROR::report("Unknown LUT mapping method", "OPT", "opt_other_subnet", __LINE__);
  if (cdb_sgate_synthesis_is_running_in_parallel())
    MSG_INTERNAL_ERROR::report("The Mappers are not made thread-safe.", "OPT", "opt_other_subnet", __LINE__);

  bool speed = false;
  MAP_LS_OPT_TECHNIQUE technique = MAP_LS_AREA;
  if (opt_target == k_target_speed) {
    speed = !speed_area;
    technique = MAP_LS_SPEED;
  } else if (opt_target == k_target_balanced) {
    speed = bal_speed;
    technique = MAP_LS_BALANCED;
  }
  if (verbose) opt_debug("Subnet-lutmap: DPMap will map for %s", speed ? "SPEED" : "AREA");

  unmap_wysiwyg_subnet();
  if (m_debug) {
    opt_debug("Pre LUT map Dumping.");
    dump(m_subnet, "Subnet right before LUT map");
  }

  GEN_DYN_FLAG_MANAGER& flags = m_subnet->get_dyn_flag_manager();
  const uint32_t flag = flags.create_flag("implement");
  MAP_LUT_MAPPER mapper(0, 0, m_facade, true);
  m_subnet->clear_all_node_flags(flag);

  MAP_KESTRIN_EXPORTED_CUTSETS* cutsets = nullptr;
  auto dpmap = [&](const double* costs, bool area_recovery) {
    MAP_DPMAP dp(0, 0, m_facade, verbose);
    MAP_LUT_ANNOTATOR::s_map_max_cutsize = max_inputs;
    if (costs)
      for (unsigned i = 0; i < 8; ++i) dp.set_lut_cost(i, costs[i]);
    dp.annotate_network(m_subnet, flag, speed, area_recovery, nullptr);
  };
  switch (method) {
    case 0: {
      MAP_DAG_MAP dag(0, 0, m_facade, verbose);
      MAP_LUT_ANNOTATOR::s_map_max_cutsize = max_inputs;
      dag.annotate_network(m_subnet, flag, false, 1);
      break;
    }
    case 1: dpmap(nullptr, true); break;
    case 2:
    case 5:
      if (use_kestrin) cutsets = opt_map_subnet_with_kestrin(m_subnet, flag, opt_target, local_search, true, m_facade, verbose);
      else dpmap(k_low5_costs, !local_search);
      break;
    case 3:
    case 6:
      if (use_kestrin) cutsets = opt_map_subnet_with_kestrin(m_subnet, flag, opt_target, local_search, false, m_facade, verbose);
      else dpmap(k_high5_costs, method != 6);
      break;
    case 4: {
      MAP_CUTMAP cut(0, 0, m_facade, verbose);
      MAP_LUT_ANNOTATOR::s_map_max_cutsize = max_inputs;
      cut.annotate_network_new(m_subnet, flag, false, 1, false, true, nullptr);
      break;
    }
  }
  if (local_search) {
    MAP_LS_MAP ls(0, 0, m_facade, verbose);
    const MAP_LS_MAP::SLACK_MAP no_slacks;
    ls.annotate_network(m_subnet, flag, m_facade, technique, use_kestrin ? 2 : 1, false, no_slacks,
                        cfg_is_on("map_ls_shotgun_subs", false), true, nullptr, cutsets, false);
  }
  delete cutsets;
  if (m_debug) opt_debug("Annotation complete.  Making LUTs.");
  mapper.go_silent();
  CDB_SGATE_NETLIST* mapped_sgate_list = mapper.map_netlist_new(m_subnet, flag, 0);
  SUBNET_ASSERT(m_subnet == mapped_sgate_list, "netlist == mapped_sgate_list");
  flags.destroy_flag(flag);
  if (m_debug) {
    opt_debug("Replaced with LUT mapped net. Dumping.");
    dump(m_subnet, "Subnet after LUT map");
  }
}

bool OPT_OTHER_SUBNET::unmap_and_lut_map(unsigned max_inputs) {
  SUTIL_WYSIWYG_UNMAPPER unmapper = make_unmapper();
  unmapper.unmap_netlist(m_subnet, true, true, true, true, false, false);
  if (m_debug) {
    opt_debug("Gates unmapped. Dumping.");
    dump(m_subnet, "Subnet after WYS unmap");
  }
  lut_map(1, max_inputs, k_target_area);
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  if (m_debug) {
    opt_debug("Swept dumping.");
    dump(m_subnet, "Subnet after LUT map and sweep");
  }
  return is_all_luts();
}

bool OPT_OTHER_SUBNET::is_all_luts() {
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n) || sutil_is_a_output_pin(n) || n->get_sgate_type() == CDB_SGATE_LUT_ENUM) continue;
    return false;
  }
  return true;
}

int OPT_OTHER_SUBNET::count_21_muxes() {
  int n = 0;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it)
    n += (*it)->get_sgate_type() == CDB_SGATE_MUX_ENUM;
  return n;
}

int OPT_OTHER_SUBNET::count_luts_with_inputs(int inputs) {
  int n = 0;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_LUT_ENUM &&
        static_cast<int>(sutil_count_used_lut_inputs(*it)) == inputs)
      ++n;
  return n;
}

// Export: each gate is cut out alone, unmapped in its copy and stitched back keeping the gate
// (dead, for the host's next sweep) and moving its names onto the new drivers.
void opt_other_subnet_lut_unmap(CDB_SGATE_NETLIST** netlist, CMP_FACADE* facade, std::vector<CDB_SGATE_NODE*>* gates,
                                unsigned int) {
  OPT_OTHER_SUBNET sub(*netlist, facade);
  for (size_t i = 0; i < gates->size(); ++i) {
    opt_debug("Unmap %d sgate", static_cast<int>(i));
    std::vector<CDB_SGATE_NODE*> one{(*gates)[i]};
    sub.create_subnetlist(&one);
    SUTIL_WYSIWYG_UNMAPPER unmapper = make_unmapper();
    unmapper.unmap_netlist(sub.m_subnet, true, true, true, true, false, false);
    for (int k = 0; k < 2; ++k) {
      sub.m_subnet->prepare_for_use();
      sub.m_subnet->sweep();
    }
    sub.check_ftm_info();
    sub.stitch_back(true, true);
    sub.clear();
  }
}
