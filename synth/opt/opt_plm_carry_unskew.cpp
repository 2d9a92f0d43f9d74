// Chain de-skew of the pellmar carry mapper: cells pair up two to an element from the chain's
// head, and a cell in shared-arithmetic mode needs a partner in the same mode. A chain whose first
// shared-arithmetic cell sits at an odd position gets a filler cell in front of its head; chains
// that still mix modes within an element are reported.
#include <unordered_set>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "opt_plm_carry_int.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

namespace {

// The next cell of a chain: the node on the first fanout of the carry out, when it is a pellmar
// comb cell.
CDB_SGATE_NODE* chain_successor(const CDB_SGATE_NODE* cell) {
  const CDB_SGATE_OTERM* cout = plm_find_oterm(cell, DB_OPORT_COUT);
  if (!cout || !cout->has_fanout()) return nullptr;
  CDB_SGATE_NODE* next = cout->first_fanout()->get_my_node();
  return sutil_is_plm_wys_comb(next) ? next : nullptr;
}

bool is_shared(CDB_SGATE_NODE* cell) { return cell->cast_to_wysiwyg()->mode_is_set(CDB_WYSIWYG_SHARED_ARITH); }

}  // namespace

int opt_plm_first_shared_cell_index(CDB_SGATE_NODE* cell) {
  PLM_CHECK(cell != nullptr, "sgate!=0");
  int i = 0;
  CDB_SGATE_NODE* c = cell;
  while (c) {
    if (is_shared(c)) return i;
    c = chain_successor(c);
    ++i;
    if (c == cell) break;
  }
  return -1;
}

CDB_SGATE_WYSIWYG* opt_plm_prepend_chain_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* head,
                                              DEV_FAMILY_ENUM family) {
  PLM_CHECK(head != nullptr, "sgate!=0");
  CDB_SGATE_ITERM* cin = plm_iterm(head, DB_IPORT_CIN);
  CDB_SGATE_WYSIWYG* filler = sutil_create_new_lc_comb(nullptr, family);
  sutil_create_synthesized_name(filler, head, "comb");
  filler->set_lut_mask(cin->is_vcc() ? RTL_PLM_ONES_MASK : RTL_PLM_ZEROS_MASK);
  CDB_SGATE_OTERM* cout = plm_oterm(filler, DB_OPORT_COUT);
  if (cdb_is_connected(cin)) cin->disconnect_from_source();
  cout->insert_fanout(cin);
  cin->set_inverted(false);
  for (unsigned t : {DB_OPORT_SUM, DB_OPORT_SHAREOUT, DB_OPORT_COMBOUT}) plm_oterm(filler, t);
  filler->set_mode(RTL_PLM_MODE_FILLER);
  netlist->add_node(filler, true);
  return filler;
}

bool opt_plm_check_share_chain(CDB_SGATE_NODE* head) {
  PLM_CHECK(head != nullptr, "sgate!=0");
  CDB_SGATE_NODE* prev = nullptr;
  int i = 0;
  for (CDB_SGATE_NODE* c = head; c; ++i) {
    if ((i % 2) == 1 && is_shared(c) != is_shared(prev)) {
      MSG_POST* msg = opt_msg_opt_bad_share_chain(head->get_string_hpath().c_str());
      sutil_add_location(msg, head);
      msg->post();
      delete msg;
      return false;
    }
    prev = c;
    c = chain_successor(c);
    if (c == head) break;
  }
  return true;
}

bool RTL_PLM_CARRY::unskew_chains(CDB_SGATE_NETLIST* netlist) {
  if (m_bad_chains) return false;
  std::vector<CDB_SGATE_NODE*> cells;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (!sutil_is_plm_wys_comb(n)) continue;
    bool used = false;
    for (unsigned t : {DB_OPORT_COUT, DB_OPORT_SUM, DB_OPORT_SHAREOUT}) used = used || plm_has_fanout(plm_find_oterm(n, t));
    if (used) cells.push_back(n);
  }
  int deskewed = 0;
  for (CDB_SGATE_NODE* c : cells) {
    const CDB_SGATE_ITERM* cin = plm_find_iterm(c, DB_IPORT_CIN);
    if (cin && cin->get_source()) continue;
    CDB_SGATE_NODE* head = c;
    const int k = opt_plm_first_shared_cell_index(c);
    if (k >= 0 && (k % 2) == 1) {
      head = opt_plm_prepend_chain_cell(netlist, c, m_fam_info->get_family());
      ++deskewed;
    }
    if (!opt_plm_check_share_chain(head)) m_bad_chains = true;
  }
  if (deskewed > 0) opt_debug("unskew_plm_chains: %i chains de-skewed.", deskewed);
  return false;
}
