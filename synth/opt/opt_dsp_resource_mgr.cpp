// The MAC budget and the pass that keeps the MAC cells within it by turning cells back into
// multiplier and adder operators.
#include "opt_dsp_resource_mgr.h"

#include <list>
#include <string>
#include <vector>

#include "cdb_mac.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_dsp_wys.h"
#include "opt_dsp_wys_factory.h"
#include "opt_msgs.h"
#include "sutil_crit_pins.h"
#include "sutil_device.h"
#include "sutil_dsp.h"

namespace {

// Budget assumed when neither the partition option nor the device gives a count. Being an ordinary
// number, it lets every comparison of used against available run without a special case.
constexpr double k_unlimited = 1e6;
// opt_dsp_mac_can_be_unmapped tests this mode bit before it reads the conversion option, so a set
// bit keeps the cell even where the project asks for conversion.
constexpr unsigned k_mode_bit_dedicated = 119;

// A node without an instance name yields an empty path, and the floorplan lookup is then made with
// that.
std::string hpath_of(const CDB_SGATE_NODE* n) {
  const HDB_INSTANCE_NAME* name = n->get_instance_name();
  return name ? name->get_string() : std::string();
}

// A missing option set and a missing option both give -1, so callers must read a negative result
// as "not set", not as a count.
int int_option_on(CMP_FACADE* facade, const std::string& instance, int number) {
  const HDB_OPTION_SET* options = facade->get_instance_options(instance);
  const HDB_INT_OPTION* o = options ? HDB_INT_OPTION::get_int_option(options, number) : nullptr;
  return o ? o->get_value() : -1;
}

}  // namespace

// The resource manager's constructor and fit_mac_resources select cells with this same test. They
// have to agree, because entry_of reports an internal error for a cell that was never counted.
bool opt_dsp_is_counted_mac(const CDB_SGATE_NODE* node, const CUT_MAC_UNIFIED_UTIL* util) {
  if (!node || !node->is_wysiwyg()) return false;
  if (!cdb_is_mac_type(const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg()->get_wysiwyg_type())) return false;
  if (!cdb_cast_to_wysiwyg_generic(node))
    MSG_INTERNAL_ERROR::report("wys_mac->is_wysiwyg_generic()", "OPT", __FILE__, __LINE__);
  return util->get_mode_sub_location(node) == 0;
}

// Without a partitioned compile the stand-in host has no partition manager: the design is then
// one partition without option 330.
int opt_dsp_get_partition_mac_count(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy) {
  IDU_PARTITION_MANAGER* mgr = IDU_PARTITION_MANAGER::get_instance(1, false, false);
  if (!mgr || !facade || !facade->get_capability_instance()) return -1;
  const HDB_INSTANCE_NAME* root = facade->get_capability_instance()->get_rooted_at();
  if (!root) return -1;
  const std::string path = hierarchy ? HDB_INSTANCE_NAME(hierarchy->get_instance_name()).get_short_hpath() : "";
  const IDU_PARTITION* partition = mgr->get_partition_by_short_hpath(path);
  // The option is read on the partition's own instance when that is found below the root. With no
  // matching partition or no such instance, the root's option applies instead.
  std::unique_ptr<HDB_INSTANCE_NAME> instance =
      partition ? hdb_find_in_descendants(root, mgr->get_partition_short_hpath(partition)) : nullptr;
  return int_option_on(facade, instance ? instance->get_string() : root->get_string(), HDB_OPTION_PARTITION_MAC_COUNT);
}

