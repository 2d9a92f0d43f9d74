// Sea-of-MUX resynthesis: the context, the CDB library and its look-ups, pellmar comb cell
// preparation, the subnet builders, dead-LUT removal, the rewriting mode and the export.
#include "opt_sorvik_resyn.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "cfg_ini.h"
#include "cdb_wysiwyg_cells.h"
#include "cmp_facade.h"
#include "dev_device.h"
#include "map_lut.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "rtl_host_calls.h"
#include "sutil_arith.h"
#include "sutil_cells.h"
#include "sutil_stats.h"
#include "sutil_subnet.h"

// The check stays active in all builds. The do-while wrapper makes the macro a single statement,
// so it can stand in an unbraced if or else.
#define SORVIK_ASSERT(cond, text) \
  do {                            \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_sorvik_resyn", __LINE__); \
  } while (0)

// Drops the inputs the function ignores and packs the others downwards in ascending order. For
// input 1 AND input 3, kept is {1, 3} and the result is the two-input mask 0x8. A constant ends
// with no inputs and a value of 0 or 1.
CDB_LUTMASK opt_sorvik_reduce_mask(const CDB_LUTMASK& mask, std::vector<unsigned>* kept) {
  const CDB_LUTMASK wide(6, mask.get_value());
  std::vector<unsigned> used;
  for (unsigned i = 0; i < 6; ++i)
    if (!wide.is_independent_of(i)) used.push_back(i);
  const unsigned k = static_cast<unsigned>(used.size());
  uint64_t value = 0;
  // Each row x of the small table is read from the wide table at y, with the dropped inputs held
  // at 0. In the example above, x = 3 gives y = 2 + 8 = 10. Holding them at 0 is harmless because
  // the function does not depend on them.
  for (unsigned x = 0; x < (1u << k); ++x) {
    unsigned y = 0;
    for (unsigned j = 0; j < k; ++j)
      if ((x >> j) & 1) y |= 1u << used[j];
    if (wide.get_bit(y)) value |= 1ull << x;
  }
  if (kept) *kept = used;
  return CDB_LUTMASK(k, value);
}

void opt_mask_to_hex(const CDB_LUTMASK& mask, std::string& text) {
  const unsigned n = mask.get_num_inputs();
  // Six inputs must leave here, because the mask below would shift a 64-bit value by 64, which is
  // undefined. From two to five inputs the text is zero-padded to the full table width, so the
  // three-input mask 8 becomes "08".
  if (n < 2 || n > 5) {
    text = mask.get_string_value();
    return;
  }
  static const int digits[6] = {0, 0, 1, 2, 4, 8};
  const uint64_t v = mask.get_value() & ((1ull << (1u << n)) - 1);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*" PRIX64, digits[n], v);
  text = buf;
}

OPT_SORVIK_RESYN::OPT_SORVIK_RESYN(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade)
    : m_netlist(netlist),
      m_facade(facade),
      m_perm_table(nullptr),
      m_device(nullptr),
      m_max_czle_zles(6),
      m_use_comp_edge(!cfg_is_on("opt_sea_of_mux_dont_use_comp_edge", false)),
      m_remap_unclusterable_6lut_first(cfg_is_on("opt_remap_unclusterable_6lut_first", false)),
      m_minimize_mask(!cfg_is_on("opt_dont_minimize_mask", false)),
      m_czle_accum_mode(cfg_is_on("opt_czle_accum_mode", false)),
      m_pack_nand_gates(!cfg_is_on("opt_sea_of_mux_dont_pack_nand_gates", false)),
      m_verbose(cfg_is_on("opt_sorvik_resyn_verbose", false)),
      m_remap_method(REMAP_METHOD_LIB_CELL),
      m_map_subnet_to_lib_cells(cfg_is_on("opt_map_subnet_to_lib_cells", false)),
      m_is_sorvik_family(false),
      m_resyn_debug_file(nullptr),
      m_lib_loaded(false),
      m_num_of_lib_cell(0) {
  // The MUX method wins when both switches are on. With neither, the library-cell method set in
  // the initialiser list stands.
  if (cfg_is_on("opt_sorvik_resyn_remap_mux", false)) m_remap_method = REMAP_METHOD_MUX;
  else if (cfg_is_on("opt_sorvik_resyn_remap_4lut", false)) m_remap_method = REMAP_METHOD_4LUT;
  m_perm_table = cdb_build_perm_table();
  m_device = DMGR_UTILITY::get_current_device();
  if (!m_device) {
    DMGR_UTILITY::create_typical_device(m_facade ? m_facade->get_second_family() : 0);
    m_device = DMGR_UTILITY::get_current_device();
    opt_debug("Created typical device");
  }
  m_is_sorvik_family = m_facade && m_facade->get_device_family() == 30;
  // These statics are shared by the whole mapper, and the destructor sets them back to null. Two
  // contexts must not be alive at once, since the first to end would take the table and device
  // away from the other.
  MAP_DPMAP::s_ptable = m_perm_table;
  MAP_DPMAP::s_device = m_device;
  if (m_verbose) {
    m_resyn_debug_file = std::fopen("resyn_debug.txt", "a");
    if (!m_resyn_debug_file) {
      // The destructor does not run for an object whose constructor fails, so the table is
      // released and the statics cleared by hand before the error is reported.
      mem_delete_wrapper(m_perm_table);
      m_perm_table = nullptr;
      MAP_DPMAP::s_ptable = nullptr;
      MAP_DPMAP::s_device = nullptr;
      SORVIK_ASSERT(false, "m_resyn_debug_file");
    }
  }
}

OPT_SORVIK_RESYN::~OPT_SORVIK_RESYN() {
  // The statics are cleared before the table is freed, so the mapper is not left holding a
  // dangling pointer.
  MAP_DPMAP::s_ptable = nullptr;
  MAP_DPMAP::s_device = nullptr;
  if (m_resyn_debug_file) std::fclose(m_resyn_debug_file);
  if (m_perm_table) mem_delete_wrapper(m_perm_table);
}

void OPT_SORVIK_RESYN::debug_print(const char* title) const {
  if (m_verbose) sutil_print_nodes(m_netlist, title, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The library
// ---------------------------------------------------------------------------------------------

int opt_sorvik_parse_cell_line(const char* line, bool line_too_long, int& num_ins, std::string& word,
                               uint64_t& value, int& num_zles, std::string& problem) {
  // Returns 1 for a cell line, 0 for a blank one and -1 with problem filled in for a bad one.
  if (line_too_long) {
    problem = "line longer than 119 characters";
    return -1;
  }
  char text[OPT_SORVIK_RESYN::k_line_size];
  char rest[2];
  // The fourth field exists to catch trailing text. "3 80 2" converts three fields and is
  // accepted, while "3 80 2 x" converts four and is rejected below.
  const int got = std::sscanf(line, "%d %119s %d %1s", &num_ins, text, &num_zles, rest);
  if (got <= 0) {
    bool blank = true;
    for (const char* c = line; *c; ++c) blank = blank && std::strchr(" \t\r\n", *c);
    if (blank) return 0;
  }
  if (got != 3) {
    problem = "expected an input count, a hexadecimal mask and a ZLE count";
    return -1;
  }
  word = text;
  // Cells with fewer than two inputs are accepted before their mask is examined, and value stays
  // as the caller set it. The loader skips such lines.
  if (num_ins < 2) return 1;
  if (num_ins > 6) {
    problem = "input count above 6";
    return -1;
  }
  // strtoull sets errno on overflow but does not reset it on success, so an old error would
  // otherwise condemn a good mask.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 16);
  if (errno || end == text || *end) {
    problem = "mask is not a hexadecimal number";
    return -1;
  }
  // A mask of n inputs has 2^n bits. With three inputs 0x80 passes and 0x100 is refused. Six
  // inputs are exempt because all 64 bits are in use and a shift by 64 is undefined.
  if (num_ins < 6 && (v >> (1u << num_ins)) != 0) {
    problem = "mask wider than its inputs";
    return -1;
  }
  value = v;
  return 1;
}

[[noreturn]] void opt_sorvik_bad_cell_line(const char* file, int line, const std::string& problem) {
  char text[200];
  std::snprintf(text, sizeof text, "%s line %d: %s", file, line, problem.c_str());
  MSG_INTERNAL_ERROR::report(text, "OPT", "opt_sorvik_resyn", __LINE__);
}

bool opt_sorvik_read_line(FILE* f, char* line, int size, bool& too_long) {
  if (!std::fgets(line, size, f)) return false;
  const size_t len = std::strlen(line);
  too_long = len == static_cast<size_t>(size - 1) && line[len - 1] != '\n' && !std::feof(f);
  // The rest of an overlong line is consumed, so the next call starts on a fresh line and the
  // caller's line numbers stay right.
  if (too_long) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  return true;
}

void OPT_SORVIK_RESYN::load_library_file() {
  const char* name = "czle_lib.txt";
  FILE* f = std::fopen(name, "rt");
  SORVIK_ASSERT(f, "f");
  // Closes the file on any way out of the function, including an exception from one of the checks
  // below.
  struct CLOSER {
    FILE* f;
    ~CLOSER() { std::fclose(f); }
  } closer{f};
  char line[k_line_size];
  int line_no = 0;
  bool too_long = false;
  while (opt_sorvik_read_line(f, line, sizeof line, too_long)) {
    ++line_no;
    int num_ins = 0, num_zle = 0;
    uint64_t value = 0;
    std::string word, problem;
    const int got = opt_sorvik_parse_cell_line(line, too_long, num_ins, word, value, num_zle, problem);
    if (got < 0) opt_sorvik_bad_cell_line(name, line_no, problem);
    if (got == 0 || num_ins < 2) continue;
    SORVIK_ASSERT(num_zle >= 1, "num_zle >= 1");
    SORVIK_ASSERT(m_num_of_lib_cell < k_max_lib_cells, "m_num_of_lib_cell <= 10000");
    // Masks and ZLE counts are parallel arrays with m_num_of_lib_cell entries, so both must grow
    // together.
    m_lib_mask.emplace_back(static_cast<unsigned>(num_ins), value);
    m_lib_zles.push_back(num_zle);
    ++m_num_of_lib_cell;
  }
  opt_debug("Extracted %d CZLEs from the file czle_lib.txt", m_num_of_lib_cell);
  m_lib_loaded = true;
}

// Looks the mask up as it stands, without trying other input orders, so callers bring the cell
// into canonical order first. The cells come from the text file when map_get_lib_from_file is on,
// otherwise from the device's records. num_zles is written just when a match is found.
bool OPT_SORVIK_RESYN::lookup_lib_cell(const CDB_LUTMASK& mask, int32_t& num_zles) {
  bool found = false;
  if (cfg_is_on("map_get_lib_from_file", false)) {
    if (!m_lib_loaded) load_library_file();
    SORVIK_ASSERT(m_num_of_lib_cell >= 1, "m_num_of_lib_cell >= 1");
    for (int i = 0; i < m_num_of_lib_cell; ++i) {
      // The input count has to match as well as the value. Mask 0x8 is a AND b with two inputs,
      // but a AND b AND NOT c with three.
      if (m_lib_mask[i].get_num_inputs() != mask.get_num_inputs() || !(m_lib_mask[i] == mask)) continue;
      num_zles = m_lib_zles[i];
      found = true;
      break;
    }
    return found;
  }
  SORVIK_ASSERT(m_device != 0, "m_device != 0");
  DEV_KS_INFO* ks_info = m_device->get_ks_info();
  SORVIK_ASSERT(ks_info, "ks_info");
  std::vector<int> records;
  ks_info->get_matching_records(0, 14, mask.get_value(), records, false);
  for (int r : records) {
    // The query matches the mask value alone, so records for another input count are passed over
    // here. If several remain, the last one sets num_zles.
    if (ks_info->get_record_value(0, r, 3) != mask.get_num_inputs()) continue;
    found = true;
    num_zles = static_cast<int32_t>(ks_info->get_record_value(0, r, 1));
  }
  // On this family a missing cell of up to four inputs is an internal error, not a reason to
  // remap.
  if (m_is_sorvik_family && mask.get_num_inputs() <= 4) SORVIK_ASSERT(found, "found_cell");
  return found;
}

// num_ins is set even when the answer is false. run() depends on that to tell a constant (0) or a
// single-input function (1) from a real library miss. The node must be a LUT or a wysiwyg cell.
bool OPT_SORVIK_RESYN::find_in_library(CDB_SGATE_NODE* node, int32_t& num_ins, int32_t& num_zles) {
  const uint64_t value = node->get_sgate_type() == CDB_SGATE_LUT_ENUM ? node->cast_to_lut()->get_lut_mask().get_value()
                                                                        : node->cast_to_wysiwyg()->get_lut_mask();
  const CDB_LUTMASK reduced = opt_sorvik_reduce_mask(CDB_LUTMASK(6, value), nullptr);
  num_ins = static_cast<int32_t>(reduced.get_num_inputs());
  if (m_verbose)
    opt_debug("Looking for a matching cell in the library for LUT %s", node->get_string_hpath().c_str());
  bool found = false;
  num_zles = 0;
  // Any two-input function counts as a hit costing one ZLE, with no lookup. Below two inputs the
  // result is false with zero ZLEs.
  if (num_ins == 2) {
    num_zles = 1;
    found = true;
  } else if (num_ins > 2) {
    found = lookup_lib_cell(reduced, num_zles);
  }
  if (m_verbose) {
    if (found) opt_debug("...Found matching cells in the library, num_ins = %d, num_mux = %d", num_ins, num_zles);
    else opt_debug("...Did not find any matching cell in the library");
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Canonical input order
// ---------------------------------------------------------------------------------------------

const uint16_t* OPT_SORVIK_RESYN::canonical_row(const CDB_LUTMASK& reduced) {
  // Results are cached by width and then by value, since one value means different functions at
  // different widths. The returned row points into m_perm_table, six entries to a row, and lives
  // as long as the context.
  const unsigned n = reduced.get_num_inputs();
  auto known = m_perm_known[n].find(reduced.get_value());
  if (known != m_perm_known[n].end() && known->second == 1)
    return m_perm_table + 6 * m_perm_index[n][reduced.get_value()];
  // The minimiser rewrites its argument, so it gets a copy. The unchanged mask is still needed as
  // the cache key.
  CDB_LUTMASK canonical = reduced;
  const int row = CDB_LUTMASK::minimize(canonical, m_perm_table);
  m_perm_index[n][reduced.get_value()] = row;
  m_perm_known[n][reduced.get_value()] = 1;
  // Sits behind the cache, so each distinct mask is verified once, when first seen.
  if (cfg_is_on("opt_czle_verf_mode", false)) verify_canonical_mask(canonical);
  return m_perm_table + 6 * row;
}

// Verification mode: the canonical mask against the text the compiler facade names the design
// with (its part from the tenth character up to the last two).
void OPT_SORVIK_RESYN::verify_canonical_mask(const CDB_LUTMASK& canonical) {
  std::string current;
  opt_mask_to_hex(canonical, current);
  const std::string expected_full = m_facade && m_facade->get_design_name() ? m_facade->get_design_name() : "";
  opt_debug("Current MASK string = %s", current.c_str());
  opt_debug("Expected MASK string = %s", expected_full.c_str());
  std::string expected;
  // A 15-character name gives the four characters from the tenth to the thirteenth. Names of 11
  // characters or fewer leave the expected text empty, which also keeps the unsigned subtraction
  // from wrapping. The outcome is logged and changes nothing.
  if (expected_full.size() > 11) expected = expected_full.substr(9, expected_full.size() - 11);
  opt_debug(expected == current ? "CZLE verf - MATCH" : "CZLE verf - BUMMER");
}

// ---------------------------------------------------------------------------------------------
// Pellmar comb cells
// ---------------------------------------------------------------------------------------------

namespace {

// Relies on the six data port types being consecutive values from DB_IPORT_DATAA. Callers check
// the result for null.
CDB_SGATE_ITERM* wys_data_input(CDB_SGATE_WYSIWYG* w, unsigned k) { return w->get_iterm_by_type(DB_IPORT_DATAA + k, 0); }

}  // namespace

// perm[k] names the old place of the input that moves to place k, and it must hold each of 0 to 5
// once. The mask is rotated by the inverse, so the cell still computes the same function. With
// perm {2, 0, 1, 3, 4, 5}, old input 2 becomes input 0 and the inverse is {1, 2, 0, 3, 4, 5}.
void OPT_SORVIK_RESYN::permute_wys_inputs(CDB_SGATE_NODE* cell, const uint32_t* perm) {
  CDB_SGATE_WYSIWYG* w = cell->cast_to_wysiwyg();
  m_perm.assign(6, 0);
  uint16_t inverse[6];
  for (unsigned k = 0; k < 6; ++k) {
    m_perm[perm[k]] = k;
    inverse[perm[k]] = static_cast<uint16_t>(k);
  }
  CDB_LUTMASK mask(6, w->get_lut_mask());
  mask.rotate_inputs(inverse);
  w->set_lut_mask(mask.get_value());
  m_iterm_scratch.assign(6, nullptr);
  // All six terminals are fetched before any is retyped. They are found by port type, so a lookup
  // in the middle of the renaming could return one that had already moved.
  for (unsigned k = 0; k < 6; ++k) m_iterm_scratch[k] = wys_data_input(w, k);
  // Each data terminal keeps its connection and takes the port type of its new place.
  for (unsigned k = 0; k < 6; ++k)
    if (CDB_SGATE_ITERM* t = m_iterm_scratch[perm[k]]) t->set_port_type(DB_IPORT_DATAA + k);
  if (CDB_SGATE_NETLIST* nl = w->get_netlist()) nl->note_edit();
}

// Moves the connected inputs to the front in their existing order. Inputs connected at 1, 3 and 4
// give perm {1, 3, 4, 0, 2, 5}.
void OPT_SORVIK_RESYN::compact_wys_inputs(CDB_SGATE_NODE* cell) {
  CDB_SGATE_WYSIWYG* w = cell->cast_to_wysiwyg();
  const CDB_LUTMASK mask(6, w->get_lut_mask());
  uint32_t perm[6];
  unsigned next = 0;
  bool connected[6];
  for (unsigned k = 0; k < 6; ++k) {
    CDB_SGATE_ITERM* t = wys_data_input(w, k);
    // An input the mask ignores can be cut without touching the mask. Its inversion is cleared
    // too, so the unused terminal keeps no leftover state.
    if (t && cdb_is_connected(t) && mask.is_independent_of(k)) {
      t->disconnect_from_source(2);
      t->set_inverted(false);
    }
    connected[k] = t && cdb_is_connected(t);
  }
  for (unsigned k = 0; k < 6; ++k)
    if (connected[k]) perm[next++] = k;
  for (unsigned k = 0; k < 6; ++k)
    if (!connected[k]) perm[next++] = k;
  permute_wys_inputs(cell, perm);
}

void OPT_SORVIK_RESYN::minimize_wys_mask(CDB_SGATE_NODE* cell) {
  if (!m_minimize_mask) return;
  CDB_SGATE_WYSIWYG* w = cell->cast_to_wysiwyg();
  std::vector<unsigned> kept;
  const CDB_LUTMASK reduced = opt_sorvik_reduce_mask(CDB_LUTMASK(6, w->get_lut_mask()), &kept);
  const uint16_t* row = canonical_row(reduced);
  // Used input kept[i] goes to place row[i]; the dropped ones take the remaining places.
  uint32_t perm[6];
  // For kept {0, 2} and a row starting {1, 0}, input 0 goes to place 1 and input 2 to place 0.
  // Inputs 1, 3, 4 and 5 then fill places 2 to 5, giving perm {2, 0, 1, 3, 4, 5}. The slot search
  // cannot run past the end, because there are as many free places as unplaced inputs.
  bool taken[6] = {};
  bool placed[6] = {};
  for (size_t i = 0; i < kept.size(); ++i) {
    perm[row[i]] = kept[i];
    taken[row[i]] = true;
    placed[kept[i]] = true;
  }
  unsigned slot = 0;
  for (unsigned k = 0; k < 6; ++k) {
    if (placed[k]) continue;
    while (taken[slot]) ++slot;
    perm[slot] = k;
    taken[slot] = true;
  }
  permute_wys_inputs(cell, perm);
}

// ---------------------------------------------------------------------------------------------
// Subnet builders and dead-LUT removal
// ---------------------------------------------------------------------------------------------

void OPT_SORVIK_RESYN::build_lut_subnet(CDB_SGATE_NODE* lut, OPT_OTHER_SUBNET* subnet, bool mux_checks) {
  // Copies one LUT into a subnet and breaks it down there. The netlist keeps the LUT until the
  // caller stitches the subnet back, so a caller may still drop the result. With mux_checks set,
  // the library-cell mapping is not tried.
  SORVIK_ASSERT(subnet, "subnet");
  prepare_lut(lut);
  std::vector<CDB_SGATE_NODE*> members{lut};
  subnet->create_subnetlist(&members);
  subnet->unmap_plm_wys_combs(m_use_comp_edge, true);
  opt_push_output_inversion_into_muxes(subnet->m_subnet);
  if (mux_checks) {
    opt_normalize_subnet_muxes(subnet->m_subnet);
  } else if (m_map_subnet_to_lib_cells) {
    // These switches are static and affect every mapping run, so they are turned on for this one
    // call and off straight after it.
    MAP_DPMAP::s_use_lib_cell = true;
    MAP_DPMAP::s_dont_prune_cutset = true;
    subnet->lut_map(1, 6, 34);
    MAP_DPMAP::s_use_lib_cell = false;
    MAP_DPMAP::s_dont_prune_cutset = false;
    SORVIK_ASSERT(subnet->is_all_luts(), "subnet->netlist_is_pure_lut()");
    // The mapper has just created these LUTs, so they have not been through prepare_lut as the
    // original was.
    for (CDB_SGATE_NODE* sg : subnet->m_subnet->get_nodes()) {
      SORVIK_ASSERT(sg != 0, "sg != 0");
      if (sg->get_sgate_type() == CDB_SGATE_LUT_ENUM) prepare_lut(sg);
    }
  }
}

// The counterpart for wysiwyg cells. It skips prepare_lut and has no library-cell branch, so
// without mux_checks the subnet is left as unmapped.
void OPT_SORVIK_RESYN::build_wys_subnet(CDB_SGATE_NODE* cell, OPT_OTHER_SUBNET* subnet, bool mux_checks) {
  SORVIK_ASSERT(subnet, "subnet");
  std::vector<CDB_SGATE_NODE*> members{cell};
  subnet->create_subnetlist(&members);
  subnet->unmap_plm_wys_combs(m_use_comp_edge, true);
  opt_push_output_inversion_into_muxes(subnet->m_subnet);
  if (mux_checks) opt_normalize_subnet_muxes(subnet->m_subnet);
}

namespace {

bool removable_comb_cell(const CDB_SGATE_NODE* n) {
  if (!sutil_is_plm_wys_comb(n)) return false;
  CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(n)->cast_to_wysiwyg();
  // Seven-input mode is tested first, so such a cell qualifies whatever the adder-bit test would
  // say.
  return w->mode_is_set(CDB_WYS_MODE_LUT7) || !sutil_wys_is_an_adder_bit(n);
}

}  // namespace

void OPT_SORVIK_RESYN::remove_dead_luts() {
  // Removing one LUT can take the last load from the LUTs that feed it, so the sweep repeats until
  // a pass deletes nothing.
  for (;;) {
    int deleted = 0;
    for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
      CDB_SGATE_OTERM* out = nullptr;
      if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) out = n->get_output_term(0);
      else if (removable_comb_cell(n)) out = n->cast_to_wysiwyg()->get_oterm_by_type(DB_OPORT_COMBOUT, 0);
      else continue;
      // A comb cell's other outputs must be dead too (the adder-bit test covers the arithmetic
      // ones; its register output keeps it).
      if (n->get_sgate_type() != CDB_SGATE_LUT_ENUM) {
        bool other_used = false;
        for (CDB_SGATE_OTERM* o : n->oterms())
          if (o && o != out && o->has_fanout()) other_used = true;
        if (other_used) continue;
      }
      // A gate whose single load is its own input is dead too. A plain fanout test would keep such
      // a loop for good.
      const bool dead = !out || !out->has_fanout() ||
                        (out->has_fanout_exactly(1) && out->first_fanout()->get_my_node() == n);
      if (!dead) continue;
      m_netlist->destroy_node(n);
      ++deleted;
    }
    if (!deleted) break;
  }
}

// ---------------------------------------------------------------------------------------------
// The rewriting mode
// ---------------------------------------------------------------------------------------------

void OPT_SORVIK_RESYN::remap_wys_cell(CDB_SGATE_NODE* cell) {
  const std::string keep = cell->get_string_hpath();
  // The MUX method is carried out right here, while the other two hand the cell to their own
  // remappers. In the MUX case output inversions are absorbed while the logic is still in the
  // subnet, before it is stitched back.
  switch (m_remap_method) {
    case REMAP_METHOD_MUX: {
      opt_debug("WYS COMB cell %s too complex/not in the lib, remapping to MUXes", keep.c_str());
      OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
      build_wys_subnet(cell, &subnet, true);
      opt_absorb_output_inversion(&subnet);
      subnet.stitch_back(true, true);
      break;
    }
    case REMAP_METHOD_4LUT:
      opt_debug("WYS COMB cell %s too complex/not in the lib, remapping to 4LUTs", keep.c_str());
      remap_wys_to_4luts(cell);
      break;
    case REMAP_METHOD_LIB_CELL:
      opt_debug("WYS COMB cell %s too complex/not in the lib, remapping to lib cells", keep.c_str());
      remap_wys_to_lib_cells(cell);
      break;
    default: SORVIK_ASSERT(false, "m_remap_method == REMAP_METHOD_LIB_CELL");
  }
}

void OPT_SORVIK_RESYN::run() {
  opt_debug("Entering Sorvik resynthesis...");
  sutil_dump_time();
  debug_print("At start of Sorvik resynthesis ");
  const bool dont_keep_wire_luts = cfg_is_on("opt_sorvik_dont_keep_wire_luts", false);
  const bool replace_7luts = cfg_is_on("opt_replace_7luts_with_4luts", false);

  // Comb gates (and, when asked, seven-input cells) to LUTs of at most four inputs.
  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    bool take = n->get_sgate_type() == CDB_SGATE_COMB_ENUM;
    if (!take && replace_7luts && sutil_is_plm_wys_comb_normal(n, true, false))
      take = n->cast_to_wysiwyg()->mode_is_set(CDB_WYS_MODE_LUT7);
    if (!take) continue;
    OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
    std::vector<CDB_SGATE_NODE*> members{n};
    subnet.create_subnetlist(&members);
    subnet.unmap_and_lut_map(4);
    opt_absorb_output_inversion(&subnet);
    subnet.stitch_back(true, true);
  }
  // Dead gates are swept out before the library pass, so that no lookup or remapping is spent on
  // them.
  remove_dead_luts();
  debug_print("After mapping COMB gates ");

  int hit = 0, missed = 0;
  // With this switch, comb cells other than adder bits are first turned into LUTs of up to six
  // inputs. Those that use all six and have no library cell are split at once, and smaller misses
  // are left to the main loop.
  if (m_remap_unclusterable_6lut_first) {
    for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
      if (!sutil_is_plm_wys_comb(n)) continue;
      if (!n->cast_to_wysiwyg()->mode_is_set(CDB_WYS_MODE_LUT7) && sutil_wys_is_an_adder_bit(n)) continue;
      remap_wys_to_6luts(n);
      ++missed;
    }
    remove_dead_luts();
    for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
      if (n->get_sgate_type() != CDB_SGATE_LUT_ENUM) continue;
      prepare_lut(n);
      int32_t num_ins = 0, zles = 0;
      if (sutil_count_used_lut_inputs(n) == 6 && !find_in_library(n, num_ins, zles)) {
        split_6lut(n, true);
        ++missed;
      }
    }
    remove_dead_luts();
    debug_print("After mapping 6LUTs ");
  }

  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    // Remapping an earlier node may have taken this one out of the netlist, so membership is
    // checked before the node is touched.
    if (!m_netlist->contains(n)) continue;
    if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
      prepare_lut(n);
      int32_t num_ins = 0, zles = 0;
      if (find_in_library(n, num_ins, zles)) {
        ++hit;
        continue;
      }
      const std::string name = n->get_string_hpath();
      if (m_verbose && m_resyn_debug_file) {
        std::string hex;
        opt_mask_to_hex(opt_sorvik_reduce_mask(n->cast_to_lut()->get_lut_mask(), nullptr), hex);
        std::fprintf(m_resyn_debug_file, "******Remapping LUT %s, OPT MASK = %s\n", name.c_str(), hex.c_str());
      }
      bool mux_path = false;
      // Two-input functions have already been accepted as hits, so what arrives here has three or
      // more inputs. Constants and single-input LUTs take the else branch and count as hits.
      if (num_ins >= 2) {
        ++missed;
        switch (m_remap_method) {
          case REMAP_METHOD_4LUT:
            if (m_verbose) opt_debug("Cell %s (LUT) too complex/not in the lib, remapping to 4LUTs", name.c_str());
            remap_lut_to_4luts(n);
            break;
          case REMAP_METHOD_LIB_CELL:
            if (m_verbose) opt_debug("Cell %s (LUT) too complex/not in the lib, remapping to lib cells", name.c_str());
            remap_lut_to_lib_cells(n);
            break;
          case REMAP_METHOD_MUX: mux_path = true; break;
          default: SORVIK_ASSERT(false, "m_remap_method == REMAP_METHOD_LIB_CELL");
        }
      } else {
        ++hit;
        if (!dont_keep_wire_luts) {
          if (m_verbose) opt_debug("Leaving const/wire lut %s in the netlist", name.c_str());
        } else {
          mux_path = true;
        }
      }
      if (mux_path) {
        OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
        build_lut_subnet(n, &subnet, true);
        // A subnet without any 2:1 mux gains nothing over the LUT. It is dropped unstitched and
        // the LUT stays in place.
        if (subnet.count_21_muxes() >= 1) {
          opt_absorb_output_inversion(&subnet);
          subnet.stitch_back(true, true);
        }
      }
      continue;
    }
    if (!sutil_is_plm_wys_comb_normal(n, true, false) || cdb_is_a_latch(n)) continue;
    CDB_SGATE_WYSIWYG* w = n->cast_to_wysiwyg();
    const bool lut7 = w->mode_is_set(CDB_WYS_MODE_LUT7);
    // Adder bits stay as they are, since splitting one would break its carry chain. A seven-input
    // cell goes on to be remapped.
    if (!lut7 && sutil_wys_is_an_adder_bit(n)) continue;
    // Only this cell type outside seven-input mode is looked up in the library. The rest go
    // straight to remapping. Input order is settled before the lookup, because masks are compared
    // as they stand.
    if (w->get_wysiwyg_type() == 326 && !lut7) {
      compact_wys_inputs(n);
      minimize_wys_mask(n);
      int32_t num_ins = 0, zles = 0;
      if (find_in_library(n, num_ins, zles)) continue;
      // The function is constant, so its loads are tied to that value. The comb output then has no
      // load, and the dead-LUT sweep after the loop can remove the cell.
      if (num_ins == 0) {
        const uint64_t v = w->get_lut_mask();
        SORVIK_ASSERT(v == 0 || v == ~0ull, "mask == 0 || mask == all ones");
        if (CDB_SGATE_OTERM* o = w->get_oterm_by_type(DB_OPORT_COMBOUT, 0)) o->set_all_fanouts_constant(v != 0);
        continue;
      }
      // A function of one input is just a wire or an inverter, so there is nothing to break down.
      if (num_ins == 1) continue;
      if (m_verbose) opt_debug("Sorvik wys cell %s not in the library", n->get_string_hpath().c_str());
    }
    ++missed;
    remap_wys_cell(n);
  }
  opt_debug("Sorvik library lookup stats - tried %d, hit %d, missed %d", hit + missed, hit, missed);
  debug_print("After mapping LUTs that are not part of the library");

  // The sweep comes before the buffer clean-up and the final mux mapping, so neither works on
  // logic that nobody reads.
  remove_dead_luts();
  sutil_excise_cut_buffers(m_netlist);
  sutil_excise_lcell_buffers(m_netlist);
  debug_print("After cleaning up");
  opt_debug("Netlist statistics before MUX Remap");
  SUTIL_STATS().report_on_netlist(m_netlist, -1, "BEFORE_MAP_MUX", false);
  // Comes last because the steps before it can leave muxes in the netlist, and this call turns
  // them into LUTs. The statistics above are taken while those muxes are still there.
  remap_muxes_to_luts(m_netlist);
  debug_print("At end of Sorvik resynthesis ");
  sutil_dump_time();
  opt_debug("Leaving Sorvik resynthesis.");
}

void opt_sea_of_mux(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  // Asked before the context is built, because the constructor already has effects: it sets the
  // mapper's statics and may create a device.
  if (!opt_mappers_may_run("Sorvik resynthesis")) return;
  OPT_SORVIK_RESYN ctx(netlist, facade);
  // Accumulation mode replaces the rewriting run. In both cases the context is a local, so the
  // mapper's statics are reset on return.
  if (ctx.m_czle_accum_mode) ctx.run_czle_accumulation();
  else ctx.run();
}
