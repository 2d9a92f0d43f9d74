// Auxiliary integers of output terminals, and ids of instance names.
#include "sutil_aux.h"

#include <string>
#include <unordered_map>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"

// Zeroes both marks on every output terminal of a netlist, and numbers instance names by their
// text, independently of any netlist.
void sutil_reset_aux_and_aux2_values(CDB_SGATE_NETLIST* netlist) {
  if (!netlist) return;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* o : (*it)->oterms())
      if (o) {
        o->set_aux(0);
        o->set_aux2(0);
      }
}

unsigned HDB_NAME_MGR::get_iname_id(const HDB_INSTANCE_NAME* name) {
  if (!name) return 0;
  static std::unordered_map<std::string, unsigned> s_ids;
  auto it = s_ids.find(name->get_string());
  if (it != s_ids.end()) return it->second;
  // Ids count up from 1 in order of first request, leaving 0 for a null name; the third distinct
  // text gets 3.
  const unsigned id = static_cast<unsigned>(s_ids.size()) + 1;
  s_ids.emplace(name->get_string(), id);
  return id;
}