OPT_DSP_RESOURCE_MGR::OPT_DSP_RESOURCE_MGR(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                           CDB_SGATE_HIERARCHY* hierarchy)
    : m_netlist(netlist), m_facade(facade), m_hierarchy(hierarchy) {
  // Only a negative value means "unknown" here, so zero is a real budget. If the option gives -1
  // and the device reports 0, total becomes 0 and any positive usage is over budget.
  double total = opt_dsp_get_partition_mac_count(facade, hierarchy);
  if (total < 0) {
    SUTIL_DEVICE device(facade);
    total = k_unlimited;
    if (device.is_legal()) {
      const int count = device.get_resource_count(DEV_ELEMENT_TYPE_MAC);
      if (count >= 0) total = count;
    }
  }
  const int ini_total = cfg_get_int_value("opt_num_mac_available", -1);
  if (ini_total >= 0) {
    opt_debug("INI overwrite number of MAC available");
    total = ini_total;
  }
  opt_debug("Total number of MAC for current design/partition: %f", total);
  // This entry must exist before the loop below, which adds each cell's usage to it.
  m_fgr_map[OPT_DSP_WHOLE_DESIGN] = OPT_DSP_FGR_RESOURCE_INFO{total, 0.0};

  WTK_UTIL wtk(facade ? facade->get_action_point() : nullptr);
  CUT_MAC_UNIFIED_UTIL util;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!opt_dsp_is_counted_mac(n, &util)) continue;
    const double usage = util.get_usage_estimation(n);
    const int fgr_id = wtk.get_floorplan_region_for_node(hpath_of(n), DEV_ELEMENT_TYPE_MAC);
    // Region ids must not be negative because -1 is the key of the whole design; a cell filed
    // there would be charged twice to that one entry.
    if (fgr_id < 0) MSG_INTERNAL_ERROR::report("fgr_id >= 0", "OPT", __FILE__, __LINE__);
    m_wys_map[n->get_id()] = OPT_DSP_WYS_RESOURCE_INFO{usage, fgr_id, false};
    m_fgr_map[OPT_DSP_WHOLE_DESIGN].used += usage;
    // A region's limit is fetched once, when its first counted cell turns up, so regions without
    // counted cells have no entry. A MAC count of 0 makes the DSP block count the limit, and a
    // negative count means no limit.
    if (!m_fgr_map.count(fgr_id)) {
      int count = wtk.get_max_resources_in_floorplan_region_of_type(fgr_id, DEV_ELEMENT_TYPE_MAC);
      if (count == 0) count = wtk.get_max_resources_in_floorplan_region_of_type(fgr_id, DEV_ELEMENT_TYPE_DSP_BLOCK);
      m_fgr_map[fgr_id] = OPT_DSP_FGR_RESOURCE_INFO{count < 0 ? k_unlimited : double(count), 0.0};
    }
    // The usage is now charged both to the design and to the region; mark_converted has to take it
    // off both again.
    m_fgr_map[fgr_id].used += usage;
  }
}

bool OPT_DSP_RESOURCE_MGR::region_has_room(int fgr_id) const {
  auto it = m_fgr_map.find(fgr_id);
  if (it == m_fgr_map.end()) MSG_INTERNAL_ERROR::report("iter != m_fgr_map.end()", "OPT", __FILE__, __LINE__);
  // Using exactly the budget still counts as having room: 4 used of 4 fits, 4.5 used of 4 does
  // not.
  return it->second.available >= it->second.used;
}

// The cell must have been counted by the constructor and not yet converted. The second check keeps
// a cell's usage from being subtracted twice.
OPT_DSP_WYS_RESOURCE_INFO& OPT_DSP_RESOURCE_MGR::entry_of(const CDB_SGATE_NODE* cell) {
  auto it = m_wys_map.find(cell->get_id());
  if (it == m_wys_map.end()) MSG_INTERNAL_ERROR::report("iter != m_wys_map.end()", "OPT", __FILE__, __LINE__);
  if (it->second.converted) MSG_INTERNAL_ERROR::report("!(*wys_info_ptr).converted", "OPT", __FILE__, __LINE__);
  return it->second;
}

const OPT_DSP_WYS_RESOURCE_INFO& OPT_DSP_RESOURCE_MGR::entry_of(const CDB_SGATE_NODE* cell) const {
  return const_cast<OPT_DSP_RESOURCE_MGR*>(this)->entry_of(cell);
}

// A design over its budget makes each cell a candidate, whatever its region. The cell's own entry
// is looked up only when the design as a whole fits.
bool OPT_DSP_RESOURCE_MGR::is_over_budget(const CDB_SGATE_NODE* cell) const {
  if (!region_has_room(OPT_DSP_WHOLE_DESIGN)) return true;
  return !region_has_room(entry_of(cell).fgr_id);
}

// Subtracts the usage stored by the constructor instead of estimating it again, since
// fit_mac_resources calls this after the cell has been turned into operators.
void OPT_DSP_RESOURCE_MGR::mark_converted(const CDB_SGATE_NODE* cell) {
  OPT_DSP_WYS_RESOURCE_INFO& e = entry_of(cell);
  e.converted = true;
  m_fgr_map[e.fgr_id].used -= e.usage;
  if (e.fgr_id != OPT_DSP_WHOLE_DESIGN) m_fgr_map[OPT_DSP_WHOLE_DESIGN].used -= e.usage;
}

// The map is ordered by id, so the whole design (-1) is reported ahead of any floorplan region.
// When nothing is over, *first keeps its old value.
bool OPT_DSP_RESOURCE_MGR::any_region_over(int* first) const {
  for (const auto& [id, r] : m_fgr_map)
    if (r.available < r.used) {
      if (first) *first = id;
      return true;
    }
  return false;
}

bool opt_dsp_has_dynamic_addsub(const CDB_SGATE_NODE* cell) {
  const CDB_SGATE_WYSIWYG* w = cell ? const_cast<CDB_SGATE_NODE*>(cell)->cast_to_wysiwyg() : nullptr;
  for (unsigned port : {DB_IPORT_MAC_NEGATE, DB_IPORT_MAC_SUB}) {
    const CDB_SGATE_ITERM* t = w ? w->get_iterm_by_type(port, 0) : nullptr;
    // An input counts as connected if its terminal has a source or if the parent input it belongs
    // to is connected. A null cell or one that is no WYSIWYG has no such input.
    if (t && (t->get_source() || (t->get_parent_input() && t->get_parent_input()->is_connected()))) return true;
  }
  return false;
}

// Every refusal leaves *forced false, so a true *forced comes only with a true result and the
// caller may test the result first.
bool opt_dsp_mac_can_be_unmapped(CDB_SGATE_NODE* cell, bool* forced) {
  *forced = false;
  CDB_SGATE_WYSIWYG* w = cell->cast_to_wysiwyg();
  if (w && w->mode_is_set(k_mode_bit_dedicated)) return false;
  const HDB_ENUM_OPTION* conversion = HDB_ENUM_OPTION::get_enum_option(cell->get_instance_name(), HDB_OPTION_MAC_CONVERSION);
  if (conversion && conversion->get_value() == OPTION_ENUM_VALUE_MAC_KEEP) return false;
  if (conversion && conversion->get_value() == OPTION_ENUM_VALUE_MAC_CONVERT) *forced = true;
  // A cell whose mode describes no multipliers cannot be rebuilt from operators.
  if (!opt_dsp_mac_mode_has_multipliers(cell)) {
    *forced = false;
    return false;
  }
  // Follows the chain output downstream through its first fanout until a cell has no loaded chain
  // output. Cells that feed this one from upstream are not visited.
  for (CDB_SGATE_NODE* cur = cell; cur;) {
    if (opt_dsp_has_dynamic_addsub(cur)) {
      opt_debug("DSP block %s has dynamic add/sub signal. It can't be unmapped to logic", cur->get_debug_name().c_str());
      *forced = false;
      return false;
    }
    CDB_SGATE_WYSIWYG* cw = cur->cast_to_wysiwyg();
    const CDB_SGATE_OTERM* chain = cw ? cw->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, 0) : nullptr;
    if (!chain || !chain->first_fanout()) break;
    cur = chain->first_fanout()->get_my_node();
  }
  if (!opt_dsp_mac_features_described(cell)) {
    opt_debug("DSP block %s uses a pre-adder, coefficients, an accumulator, a result register or a chain to another "
              "block. It can't be unmapped to logic",
              cell->get_debug_name().c_str());
    *forced = false;
    return false;
  }
  return true;
}

namespace {

// Adds up x bits times y bits over the cell's multipliers, until the factory has no more or marks
// one as the last. Two 18x18 multipliers give 648 and one 9x9 gives 81, so the 9x9 cell is
// converted first.
int conversion_priority(OPT_DSP_WYS_FACTORY* factory, CDB_SGATE_NODE* cell) {
  int priority = 0;
  for (uint16_t i = 0;; ++i) {
    std::vector<CDB_SGATE_ITERM*> x, y;
    std::vector<CDB_SGATE_OTERM*> result;
    bool xs = false, ys = false, sub = false, last = false;
    if (!factory->get_mac_multiplier(cell, i, &x, &xs, &y, &ys, &sub, &result, &last)) break;
    priority += static_cast<int>(x.size() * y.size());
    if (last) break;
  }
  return priority;
}

}  // namespace

int OPT_DSP_WYS::get_conversion_priority(CDB_SGATE_NODE* cell) { return conversion_priority(m_wys_factory, cell); }

// Turns MAC cells back into multipliers and adders until the design, its partition and every
// floorplan region keep within their MAC budgets: first the cells the project forces (option 329
// = 57, budgets ignored), then, while a budget is exceeded, the cells with the fewest multiplier
// bits first (later cells first among equals). Reads ini opt_num_mac_available. The converted
// cells lose their loads and go with the sweep; a budget left unmet gets a warning.
bool OPT_DSP_WYS::fit_mac_resources() {
  OPT_DSP_RESOURCE_MGR mgr(m_netlist, m_facade, m_hierarchy);
  std::vector<OPT_DSP_CONVERSION_ELEMENT> forced_list;
  std::list<OPT_DSP_CONVERSION_ELEMENT> auto_list;
  // Both lists are completed before the first conversion, so this loop does not walk the node list
  // while cells are being rewritten.
  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    if (!opt_dsp_is_counted_mac(n, m_mac_util)) continue;
    bool forced = false;
    if (!opt_dsp_mac_can_be_unmapped(n, &forced)) continue;
    if (forced) {
      forced_list.push_back(OPT_DSP_CONVERSION_ELEMENT{n, 0});
      continue;
    }
    const int priority = get_conversion_priority(n);
    auto at = auto_list.begin();
    while (at != auto_list.end() && at->priority < priority) ++at;
    // Inserting in front of the first entry that is not smaller keeps the list ascending.
    // Priorities 81 (P), 324 (Q) and 81 (R), met in that order, end up as R, P, Q.
    auto_list.insert(at, OPT_DSP_CONVERSION_ELEMENT{n, priority});
  }
  opt_debug("Create forced conversion list with %d conversions.", static_cast<int>(forced_list.size()));
  opt_debug("Create auto conversion list with %d conversions.", static_cast<int>(auto_list.size()));

  int total = 0;
  auto convert = [&](CDB_SGATE_NODE* cell, const char* line) {
    const std::string name = cell->get_debug_name();
    // A cell that passed opt_dsp_mac_can_be_unmapped must be convertible by the factory; a result
    // of zero or less means the two disagree and is an internal error.
    const int n = m_wys_factory->convert_mac_to_operators(m_netlist, cell);
    opt_debug(line, name.c_str());
    if (n <= 0) MSG_INTERNAL_ERROR::report("mac_converted > 0", "OPT", __FILE__, __LINE__);
    total += n;
    mgr.mark_converted(cell);
  };
  // Forced cells go first so that the room they free is counted before any other cell is given up.
  for (const OPT_DSP_CONVERSION_ELEMENT& e : forced_list)
    convert(e.cell, "MAC %s is forced to be converted to mult/add operators");
  while (mgr.any_region_over() && !auto_list.empty()) {
    CDB_SGATE_NODE* cell = auto_list.front().cell;
    auto_list.pop_front();
    // A cell whose region and design both fit is dropped from the list for good. That loses
    // nothing, since usage only falls and the cell cannot become over budget later. With region 3
    // over and the design within budget, cells of region 5 are passed over if that region fits.
    if (mgr.is_over_budget(cell)) convert(cell, "MAC %s is converted to mult/add operators");
  }
  opt_debug("%d MAC are converted", total);
  int over = 0;
  // Reached with the list empty or all budgets met. Only the first region that is still over gets
  // a warning.
  if (mgr.any_region_over(&over)) {
    opt_debug("ERROR: resource constraints are not satisfied");
    const OPT_DSP_FGR_RESOURCE_INFO& r = mgr.regions().at(over);
    MSG_POST* warning = opt_msg_dsp_resources_not_satisfied(static_cast<int>(r.used), static_cast<int>(r.available));
    warning->post();
    delete warning;
  }
  // True tells the driver to sweep, which removes the cells that lost their loads.
  return total != 0;
}
